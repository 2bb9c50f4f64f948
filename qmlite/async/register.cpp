// MQCB: registering, deregistering, suspending and resuming a message
// consumer of an object handle, or the connection's event handler.
#include <cstring>

#include "qmlite/async/consumers.h"
#include "qmlite/session/get.h"

namespace qmlite {
namespace {

std::mutex g_make_mu; // makes each connection's Consumers once

// Descriptor options honoured.  The START, STOP, REGISTER, DEREGISTER and
// EVENT call options are not: MQCB refuses them (2484).
constexpr MQLONG kKnownOptions = MQCBDO_FAIL_IF_QUIESCING;

MQLONG CheckCbd(const MQCBD& cbd) {
  if (cbd.CallbackType != MQCBT_MESSAGE_CONSUMER && cbd.CallbackType != MQCBT_EVENT_HANDLER)
    return MQRC_CALLBACK_TYPE_ERROR;
  if (cbd.Options & ~kKnownOptions) return MQRC_CBD_OPTIONS_ERROR;
  const bool named =
      strnlen(cbd.CallbackName, sizeof cbd.CallbackName) > 0 && cbd.CallbackName[0] != ' ';
  // A routine is given by address; loading one by name is not supported.
  if (cbd.CallbackFunction == nullptr)
    return named ? MQRC_CALLBACK_LINK_ERROR : MQRC_CALLBACK_ROUTINE_ERROR;
  if (named) return MQRC_CALLBACK_ROUTINE_ERROR;
  if (cbd.MaxMsgLength < MQCBD_FULL_MSG_LENGTH) return MQRC_MAX_MSG_LENGTH_ERROR;
  return MQRC_NONE;
}

// A copy of the caller's descriptor and get options (their defaults when
// not given), checked as MQGET would check them.
MQLONG ConsumerOptions(const ObjHandle& h, const MQMD* md, const MQGMO* gmo, Consumer& k) {
  const MQMD dmd = MQMD_DEFAULT;
  const MQGMO dgmo = MQGMO_DEFAULT;
  if (gmo && (gmo->Options & (MQGMO_MSG_UNDER_CURSOR | MQGMO_BROWSE_MSG_UNDER_CURSOR)))
    return MQRC_OPTIONS_ERROR;
  const MQLONG rc = CheckGetOptions(h, md ? md : &dmd, gmo ? gmo : &dgmo);
  if (rc != MQRC_NONE) return rc;
  k.md = dmd;
  k.gmo = dgmo;
  if (md) std::memcpy(&k.md, md, md->Version >= MQMD_VERSION_2 ? sizeof *md : MQMD_LENGTH_1);
  if (gmo) {
    static constexpr size_t kLength[] = {0, MQGMO_LENGTH_1, MQGMO_LENGTH_2, MQGMO_LENGTH_3,
                                         MQGMO_LENGTH_4};
    std::memcpy(&k.gmo, gmo, kLength[gmo->Version]);
  }
  return MQRC_NONE;
}

MQLONG Register(Connection& c, Consumers& cs, const MQCBD* cbd, MQHOBJ hobj, const MQMD* md,
                const MQGMO* gmo) {
  if (cbd == nullptr) return MQRC_CBD_ERROR;
  MQLONG rc = CheckCbd(*cbd);
  if (rc != MQRC_NONE) return rc;
  Consumer k;
  k.cbd = *cbd;
  k.idle_since = Clock::now();
  std::lock_guard lock(cs.mu);
  if (cbd->CallbackType == MQCBT_EVENT_HANDLER) {
    cs.handler = k;
    cs.has_handler = true;
    return MQRC_NONE;
  }
  const ObjHandle* h = FindObj(c, hobj);
  if (h == nullptr) return MQRC_HOBJ_ERROR;
  rc = ConsumerOptions(*h, md, gmo, k);
  if (rc != MQRC_NONE) return rc;
  k.hobj = hobj;
  // Registering again replaces the registration, in its place.
  for (Consumer& old : cs.list)
    if (old.hobj == hobj) {
      old = k;
      return MQRC_NONE;
    }
  cs.list.push_back(k);
  return MQRC_NONE;
}

// DEREGISTER, SUSPEND and RESUME of the consumer of `hobj` (or, when the
// descriptor says so, of the event handler).
MQLONG Change(Connection& c, Consumers& cs, MQLONG op, const MQCBD* cbd, MQHOBJ hobj) {
  std::lock_guard lock(cs.mu);
  if (cbd && cbd->CallbackType == MQCBT_EVENT_HANDLER) {
    if (!cs.has_handler) return MQRC_CALLBACK_NOT_REGISTERED;
    if (op == MQOP_DEREGISTER) cs.has_handler = false;
    return MQRC_NONE;
  }
  if (FindObj(c, hobj) == nullptr) return MQRC_HOBJ_ERROR;
  for (auto it = cs.list.begin(); it != cs.list.end(); ++it) {
    if (it->hobj != hobj) continue;
    if (op == MQOP_DEREGISTER)
      cs.list.erase(it);
    else
      it->suspended = op == MQOP_SUSPEND;
    return MQRC_NONE;
  }
  return MQRC_CALLBACK_NOT_REGISTERED;
}

} // namespace

MQLONG Callback(Connection& c, MQLONG op, const MQCBD* cbd, MQHOBJ hobj, const MQMD* md,
                const MQGMO* gmo) {
  if (cbd && (std::memcmp(cbd->StrucId, MQCBD_STRUC_ID, 4) != 0 || cbd->Version != MQCBD_VERSION_1))
    return MQRC_CBD_ERROR;
  Consumers& cs = ConsumersOf(c);
  switch (op) {
  case MQOP_REGISTER:
    return Register(c, cs, cbd, hobj, md, gmo);
  case MQOP_DEREGISTER:
  case MQOP_SUSPEND:
  case MQOP_RESUME:
    return Change(c, cs, op, cbd, hobj);
  default:
    return MQRC_OPERATION_ERROR;
  }
}

Consumers& ConsumersOf(Connection& c) {
  std::lock_guard lock(g_make_mu);
  if (!c.consumers) c.consumers = std::make_shared<Consumers>();
  return *c.consumers;
}

void DropConsumer(Connection& c, MQHOBJ hobj) {
  Consumers& cs = ConsumersOf(c);
  std::lock_guard lock(cs.mu);
  std::erase_if(cs.list, [hobj](const Consumer& k) { return k.hobj == hobj; });
}

} // namespace qmlite
