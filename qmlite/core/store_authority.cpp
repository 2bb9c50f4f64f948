#include "qmlite/core/store_authority.h"

#include "qmlite/core/store_sql.h"

namespace qmlite {
namespace {

// Authority changes are rare: their statements are prepared for the call.
sqlite3_stmt* Prepare(Store& s, const char* sql) {
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(s.db, sql, -1, &st, nullptr);
  return st;
}

MQLONG RunOnce(sqlite3_stmt* st) {
  const int rc = StepDone(st);
  sqlite3_finalize(st);
  return SqlReason(rc);
}

// Reads every row of `st`, whose columns are profile, objtype, principal
// and auth, and frees it.
std::vector<AuthRecord> ReadAll(sqlite3_stmt* st) {
  std::vector<AuthRecord> out;
  while (sqlite3_step(st) == SQLITE_ROW)
    out.push_back(
        {ColumnText(st, 0), ColumnText(st, 1), ColumnText(st, 2), sqlite3_column_int64(st, 3)});
  sqlite3_finalize(st);
  return out;
}

} // namespace

MQLONG AuthRecChange(Store& s, std::string_view principal, std::string_view objtype,
                     std::string_view profile, int64_t add, int64_t remove) {
  sqlite3_stmt* st =
      Prepare(s, "INSERT INTO authrecs(principal, objtype, profile, auth) VALUES(?1,?2,?3,?4) "
                 "ON CONFLICT DO UPDATE SET auth=(auth | ?4) & ~?5");
  Bind(st, 1, principal);
  Bind(st, 2, objtype);
  Bind(st, 3, profile);
  Bind(st, 4, add & ~remove);
  Bind(st, 5, remove);
  return RunOnce(st);
}

std::vector<AuthRecord> AuthRecsOf(Store& s, std::string_view principal) {
  sqlite3_stmt* st =
      Prepare(s, "SELECT profile, objtype, principal, auth FROM authrecs WHERE principal=?1");
  Bind(st, 1, principal);
  return ReadAll(st);
}

std::vector<AuthRecord> AuthRecsShown(Store& s) {
  return ReadAll(Prepare(s, "SELECT profile, objtype, principal, auth FROM authrecs "
                            "WHERE auth <> 0 ORDER BY profile, principal"));
}

MQLONG UserRowSet(Store& s, std::string_view user, std::string_view hashed) {
  sqlite3_stmt* st = Prepare(s, "INSERT INTO users(name, password) VALUES(?1,?2) "
                                "ON CONFLICT DO UPDATE SET password=excluded.password");
  Bind(st, 1, user);
  Bind(st, 2, hashed);
  return RunOnce(st);
}

MQLONG UserRowDelete(Store& s, std::string_view user) {
  sqlite3_stmt* st = Prepare(s, "DELETE FROM users WHERE name=?1");
  Bind(st, 1, user);
  return RunOnce(st);
}

bool UserPassword(Store& s, std::string_view user, std::string& hashed) {
  sqlite3_stmt* st = Prepare(s, "SELECT password FROM users WHERE name=?1");
  Bind(st, 1, user);
  const bool found = sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) != SQLITE_NULL;
  if (found) hashed = ColumnText(st, 0);
  sqlite3_finalize(st);
  return found;
}

} // namespace qmlite
