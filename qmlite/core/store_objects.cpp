#include "qmlite/core/store_objects.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <set>

#include "qmlite/core/store_sql.h"
#include "qmlite/core/store_units.h"

namespace qmlite {
namespace {

// ", A, B, ..." over the attribute columns; `form` 0 plain, 1 "?k", 2 "A=?k".
std::string Columns(int form, int first) {
  std::string out;
  int k = first;
  for (const auto& a : QueueAttrs()) {
    out += ", ";
    if (form != 1) out += a.keyword;
    if (form == 2) out += '=';
    if (form != 0) out += '?' + std::to_string(k);
    ++k;
  }
  return out;
}

// The depth MQ shows: committed messages and pending puts, without pending
// gets (store.cpp, kSchema).
constexpr char kDepth[] = "depth + coalesce((SELECT depth FROM depths WHERE qid=queues.id), 0)";

std::string MakeSql(Sql which) {
  const std::string select = std::string("SELECT id, name, qtype, owner, ") + kDepth +
                             Columns(0, 0) + " FROM queues WHERE ";
  switch (which) {
  case Sql::QueueById:
    return select + "id=?1";
  case Sql::QueueByName:
    return select + "name=?1";
  case Sql::QueueDepth:
    return std::string("SELECT ") + kDepth + " FROM queues WHERE id=?1";
  case Sql::QueueInsert:
    return "INSERT INTO queues(name, qtype, owner" + Columns(0, 0) + ") VALUES(?1, ?2, ?3" +
           Columns(1, 4) + ")";
  default:
    return "UPDATE queues SET " + Columns(2, 2).substr(2) + " WHERE id=?1";
  }
}

void ReadRow(sqlite3_stmt* st, QueueDef& q) {
  q.id = sqlite3_column_int64(st, 0);
  q.name = ColumnText(st, 1);
  q.qtype = sqlite3_column_int(st, 2);
  q.owner = sqlite3_column_int64(st, 3);
  q.depth = sqlite3_column_int64(st, 4);
  int col = 5;
  for (const auto& a : QueueAttrs()) {
    auto& v = q.a[static_cast<int>(a.id)];
    if (a.kind == AttrKind::Text)
      v.s = ColumnText(st, col++);
    else
      v.i = sqlite3_column_int64(st, col++);
  }
}

MQLONG LoadOne(sqlite3_stmt* st, QueueDef& out) {
  const int rc = sqlite3_step(st);
  if (rc == SQLITE_ROW) ReadRow(st, out);
  sqlite3_reset(st);
  if (rc == SQLITE_ROW) return MQRC_NONE;
  return rc == SQLITE_DONE ? MQRC_UNKNOWN_OBJECT_NAME : SqlReason(rc);
}

void BindAttrs(sqlite3_stmt* st, const QueueDef& q, int first) {
  int k = first;
  for (const auto& a : QueueAttrs()) {
    const auto& v = q.a[static_cast<int>(a.id)];
    if (a.kind == AttrKind::Text)
      Bind(st, k++, v.s);
    else
      Bind(st, k++, v.i);
  }
}

// The value, or false when it cannot be read.
bool ReadInt(sqlite3_stmt* st, int64_t& v) {
  const bool row = sqlite3_step(st) == SQLITE_ROW;
  if (row) v = sqlite3_column_int64(st, 0);
  sqlite3_reset(st);
  return row;
}

std::tm LocalNow() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

} // namespace

// Definitions QueueLoad read inside transactions, all of them true while the
// database is as they were read from it: no other connection has committed
// since (PRAGMA data_version, which holds still within a transaction) and
// this one has changed no definition (Store::queue_changes).  The depth
// moves with every put and get, so it is never kept: each load reads it.
struct QueueCache {
  int64_t version = 0;
  unsigned changes = 0;
  std::vector<QueueDef> defs;
};

namespace {

// A connection reads few queues at a time; past this many, start again.
constexpr size_t kCachedQueues = 32;

MQLONG LoadById(Store& s, int64_t id, QueueDef& out) {
  sqlite3_stmt* st = Stmt(s, Sql::QueueById);
  Bind(st, 1, id);
  return LoadOne(st, out);
}

// The cache as it stands for the current transaction's snapshot, emptied
// if anything may have changed since it was filled; null if the version
// cannot be read.
QueueCache* CurrentCache(Store& s) {
  int64_t version = 0;
  if (!ReadInt(Stmt(s, Sql::DataVersion), version)) return nullptr;
  if (s.queue_cache == nullptr) s.queue_cache = new QueueCache;
  QueueCache& c = *s.queue_cache;
  if (c.version != version || c.changes != s.queue_changes || c.defs.size() >= kCachedQueues) {
    c.defs.clear();
    c.version = version;
    c.changes = s.queue_changes;
  }
  return &c;
}

} // namespace

void EndQueueCache(Store& s) {
  delete s.queue_cache;
  s.queue_cache = nullptr;
}

MQLONG QueueFind(Store& s, std::string_view name, QueueDef& out) {
  sqlite3_stmt* st = Stmt(s, Sql::QueueByName);
  Bind(st, 1, name);
  return LoadOne(st, out);
}

MQLONG QueueLoad(Store& s, int64_t id, QueueDef& out) {
  // Outside a transaction only one statement gives a definition and a depth
  // that agree; inside one, the snapshot holds still between statements.
  QueueCache* c = sqlite3_get_autocommit(s.db) ? nullptr : CurrentCache(s);
  if (c == nullptr) return LoadById(s, id, out);
  const auto hit =
      std::find_if(c->defs.begin(), c->defs.end(), [id](const QueueDef& q) { return q.id == id; });
  if (hit == c->defs.end()) {
    const MQLONG rc = LoadById(s, id, out);
    if (rc == MQRC_NONE) c->defs.push_back(out);
    return rc;
  }
  sqlite3_stmt* st = Stmt(s, Sql::QueueDepth);
  Bind(st, 1, id);
  int64_t depth = 0;
  if (!ReadInt(st, depth)) return LoadById(s, id, out);
  out = *hit;
  out.depth = depth;
  return MQRC_NONE;
}

MQLONG QueueInsert(Store& s, QueueDef& q) {
  ++s.queue_changes;
  sqlite3_stmt* st = Stmt(s, Sql::QueueInsert);
  Bind(st, 1, q.name);
  Bind(st, 2, int64_t{q.qtype});
  Bind(st, 3, q.owner);
  BindAttrs(st, q, 4);
  const int rc = StepDone(st);
  if (rc == SQLITE_CONSTRAINT) return MQRC_OBJECT_ALREADY_EXISTS;
  q.id = sqlite3_last_insert_rowid(s.db);
  return SqlReason(rc);
}

MQLONG QueueUpdate(Store& s, const QueueDef& q) {
  ++s.queue_changes;
  sqlite3_stmt* st = Stmt(s, Sql::QueueUpdate);
  Bind(st, 1, q.id);
  BindAttrs(st, q, 2);
  return SqlReason(StepDone(st));
}

MQLONG QueueRemove(Store& s, int64_t id) {
  ++s.queue_changes;
  // The depth row goes too: a later queue may be given the same id.
  for (const char* sql : {"DELETE FROM msgs WHERE qid=?1", "DELETE FROM depths WHERE qid=?1"}) {
    const OneOff st(s, sql);
    Bind(st, 1, id);
    const int rc = StepDone(st);
    if (rc != SQLITE_DONE) return SqlReason(rc);
  }
  sqlite3_stmt* st = Stmt(s, Sql::QueueDelete);
  Bind(st, 1, id);
  return SqlReason(StepDone(st));
}

MQLONG QueueClear(Store& s, const QueueDef& q) {
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(s.db, "DELETE FROM msgs WHERE qid=?1 AND state=0", -1, &st, nullptr);
  Bind(st, 1, q.id);
  int rc = StepDone(st);
  const int64_t removed = sqlite3_changes64(s.db);
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) return SqlReason(rc);
  st = Stmt(s, Sql::QueueDepthAdd);
  Bind(st, 1, q.id);
  Bind(st, 2, -removed);
  return SqlReason(StepDone(st));
}

