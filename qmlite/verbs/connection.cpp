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

std::mutex g_mu;
std::map<MQHCONN, std::shared_ptr<Connection>> g_conns;
MQHCONN g_next = 1;
// The non-shared connection of this thread (MQCONN again returns it).
thread_local MQHCONN t_conn = MQHC_UNUSABLE_HCONN;

constexpr MQLONG kWarnings[] = {
    MQRC_ALREADY_CONNECTED,      MQRC_PRIORITY_EXCEEDS_MAXIMUM, MQRC_SELECTOR_NOT_FOR_TYPE,
    MQRC_TRUNCATED_MSG_ACCEPTED, MQRC_TRUNCATED_MSG_FAILED,     MQRC_NOT_CONVERTED,
    MQRC_CHAR_ATTRS_TOO_SHORT,   MQRC_INT_ATTR_COUNT_TOO_SMALL, MQRC_FORMAT_ERROR,
    MQRC_NO_EXTERNAL_PARTICIPANTS,
};

std::shared_ptr<Connection> Lookup(MQHCONN h) {
  std::lock_guard lock(g_mu);
  const auto it = g_conns.find(h);
  return it == g_conns.end() ? nullptr : it->second;
}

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

MQLONG ReadCno(const MQCNO* cno, MQLONG max_version, Credentials& cred, std::string& appl,
               MQLONG& share) {
  if (cno == nullptr) return MQRC_NONE;
  if (std::memcmp(cno->StrucId, MQCNO_STRUC_ID, 4) != 0 || cno->Version < MQCNO_VERSION_1 ||
      cno->Version > max_version)
    return MQRC_CNO_ERROR;
  const MQLONG shares = cno->Options & (MQCNO_HANDLE_SHARE_NONE | MQCNO_HANDLE_SHARE_BLOCK |
                                        MQCNO_HANDLE_SHARE_NO_BLOCK);
  if (shares & (shares - 1)) return MQRC_OPTIONS_ERROR;
  if (shares) share = shares;
  if (cno->Version >= MQCNO_VERSION_7) {
    const std::string name(cno->ApplName, strnlen(cno->ApplName, sizeof cno->ApplName));
    const size_t end = name.find_last_not_of(' ');
    if (end != std::string::npos) appl = name.substr(0, end + 1);
  }
  if (cno->Version < MQCNO_VERSION_5) return MQRC_NONE;
  const MQCSP* csp = cno->SecurityParmsPtr;
  if (!csp && cno->SecurityParmsOffset)
    csp = reinterpret_cast<const MQCSP*>(reinterpret_cast<const char*>(cno) +
                                         cno->SecurityParmsOffset);
  if (!csp) return MQRC_NONE;
  if (std::memcmp(csp->StrucId, MQCSP_STRUC_ID, 4) != 0) return MQRC_CSP_ERROR;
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
  if (!cred.given) return rule == kCheckRequired ? MQRC_NOT_AUTHORIZED : MQRC_NONE;
  const MQLONG rc = UserCheck(c.own.store, cred.user, cred.password);
  if (rc == MQRC_NONE) c.user = cred.user;
  return rc;
}

// Each connection takes a tag from the queue manager so message ids made
// by different connections never collide.
MQLONG TakeTag(Connection& c) {
  Store& s = c.own.store;
  c.tag = static_cast<uint32_t>(std::strtoul(AttrGet(s, "NEXTTAG", "1").c_str(), nullptr, 10));
  return AttrSet(s, "NEXTTAG", std::to_string(c.tag + 1));
}

// Registers the connection in a store in one write transaction, which
// first recovers the units of ended processes: a connection of the
// queue manager itself also takes its tag there, and checks the status
// again under the lock, so it never joins a queue manager that has just
// been ended.
MQLONG Join(Connection& c, Link& l, bool own) {
  Store& s = l.store;
  bool recovered = false;
  MQLONG rc = Begin(s, true);
  if (rc == MQRC_NONE) rc = DropEnded(s, recovered);
  if (rc == MQRC_NONE && own) {
    const QmStatus status = QmgrStatus(s);
    if (status != QmStatus::Running)
      rc = status == QmStatus::Quiescing ? MQRC_Q_MGR_QUIESCING : MQRC_Q_MGR_NOT_AVAILABLE;
  }
  if (rc == MQRC_NONE && own) rc = TakeTag(c);
  if (rc == MQRC_NONE) rc = Attach(c, l);
  if (rc != MQRC_NONE) {
    Rollback(s);
    return rc;
  }
  return Commit(s, recovered);
}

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
  c->thread = std::this_thread::get_id();
  out = std::move(c);
  return MQRC_NONE;
}

void Register(std::shared_ptr<Connection> c, PMQHCONN ph) {
  std::lock_guard lock(g_mu);
  const MQHCONN h = g_next++;
  c->hconn = h;
  const bool own_thread = c->share == MQCNO_HANDLE_SHARE_NONE;
  g_conns.emplace(h, std::move(c)); // first: no handle is given out that is not known
  if (own_thread) t_conn = h;
  *ph = h;
}

