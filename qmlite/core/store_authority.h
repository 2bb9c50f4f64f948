// Authority records and local users in the store (the rules that read
// them: authority.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qmlite/core/store.h"

namespace qmlite {

struct AuthRecord {
  std::string profile, objtype, principal;
  int64_t auth = 0; // kAuth* bits
};

// Adds `add` to and takes `remove` off the record of principal, object
// type and profile, making it when there is none.
MQLONG AuthRecChange(Store& s, std::string_view principal, std::string_view objtype,
                     std::string_view profile, int64_t add, int64_t remove);
// The records of one principal.
std::vector<AuthRecord> AuthRecsOf(Store& s, std::string_view principal);
// Every record that grants something, by profile, then principal.
std::vector<AuthRecord> AuthRecsShown(Store& s);

// A user's stored password hash: set, deleted, read (false: no such user).
MQLONG UserRowSet(Store& s, std::string_view user, std::string_view hashed);
MQLONG UserRowDelete(Store& s, std::string_view user);
bool UserPassword(Store& s, std::string_view user, std::string& hashed);

} // namespace qmlite
