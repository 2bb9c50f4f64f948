#include "qmlite/session/messages.h"

#include "qmlite/core/store_units.h"
#include "qmlite/log/log_writer.h"

namespace qmlite {

MQLONG InsertMessage(Store& s, int64_t qid, const MQMD& md, const void* data, int64_t len,
                     int64_t uow_conn, int64_t now_ms, std::span<const unsigned char> props) {
  MQLONG rc = MsgRowInsert(s, qid, md, data, len, uow_conn, now_ms, props);
  if (rc == MQRC_NONE) rc = LogPut(s, qid, md, data, len, uow_conn);
  return rc == MQRC_NONE && !uow_conn ? AddDepth(s, qid, 1) : rc;
}

MQLONG RemoveMessage(Store& s, int64_t qid, int64_t id, int64_t uow_conn) {
  const MQLONG logged = LogGet(s, qid, id, uow_conn);
  if (logged != MQRC_NONE) return logged;
  const MQLONG rc = MsgRowRemove(s, id, uow_conn);
  return rc == MQRC_NONE && !uow_conn ? AddDepth(s, qid, -1) : rc;
}

} // namespace qmlite
