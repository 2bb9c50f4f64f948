#include "qmlite/verbs/resolve.h"

#include "qmlite/core/objects.h"

namespace qmlite {
namespace {

// Only output (and its context options) can travel to another queue manager.
constexpr MQLONG kLocalOnly = kInputOptions | MQOO_BROWSE | MQOO_SET;

MQLONG ResolveBase(Connection& c, Link* link, const QueueDef& q, MQLONG options, int hops,
                   Resolved& out);

MQLONG ResolveRemoteDef(Connection& c, const QueueDef& q, MQLONG options, int hops, Resolved& out) {
  const std::string& rname = q.Text(QAttr::RName);
  // A blank RNAME makes a queue-manager alias, not a queue.
  if (rname.empty()) return MQRC_UNKNOWN_OBJECT_NAME;
  Link* link = nullptr;
  MQLONG rc = LinkFor(c, q.Text(QAttr::RQMName), link);
  if (rc != MQRC_NONE) return rc;
  out.remote = out.remote || link != &c.own;
  QueueDef target;
  rc = QueueFind(link->store, rname, target);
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
  if (rc != MQRC_NONE) return rc;
  if (link != &c.own && (options & (kLocalOnly | MQOO_INQUIRE)))
    return MQRC_OPTION_NOT_VALID_FOR_TYPE;
  out.link = link;
  out.remote = link != &c.own;
  rc = QueueFind(link->store, qname, out.opened);
  if (rc != MQRC_NONE) return rc;
  if (out.opened.qtype != MQQT_ALIAS) return ResolveBase(c, link, out.opened, options, 0, out);
  QueueDef target;
  if (QueueFind(link->store, out.opened.Text(QAttr::Target), target) != MQRC_NONE)
    return MQRC_UNKNOWN_ALIAS_BASE_Q;
  if (target.qtype == MQQT_MODEL) return MQRC_ALIAS_BASE_Q_TYPE_ERROR;
  return ResolveBase(c, link, target, options, 1, out);
}

} // namespace qmlite
