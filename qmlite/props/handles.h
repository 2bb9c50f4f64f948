// Message handles (MQCRTMH): a process-wide table of property lists.  A
// handle belongs to the connection that made it, or to none
// (MQHC_UNASSOCIATED_HCONN), when any connection of the process may use it.
#pragma once

#include <cstddef>
#include <functional>

#include "mqi/mqi.h"
#include "qmlite/props/property.h"

namespace qmlite {

struct MsgHandle {
  MQHCONN owner = MQHC_UNASSOCIATED_HCONN;
  Properties props;
  bool cursor_set = false; // the property MQINQMP returned last
  size_t cursor = 0;
};

MQHMSG NewHandle(MQHCONN owner);
// Runs `f` on handle `h`, under the table's lock, when connection `hconn`
// may use it; MQRC_HMSG_ERROR when it may not or there is no such handle.
MQLONG WithHandle(MQHCONN hconn, MQHMSG h, const std::function<MQLONG(MsgHandle&)>& f);
MQLONG DeleteHandle(MQHCONN hconn, MQHMSG h);
// MQDISC: the handles of the connection go with it.
void DeleteHandlesOf(MQHCONN hconn);

} // namespace qmlite
