#include "qmlite/verbs/resolve.h"

#include "qmlite/core/store_objects.h"
#include "qmlite/remote/xmit.h"

namespace qmlite {
namespace {

// Only output (and its context options) can travel to another queue manager.
constexpr MQLONG kLocalOnly = kInputOptions | MQOO_BROWSE | MQOO_SET;

MQLONG ResolveBase(Connection& c, Link* link, const QueueDef& q, MQLONG options, int hops,
                   Resolved& out);

// The path leaves through a transmission queue of this queue manager:
// the message waits there for queue `qname` at `qmgr`.
MQLONG ResolveXmit(Connection& c, const std::string& qmgr, const std::string& xmitq,
                   const std::string& qname, Resolved& out) {
  const MQLONG rc = FindXmitQueue(c.own.store, qmgr, xmitq, out.base);
  if (rc != MQRC_NONE) return rc;
  out.remote = true;
  out.base_link = &c.own;
  out.dest_q = qname;
  out.dest_qmgr = qmgr;
  return MQRC_NONE;
}

// A queue another queue manager of the home does not have: opened all the
// same, as a remote queue is, so that its messages reach the dead-letter
// queue there.
MQLONG Undeliverable(Link* link, const std::string& qname, Resolved& out) {
  out.base = DefaultQueue(qname, MQQT_LOCAL);
  out.base_link = link;
  out.dest_q = qname;
  out.dest_qmgr = link->store.qmgr;
  return MQRC_NONE;
}

MQLONG ResolveRemoteDef(Connection& c, const QueueDef& q, MQLONG options, int hops, Resolved& out) {
  const std::string &rname = q.Text(QAttr::RName), &rqm = q.Text(QAttr::RQMName);
  // A blank RNAME makes a queue-manager alias, not a queue.
  if (rname.empty()) return MQRC_UNKNOWN_OBJECT_NAME;
  const bool local = rqm.empty() || rqm == c.qm.name;
  if (!local && !q.Text(QAttr::XmitQ).empty())
    return ResolveXmit(c, rqm, q.Text(QAttr::XmitQ), rname, out);
  Link* link = nullptr;
  MQLONG rc = LinkFor(c, rqm, link);
  if (rc == MQRC_UNKNOWN_REMOTE_Q_MGR) return ResolveXmit(c, rqm, "", rname, out);
  if (rc != MQRC_NONE) return rc;
  out.remote = out.remote || link != &c.own;
  QueueDef target;
  rc = QueueFind(link->store, rname, target);
  if (rc == MQRC_UNKNOWN_OBJECT_NAME && link != &c.own) return Undeliverable(link, rname, out);
  if (rc != MQRC_NONE) return rc;
  return ResolveBase(c, link, target, options, hops + 1, out);
}

MQLONG ResolveBase(Connection& c, Link* link, const QueueDef& q, MQLONG options, int hops,
                   Resolved& out) {
  if (hops > 8) return MQRC_UNKNOWN_REMOTE_Q_MGR; // a loop of definitions
  switch (q.qtype) {
  case MQQT_MODEL:
    // Only a model opened by name makes a dynamic queue.
    if (hops > 0) return MQRC_UNKNOWN_OBJECT_NAME;
    [[fallthrough]];
  case MQQT_LOCAL:
    out.base_link = link;
    out.base = q;
    out.dest_q = q.name;
    out.dest_qmgr = link->store.qmgr;
    return MQRC_NONE;
  case MQQT_REMOTE:
    if (options & kLocalOnly) return MQRC_OPTION_NOT_VALID_FOR_TYPE;
    return ResolveRemoteDef(c, q, options, hops, out);
  default:
    return MQRC_ALIAS_BASE_Q_TYPE_ERROR;
  }
}

} // namespace

MQLONG Resolve(Connection& c, const std::string& qmgr, const std::string& qname, MQLONG options,
               Resolved& out) {
  Link* link = nullptr;
  MQLONG rc = LinkFor(c, qmgr, link);
  const bool elsewhere = rc == MQRC_UNKNOWN_REMOTE_Q_MGR || (rc == MQRC_NONE && link != &c.own);
  if (elsewhere && (options & (kLocalOnly | MQOO_INQUIRE))) return MQRC_OPTION_NOT_VALID_FOR_TYPE;
  if (rc == MQRC_UNKNOWN_REMOTE_Q_MGR) {
    out.link = &c.own;
    rc = ResolveXmit(c, qmgr, "", qname, out);
    out.opened = out.base;
    return rc;
  }
  if (rc != MQRC_NONE) return rc;
  out.link = link;
  out.remote = link != &c.own;
  rc = QueueFind(link->store, qname, out.opened);
  if (rc == MQRC_UNKNOWN_OBJECT_NAME && link != &c.own) {
    Undeliverable(link, qname, out);
    out.opened = out.base;
    return MQRC_NONE;
  }
  if (rc != MQRC_NONE) return rc;
  if (out.opened.qtype != MQQT_ALIAS) return ResolveBase(c, link, out.opened, options, 0, out);
  QueueDef target;
  if (QueueFind(link->store, out.opened.Text(QAttr::Target), target) != MQRC_NONE)
    return MQRC_UNKNOWN_ALIAS_BASE_Q;
  if (target.qtype == MQQT_MODEL) return MQRC_ALIAS_BASE_Q_TYPE_ERROR;
  return ResolveBase(c, link, target, options, 1, out);
}

} // namespace qmlite
