/*
 * Decides whether a principal may act on an object, and checks users' passwords. AuthCheck loads
 * the principal's records, uses ProfileMatch to find those that apply to the name, and tests the
 * needed bits against the one record that fits best. The word table serves both directions, from
 * MQSC words to bits in AuthBits and back in AuthText. Records and user rows are kept by the store
 * functions called here.
 */
#include "qmlite/core/authority.h"

#include <vector>

#include "qmlite/core/password_hash.h"
#include "qmlite/core/store_authority.h"

namespace qmlite {
namespace {

constexpr int64_t kAllMqi = kAuthConnect | kAuthBrowse | kAuthGet | kAuthPut | kAuthInq | kAuthSet |
                            kAuthSetId | kAuthSetAll | kAuthPassId | kAuthPassAll | kAuthAltUsr;
constexpr int64_t kAllAdm = kAuthDsp | kAuthChg | kAuthDlt | kAuthClr | kAuthCrt;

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
} // namespace

std::span<const AuthWord> AuthWords() { return kWords; }

// The comparison is case-sensitive and expects upper case. NONE also gives 0, so the result alone
// does not tell it from an unknown word.
int64_t AuthBits(std::string_view word) {
  for (const auto& w : kWords)
    if (word == w.word) return w.bits;
  return 0;
}

// Words come out in table order. GET (4 & 3 = 0) is a single bit and is kept, while a group such
// as ALLADM has several bits and is skipped.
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
    // Each suffix of the name is tried, including the empty one, so a trailing '*' also matches
    // nothing. For A*C against ABC, the rest C fails on BC and then matches C.
    for (size_t i = 0; i <= name.size(); ++i)
      if (ProfileMatch(profile.substr(1), name.substr(i))) return true;
    return false;
  }
  if (name.empty()) return false;
  if (profile[0] != '?' && profile[0] != name[0]) return false;
  return ProfileMatch(profile.substr(1), name.substr(1));
}

MQLONG AuthChange(Store& s, std::string_view principal, std::string_view objtype,
                  std::string_view profile, int64_t add, int64_t remove) {
  return AuthRecChange(s, principal, objtype, profile, add, remove);
}

MQLONG AuthCheck(Store& s, std::string_view principal, std::string_view objtype,
                 std::string_view name, int64_t needed) {
  const std::vector<AuthRecord> recs = AuthRecsOf(s, principal);
  int best_len = -1;
  bool best_exact = false;
  int64_t granted = 0;
  for (const AuthRecord& r : recs) {
    if (r.objtype != objtype || !ProfileMatch(r.profile, name)) continue;
    // The exact profile wins; among generic ones the longest.
    const bool exact = r.profile == name;
    // The winner replaces granted rather than adding to it: with GET on A* and PUT on AB*, the
    // name ABC gets PUT alone. Starting best_len at -1 lets the first match win whatever its
    // length, and a tie keeps the earlier record.
    if ((exact && !best_exact) ||
        (exact == best_exact && static_cast<int>(r.profile.size()) > best_len)) {
      best_exact = exact;
      best_len = static_cast<int>(r.profile.size());
      granted = r.auth;
    }
  }
  // Records that exist but do not match leave granted at 0, which refuses any nonzero need. A
  // principal without records passes before the bits are looked at.
  return recs.empty() || (granted & needed) == needed ? MQRC_NONE : MQRC_NOT_AUTHORIZED;
}

// Only a salted hash of the password is stored.
MQLONG UserSet(Store& s, std::string_view user, std::string_view password) {
  const std::string hashed = HashPassword(password);
  // An empty hash means hashing failed, and returning here leaves the user's row unwritten.
  if (hashed.empty()) return MQRC_RESOURCE_PROBLEM;
  return UserRowSet(s, user, hashed);
}

MQLONG UserDelete(Store& s, std::string_view user) { return UserRowDelete(s, user); }

// An unknown user and a wrong password give the same reason, so the caller cannot tell them apart.
MQLONG UserCheck(Store& s, std::string_view user, std::string_view password) {
  std::string stored;
  return UserPassword(s, user, stored) && PasswordMatches(stored, password) ? MQRC_NONE
                                                                            : MQRC_NOT_AUTHORIZED;
}

} // namespace qmlite
