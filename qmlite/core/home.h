// Where queue managers live: $QMLITE_HOME (default ~/.qmlite) holds one
// directory per queue manager, named as the queue manager, and the file
// "default" naming the default queue manager (blank name).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "mqi/mqi.h"

namespace qmlite {

struct Store;

std::string HomeDir();
std::string QmgrDir(std::string_view name);

// Queue manager naming: 1 to 48 of A-Z a-z 0-9 . _ % (no '/': names are paths).
bool ValidName(std::string_view name);
// An object (queue) name: the same characters plus '/', which IBM MQ allows
// in object names but which cannot be part of a queue manager's directory.
bool ValidObjectName(std::string_view name);

// A fixed-length MQ name field up to its first blank or NUL.
std::string FieldName(const char* field, size_t len);
// Copies `name` into a fixed field, blank padded.
void SetField(char* field, size_t len, std::string_view name);

std::string DefaultQmgr();
void SetDefaultQmgr(std::string_view name); // empty clears it
std::vector<std::string> ListQmgrs();

// Opens the queue manager named (blank: the default).  2058 when it does
// not exist.  The store's qmgr is the real name.
MQLONG OpenQmgr(std::string_view name, Store& s);

} // namespace qmlite
