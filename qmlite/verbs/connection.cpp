/*
 * Opens and ends connections to a queue manager and guards the verbs made on them. MQCONNX builds
 * a Connection step by step in Connect and hands out a handle once all steps have succeeded. Later
 * verbs go through CallGuard, which turns the handle into a locked Connection or a reason code.
 * MQDISC stops consumption, then commits through Disconnect or, after the queue manager has ended,
 * lets go through Abandon. The Connection's mutex, owning thread, dispatcher and hconn are the
 * state these share across threads.
 */
#include "qmlite/verbs/connection.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "qmlite/async/consumers.h"
#include "qmlite/core/authority.h"
#include "qmlite/core/entry_guard.h"
#include "qmlite/core/home.h"
#include "qmlite/props/handles.h"
#include "qmlite/verbs/handles.h"
#include "qmlite/verbs/unit.h"

namespace qmlite {
namespace {

// Uses the effective user id. An id without a passwd entry becomes its own digits, so 1001 gives
// "1001" and the name is not empty.
std::string OsUser(int64_t& uid) {
  uid = geteuid();
  const passwd* pw = getpwuid(static_cast<uid_t>(uid));
  return pw ? pw->pw_name : std::to_string(uid);
}

// The program's name, as IBM MQ puts it into PutApplName: the end of its path.
std::string ProgramName() {
  std::string name = program_invocation_name ? program_invocation_name : "";
  return name.size() > MQ_APPL_NAME_LENGTH ? name.substr(name.size() - MQ_APPL_NAME_LENGTH) : name;
}

// The pointer wins over the offset, which counts from the start of `base`; an offset of 0 means
// there is none. A length of 0 or less, or neither address, gives an empty string.
std::string PointedText(const void* base, MQPTR ptr, MQLONG offset, MQLONG len) {
  if (len <= 0) return {};
  const char* p = ptr      ? static_cast<const char*>(ptr)
                  : offset ? static_cast<const char*>(base) + offset
                           : nullptr;
  return p ? std::string(p, static_cast<size_t>(len)) : std::string();
}

struct Credentials {
  bool given = false;
  std::string user, password;
};

// ReadCno refuses a bit outside this mask. Being listed means being accepted; of these, ReadCno
// acts on the handle-share bits alone.
constexpr MQLONG kKnownCnoOptions =
    MQCNO_FASTPATH_BINDING | MQCNO_SERIALIZE_CONN_TAG_Q_MGR | MQCNO_SERIALIZE_CONN_TAG_QSG |
    MQCNO_RESTRICT_CONN_TAG_Q_MGR | MQCNO_RESTRICT_CONN_TAG_QSG | MQCNO_HANDLE_SHARE_NONE |
    MQCNO_HANDLE_SHARE_BLOCK | MQCNO_HANDLE_SHARE_NO_BLOCK | MQCNO_SHARED_BINDING |
    MQCNO_ISOLATED_BINDING | MQCNO_LOCAL_BINDING | MQCNO_CLIENT_BINDING |
    MQCNO_ACCOUNTING_MQI_ENABLED | MQCNO_ACCOUNTING_MQI_DISABLED | MQCNO_ACCOUNTING_Q_ENABLED |
    MQCNO_ACCOUNTING_Q_DISABLED | MQCNO_NO_CONV_SHARING | MQCNO_ALL_CONVS_SHARE |
    MQCNO_CD_FOR_OUTPUT_ONLY | MQCNO_USE_CD_SELECTION | MQCNO_GENERATE_CONN_TAG | MQCNO_RECONNECT |
    MQCNO_RECONNECT_DISABLED | MQCNO_RECONNECT_Q_MGR | MQCNO_ACTIVITY_TRACE_ENABLED |
    MQCNO_ACTIVITY_TRACE_DISABLED;

// Without an MQCNO the outputs keep what the caller put there: the program name, the default
// sharing and no credentials. Fields are read only when the structure's version is high enough to
// contain them.
MQLONG ReadCno(const MQCNO* cno, MQLONG max_version, Credentials& cred, std::string& appl,
               MQLONG& share) {
  if (cno == nullptr) return MQRC_NONE;
  if (std::memcmp(cno->StrucId, MQCNO_STRUC_ID, 4) != 0 || cno->Version < MQCNO_VERSION_1 ||
      cno->Version > max_version)
    return MQRC_CNO_ERROR;
  const MQLONG shares = cno->Options & (MQCNO_HANDLE_SHARE_NONE | MQCNO_HANDLE_SHARE_BLOCK |
                                        MQCNO_HANDLE_SHARE_NO_BLOCK);
  // `shares & (shares - 1)` is nonzero when more than one bit is set: NONE and BLOCK, 0x20 | 0x40
  // = 0x60, leave 0x60 & 0x5F = 0x40 and are refused.
  if ((shares & (shares - 1)) || (cno->Options & ~kKnownCnoOptions)) return MQRC_OPTIONS_ERROR;
  if (shares) share = shares;
  if (cno->Version >= MQCNO_VERSION_7) {
    const std::string name(cno->ApplName, strnlen(cno->ApplName, sizeof cno->ApplName));
    const size_t end = name.find_last_not_of(' ');
    // A blank ApplName keeps the program name; otherwise only the trailing blanks go.
    if (end != std::string::npos) appl = name.substr(0, end + 1);
  }
  if (cno->Version < MQCNO_VERSION_5) return MQRC_NONE;
  const MQCSP* csp = cno->SecurityParmsPtr;
  if (!csp && cno->SecurityParmsOffset)
    csp = reinterpret_cast<const MQCSP*>(reinterpret_cast<const char*>(cno) +
                                         cno->SecurityParmsOffset);
  if (!csp) return MQRC_NONE;
  if (std::memcmp(csp->StrucId, MQCSP_STRUC_ID, 4) != 0) return MQRC_CSP_ERROR;
  // Another authentication type counts as no credentials, so under a rule that requires them
  // Authenticate refuses the connection.
  if (csp->AuthenticationType != MQCSP_AUTH_USER_ID_AND_PWD) return MQRC_NONE;
  cred.given = true;
  cred.user = PointedText(csp, csp->CSPUserIdPtr, csp->CSPUserIdOffset, csp->CSPUserIdLength);
  cred.password =
      PointedText(csp, csp->CSPPasswordPtr, csp->CSPPasswordOffset, csp->CSPPasswordLength);
  return MQRC_NONE;
}

// Applies the queue manager's CHCKLOCL rule to the user id and password.
MQLONG Authenticate(Connection& c, const Credentials& cred) {
  const int64_t rule = c.qm.Int(QmAttr::ChckLocl);
  if (rule == kCheckNone) return MQRC_NONE;
  // Under the rules other than none, missing credentials fail only where they are required, but
  // credentials that are given must pass the check.
  if (!cred.given) return rule == kCheckRequired ? MQRC_NOT_AUTHORIZED : MQRC_NONE;
  const MQLONG rc = UserCheck(c.own.store, cred.user, cred.password);
  // The checked user replaces the operating system's, so later authority checks use this name.
  // Under the rule none it is not taken over.
  if (rc == MQRC_NONE) c.user = cred.user;
  return rc;
}

// The order matters. QmgrLoad supplies the MQCNO version limit that ReadCno needs, Authenticate
// may change the user that AuthCheck tests, and Join comes last so that a refused caller has
// joined no store. `out` is set on success only.
MQLONG Connect(const std::string& name, const MQCNO* cno, std::shared_ptr<Connection>& out) {
  auto c = std::make_shared<Connection>();
  MQLONG rc = OpenQmgr(name, c->own.store);
  if (rc != MQRC_NONE) return rc;
  const QmStatus status = QmgrStatus(c->own.store);
  if (status != QmStatus::Running)
    return status == QmStatus::Quiescing ? MQRC_Q_MGR_QUIESCING : MQRC_Q_MGR_NOT_AVAILABLE;
  c->qm = QmgrLoad(c->own.store);
  Credentials cred;
  c->user = OsUser(c->uid);
  c->appl = ProgramName();
  rc = ReadCno(cno, static_cast<MQLONG>(c->qm.Int(QmAttr::MaxCnoVer)), cred, c->appl, c->share);
  if (rc == MQRC_NONE) rc = Authenticate(*c, cred);
  if (rc == MQRC_NONE) rc = AuthCheck(c->own.store, c->user, "QMGR", c->qm.name, kAuthConnect);
  if (rc == MQRC_NONE && !SelfProcess(c->proc)) rc = MQRC_RESOURCE_PROBLEM;
  if (rc == MQRC_NONE) rc = Join(*c, c->own, true);
  if (rc != MQRC_NONE) return rc;
  // CallGuard compares this with the calling thread when the handle is not shared.
  c->thread = std::this_thread::get_id();
  out = std::move(c);
  return MQRC_NONE;
}

// Ends a connection: closes its objects, commits its unit (as IBM MQ does
// for MQDISC on UNIX), removes it from every store.
MQLONG Disconnect(Connection& c) {
  CloseAll(c);
  MQLONG rc = UnitCommit(c.own);
  for (auto& [name, l] : c.others) {
    const MQLONG r = UnitCommit(*l);
    // Keeps the first failure while the remaining stores are still committed, detached and closed.
    if (rc == MQRC_NONE) rc = r;
    Detach(*l);
    StoreClose(l->store);
  }
  Detach(c.own);
  // Needs the store open, so it comes before StoreClose, and after this connection has been
  // detached.
  SettleQuiescing(c.own.store);
  StoreClose(c.own.store);
  return rc;
}

// MQDISC after endmqm -i or -p: the connection's rows stay for the next
// start to back out; its units elsewhere are backed out now, and what this
// process holds is let go.
MQLONG Abandon(Connection& c) {
  for (auto& [name, l] : c.others) {
    UnitBackout(*l);
    Detach(*l);
    StoreClose(l->store);
  }
  StoreClose(c.own.store);
  return MQRC_Q_MGR_STOPPING;
}

} // namespace

// Settles first whether this thread may use the handle, then takes the lock, then looks at what
// may have changed meanwhile. A reason can be set with the lock held; the destructor releases it
// either way.
CallGuard::CallGuard(MQHCONN h, bool while_started) : conn_(FindConnection(h)) {
  if (!conn_) {
    reason = MQRC_HCONN_ERROR;
    return;
  }
  const std::thread::id me = std::this_thread::get_id();
  std::thread::id dispatcher = conn_->dispatcher.load();
  // If dispatching by another thread is just ending, waits for that and reads the dispatcher
  // again, so the call is refused only while consumption really goes on.
  if (dispatcher != std::thread::id() && dispatcher != me && !while_started) {
    AwaitEndingDispatch(*conn_);
    dispatcher = conn_->dispatcher.load();
  }
  if (dispatcher != std::thread::id() && dispatcher != me && !while_started) {
    reason = MQRC_HCONN_ASYNC_ACTIVE;
  } else if (conn_->share == MQCNO_HANDLE_SHARE_NONE && conn_->thread != me && dispatcher != me) {
    reason = MQRC_HCONN_ERROR;
  } else if (conn_->share == MQCNO_HANDLE_SHARE_NO_BLOCK) {
    locked_ = conn_->mu.try_lock();
    if (!locked_) reason = MQRC_CALL_IN_PROGRESS;
  } else {
    conn_->mu.lock();
    locked_ = true;
  }
  // Disconnected by another thread while this one waited.
  if (locked_ && conn_->hconn == MQHC_UNUSABLE_HCONN) reason = MQRC_HCONN_ERROR;
  // An ended queue manager answers no call of a connection made before.
  if (reason == MQRC_NONE && QmgrStatus(conn_->own.store) == QmStatus::Ended)
    reason = MQRC_Q_MGR_STOPPING;
}

CallGuard::~CallGuard() {
  // More uncaught exceptions than at construction mean that the verb is being left by a throw. Its
  // open work is rolled back before the unlock, so no other thread gets the connection in between.
  if (locked_ && std::uncaught_exceptions() > unwinding_) RollbackOpenWork(*conn_);
  if (locked_) conn_->mu.unlock();
}

} // namespace qmlite