// Ends a connection: closes its objects, commits its unit (as IBM MQ does
// for MQDISC on UNIX), removes it from every store.
MQLONG Disconnect(Connection& c) {
  CloseAll(c);
  MQLONG rc = UnitCommit(c.own);
  for (auto& [name, l] : c.others) {
    const MQLONG r = UnitCommit(*l);
    if (rc == MQRC_NONE) rc = r;
    Detach(*l);
    StoreClose(l->store);
  }
  Detach(c.own);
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

void RollbackOpenWork(Connection& c) noexcept {
  if (c.own.store.db) Rollback(c.own.store);
  for (auto& [name, link] : c.others)
    if (link->store.db) Rollback(link->store);
}

CallGuard::CallGuard(MQHCONN h, bool while_started) : conn_(Lookup(h)) {
  if (!conn_) {
    reason = MQRC_HCONN_ERROR;
    return;
  }
  const std::thread::id me = std::this_thread::get_id();
  std::thread::id dispatcher = conn_->dispatcher.load();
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
  if (locked_ && std::uncaught_exceptions() > unwinding_) RollbackOpenWork(*conn_);
  if (locked_) conn_->mu.unlock();
}

std::shared_ptr<Connection> FindConnection(MQHCONN h) { return Lookup(h); }

MQLONG WarningOrFailed(MQLONG reason) {
  if (reason == MQRC_NONE) return MQCC_OK;
  for (const MQLONG w : kWarnings)
    if (w == reason) return MQCC_WARNING;
  return MQCC_FAILED;
}

void Result(PMQLONG cc, PMQLONG rc, MQLONG reason) {
  if (cc) *cc = WarningOrFailed(reason);
  if (rc) *rc = reason;
}

void ListResult(PMQLONG cc, PMQLONG rc, MQLONG reason, bool some_ok) {
  Result(cc, rc, reason);
  if (cc && reason == MQRC_MULTIPLE_REASONS && some_ok) *cc = MQCC_WARNING;
}

MQLONG LinkFor(Connection& c, const std::string& name, Link*& out) {
  if (name.empty() || name == c.qm.name) {
    out = &c.own;
    return MQRC_NONE;
  }
  if (auto it = c.others.find(name); it != c.others.end()) {
    out = it->second.get();
    return MQRC_NONE;
  }
  auto l = std::make_unique<Link>();
  if (!ValidName(name) || OpenQmgr(name, l->store) != MQRC_NONE) return MQRC_UNKNOWN_REMOTE_Q_MGR;
  MQLONG rc = QmgrStatus(l->store) == QmStatus::Running ? MQRC_NONE : MQRC_UNKNOWN_REMOTE_Q_MGR;
  if (rc == MQRC_NONE) rc = Join(c, *l, false);
  if (rc != MQRC_NONE) {
    StoreClose(l->store);
    return rc;
  }
  out = l.get();
  c.others.emplace(name, std::move(l));
  return MQRC_NONE;
}

MQLONG Attach(Connection& c, Link& l) {
  sqlite3_stmt* st = Stmt(l.store, Sql::ConnInsert);
  Bind(st, 1, c.proc.pid);
  Bind(st, 2, c.proc.start);
  Bind(st, 3, c.proc.boot);
  Bind(st, 4, c.proc.pidns);
  Bind(st, 5, c.appl);
  Bind(st, 6, c.user);
  Bind(st, 7, NowMs());
  const MQLONG rc = SqlReason(StepDone(st));
  l.conn_id = sqlite3_last_insert_rowid(l.store.db);
  return rc;
}

void Detach(Link& l) {
  MQLONG rc = Begin(l.store, true);
  if (rc == MQRC_NONE) rc = BackoutRows(l.store, l.conn_id, l.uow_qids);
  sqlite3_stmt* st = Stmt(l.store, Sql::OpensOfConn);
  Bind(st, 1, l.conn_id);
  StepDone(st);
  st = Stmt(l.store, Sql::ConnDelete);
  Bind(st, 1, l.conn_id);
  StepDone(st);
  Commit(l.store, false);
}

} // namespace qmlite

using namespace qmlite;

extern "C" void MQCONNX(PMQCHAR pQMgrName, PMQCNO pConnectOpts, PMQHCONN pHconn, PMQLONG pCompCode,
                        PMQLONG pReason) try {
  const std::string name = pQMgrName ? FieldName(pQMgrName, MQ_Q_MGR_NAME_LENGTH) : "";
  if (pHconn == nullptr) return Result(pCompCode, pReason, MQRC_HCONN_ERROR);
  if (t_conn != MQHC_UNUSABLE_HCONN) {
    if (auto c = Lookup(t_conn)) {
      const bool shared =
          pConnectOpts && pConnectOpts->Version >= 1 &&
          (pConnectOpts->Options & (MQCNO_HANDLE_SHARE_BLOCK | MQCNO_HANDLE_SHARE_NO_BLOCK));
      if (!shared) {
        *pHconn = t_conn;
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
    Register(c, pHconn);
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
  MQCONNX(pQMgrName, nullptr, pHconn, pCompCode, pReason);
} catch (...) {
  CaughtInEntry(pCompCode, pReason);
}

extern "C" void MQDISC(PMQHCONN pHconn, PMQLONG pCompCode, PMQLONG pReason) try {
  if (pHconn == nullptr) return Result(pCompCode, pReason, MQRC_HCONN_ERROR);
  EndConsumption(*pHconn); // IBM MQ: MQDISC stops consumption first
  MQLONG rc;
  {
    CallGuard g(*pHconn, true);
    if (g.reason != MQRC_NONE && g.reason != MQRC_Q_MGR_STOPPING)
      return Result(pCompCode, pReason, g.reason);
    rc = g.reason == MQRC_NONE ? Disconnect(*g.conn()) : Abandon(*g.conn());
    g.conn()->hconn = MQHC_UNUSABLE_HCONN;
  }
  {
    std::lock_guard lock(g_mu);
    g_conns.erase(*pHconn);
    if (t_conn == *pHconn) t_conn = MQHC_UNUSABLE_HCONN;
  }
  DeleteHandlesOf(*pHconn);
  *pHconn = MQHC_UNUSABLE_HCONN;
  Result(pCompCode, pReason, rc);
} catch (...) {
  CaughtInEntry(pCompCode, pReason);
}
