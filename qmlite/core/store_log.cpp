#include "qmlite/core/store_log.h"

#include "qmlite/core/store_sql.h"

#include <cstdlib>
#include <utility>

#include "qmlite/core/qmgr_attrs.h"

namespace qmlite {

// What the log writer read, and the state of the database it holds for.
struct LogCache {
  int64_t version = -1; // -1: nothing read
  unsigned attrs = 0, queues = 0;
  unsigned checked = 0; // Store::txn_ends when the version was last read
  LogSettings settings;
  int64_t next = -1; // -1: not read yet
  std::vector<std::pair<int64_t, std::string>> names;
};

namespace {

int64_t QmInt(Store& s, QmAttr a) {
  const QmAttrInfo& info = Info(a);
  const std::string v = AttrGet(s, info.keyword);
  return v.empty() ? info.dflt : std::strtoll(v.c_str(), nullptr, 10);
}

LogSettings ReadSettings(Store& s) {
  return {QmInt(s, QmAttr::Logging) != 0, QmInt(s, QmAttr::LogRecSz), QmInt(s, QmAttr::LogSize)};
}

// The cache as it stands for this write transaction, emptied if anything
// may have changed since it was filled; null outside a write transaction
// (another connection may then commit between two statements) or if the
// version cannot be read.  The version is read once a transaction.
LogCache* Current(Store& s) {
  if (sqlite3_txn_state(s.db, "main") != SQLITE_TXN_WRITE) return nullptr;
  if (s.log_cache == nullptr) s.log_cache = new LogCache;
  LogCache& c = *s.log_cache;
  int64_t version = c.version;
  if (c.version < 0 || c.checked != s.txn_ends) {
    sqlite3_stmt* st = Stmt(s, Sql::DataVersion);
    if (sqlite3_step(st) != SQLITE_ROW) return nullptr;
    version = sqlite3_column_int64(st, 0);
    sqlite3_reset(st);
    c.checked = s.txn_ends;
  }
  if (c.version != version || c.attrs != s.attr_changes) {
    c.version = version;
    c.attrs = s.attr_changes;
    c.settings = ReadSettings(s);
    c.next = -1;
    c.names.clear();
  }
  if (c.queues != s.queue_changes) {
    c.queues = s.queue_changes;
    c.names.clear();
  }
  return &c;
}

int64_t ReadNextLsn(Store& s, int64_t first) {
  sqlite3_stmt* st = Stmt(s, Sql::LogNext);
  const int64_t next = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : first;
  sqlite3_reset(st);
  return next;
}

std::string ReadQueueName(Store& s, int64_t qid) {
  sqlite3_stmt* st = Stmt(s, Sql::QueueNameOf);
  Bind(st, 1, qid);
  std::string name = sqlite3_step(st) == SQLITE_ROW ? ColumnText(st, 0) : "";
  sqlite3_reset(st);
  return name;
}

} // namespace

LogSettings LogSettingsNow(Store& s) {
  LogCache* c = Current(s);
  return c ? c->settings : ReadSettings(s);
}

void EndLogCache(Store& s) {
  delete s.log_cache;
  s.log_cache = nullptr;
}

int64_t LogNextLsn(Store& s, int64_t first) {
  LogCache* c = Current(s);
  if (c == nullptr) return ReadNextLsn(s, first);
  if (c->next < 0) c->next = ReadNextLsn(s, first);
  return c->next;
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
  const MQLONG rc = SqlReason(StepDone(st));
  // A failed insert leaves the next LSN where it was (a rollback of the
  // whole transaction moves the epoch on).
  if (LogCache* c = rc == MQRC_NONE ? Current(s) : nullptr) c->next = lsn + size;
  return rc;
}

MQLONG LogTrimBefore(Store& s, int64_t lsn) {
  sqlite3_stmt* st = Stmt(s, Sql::LogTrim);
  Bind(st, 1, lsn);
  return SqlReason(StepDone(st));
}

std::string LogQueueName(Store& s, int64_t qid) {
  LogCache* c = Current(s);
  if (c == nullptr) return ReadQueueName(s, qid);
  for (const auto& [id, name] : c->names)
    if (id == qid) return name;
  // A unit touches few queues; past that many, start again.
  if (c->names.size() >= 16) c->names.clear();
  return c->names.emplace_back(qid, ReadQueueName(s, qid)).second;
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
