// Asynchronous consumption (MQCB, MQCTL): a connection's message consumers
// and the dispatching that calls them, one at a time, on one thread.
//
// Locks: a verb holds Connection::mu; Consumers::mu guards what is below
// and is taken after Connection::mu, never before it.  No lock is held
// while a consumer runs, so it may call any MQI verb on its connection.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "qmlite/session/connection.h"

namespace qmlite {

using Clock = std::chrono::steady_clock;

// One registration: a message consumer of an object handle, or the
// connection's event handler.
struct Consumer {
  MQHOBJ hobj = MQHO_NONE;
  MQCBD cbd;
  MQMD md;   // the descriptor given at registration, a template for each get
  MQGMO gmo; // the get options given at registration
  bool suspended = false;
  MQLONG reported = MQRC_NONE;  // last event reason told; not repeated before a message
  Clock::time_point idle_since; // since when it has had no message
};

struct Consumers {
  enum class State { Stopped, Started, Suspended };
  std::mutex mu;
  std::condition_variable cv; // dispatching ended, or was asked to
  std::vector<Consumer> list; // message consumers, in registration order
  bool has_handler = false;
  Consumer handler; // the event handler, when has_handler
  State state = State::Stopped;
  bool running = false;            // a dispatch loop runs (its thread is Connection::dispatcher)
  bool stop = false;               // ... and is to end after the consumer now running
  MQPTR connection_area = nullptr; // MQCTLO.ConnectionArea, as consumers leave it
};

// The connection's consumers, made on first use.
Consumers& ConsumersOf(Connection& c);

// MQCB's work on connection `c`, which the caller holds: registering,
// deregistering, suspending or resuming a consumer (or the event handler).
MQLONG Callback(Connection& c, MQLONG op, const MQCBD* cbd, MQHOBJ hobj, const MQMD* md,
                const MQGMO* gmo);

// MQCTL's work: starting, stopping, suspending or resuming consumption on
// connection `h` (it takes no connection lock; see control.cpp).
MQLONG ControlConsumption(MQHCONN h, MQLONG op, const MQCTLO* ctlo);

// Deregisters the message consumer of `hobj`, if any (MQCLOSE does).
void DropConsumer(Connection& c, MQHOBJ hobj);

// Stops consumption before MQDISC: waits for the consumer now running,
// unless called by it (the loop then ends when it returns).
void EndConsumption(MQHCONN h);

// Waits, on a thread other than the dispatcher, for a dispatch loop that
// was stopped or suspended to end (CallGuard: a consumer's MQOP_SUSPEND
// lets other threads in as soon as it returns, not a moment later).
void AwaitEndingDispatch(Connection& c);

// The dispatch loop on this thread, until a stop or, when `until_idle`
// (MQOP_START_WAIT), until no consumer is left that is not suspended.
// True when it ended for want of consumers.
bool Dispatch(const std::shared_ptr<Connection>& c, bool until_idle);

} // namespace qmlite
