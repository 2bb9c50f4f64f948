// The verbs' hold on a connection: CallGuard finds and locks it for one
// call (the handle-share options of MQCNO decide whether another thread
// waits, is refused, or may not use the handle at all).
#pragma once

#include <exception>
#include <memory>

#include "qmlite/session/connection.h"

namespace qmlite {

// Finds and locks the connection for one verb; `reason` is set when the
// handle is not usable from this thread (2500 while its consumers are
// started by another thread, unless `while_started`: MQDISC).
class CallGuard {
public:
  explicit CallGuard(MQHCONN h, bool while_started = false);
  ~CallGuard();
  CallGuard(const CallGuard&) = delete;
  CallGuard& operator=(const CallGuard&) = delete;
  Connection* conn() const { return conn_.get(); }
  MQLONG reason = MQRC_NONE;

private:
  std::shared_ptr<Connection> conn_;
  bool locked_ = false;
  int unwinding_ = std::uncaught_exceptions(); // more at the end: an exception ends the verb
};

} // namespace qmlite
