// MQCTL: starting consumption on a thread of its own (MQOP_START) or on
// the caller's (MQOP_START_WAIT), stopping, suspending and resuming it.
//
// While a connection is started only its dispatching thread may use it;
// MQCTL itself takes no connection lock, so a stop from another thread can
// wait for the consumer in progress without holding up its calls.
#include <algorithm>
#include <cstring>
#include <exception>
#include <thread>

#include "qmlite/async/consumers.h"

namespace qmlite {
namespace {

using State = Consumers::State;

bool IsDispatcher(const Connection& c) { return c.dispatcher.load() == std::this_thread::get_id(); }

MQLONG CheckCtlo(const MQCTLO* ctlo) {
  if (ctlo == nullptr || std::memcmp(ctlo->StrucId, MQCTLO_STRUC_ID, 4) != 0 ||
      ctlo->Version != MQCTLO_VERSION_1)
    return MQRC_CTLO_ERROR;
  if (ctlo->Options & ~(MQCTLO_THREAD_AFFINITY | MQCTLO_FAIL_IF_QUIESCING))
    return MQRC_OPTIONS_ERROR;
  return MQRC_NONE;
}

// Whether this thread may use the connection (as CallGuard decides, less
// the refusal while started: MQCTL and MQDISC are allowed then).
bool Usable(const std::shared_ptr<Connection>& c) {
  return c && (c->share != MQCNO_HANDLE_SHARE_NONE || c->thread == std::this_thread::get_id() ||
               IsDispatcher(*c));
}

// Ends a running loop: at once when called by its own consumer (the loop
// ends when that returns), else after the consumer now running returns.
void Halt(const Connection& c, Consumers& cs, std::unique_lock<std::mutex>& lock, State to) {
  if (cs.running) {
    cs.stop = true;
    cs.cv.notify_all();
    if (!IsDispatcher(c)) cs.cv.wait(lock, [&cs] { return !cs.running; });
  }
  cs.state = to;
}

// Before a start: waits out a loop still ending; 2500 when that loop is
// the caller's own (a consumer that stopped its connection cannot start it
// again before it returns).
MQLONG ReadyToStart(const Connection& c, Consumers& cs, std::unique_lock<std::mutex>& lock) {
  if (!cs.running) return MQRC_NONE;
  if (!cs.stop || IsDispatcher(c)) return MQRC_HCONN_ASYNC_ACTIVE;
  cs.cv.wait(lock, [&cs] { return !cs.running; });
  return MQRC_NONE;
}

void Ended(Connection& c, Consumers& cs) {
  std::lock_guard lock(cs.mu);
  cs.running = false;
  cs.stop = false;
  c.dispatcher = std::thread::id();
  cs.cv.notify_all();
}

// The loop is marked ended however the dispatch ends; ended by an
// exception, it first rolls back the store work it had begun.
struct DispatchEnd {
  Connection& c;
  Consumers& cs;
  int unwinding = std::uncaught_exceptions();
  ~DispatchEnd() {
    if (std::uncaught_exceptions() > unwinding) {
      std::lock_guard lock(c.mu);
      RollbackOpenWork(c);
    }
    Ended(c, cs);
  }
};

// MQOP_START, and MQOP_RESUME of a suspended connection.
void StartThread(const std::shared_ptr<Connection>& c, Consumers& cs) {
  cs.running = true;
  cs.state = State::Started;
  std::thread t([c, &cs] {
    { std::lock_guard lock(cs.mu); } // until the starter has published this thread
    const DispatchEnd end{*c, cs};
    try {
      Dispatch(c, false);
    } catch (...) { // out of memory: consumption stops; an exception here would end the process
      std::lock_guard lock(cs.mu);
      cs.state = State::Stopped;
    }
  });
  c->dispatcher = t.get_id();
  t.detach();
}

MQLONG StartWait(const std::shared_ptr<Connection>& c, Consumers& cs,
                 std::unique_lock<std::mutex>& lock) {
  const bool any =
      std::any_of(cs.list.begin(), cs.list.end(), [](const Consumer& k) { return !k.suspended; });
  if (!any) return MQRC_NO_CALLBACKS_ACTIVE;
  cs.running = true;
  cs.state = State::Started;
  c->dispatcher = std::this_thread::get_id();
  lock.unlock();
  bool idle = false;
  try {
    const DispatchEnd end{*c, cs};
    idle = Dispatch(c, true);
  } catch (...) { // on to MQCTL's guard, the connection stopped as after MQOP_STOP
    lock.lock();
    cs.state = State::Stopped;
    throw;
  }
  lock.lock();
  // IBM MQ: with no consumer left the connection is stopped and the call
  // fails with 2446; after MQOP_STOP or MQOP_SUSPEND it completes.
  if (!idle) return MQRC_NONE;
  cs.state = State::Stopped;
  return MQRC_NO_CALLBACKS_ACTIVE;
}

// IBM MQ's state table: SUSPEND and RESUME need a started connection
// (2534 while stopped), a suspended one is resumed, not started again, and
// START_WAIT is only for a stopped one; STOP is allowed in every state.
MQLONG Control(const std::shared_ptr<Connection>& c, MQLONG op, const MQCTLO* ctlo) {
  Consumers& cs = ConsumersOf(*c);
  const bool start = op == MQOP_START || op == MQOP_START_WAIT;
  MQLONG rc = start ? CheckCtlo(ctlo) : MQRC_NONE;
  if (rc != MQRC_NONE) return rc;
  std::unique_lock lock(cs.mu);
  switch (op) {
  case MQOP_START:
  case MQOP_START_WAIT:
    if (cs.state == State::Suspended) return MQRC_OPERATION_NOT_ALLOWED;
    if (cs.state == State::Started)
      return op == MQOP_START ? MQRC_NONE : MQRC_OPERATION_NOT_ALLOWED;
    rc = ReadyToStart(*c, cs, lock);
    if (rc != MQRC_NONE) return rc;
    cs.connection_area = ctlo->ConnectionArea;
    if (op == MQOP_START_WAIT) return StartWait(c, cs, lock);
    StartThread(c, cs);
    return MQRC_NONE;
  case MQOP_STOP:
    Halt(*c, cs, lock, State::Stopped);
    return MQRC_NONE;
  case MQOP_SUSPEND:
    if (cs.state == State::Stopped) return MQRC_OPERATION_NOT_ALLOWED;
    if (cs.state == State::Started) Halt(*c, cs, lock, State::Suspended);
    return MQRC_NONE;
  case MQOP_RESUME:
    if (cs.state == State::Stopped) return MQRC_OPERATION_NOT_ALLOWED;
    if (cs.state == State::Started) return MQRC_NONE;
    if (cs.running && IsDispatcher(*c)) { // suspended by this consumer: the loop goes on
      cs.stop = false;
      cs.state = State::Started;
      return MQRC_NONE;
    }
    rc = ReadyToStart(*c, cs, lock);
    if (rc != MQRC_NONE) return rc;
    StartThread(c, cs);
    return MQRC_NONE;
  default:
    return MQRC_OPERATION_ERROR;
  }
}

} // namespace

void AwaitEndingDispatch(Connection& c) {
  Consumers& cs = ConsumersOf(c);
  std::unique_lock lock(cs.mu);
  if (cs.running && cs.stop && !IsDispatcher(c)) cs.cv.wait(lock, [&cs] { return !cs.running; });
}

MQLONG ControlConsumption(MQHCONN h, MQLONG op, const MQCTLO* ctlo) {
  const std::shared_ptr<Connection> c = FindConnection(h);
  if (!Usable(c)) return MQRC_HCONN_ERROR;
  return Control(c, op, ctlo);
}

void EndConsumption(MQHCONN h) {
  const std::shared_ptr<Connection> c = FindConnection(h);
  if (!Usable(c)) return; // MQDISC then fails as CallGuard says
  Consumers& cs = ConsumersOf(*c);
  std::unique_lock lock(cs.mu);
  Halt(*c, cs, lock, State::Stopped);
}

} // namespace qmlite
