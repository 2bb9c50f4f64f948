#include "qmlite/session/messages.h"

#include <algorithm>
#include <cstring>

#include "qmlite/core/store_units.h"
#include "qmlite/log/log_writer.h"

namespace qmlite {

MQLONG InsertMessage(Store& s, int64_t qid, const MQMD& md, const void* data, int64_t len,
                     int64_t uow_conn, int64_t now_ms, std::span<const unsigned char> props) {
  sqlite3_stmt* st = Stmt(s, Sql::MsgInsert);
  Bind(st, 1, qid);
  Bind(st, 2, int64_t{uow_conn ? 1 : 0});
  Bind(st, 3, uow_conn);
  Bind(st, 4, int64_t{9 - md.Priority});
  Bind(st, 5, int64_t{md.Persistence == MQPER_PERSISTENT});
  if (md.Expiry == MQEI_UNLIMITED)
    BindNull(st, 6);
  else
    Bind(st, 6, now_ms + int64_t{md.Expiry} * 100); // Expiry is in tenths of a second
  BindBlob(st, 7, md.MsgId, sizeof md.MsgId);
  BindBlob(st, 8, md.CorrelId, sizeof md.CorrelId);
  BindBlob(st, 9, md.GroupId, sizeof md.GroupId);
  Bind(st, 10, now_ms);
  BindBlob(st, 11, &md, sizeof md);
  if (props.empty())
    BindNull(st, 12);
  else
    BindBlob(st, 12, props.data(), props.size());
  BindBlob(st, 13, data, static_cast<size_t>(len));
  MQLONG rc = SqlReason(StepDone(st));
  if (rc == MQRC_NONE) rc = LogPut(s, qid, md, data, len, uow_conn);
  return rc == MQRC_NONE && !uow_conn ? AddDepth(s, qid, 1) : rc;
}

MQLONG RemoveMessage(Store& s, int64_t qid, int64_t id, int64_t uow_conn) {
  const MQLONG logged = LogGet(s, qid, id, uow_conn);
  if (logged != MQRC_NONE) return logged;
  sqlite3_stmt* st = Stmt(s, uow_conn ? Sql::MsgSetGot : Sql::MsgDelete);
  Bind(st, 1, id);
  if (uow_conn) Bind(st, 2, uow_conn);
  const MQLONG rc = SqlReason(StepDone(st));
  return rc == MQRC_NONE && !uow_conn ? AddDepth(s, qid, -1) : rc;
}

void ReadMsgRow(sqlite3_stmt* st, MsgRow& m) {
  m.id = sqlite3_column_int64(st, 0);
  m.prio_key = sqlite3_column_int64(st, 1);
  m.persistent = sqlite3_column_int64(st, 2) != 0;
  m.expires = sqlite3_column_int64(st, 3);
  m.backout = sqlite3_column_int64(st, 4);
  m.put_ms = sqlite3_column_int64(st, 5);
  const auto md = ColumnBlob(st, 6);
  const MQMD dflt = MQMD_DEFAULT;
  m.md = dflt;
  std::memcpy(&m.md, md.data(), std::min(md.size(), sizeof m.md));
  m.length = sqlite3_column_int64(st, 7);
}

} // namespace qmlite
