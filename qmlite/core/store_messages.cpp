/*
 * Turns message rows into MsgRow values and back through statements that mostly come from Stmt. A
 * put fills one row with the descriptor, its ids and the data; a scan binds a start position and
 * ids, then steps row by row. A removal either deletes the row or marks it for a unit. Scans hold
 * their statement until Release, while the totals at the end compile their own.
 */
#include "qmlite/core/store_messages.h"

#include <algorithm>
#include <cstring>

#include "qmlite/core/store_sql.h"

namespace qmlite {
namespace {

// These follow columns 0 to 7, which ReadRow takes, so all ten must keep the order of the search
// statements.
constexpr int kMsgDataColumn = 8;
constexpr int kMsgPropsColumn = 9;

// Reads the row the candidate statements (Sql::MsgFirst/MsgAfter...) return.
void ReadRow(sqlite3_stmt* st, MsgRow& m) {
  m.id = sqlite3_column_int64(st, 0);
  m.prio_key = sqlite3_column_int64(st, 1);
  m.persistent = sqlite3_column_int64(st, 2) != 0;
  // A NULL expiry, as MsgRowInsert binds for MQEI_UNLIMITED, reads as 0.
  m.expires = sqlite3_column_int64(st, 3);
  m.backout = sqlite3_column_int64(st, 4);
  m.put_ms = sqlite3_column_int64(st, 5);
  const auto md = ColumnBlob(st, 6);
  const MQMD dflt = MQMD_DEFAULT;
  m.md = dflt;
  // The copy stops at the shorter of the two sizes: a short blob leaves the defaults in the
  // remaining fields.
  std::memcpy(&m.md, md.data(), std::min(md.size(), sizeof m.md));
  m.length = sqlite3_column_int64(st, 7);
}

void BindId(sqlite3_stmt* st, int i, const MQBYTE* id) {
  if (id)
    BindBlob(st, i, id, 24);
  else
    BindNull(st, i);
}

Sql SearchSql(MsgSearch from, const MsgIds& ids) {
  // Indexed by MsgSearch, so the order must match that enum.
  static constexpr Sql kPlain[] = {Sql::MsgFirst, Sql::MsgAfterSame, Sql::MsgAfterLower,
                                   Sql::MsgAt};
  const Sql plain = kPlain[static_cast<int>(from)];
  return from == MsgSearch::At ? plain
                               : MatchSql(plain, ids.msgid != nullptr, ids.correlid != nullptr,
                                          ids.groupid != nullptr);
}

int64_t CountOf(Store& s, const char* sql, int64_t qid) {
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(s.db, sql, -1, &st, nullptr);
  Bind(st, 1, qid);
  const int64_t n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
  sqlite3_finalize(st);
  return n;
}

} // namespace

MQLONG MsgRowInsert(Store& s, int64_t qid, const MQMD& md, const void* data, int64_t len,
                    int64_t uow_conn, int64_t now_ms, std::span<const unsigned char> props) {
  sqlite3_stmt* st = Stmt(s, Sql::MsgInsert);
  Bind(st, 1, qid);
  Bind(st, 2, int64_t{uow_conn ? 1 : 0});
  Bind(st, 3, uow_conn);
  // Priority 9 gets key 0 and priority 0 gets key 9, so ascending keys run from the highest
  // priority down.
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
  return SqlReason(StepDone(st));
}

MQLONG MsgRowRemove(Store& s, int64_t id, int64_t uow_conn) {
  sqlite3_stmt* st = Stmt(s, uow_conn ? Sql::MsgSetGot : Sql::MsgDelete);
  Bind(st, 1, id);
  // Only the statement that hides the row takes a second parameter.
  if (uow_conn) Bind(st, 2, uow_conn);
  return SqlReason(StepDone(st));
}

MsgScan::MsgScan(Store& s, MsgSearch from, int64_t qid, int64_t prio_key, int64_t id,
                 const MsgIds& ids)
    : st_(Stmt(s, SearchSql(from, ids))) {
  Bind(st_, 1, qid);
  Bind(st_, 2, prio_key);
  Bind(st_, 3, id);
  BindId(st_, 4, ids.msgid);
  BindId(st_, 5, ids.correlid);
  BindId(st_, 6, ids.groupid);
}

MsgScan::~MsgScan() { Release(); }

bool MsgScan::Next(MsgRow& m) {
  if (sqlite3_step(st_) != SQLITE_ROW) return false;
  ReadRow(st_, m);
  return true;
}

std::span<const unsigned char> MsgScan::Data() const { return ColumnBlob(st_, kMsgDataColumn); }
std::span<const unsigned char> MsgScan::Props() const { return ColumnBlob(st_, kMsgPropsColumn); }
// The reset also rewinds: a later Next would start again at the first row.
void MsgScan::Release() { sqlite3_reset(st_); }

int64_t DataVersion(Store& s) {
  sqlite3_stmt* st = Stmt(s, Sql::DataVersion);
  const int64_t v = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
  sqlite3_reset(st);
  return v;
}

// Without the inner coalesce, a row with NULL props would add nothing to the sum, not even its
// data.
int64_t StoredBytes(Store& s, int64_t qid) {
  return CountOf(s,
                 "SELECT coalesce(sum(length(data) + length(md) + coalesce(length(props), 0)), 0)"
                 " FROM msgs WHERE qid=?1",
                 qid);
}

int64_t PendingCount(Store& s, int64_t qid) {
  return CountOf(s, "SELECT count(*) FROM msgs WHERE qid=?1 AND state<>0", qid);
}

} // namespace qmlite
