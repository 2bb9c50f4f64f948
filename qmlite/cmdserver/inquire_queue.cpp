// Inquire Queue (MQCMD_INQUIRE_Q): one response per queue whose name
// matches the generic QName and whose type matches QType, carrying QName
// and QType always (and QSGDisposition on z/OS), then the attributes
// QAttrs asks for that apply to the queue's type.
#include <algorithm>

#include "qmlite/cmdserver/command.h"
#include "qmlite/core/attr_values.h"
#include "qmlite/core/authority.h"
#include "qmlite/core/store_objects.h"

namespace qmlite {
namespace {

constexpr ParamRule kRules[] = {
    {MQCA_Q_NAME, MQCFT_STRING, true},
    {MQIA_Q_TYPE, MQCFT_INTEGER, false},
    {MQIACF_Q_ATTRS, MQCFT_INTEGER_LIST, false},
    {MQIA_QSG_DISP, MQCFT_INTEGER, false},
};

constexpr MQLONG kQueueTypes[] = {MQQT_LOCAL,  MQQT_MODEL,   MQQT_ALIAS,
                                  MQQT_REMOTE, MQQT_CLUSTER, MQQT_ALL};

bool ValidType(MQLONG t) {
  return std::find(std::begin(kQueueTypes), std::end(kQueueTypes), t) != std::end(kQueueTypes);
}

bool ValidSelector(MQLONG s) { return s == MQIACF_ALL || IsIntSelector(s) || IsCharSelector(s); }

// The selectors to answer for one queue, in the order asked, without the
// two that every response carries first.
std::vector<MQLONG> Selected(const std::vector<MQLONG>& asked, MQLONG qtype) {
  std::vector<MQLONG> out;
  for (const MQLONG s : asked) {
    const std::vector<MQLONG> one =
        s == MQIACF_ALL ? QueueSelectors(qtype) : std::vector<MQLONG>{s};
    for (const MQLONG x : one)
      if (x != MQCA_Q_NAME && x != MQIA_Q_TYPE && std::find(out.begin(), out.end(), x) == out.end())
        out.push_back(x);
  }
  return out;
}

PcfResponse Describe(const CommandContext& c, const QueueDef& q, const std::vector<MQLONG>& asked) {
  PcfResponse r;
  const auto ccsid = static_cast<MQLONG>(c.qm.Int(QmAttr::Ccsid));
  r.params.Str(MQCA_Q_NAME, q.name, MQ_Q_NAME_LENGTH, ccsid);
  r.params.Int(MQIA_Q_TYPE, q.qtype);
  if (c.zos) r.params.Int(MQIA_QSG_DISP, MQQSGD_Q_MGR);
  for (const MQLONG sel : Selected(asked, q.qtype)) {
    const AttrAnswer v = QueueValue(c.s, q, sel);
    if (v.reason != MQRC_NONE) continue; // not an attribute of this type
    if (IsIntSelector(sel))
      r.params.Int(sel, static_cast<MQLONG>(v.i));
    else
      r.params.Str(sel, v.s, static_cast<size_t>(CharLength(sel)), ccsid);
  }
  return r;
}

} // namespace

Responses InquireQueue(const CommandContext& c) {
  if (const PcfFault f = CheckParams(c.req, kRules); f.reason != MQRC_NONE)
    return Failure(f.reason, f.param);
  const PcfParam* type = c.req.Find(MQIA_Q_TYPE);
  const MQLONG qtype = type ? type->value : MQQT_ALL;
  if (!ValidType(qtype)) return Failure(MQRCCF_Q_TYPE_ERROR, MQIA_Q_TYPE);
  const PcfParam* attrs = c.req.Find(MQIACF_Q_ATTRS);
  const std::vector<MQLONG> asked = attrs ? attrs->list : std::vector<MQLONG>{MQIACF_ALL};
  if (!std::all_of(asked.begin(), asked.end(), ValidSelector))
    return Failure(MQRCCF_ATTR_VALUE_ERROR, MQIACF_Q_ATTRS);
  Responses out;
  bool refused = false;
  for (const QueueDef& q : QueueList(c.s, c.req.Find(MQCA_Q_NAME)->text)) {
    if (qtype != MQQT_ALL && q.qtype != qtype) continue;
    // Queues the user may not display are left out, as if not there.
    if (AuthCheck(c.s, c.user, "QUEUE", q.name, kAuthDsp) != MQRC_NONE) {
      refused = true;
      continue;
    }
    out.push_back(Describe(c, q, asked));
  }
  if (out.empty()) return Failure(refused ? MQRC_NOT_AUTHORIZED : MQRC_UNKNOWN_OBJECT_NAME);
  return out;
}

} // namespace qmlite
