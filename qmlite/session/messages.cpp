/*
 * Writes a message's row change and its recovery log record as steps of one caller-owned
 * transaction; the first failing step's reason is returned with earlier steps left in place, so
 * the caller must roll back.
 */
#include "qmlite/session/messages.h"

#include <cstring>

#include "qmlite/core/store_units.h"
#include "qmlite/log/log_writer.h"

namespace qmlite {
Folded FoldProperties(const MQMD& md, const void* data, int64_t len,
                      std::span<const unsigned char> props) {
  Folded out{md, data, len, {}};
  // Without properties the result borrows the caller's buffer, which must outlive it.
  if (props.empty()) return out;
  out.bytes.assign(props.begin(), props.end());
  const auto* p = static_cast<const unsigned char*>(data);
  out.bytes.insert(out.bytes.end(), p, p + len);
  std::memcpy(out.md.Format, MQFMT_RF_HEADER_2, 8);
  out.md.Encoding = MQENC_NATIVE;
  out.md.CodedCharSetId = 1208;
  // Taken only after the last insert, which may reallocate; a copied Folded would still point into
  // the original's bytes.
  out.data = out.bytes.data();
  out.len = static_cast<int64_t>(out.bytes.size());
  return out;
}

MQLONG InsertMessage(Store& s, int64_t qid, const MQMD& md, const void* data, int64_t len,
                     int64_t uow_conn, int64_t now_ms, std::span<const unsigned char> props) {
  MQLONG rc = MsgRowInsert(s, qid, md, data, len, uow_conn, now_ms, props);
  // A reader rebuilding the message from the log must get its properties.
  if (rc == MQRC_NONE && md.Persistence == MQPER_PERSISTENT) {
    const Folded logged = FoldProperties(md, data, len, props);
    rc = LogPut(s, qid, logged.md, logged.data, logged.len, uow_conn);
  }
  return rc == MQRC_NONE ? AddDepth(s, qid, 1) : rc;
}

MQLONG RemoveMessage(Store& s, int64_t qid, int64_t id, int64_t uow_conn) {
  // A log failure returns before the row is touched.
  const MQLONG logged = LogGet(s, qid, id, uow_conn);
  if (logged != MQRC_NONE) return logged;
  const MQLONG rc = MsgRowRemove(s, id, uow_conn);
  return rc == MQRC_NONE ? AddDepth(s, qid, -1) : rc;
}

} // namespace qmlite
