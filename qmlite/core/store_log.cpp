#include "qmlite/core/store_log.h"

#include "qmlite/core/store_sql.h"

namespace qmlite {

int64_t LogNextLsn(Store& s, int64_t first) {
  sqlite3_stmt* st = Stmt(s, Sql::LogNext);
  const int64_t next = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : first;
  sqlite3_reset(st);
  return next;
}

MQLONG LogAppend(Store& s, int64_t lsn, int64_t size, int type, int64_t tran, int64_t qid,
                 std::string_view qname, int64_t prev, std::span<const unsigned char> data) {
  sqlite3_stmt* st = Stmt(s, Sql::LogInsert);
  Bind(st, 1, lsn);
  Bind(st, 2, size);
  Bind(st, 3, int64_t{type});
  Bind(st, 4, tran);
  Bind(st, 5, qid);
  Bind(st, 6, qname);
  Bind(st, 7, prev);
  BindBlob(st, 8, data.data(), data.size());
  return SqlReason(StepDone(st));
}

MQLONG LogTrimBefore(Store& s, int64_t lsn) {
  sqlite3_stmt* st = Stmt(s, Sql::LogTrim);
  Bind(st, 1, lsn);
  return SqlReason(StepDone(st));
}

std::string LogQueueName(Store& s, int64_t qid) {
  sqlite3_stmt* st = Stmt(s, Sql::QueueNameOf);
  Bind(st, 1, qid);
  std::string name = sqlite3_step(st) == SQLITE_ROW ? ColumnText(st, 0) : "";
  sqlite3_reset(st);
  return name;
}

bool LoggedMessage(Store& s, int64_t msg_row, std::vector<unsigned char>& msgid,
                   std::string& qname) {
  sqlite3_stmt* st = Stmt(s, Sql::MsgLogged);
  Bind(st, 1, msg_row);
  const bool logged = sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int64(st, 0) != 0;
  if (logged) {
    const auto id = ColumnBlob(st, 1);
    msgid.assign(id.begin(), id.end());
    qname = ColumnText(st, 2);
  }
  sqlite3_reset(st);
  return logged;
}

int64_t LogLastOf(Store& s, int type) {
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(s.db, "SELECT max(lsn) FROM log WHERE type=?1", -1, &st, nullptr);
  Bind(st, 1, int64_t{type});
  const int64_t lsn = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
  sqlite3_finalize(st);
  return lsn;
}

MQLONG LogRead(Store& s, int64_t from, int64_t to, const std::function<void(const LogRow&)>& each) {
  const OneOff st(s, "SELECT lsn, size, type, tran, qid, qname, prev, data FROM log"
                     " WHERE lsn >= ?1 AND (?2 < 0 OR lsn <= ?2) ORDER BY lsn");
  Bind(st, 1, from);
  Bind(st, 2, to);
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    LogRow r;
    r.lsn = sqlite3_column_int64(st, 0);
    r.size = sqlite3_column_int64(st, 1);
    r.type = sqlite3_column_int(st, 2);
    r.tran = sqlite3_column_int64(st, 3);
    r.qid = sqlite3_column_int64(st, 4);
    r.qname = ColumnText(st, 5);
    r.prev = sqlite3_column_int64(st, 6);
    const auto data = ColumnBlob(st, 7);
    r.data.assign(data.begin(), data.end());
    each(r);
  }
  return rc == SQLITE_DONE ? MQRC_NONE : SqlReason(rc);
}

} // namespace qmlite
