#include "qmlite/session/connection.h"

#include <cstdlib>

#include "qmlite/core/home.h"
#include "qmlite/core/store_units.h"

namespace qmlite {
namespace {

std::mutex g_mu;
std::map<MQHCONN, std::shared_ptr<Connection>> g_conns;
MQHCONN g_next = 1;
// The non-shared connection of this thread (MQCONN again returns it).
thread_local MQHCONN t_conn = MQHC_UNUSABLE_HCONN;

constexpr MQLONG kWarnings[] = {
    MQRC_ALREADY_CONNECTED,        MQRC_PRIORITY_EXCEEDS_MAXIMUM, MQRC_SELECTOR_NOT_FOR_TYPE,
    MQRC_TRUNCATED_MSG_ACCEPTED,   MQRC_TRUNCATED_MSG_FAILED,     MQRC_NOT_CONVERTED,
    MQRC_CHAR_ATTRS_TOO_SHORT,     MQRC_INT_ATTR_COUNT_TOO_SMALL, MQRC_FORMAT_ERROR,
    MQRC_NO_EXTERNAL_PARTICIPANTS, MQRC_CONVERTED_MSG_TOO_BIG,
};

std::shared_ptr<Connection> Lookup(MQHCONN h) {
  std::lock_guard lock(g_mu);
  const auto it = g_conns.find(h);
  return it == g_conns.end() ? nullptr : it->second;
}

// Each connection takes a tag from the queue manager so message ids made
// by different connections never collide.
MQLONG TakeTag(Connection& c) {
  Store& s = c.own.store;
  c.tag = static_cast<uint32_t>(std::strtoul(AttrGet(s, "NEXTTAG", "1").c_str(), nullptr, 10));
  return AttrSet(s, "NEXTTAG", std::to_string(c.tag + 1));
}

} // namespace

// The transaction first recovers the units of ended processes: a
// connection of the queue manager itself also takes its tag there, and
// checks the status again under the lock, so it never joins a queue
// manager that has just been ended.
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

void RollbackOpenWork(Connection& c) noexcept {
  if (c.own.store.db) Rollback(c.own.store);
  for (auto& [name, link] : c.others)
    if (link->store.db) Rollback(link->store);
}

std::shared_ptr<Connection> FindConnection(MQHCONN h) { return Lookup(h); }

MQHCONN AddConnection(std::shared_ptr<Connection> c) {
  std::lock_guard lock(g_mu);
  const MQHCONN h = g_next++;
  c->hconn = h;
  const bool own_thread = c->share == MQCNO_HANDLE_SHARE_NONE;
  g_conns.emplace(h, std::move(c)); // first: no handle is given out that is not known
  if (own_thread) t_conn = h;
  return h;
}

void RemoveConnection(MQHCONN h) {
  std::lock_guard lock(g_mu);
  g_conns.erase(h);
  if (t_conn == h) t_conn = MQHC_UNUSABLE_HCONN;
}

MQHCONN ThreadConnection() { return t_conn; }

ObjHandle* FindObj(Connection& c, MQHOBJ h) {
  const auto it = c.objs.find(h);
  return it == c.objs.end() ? nullptr : &it->second;
}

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
  return ConnRowInsert(l.store, c.proc, c.appl, c.user, NowMs(), l.conn_id);
}

void Detach(Link& l) {
  MQLONG rc = Begin(l.store, true);
  if (rc == MQRC_NONE) rc = BackoutRows(l.store, l.conn_id, l.uow_qids);
  ConnRowDelete(l.store, l.conn_id);
  Commit(l.store, false);
}

} // namespace qmlite
