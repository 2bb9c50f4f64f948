// Users with passwords, and authority records: which principal may do what
// to which queue or to the queue manager.  A principal with no record at
// all is an administrator (as a member of IBM MQ's mqm group is); one with
// records has exactly the authorities of the most specific matching profile.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "mqi/mqi.h"

namespace qmlite {

struct Store;

enum Auth : int64_t {
  kAuthConnect = 1 << 0,
  kAuthBrowse = 1 << 1,
  kAuthGet = 1 << 2,
  kAuthPut = 1 << 3,
  kAuthInq = 1 << 4,
  kAuthSet = 1 << 5,
  kAuthSetId = 1 << 6,
  kAuthSetAll = 1 << 7,
  kAuthPassId = 1 << 8,
  kAuthPassAll = 1 << 9,
  kAuthDsp = 1 << 10,
  kAuthChg = 1 << 11,
  kAuthDlt = 1 << 12,
  kAuthClr = 1 << 13,
  kAuthCrt = 1 << 14,
  kAuthAltUsr = 1 << 15,
};

struct AuthWord {
  const char* word;
  int64_t bits;
};
// MQSC authority names (AUTHADD/AUTHRMV): CONNECT, GET, ..., ALLMQI, ALL.
std::span<const AuthWord> AuthWords();
int64_t AuthBits(std::string_view word); // 0 when unknown

// objtype is "QMGR" or "QUEUE".
MQLONG AuthChange(Store& s, std::string_view principal, std::string_view objtype,
                  std::string_view profile, int64_t add, int64_t remove);
// 0 when `principal` holds every bit of `needed` on the object, else 2035.
MQLONG AuthCheck(Store& s, std::string_view principal, std::string_view objtype,
                 std::string_view name, int64_t needed);
// Authority text of a record, e.g. "GET PUT".
std::string AuthText(int64_t bits);

MQLONG UserSet(Store& s, std::string_view user, std::string_view password);
MQLONG UserDelete(Store& s, std::string_view user);
// 0 when the user exists with that password, else 2035.
MQLONG UserCheck(Store& s, std::string_view user, std::string_view password);

// Profile matching: '*' matches any run of characters, '?' one character.
bool ProfileMatch(std::string_view profile, std::string_view name);

} // namespace qmlite