std::vector<QueueDef> QueueList(Store& s, std::string_view generic) {
  std::vector<QueueDef> out;
  std::vector<int64_t> ids;
  {
    const OneOff st(s, "SELECT id FROM queues ORDER BY name");
    while (sqlite3_step(st) == SQLITE_ROW)
      ids.push_back(sqlite3_column_int64(st, 0));
  }
  const bool prefix = generic.ends_with('*');
  const std::string_view stem = prefix ? generic.substr(0, generic.size() - 1) : generic;
  for (const int64_t id : ids) {
    QueueDef q;
    if (QueueLoad(s, id, q) != MQRC_NONE) continue;
    if (prefix ? q.name.starts_with(stem) : q.name == stem) out.push_back(std::move(q));
  }
  return out;
}

void OpenCounts(Store& s, int64_t qid, int64_t& input, int64_t& output) {
  input = output = 0;
  for (const MQLONG opts : OpenOptionsOf(s, qid)) {
    if (opts & (MQOO_INPUT_AS_Q_DEF | MQOO_INPUT_SHARED | MQOO_INPUT_EXCLUSIVE)) ++input;
    if (opts & MQOO_OUTPUT) ++output;
  }
}

std::string TodayText() {
  const std::tm tm = LocalNow();
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return buf;
}