using namespace qmlite;

extern "C" void MQCONNX(PMQCHAR pQMgrName, PMQCNO pConnectOpts, PMQHCONN pHconn, PMQLONG pCompCode,
                        PMQLONG pReason) try {
  const std::string name = pQMgrName ? FieldName(pQMgrName, MQ_Q_MGR_NAME_LENGTH) : "";
  if (pHconn == nullptr) return Result(pCompCode, pReason, MQRC_HCONN_ERROR);
  // A thread that already has a connection gets the same handle back, also when it names another
  // queue manager; only the reason differs. Asking for a shared handle skips this and makes a new
  // connection.
  if (const MQHCONN mine = ThreadConnection(); mine != MQHC_UNUSABLE_HCONN) {
    if (auto c = FindConnection(mine)) {
      const bool shared =
          pConnectOpts && pConnectOpts->Version >= 1 &&
          (pConnectOpts->Options & (MQCNO_HANDLE_SHARE_BLOCK | MQCNO_HANDLE_SHARE_NO_BLOCK));
      if (!shared) {
        *pHconn = mine;
        return Result(pCompCode, pReason,
                      name.empty() || name == c->qm.name ? MQRC_ALREADY_CONNECTED
                                                         : MQRC_ANOTHER_Q_MGR_CONNECTED);
      }
    }
  }
  std::shared_ptr<Connection> c;
  const MQLONG rc = Connect(name, pConnectOpts, c);
  if (rc != MQRC_NONE) {
    *pHconn = MQHC_UNUSABLE_HCONN;
    return Result(pCompCode, pReason, rc);
  }
  try {
    *pHconn = AddConnection(c);
  } catch (...) { // out of memory: the connection is ended, not left in its stores
    *pHconn = MQHC_UNUSABLE_HCONN;
    Disconnect(*c);
    throw;
  }
  Result(pCompCode, pReason, MQRC_NONE);
} catch (...) {
  CaughtInEntry(pCompCode, pReason);
}

