// Queue name resolution as MQOPEN does it: aliases to their target, remote
// definitions to the queue manager they name, names qualified with another
// qmlite queue manager to that queue manager's queue, and names of queue
// managers qmlite does not reach to the transmission queue that serves
// them.  Model queues are left to the caller, which creates the dynamic
// queue.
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
  // Where the message goes: the queue and its queue manager.  They differ
  // from `base` when `base` is the transmission queue on the way; `base`
  // has id 0 when another queue manager of the home lacks the queue (a put
  // there goes to that queue manager's dead-letter queue).
  std::string dest_q, dest_qmgr;
};

constexpr MQLONG kInputOptions = MQOO_INPUT_AS_Q_DEF | MQOO_INPUT_SHARED | MQOO_INPUT_EXCLUSIVE;

// Resolves `qname` at queue manager `qmgr` (blank: own) for `options`.
// 0, or 2085 unknown, 2082 unknown alias target, 2001 alias of an alias,
// 2087 unknown remote queue manager, 2045 an option the path cannot take,
// 2091, 2092, 2196 a transmission queue that cannot serve.
MQLONG Resolve(Connection& c, const std::string& qmgr, const std::string& qname, MQLONG options,
               Resolved& out);

} // namespace qmlite
