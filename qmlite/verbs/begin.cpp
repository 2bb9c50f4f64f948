// MQBEGIN: a queue manager with no XA resource managers begins a unit of
// work of its own messages only, and says so with a warning (2121).  The
// unit is the connection's ordinary one, ended by MQCMIT or MQBACK.
#include <cstring>

#include "qmlite/core/entry_guard.h"
#include "qmlite/verbs/connection.h"

namespace qmlite {
namespace {

bool UnitInProgress(const Connection& c) {
  if (!c.own.uow_qids.empty()) return true;
  for (const auto& [name, l] : c.others)
    if (!l->uow_qids.empty()) return true;
  return false;
}

MQLONG Begin(const Connection& c, const MQBO* bo) {
  // The options may be left out (a null pointer), as in C.
  if (bo && (std::memcmp(bo->StrucId, MQBO_STRUC_ID, 4) != 0 || bo->Version != MQBO_VERSION_1))
    return MQRC_BO_ERROR;
  if (bo && bo->Options != MQBO_NONE) return MQRC_OPTIONS_ERROR;
  if (UnitInProgress(c)) return MQRC_UOW_IN_PROGRESS;
  return MQRC_NO_EXTERNAL_PARTICIPANTS;
}

} // namespace
} // namespace qmlite

using namespace qmlite;

extern "C" void MQBEGIN(MQHCONN Hconn, PMQVOID pBeginOptions, PMQLONG pCompCode,
                        PMQLONG pReason) try {
  CallGuard g(Hconn);
  if (g.reason != MQRC_NONE) return Result(pCompCode, pReason, g.reason);
  Result(pCompCode, pReason, Begin(*g.conn(), static_cast<const MQBO*>(pBeginOptions)));
} catch (...) {
  CaughtInEntry(pCompCode, pReason);
}
