// Data conversion for MQGET with MQGMO_CONVERT: the built-in conversion of
// character data (MQSTR), also after MQRFH2 and MQDLH headers, whose own
// fields are converted too.
#pragma once

#include <span>
#include <vector>

#include "mqi/mqi.h"

namespace qmlite {

// The representation MQGET asks for (MQMD.CodedCharSetId with
// MQCCSI_Q_MGR already replaced, MQMD.Encoding).
struct ConvertTarget {
  MQLONG ccsid, encoding;
};

// Converts message data `in`, described by `md` (Format, CodedCharSetId,
// where 0 means `qm_ccsid`, and Encoding).  MQRC_NONE: `out` holds the data
// and `md` says it is in the target representation.  Otherwise `md` and
// `in` stand as they were (the caller returns the message unconverted) and
// the reason says why: MQRC_FORMAT_ERROR (2110) for data without a format
// (MQFMT_NONE) or a format not known to the queue manager and data that
// contradicts its headers; MQRC_NOT_CONVERTED (2119) when a character set
// or a character cannot be converted, or for a built-in format qmlite does
// not convert.
MQLONG ConvertMessage(const ConvertTarget& to, MQLONG qm_ccsid, MQMD& md,
                      std::span<const unsigned char> in, std::vector<unsigned char>& out);

// The data with each MQCCSI_INHERIT in the CodedCharSetId of a chained
// header (MQDLH, MQRFH2, MQXQH, MQMDE) replaced by the character set it
// stands for, the header's own, as IBM MQ delivers such a message.  False,
// with `out` untouched, when there is nothing to replace.
bool ResolveInheritedCcsids(MQLONG qm_ccsid, const MQMD& md, std::span<const unsigned char> in,
                            std::vector<unsigned char>& out);

} // namespace qmlite
