// MQXCNVC: a string converted from one character set to another, as a
// data-conversion exit asks its queue manager to.
#include <cstring>
#include <vector>

#include "qmlite/convert/ccsid.h"
#include "qmlite/core/entry_guard.h"
#include "qmlite/verbs/connection.h"

namespace qmlite {
namespace {

constexpr MQLONG kSourceEncodings[] = {MQDCC_SOURCE_ENC_UNDEFINED, MQDCC_SOURCE_ENC_NORMAL,
                                       MQDCC_SOURCE_ENC_REVERSED};
constexpr MQLONG kTargetEncodings[] = {MQDCC_TARGET_ENC_UNDEFINED, MQDCC_TARGET_ENC_NORMAL,
                                       MQDCC_TARGET_ENC_REVERSED};

template <size_t N> bool OneOf(MQLONG v, const MQLONG (&values)[N]) {
  for (const MQLONG x : values)
    if (x == v) return true;
  return false;
}

MQLONG CheckOptions(MQLONG o) {
  constexpr MQLONG kKnown = MQDCC_DEFAULT_CONVERSION | MQDCC_FILL_TARGET_BUFFER |
                            MQDCC_INT_DEFAULT_CONVERSION | MQDCC_SOURCE_ENC_MASK |
                            MQDCC_TARGET_ENC_MASK;
  if (o & ~kKnown) return MQRC_OPTIONS_ERROR;
  // The byte order only matters to character sets of several bytes a
  // unit, which qmlite has none of; it is checked all the same.
  if (!OneOf(o & MQDCC_SOURCE_ENC_MASK, kSourceEncodings)) return MQRC_SOURCE_INTEGER_ENC_ERROR;
  if (!OneOf(o & MQDCC_TARGET_ENC_MASK, kTargetEncodings)) return MQRC_TARGET_INTEGER_ENC_ERROR;
  return MQRC_NONE;
}

// A CCSID as the conversion uses it: MQCCSI_Q_MGR is the queue manager's,
// and with MQDCC_DEFAULT_CONVERSION one qmlite cannot convert is too.
MQLONG Effective(MQLONG ccsid, MQLONG options, MQLONG qmgr) {
  if (ccsid == MQCCSI_Q_MGR) return qmgr;
  return !KnownCcsid(ccsid) && (options & MQDCC_DEFAULT_CONVERSION) ? qmgr : ccsid;
}

struct Conversion {
  MQLONG options, source_ccsid, source_len;
  const unsigned char* source;
  MQLONG target_ccsid, target_len;
  unsigned char* target;
};

// Converts, writes what fits whole characters and, with
// MQDCC_FILL_TARGET_BUFFER, blanks up to the end.  2120 (a warning) when
// the converted string did not fit; 2119 (a warning) with nothing written
// when a character has no counterpart or the source is not of its set.
MQLONG Convert(const Conversion& x, MQLONG& data_len) {
  std::vector<unsigned char> out;
  if (x.source_ccsid == x.target_ccsid)
    out.assign(x.source, x.source + x.source_len);
  else if (!ConvertChars(x.source_ccsid, x.target_ccsid, {x.source, size_t(x.source_len)}, out))
    return MQRC_NOT_CONVERTED;
  const size_t n = WholeCharacters(x.target_ccsid, out, static_cast<size_t>(x.target_len));
  if (n > 0) std::memcpy(x.target, out.data(), n);
  data_len = static_cast<MQLONG>(n);
  if (x.options & MQDCC_FILL_TARGET_BUFFER) {
    static constexpr unsigned char kSpace[] = {' '};
    std::vector<unsigned char> blank;
    if (!ConvertChars(1208, x.target_ccsid, kSpace, blank) || blank.size() != 1)
      blank.assign(1, ' ');
    std::memset(x.target + n, blank[0], static_cast<size_t>(x.target_len) - n);
    data_len = x.target_len;
  }
  return n < out.size() ? MQRC_CONVERTED_MSG_TOO_BIG : MQRC_NONE;
}

} // namespace
} // namespace qmlite

using namespace qmlite;

extern "C" void MQXCNVC(MQHCONN Hconn, MQLONG Options, MQLONG SourceCCSID, MQLONG SourceLength,
                        PMQCHAR pSourceBuffer, MQLONG TargetCCSID, MQLONG TargetLength,
                        PMQCHAR pTargetBuffer, PMQLONG pDataLength, PMQLONG pCompCode,
                        PMQLONG pReason) try {
  CallGuard g(Hconn);
  if (g.reason != MQRC_NONE) return Result(pCompCode, pReason, g.reason);
  MQLONG rc = CheckOptions(Options);
  const MQLONG qmgr = static_cast<MQLONG>(g.conn()->qm.Int(QmAttr::Ccsid));
  const Conversion x{Options,
                     Effective(SourceCCSID, Options, qmgr),
                     SourceLength,
                     reinterpret_cast<const unsigned char*>(pSourceBuffer),
                     Effective(TargetCCSID, Options, qmgr),
                     TargetLength,
                     reinterpret_cast<unsigned char*>(pTargetBuffer)};
  if (rc == MQRC_NONE && SourceLength < 0) rc = MQRC_SOURCE_LENGTH_ERROR;
  if (rc == MQRC_NONE && SourceLength > 0 && !pSourceBuffer) rc = MQRC_SOURCE_BUFFER_ERROR;
  if (rc == MQRC_NONE && TargetLength < 0) rc = MQRC_TARGET_LENGTH_ERROR;
  if (rc == MQRC_NONE && TargetLength > 0 && !pTargetBuffer) rc = MQRC_TARGET_BUFFER_ERROR;
  if (rc == MQRC_NONE && !pDataLength) rc = MQRC_DATA_LENGTH_ERROR;
  if (rc == MQRC_NONE && !KnownCcsid(x.source_ccsid)) rc = MQRC_SOURCE_CCSID_ERROR;
  if (rc == MQRC_NONE && !KnownCcsid(x.target_ccsid)) rc = MQRC_TARGET_CCSID_ERROR;
  if (rc == MQRC_NONE) {
    MQLONG n = 0;
    rc = Convert(x, n);
    *pDataLength = n;
  }
  Result(pCompCode, pReason, rc);
} catch (...) {
  CaughtInEntry(pCompCode, pReason);
}
