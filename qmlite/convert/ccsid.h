// Character sets qmlite converts between, by IBM CCSID, through iconv.
#pragma once

#include <span>
#include <vector>

#include "mqi/mqi.h"

namespace qmlite {

// Whether `ccsid` is one qmlite can convert from and to.
bool KnownCcsid(MQLONG ccsid);

// Converts `in` from CCSID `from` to CCSID `to`.  False (and `out`
// unspecified) when either is unknown or a character has no counterpart.
bool ConvertChars(MQLONG from, MQLONG to, std::span<const unsigned char> in,
                  std::vector<unsigned char>& out);

// How many bytes of `text` (characters of CCSID `ccsid`) fit in `room`
// without cutting a character: UTF-8 is the one set of several bytes a
// character that qmlite knows.
size_t WholeCharacters(MQLONG ccsid, std::span<const unsigned char> text, size_t room);

} // namespace qmlite
