/*
 * Keeps authority records and password hashes as rows of the authrecs and users tables. Each call
 * prepares its own statement, binds it and steps it; writes turn SQLite's result into an MQRC,
 * reads copy the rows out. Nothing here begins or commits, so a change joins the transaction the
 * caller has open.
 */
#include "qmlite/core/store_authority.h"

#include "qmlite/core/store_sql.h"

namespace qmlite {
namespace {

// Reads every row of `st`, whose columns are profile, objtype, principal
// and auth.
std::vector<AuthRecord> ReadAll(sqlite3_stmt* st) {
  std::vector<AuthRecord> out;
  while (sqlite3_step(st) == SQLITE_ROW)
    out.push_back(
        {ColumnText(st, 0), ColumnText(st, 1), ColumnText(st, 2), sqlite3_column_int64(st, 3)});
  return out;
}

} // namespace

MQLONG AuthRecChange(Store& s, std::string_view principal, std::string_view objtype,
                     std::string_view profile, int64_t add, int64_t remove) {
  // Authority changes are rare: their statements are prepared for the call.
  const OneOff st(s, "INSERT INTO authrecs(principal, objtype, profile, auth) VALUES(?1,?2,?3,?4) "
                     "ON CONFLICT DO UPDATE SET auth=(auth | ?4) & ~?5");
  Bind(st, 1, principal);
  Bind(st, 2, objtype);
  Bind(st, 3, profile);
  // A bit in both masks ends up off, in a new row as in an old one: with auth 5, add 3 and remove
  // 1, ?4 is 2 and the update stores (5 | 2) & ~1 = 6.
  Bind(st, 4, add & ~remove);
  Bind(st, 5, remove);
  return SqlReason(StepDone(st));
}

std::vector<AuthRecord> AuthRecsOf(Store& s, std::string_view principal) {
  const OneOff st(s, "SELECT profile, objtype, principal, auth FROM authrecs WHERE principal=?1");
  Bind(st, 1, principal);
  return ReadAll(st);
}

std::vector<AuthRecord> AuthRecsShown(Store& s) {
  // A record whose bits were all removed stays as a row with auth 0, which AuthRecsOf still
  // returns.
  const OneOff st(s, "SELECT profile, objtype, principal, auth FROM authrecs "
                     "WHERE auth <> 0 ORDER BY profile, principal");
  return ReadAll(st);
}

MQLONG UserRowSet(Store& s, std::string_view user, std::string_view hashed) {
  const OneOff st(s, "INSERT INTO users(name, password) VALUES(?1,?2) "
                     "ON CONFLICT DO UPDATE SET password=excluded.password");
  Bind(st, 1, user);
  Bind(st, 2, hashed);
  return SqlReason(StepDone(st));
}

MQLONG UserRowDelete(Store& s, std::string_view user) {
  const OneOff st(s, "DELETE FROM users WHERE name=?1");
  Bind(st, 1, user);
  // A name without a row also gives MQRC_NONE: the statement just deletes nothing.
  return SqlReason(StepDone(st));
}

bool UserPassword(Store& s, std::string_view user, std::string& hashed) {
  const OneOff st(s, "SELECT password FROM users WHERE name=?1");
  Bind(st, 1, user);
  const bool found = sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) != SQLITE_NULL;
  // Without a match, hashed keeps the caller's value.
  if (found) hashed = ColumnText(st, 0);
  return found;
}

} // namespace qmlite
