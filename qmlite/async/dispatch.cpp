// The dispatch loop: consumers take turns in registration order; each turn
// is one get with the consumer's own descriptor and options, then one call.
// When a turn finds no message, the consumer is told once (an event call
// with MQRC_NO_MSG_AVAILABLE) after its wait interval, and then again only
// after a message has come; when no consumer found anything, the loop
// waits for another connection to commit.
#include <cstring>
#include <thread>

#include "qmlite/async/consumers.h"
#include "qmlite/core/qmgr_attrs.h"
#include "qmlite/core/store_messages.h"
#include "qmlite/core/store_units.h"
#include "qmlite/session/get.h"

namespace qmlite {
namespace {

constexpr MQLONG kBrowse = MQGMO_BROWSE_FIRST | MQGMO_BROWSE_NEXT;

// The message of one turn, in a buffer kept from turn to turn.
struct Delivery {
  MQMD md = MQMD_DEFAULT;
  MQGMO gmo = MQGMO_DEFAULT;
  std::vector<unsigned char> buffer = std::vector<unsigned char>(4096);
  MQLONG data_len = 0;
};

// State of one loop between turns.
struct Pacing {
  Clock::time_point next_check = Clock::now() + std::chrono::seconds(1);
  MQLONG qm_reason = MQRC_NONE; // quiescing or stopping, once seen
};

// One get without waiting (the loop waits for all consumers at once).
// With MQCBD_FULL_MSG_LENGTH the buffer grows until the message fits.
MQLONG Fetch(Connection& c, const Consumer& k, Delivery& d) {
  const bool full = k.cbd.MaxMsgLength == MQCBD_FULL_MSG_LENGTH;
  if (!full) d.buffer.resize(static_cast<size_t>(k.cbd.MaxMsgLength) + 1);
  for (;;) {
    d.md = k.md;
    d.gmo = k.gmo;
    d.gmo.Options &= ~(MQGMO_WAIT | (full ? MQGMO_ACCEPT_TRUNCATED_MSG : 0));
    const MQLONG len = full ? static_cast<MQLONG>(d.buffer.size()) : k.cbd.MaxMsgLength;
    const MQLONG rc = GetMessage(c, k.hobj, &d.md, &d.gmo, len, d.buffer.data(), d.data_len);
    d.gmo.Options = k.gmo.Options;
    if (rc != MQRC_TRUNCATED_MSG_FAILED || !full) return rc;
    d.buffer.resize(static_cast<size_t>(d.data_len));
  }
}

// Whether a consumer that found no message is to be told so now.
bool EmptyDue(const Consumer& k, Clock::time_point now) {
  if (k.reported == MQRC_NO_MSG_AVAILABLE) return false;
  const bool wait = (k.gmo.Options & MQGMO_WAIT) != 0;
  if (wait && k.gmo.WaitInterval == MQWI_UNLIMITED) return false;
  return now - k.idle_since >= std::chrono::milliseconds(wait ? k.gmo.WaitInterval : 0);
}

// Calls the consumer; `area` is the connection area it may change.
void Call(const Connection& c, Consumer& k, MQLONG type, MQLONG reason, Delivery& d, MQPTR& area) {
  MQCBC cbc{};
  std::memcpy(cbc.StrucId, MQCBC_STRUC_ID, 4);
  cbc.Version = MQCBC_VERSION_1;
  cbc.CallType = type;
  cbc.Hobj = k.hobj;
  cbc.CallbackArea = k.cbd.CallbackArea;
  cbc.ConnectionArea = area;
  cbc.CompCode = WarningOrFailed(reason);
  cbc.Reason = reason;
  cbc.State = k.suspended ? MQCS_SUSPENDED : MQCS_NONE;
  const bool message = type != MQCBCT_EVENT_CALL;
  cbc.DataLength = message ? d.data_len : 0;
  cbc.BufferLength = message ? static_cast<MQLONG>(d.buffer.size()) : 0;
  cbc.Flags = MQCBCF_NONE;
  auto* fn = reinterpret_cast<MQCB_FUNCTION*>(k.cbd.CallbackFunction);
  fn(c.hconn, &d.md, &d.gmo, message ? d.buffer.data() : nullptr, &cbc);
  // Both areas keep what the consumer left in them for the next call.
  k.cbd.CallbackArea = cbc.CallbackArea;
  area = cbc.ConnectionArea;
}

Consumer* Find(Consumers& cs, MQHOBJ hobj) {
  for (Consumer& k : cs.list)
    if (k.hobj == hobj) return &k;
  return nullptr;
}

// What the turn's get means for the consumer: the call type (0: no call).
MQLONG CallTypeOf(const Consumer& k, MQLONG rc, Clock::time_point now) {
  if (rc == MQRC_NO_MSG_AVAILABLE) return EmptyDue(k, now) ? MQCBCT_EVENT_CALL : 0;
  if (WarningOrFailed(rc) == MQCC_FAILED) return k.reported == rc ? 0 : MQCBCT_EVENT_CALL;
  const bool removed = !(k.gmo.Options & kBrowse) && rc != MQRC_TRUNCATED_MSG_FAILED;
  return removed ? MQCBCT_MSG_REMOVED : MQCBCT_MSG_NOT_REMOVED;
}

// The reason a quiescing or ending queue manager gives this consumer.
MQLONG QmgrEvent(const Consumer& k, MQLONG qm_reason) {
  const bool fiq =
      (k.gmo.Options & MQGMO_FAIL_IF_QUIESCING) || (k.cbd.Options & MQCBDO_FAIL_IF_QUIESCING);
  return qm_reason == MQRC_Q_MGR_STOPPING || fiq ? qm_reason : MQRC_NONE;
}

// One turn of the consumer of `hobj`; true when it was called.
bool Turn(const std::shared_ptr<Connection>& c, Consumers& cs, MQHOBJ hobj, Delivery& d,
          MQLONG qm_reason) {
  Consumer k;
  MQPTR area;
  {
    std::lock_guard lock(cs.mu);
    const Consumer* found = Find(cs, hobj);
    if (found == nullptr || found->suspended || cs.stop) return false;
    k = *found;
    area = cs.connection_area;
  }
  MQLONG rc = QmgrEvent(k, qm_reason);
  if (rc == MQRC_NONE) {
    std::lock_guard lock(c->mu);
    rc = c->hconn == MQHC_UNUSABLE_HCONN ? MQRC_CONNECTION_BROKEN : Fetch(*c, k, d);
  } else {
    k.suspended = true; // told once, then left alone
  }
  const Clock::time_point now = Clock::now();
  const MQLONG type = CallTypeOf(k, rc, now);
  if (type == 0) return false;
  Call(*c, k, type, rc, d, area);
  std::lock_guard lock(cs.mu);
  cs.connection_area = area;
  if (Consumer* after = Find(cs, hobj)) { // unless it deregistered itself
    after->cbd.CallbackArea = k.cbd.CallbackArea;
    after->suspended = after->suspended || k.suspended;
    after->reported = type == MQCBCT_EVENT_CALL ? rc : MQRC_NONE;
    if (type != MQCBCT_EVENT_CALL) after->idle_since = now;
  }
  return true;
}

// Tells the event handler, once, that the queue manager is quiescing or ending.
void TellHandler(const std::shared_ptr<Connection>& c, Consumers& cs, MQLONG qm_reason) {
  Consumer h;
  MQPTR area;
  {
    std::lock_guard lock(cs.mu);
    if (!cs.has_handler || cs.handler.reported == qm_reason) return;
    cs.handler.reported = qm_reason;
    h = cs.handler;
    area = cs.connection_area;
  }
  Delivery d;
  Call(*c, h, MQCBCT_EVENT_CALL, qm_reason, d, area);
  std::lock_guard lock(cs.mu);
  cs.connection_area = area;
}

int64_t CommittedVersion(Connection& c) {
  std::lock_guard lock(c.mu);
  return DataVersion(c.own.store);
}

// About once a second: dead connections' units back out (their messages
// come back), and a quiescing or ended queue manager is noticed.
void Check(Connection& c, Pacing& p) {
  p.next_check = Clock::now() + std::chrono::seconds(1);
  std::lock_guard lock(c.mu);
  RecoverDead(c.own.store);
  const QmStatus status = QmgrStatus(c.own.store);
  p.qm_reason = status == QmStatus::Ended       ? MQRC_Q_MGR_STOPPING
                : status == QmStatus::Quiescing ? MQRC_Q_MGR_QUIESCING
                                                : MQRC_NONE;
}

// When the next consumer is due to hear that its queue is empty.
Clock::time_point NextEmptyEvent(Consumers& cs) {
  std::lock_guard lock(cs.mu);
  Clock::time_point next = Clock::time_point::max();
  for (const Consumer& k : cs.list) {
    const bool wait = (k.gmo.Options & MQGMO_WAIT) != 0;
    // One told of a failure is looked at again when woken for others.
    if (k.suspended || k.reported != MQRC_NONE || (wait && k.gmo.WaitInterval == MQWI_UNLIMITED))
      continue;
    next = std::min(next, k.idle_since + std::chrono::milliseconds(wait ? k.gmo.WaitInterval : 0));
  }
  return next;
}

// Sleeps (1 ms doubling to 10 ms) until a stop, a commit by another
// connection, the next empty-queue event or the next check.
void WaitForWork(Connection& c, Consumers& cs, Pacing& p) {
  const int64_t start = CommittedVersion(c);
  const Clock::time_point until = std::min(NextEmptyEvent(cs), p.next_check);
  auto sleep = std::chrono::milliseconds(1);
  while (Clock::now() < until) {
    {
      std::unique_lock lock(cs.mu);
      if (cs.cv.wait_for(lock, sleep, [&cs] { return cs.stop; })) return;
    }
    if (CommittedVersion(c) != start) return;
    sleep = std::min(sleep * 2, std::chrono::milliseconds(10));
  }
  if (Clock::now() >= p.next_check) Check(c, p);
}

// The consumers to take turns now; `idle` when none is left to call.
std::vector<MQHOBJ> Round(Consumers& cs, bool& stop, bool& idle) {
  std::lock_guard lock(cs.mu);
  std::vector<MQHOBJ> hobjs;
  for (const Consumer& k : cs.list)
    if (!k.suspended) hobjs.push_back(k.hobj);
  stop = cs.stop;
  idle = hobjs.empty();
  return hobjs;
}

} // namespace

bool Dispatch(const std::shared_ptr<Connection>& c, bool until_idle) {
  Consumers& cs = ConsumersOf(*c);
  {
    std::lock_guard lock(cs.mu);
    // A start begins each consumer's wait afresh.
    for (Consumer& k : cs.list) {
      k.idle_since = Clock::now();
      k.reported = MQRC_NONE;
    }
  }
  Delivery d;
  Pacing p;
  for (;;) {
    bool stop, idle;
    const std::vector<MQHOBJ> round = Round(cs, stop, idle);
    if (stop) return false;
    if (idle && until_idle) return true;
    bool called = false;
    for (const MQHOBJ hobj : round)
      called = Turn(c, cs, hobj, d, p.qm_reason) || called;
    if (p.qm_reason != MQRC_NONE) TellHandler(c, cs, p.qm_reason);
    if (!called) WaitForWork(*c, cs, p);
  }
}

} // namespace qmlite
