// Queue name resolution as MQOPEN does it: aliases to their target, remote
// definitions to the queue manager they name, names qualified with another
// qmlite queue manager to that queue manager's queue.  Model queues are
// left to the caller, which creates the dynamic queue.
#pragma once

#include <string>

#include "qmlite/core/queue_attrs.h"
#include "qmlite/verbs/connection.h"

namespace qmlite {

struct Resolved {
  Link* link = nullptr; // where the object opened is defined
  QueueDef opened;      // the object opened
  Link* base_link = nullptr;
  QueueDef base;       // the local queue holding the messages
  bool remote = false; // the path left this queue manager
};

constexpr MQLONG kInputOptions = MQOO_INPUT_AS_Q_DEF | MQOO_INPUT_SHARED | MQOO_INPUT_EXCLUSIVE;

// Resolves `qname` at queue manager `qmgr` (blank: own) for `options`.
// 0, or 2085 unknown, 2082 unknown alias target, 2001 alias of an alias,
// 2087 unknown remote queue manager, 2045 an option the path cannot take.
MQLONG Resolve(Connection& c, const std::string& qmgr, const std::string& qname, MQLONG options,
               Resolved& out);

} // namespace qmlite