std::string NowText() {
  const std::tm tm = LocalNow();
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02d.%02d.%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

MQLONG EnsureQueueColumns(Store& s) {
  std::set<std::string> have;
  {
    const OneOff st(s, "SELECT name FROM pragma_table_info('queues')");
    while (sqlite3_step(st) == SQLITE_ROW)
      have.insert(ColumnText(st, 0));
  }
  for (const auto& a : QueueAttrs()) {
    if (have.count(a.keyword)) continue;
    std::string sql =
        std::string("ALTER TABLE queues ADD COLUMN ") + a.keyword +
        (a.kind == AttrKind::Text ? std::string(" TEXT NOT NULL DEFAULT ''")
                                  : " INTEGER NOT NULL DEFAULT " + std::to_string(a.dflt));
    const int rc = Exec(s, sql.c_str());
    // Another process may have added it a moment ago.
    if (rc != SQLITE_OK && !std::string(sqlite3_errmsg(s.db)).starts_with("duplicate column"))
      return SqlReason(rc);
  }
  return MQRC_NONE;
}

MQLONG EnsureDepths(Store& s) {
  constexpr const char* kHave = "SELECT 1 FROM sqlite_master WHERE type='table' AND name='depths'";
  const auto have = [&s, kHave] {
    const OneOff st(s, kHave);
    return sqlite3_step(st) == SQLITE_ROW;
  };
  if (have()) return MQRC_NONE;
  // Before the table the depth column left pending puts and gets out, and
  // they were counted at every call: the new table starts with them, in
  // the transaction that makes it, so no unit settled meanwhile is lost.
  if (Exec(s, "BEGIN IMMEDIATE") != SQLITE_OK) return MQRC_Q_MGR_NOT_AVAILABLE;
  int rc = have() ? SQLITE_OK
                  : Exec(s, "CREATE TABLE depths(qid INTEGER PRIMARY KEY, depth INTEGER NOT NULL);"
                            "INSERT INTO depths(qid, depth) SELECT qid, sum(3 - 2 * state)"
                            " FROM msgs WHERE state BETWEEN 1 AND 2 GROUP BY qid;");
  if (rc == SQLITE_OK) rc = Exec(s, "COMMIT");
  if (rc != SQLITE_OK) Exec(s, "ROLLBACK");
  return rc == SQLITE_OK ? MQRC_NONE : SqlReason(rc);
}

const std::string& QueueSql(Sql which) {
  static const std::string texts[] = {MakeSql(Sql::QueueById), MakeSql(Sql::QueueByName),
                                      MakeSql(Sql::QueueInsert), MakeSql(Sql::QueueUpdate),
                                      MakeSql(Sql::QueueDepth)};
  return texts[static_cast<int>(which) - static_cast<int>(Sql::QueueById)];
}

} // namespace qmlite
