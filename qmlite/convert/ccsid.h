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

} // namespace qmlite
