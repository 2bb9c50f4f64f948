/*
 * Keeps the process's message handles in one map guarded by one mutex. Handle numbers come from a
 * counter that only rises, so a deleted handle's number does not pass to a later one. A connection
 * reaches the handles it owns and those without an owner.
 */
#include "qmlite/props/handles.h"

#include <map>
#include <mutex>

namespace qmlite {
namespace {

struct Table {
  std::mutex mu;
  std::map<MQHMSG, MsgHandle> handles;
  MQHMSG next = 1;
};

Table& Handles() {
  static Table t;
  return t;
}

bool Usable(const MsgHandle& m, MQHCONN hconn) {
  return m.owner == MQHC_UNASSOCIATED_HCONN || m.owner == hconn;
}

} // namespace

MQHMSG NewHandle(MQHCONN owner) {
  Table& t = Handles();
  std::lock_guard lock(t.mu);
  const MQHMSG h = t.next++;
  t.handles[h].owner = owner;
  return h;
}

MQLONG WithHandle(MQHCONN hconn, MQHMSG h, const std::function<MQLONG(MsgHandle&)>& f) {
  Table& t = Handles();
  std::lock_guard lock(t.mu);
  const auto it = t.handles.find(h);
  if (it == t.handles.end() || !Usable(it->second, hconn)) return MQRC_HMSG_ERROR;
  // The lock is still held and the mutex is not recursive, so f must not call back into these
  // functions.
  return f(it->second);
}

MQLONG DeleteHandle(MQHCONN hconn, MQHMSG h) {
  Table& t = Handles();
  std::lock_guard lock(t.mu);
  const auto it = t.handles.find(h);
  if (it == t.handles.end() || !Usable(it->second, hconn)) return MQRC_HMSG_ERROR;
  t.handles.erase(it);
  return MQRC_NONE;
}

void DeleteHandlesOf(MQHCONN hconn) {
  Table& t = Handles();
  std::lock_guard lock(t.mu);
  std::erase_if(t.handles, [hconn](const auto& e) { return e.second.owner == hconn; });
}

} // namespace qmlite
