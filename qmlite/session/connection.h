// An MQI connection and the objects it has open.  Connections live in a
// process-wide table keyed by handle; every verb finds its connection
// through CallGuard (qmlite/verbs/connection.h), which also serialises
// calls on one handle.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "mqi/mqi.h"
#include "qmlite/core/process.h"
#include "qmlite/core/qmgr_attrs.h"
#include "qmlite/core/store.h"

namespace qmlite {

struct Consumers; // qmlite/async: message consumers (MQCB, MQCTL)
struct Selector;  // qmlite/select: an MQOD selection string

// The connection's use of one queue manager's store: its own, or another
// qmlite queue manager in the same home that it delivers to.
struct Link {
  Store store;
  int64_t conn_id = 0;         // its row in that store's conns table
  std::set<int64_t> uow_qids;  // queues holding pending rows of this connection
  bool uow_persistent = false; // ... some of them persistent
  bool uow_commands = false;   // ... requests to the command queue among them
};

struct Cursor {
  bool set = false;
  int64_t prio_key = 0, id = 0;
};

// Where a put goes or a get comes from: a local queue of some store.
struct Dest {
  Link* link = nullptr;
  int64_t qid = 0;          // the local queue holding the messages
  Link* via_link = nullptr; // the definition opened, when it is not that
  int64_t via_qid = 0;      // queue (an alias or a remote definition)
  std::string qname, qmgr;
  MQLONG reason = MQRC_NONE; // distribution lists: this destination's open
};

struct ObjHandle {
  enum Kind { Queue, QueueManager, List } kind = Queue;
  MQLONG options = 0;
  MQLONG qtype = 0;     // type of the object opened (alias, local, remote)
  Link* link = nullptr; // where the object opened is defined
  int64_t qid = 0;      // the object opened
  std::string name;     // as opened (after a model, the dynamic queue)
  std::vector<Dest> dests;
  std::vector<std::pair<Link*, int64_t>> open_rows; // its rows in opens tables
  bool temporary = false;                           // temporary dynamic queue: deleted at close
  Cursor cursor;
  bool saved_valid = false; // MQOO_SAVE_ALL_CONTEXT: last message's context
  MQMD saved;
  std::shared_ptr<const Selector> selector; // MQOD version 4 SelectionString
};

// What asynchronous puts (MQPMO_ASYNC_RESPONSE) did since MQSTAT last
// asked: counts, and the first failure (else the first warning) in full.
struct AsyncPutStatus {
  MQLONG success = 0, warning = 0, failure = 0;
  MQLONG cc = MQCC_OK, reason = MQRC_NONE;
  MQLONG object_type = MQOT_Q;
  std::string object, qmgr, resolved, resolved_qmgr;
};

struct Connection {
  std::mutex mu;
  MQHCONN hconn = MQHC_UNUSABLE_HCONN;
  MQLONG share = MQCNO_HANDLE_SHARE_NONE;
  std::thread::id thread;
  Link own;
  std::map<std::string, std::unique_ptr<Link>> others;
  QmgrDef qm;
  ProcessId proc;
  std::string user, appl;
  int64_t uid = 0;
  uint32_t tag = 0, counter = 0; // message id generator
  std::map<MQHOBJ, ObjHandle> objs;
  MQHOBJ next_obj = 1;
  // Asynchronous consumption: while started, only `dispatcher` (the thread
  // calling the consumers) may use the connection.
  std::shared_ptr<Consumers> consumers;
  std::atomic<std::thread::id> dispatcher{};
  AsyncPutStatus async_puts;
};

// After an exception ended a call (memory ran out): rolls back the store
// transactions it had begun, so that its failure means nothing happened.
// With the connection locked; CallGuard does it for the verbs.
void RollbackOpenWork(Connection& c) noexcept;

// The connection of handle `h`, or nullptr; not locked.
std::shared_ptr<Connection> FindConnection(MQHCONN h);
// Enters a new connection in the table under a new handle, which becomes
// this thread's connection unless the handle is shared; takes it out again.
MQHCONN AddConnection(std::shared_ptr<Connection> c);
void RemoveConnection(MQHCONN h);
// This thread's non-shared connection (MQCONN again returns it), or
// MQHC_UNUSABLE_HCONN.
MQHCONN ThreadConnection();

// The handle's object, or nullptr.
ObjHandle* FindObj(Connection& c, MQHOBJ h);

// Sets the two result words of a verb from a reason: warning reasons give
// MQCC_WARNING, others MQCC_FAILED.
void Result(PMQLONG cc, PMQLONG rc, MQLONG reason);
MQLONG WarningOrFailed(MQLONG reason);
// The same for a distribution-list call: 2136 is a warning when some
// destination succeeded.
void ListResult(PMQLONG cc, PMQLONG rc, MQLONG reason, bool some_ok);

// The link to queue manager `name` for this connection: its own for a
// blank name or its own name, another qmlite queue manager of the home
// otherwise (2087 when there is none, or it is not running).
MQLONG LinkFor(Connection& c, const std::string& name, Link*& out);

// Registers this connection in a store (its conns row; inside a write
// transaction) and removes it again.
MQLONG Attach(Connection& c, Link& l);
// Registers it in a store in one write transaction of its own, after
// recovering the units of ended processes; `own`: the connection's own
// queue manager, which must be running and gives the connection its tag.
MQLONG Join(Connection& c, Link& l, bool own);
void Detach(Link& l);

} // namespace qmlite
