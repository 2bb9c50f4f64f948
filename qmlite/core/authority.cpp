/*
 * Keeps authority records and users in the store's authrecs and users tables and checks requests
 * against them. Authorities are bit masks: kWords ties them to their MQSC words, AuthChange edits
 * the mask of one record, and AuthCheck picks the single best matching record for an object and
 * tests its mask. Statements are prepared per call and finalized before returning, not cached.
 */
#include "qmlite/core/authority.h"

#include "qmlite/core/password_hash.h"

#include "qmlite/core/store.h"

namespace qmlite {
namespace {

constexpr int64_t kAllMqi = kAuthConnect | kAuthBrowse | kAuthGet | kAuthPut | kAuthInq | kAuthSet |
                            kAuthSetId | kAuthSetAll | kAuthPassId | kAuthPassAll | kAuthAltUsr;
constexpr int64_t kAllAdm = kAuthDsp | kAuthChg | kAuthDlt | kAuthClr | kAuthCrt;

// The single authorities set the order of the words in AuthText; the group rows serve lookups by
// word.
constexpr AuthWord kWords[] = {
    {"CONNECT", kAuthConnect},  {"BROWSE", kAuthBrowse},
    {"GET", kAuthGet},          {"PUT", kAuthPut},
    {"INQ", kAuthInq},          {"SET", kAuthSet},
    {"SETID", kAuthSetId},      {"SETALL", kAuthSetAll},
    {"PASSID", kAuthPassId},    {"PASSALL", kAuthPassAll},
    {"ALTUSR", kAuthAltUsr},    {"DSP", kAuthDsp},
    {"CHG", kAuthChg},          {"DLT", kAuthDlt},
    {"CLR", kAuthClr},          {"CRT", kAuthCrt},
    {"ALLMQI", kAllMqi},        {"ALLADM", kAllAdm},
    {"ALL", kAllMqi | kAllAdm}, {"NONE", 0},
};

sqlite3_stmt* Prepare(Store& s, const char* sql) {
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(s.db, sql, -1, &st, nullptr);
  return st;
}

// Runs a statement built here and frees it; authority changes are rare.
MQLONG RunOnce(sqlite3_stmt* st) {
  const int rc = StepDone(st);
  sqlite3_finalize(st);
  return SqlReason(rc);
}

} // namespace

std::span<const AuthWord> AuthWords() { return kWords; }

// The match is case-sensitive. NONE and an unknown word both give 0.
int64_t AuthBits(std::string_view word) {
  for (const auto& w : kWords)
    if (word == w.word) return w.bits;
  return 0;
}

std::string AuthText(int64_t bits) {
  std::string out;
  for (const auto& w : kWords) {
    // Only single authorities: the groups would repeat them.
    if ((w.bits & (w.bits - 1)) != 0 || w.bits == 0 || (bits & w.bits) == 0) continue;
    if (!out.empty()) out += ' ';
    out += w.word;
  }
  return out.empty() ? "NONE" : out;
}

bool ProfileMatch(std::string_view profile, std::string_view name) {
  if (profile.empty()) return name.empty();
  if (profile[0] == '*') {
    // Tries each possible run, from the empty one (i = 0) to the whole name (i = size), so "A*"
    // matches "A" too.
    for (size_t i = 0; i <= name.size(); ++i)
      if (ProfileMatch(profile.substr(1), name.substr(i))) return true;
    return false;
  }
  if (name.empty()) return false;
  if (profile[0] != '?' && profile[0] != name[0]) return false;
  return ProfileMatch(profile.substr(1), name.substr(1));
}

// Removal is applied after addition, so a bit in both masks ends up cleared. With 12 (GET PUT)
// stored, adding 2 (BROWSE) and removing 8 (PUT) gives (12 | 2) & ~8 = 6, BROWSE GET. A record
// that drops to 0 stays in the table, and AuthCheck still treats its principal as restricted.
MQLONG AuthChange(Store& s, std::string_view principal, std::string_view objtype,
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

MQLONG AuthCheck(Store& s, std::string_view principal, std::string_view objtype,
                 std::string_view name, int64_t needed) {
  sqlite3_stmt* st = Prepare(s, "SELECT objtype, profile, auth FROM authrecs WHERE principal=?1");
  Bind(st, 1, principal);
  bool restricted = false;
  int best_len = -1;
  bool best_exact = false;
  int64_t granted = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    // Set before the type and profile are compared: a record for some other object is enough to
    // end the principal's administrator status.
    restricted = true;
    const std::string type = ColumnText(st, 0), profile = ColumnText(st, 1);
    if (type != objtype || !ProfileMatch(profile, name)) continue;
    // The exact profile wins; among generic ones the longest.
    const bool exact = profile == name;
    // For the name APP.IN, "APP.*" (length 5) beats "*" (length 1), and "APP.IN" beats both
    // whatever the row order. The winner's mask replaces the previous one; masks are not combined.
    if ((exact && !best_exact) ||
        (exact == best_exact && static_cast<int>(profile.size()) > best_len)) {
      best_exact = exact;
      best_len = static_cast<int>(profile.size());
      granted = sqlite3_column_int64(st, 2);
    }
  }
  sqlite3_finalize(st);
  return !restricted || (granted & needed) == needed ? MQRC_NONE : MQRC_NOT_AUTHORIZED;
}

// Only a salted hash of the password is stored.
MQLONG UserSet(Store& s, std::string_view user, std::string_view password) {
  sqlite3_stmt* st = Prepare(s, "INSERT INTO users(name, password) VALUES(?1,?2) "
                                "ON CONFLICT DO UPDATE SET password=excluded.password");
  const std::string hashed = HashPassword(password);
  // An empty string means that hashing failed. RunOnce is not reached then, so the statement is
  // freed here and the old password stays.
  if (hashed.empty()) {
    sqlite3_finalize(st);
    return MQRC_RESOURCE_PROBLEM;
  }
  Bind(st, 1, user);
  Bind(st, 2, hashed);
  return RunOnce(st);
}

// Authority records of the same name are left in place.
MQLONG UserDelete(Store& s, std::string_view user) {
  sqlite3_stmt* st = Prepare(s, "DELETE FROM users WHERE name=?1");
  Bind(st, 1, user);
  return RunOnce(st);
}

MQLONG UserCheck(Store& s, std::string_view user, std::string_view password) {
  sqlite3_stmt* st = Prepare(s, "SELECT password FROM users WHERE name=?1");
  Bind(st, 1, user);
  bool ok = false;
  if (sqlite3_step(st) == SQLITE_ROW) {
    // The text belongs to the statement, so it is compared before the finalize. An unknown user
    // and a wrong password give the same reason.
    const auto* stored = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    ok = stored && PasswordMatches(stored, password);
  }
  sqlite3_finalize(st);
  return ok ? MQRC_NONE : MQRC_NOT_AUTHORIZED;
}

} // namespace qmlite