extern "C" void MQCONN(PMQCHAR pQMgrName, PMQHCONN pHconn, PMQLONG pCompCode, PMQLONG pReason) try {
  // Null options make ReadCno keep the defaults, among them the unshared handling that MQCONNX
  // assumes when it looks for an existing connection.
  MQCONNX(pQMgrName, nullptr, pHconn, pCompCode, pReason);
} catch (...) {
  CaughtInEntry(pCompCode, pReason);
}

extern "C" void MQDISC(PMQHCONN pHconn, PMQLONG pCompCode, PMQLONG pReason) try {
  if (pHconn == nullptr) return Result(pCompCode, pReason, MQRC_HCONN_ERROR);
  EndConsumption(*pHconn); // IBM MQ: MQDISC stops consumption first
  MQLONG rc;
  {
    // `while_started` lets this through even if another thread still counts as the dispatcher.
    CallGuard g(*pHconn, true);
    if (g.reason != MQRC_NONE && g.reason != MQRC_Q_MGR_STOPPING)
      return Result(pCompCode, pReason, g.reason);
    // Q_MGR_STOPPING is let through above because the handle must still be given up when the queue
    // manager has ended.
    rc = g.reason == MQRC_NONE ? Disconnect(*g.conn()) : Abandon(*g.conn());
    // Set while the lock is held: a thread waiting in CallGuard sees it once it gets the lock and
    // returns MQRC_HCONN_ERROR. The block then ends, releasing the lock before the handle is
    // removed.
    g.conn()->hconn = MQHC_UNUSABLE_HCONN;
  }
  RemoveConnection(*pHconn);
  DeleteHandlesOf(*pHconn);
  *pHconn = MQHC_UNUSABLE_HCONN;
  Result(pCompCode, pReason, rc);
} catch (...) {
  CaughtInEntry(pCompCode, pReason);
}
