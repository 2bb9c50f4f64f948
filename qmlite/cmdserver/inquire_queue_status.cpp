// Inquire Queue Status (MQCMD_INQUIRE_Q_STATUS) of status type
// MQIACF_Q_STATUS: one response per local queue matching the generic
// QName, carrying QName and StatusType always, then the status attributes
// asked for.  The queue file sizes are megabytes rounded up, as IBM MQ
// reports them: the current size from the bytes the queue's messages
// occupy in the store, the current maximum from the queue's MAXFSIZE.
#include <algorithm>

#include "qmlite/cmdserver/command.h"
#include "qmlite/core/authority.h"
#include "qmlite/core/store_messages.h"
#include "qmlite/core/store_objects.h"

namespace qmlite {
namespace {

constexpr ParamRule kRules[] = {
    {MQCA_Q_NAME, MQCFT_STRING, true},
    {MQIACF_Q_STATUS_TYPE, MQCFT_INTEGER, false},
    {MQIACF_Q_STATUS_ATTRS, MQCFT_INTEGER_LIST, false},
    {MQIACF_OPEN_TYPE, MQCFT_INTEGER, false},
    {MQIA_QSG_DISP, MQCFT_INTEGER, false},
};

constexpr int64_t kMegabyte = 1 << 20;

// A status attribute's value; false for one qmlite does not keep.
bool StatusValue(Store& s, const QueueDef& q, MQLONG sel, int64_t& v) {
  int64_t in = 0, out = 0;
  switch (sel) {
  case MQIA_CURRENT_Q_DEPTH:
    v = q.depth;
    return true;
  case MQIA_OPEN_INPUT_COUNT:
  case MQIA_OPEN_OUTPUT_COUNT:
    OpenCounts(s, q.id, in, out);
    v = sel == MQIA_OPEN_INPUT_COUNT ? in : out;
    return true;
  case MQIACF_UNCOMMITTED_MSGS:
    v = PendingCount(s, q.id);
    return true;
  case MQIACF_CUR_Q_FILE_SIZE:
    v = (StoredBytes(s, q.id) + kMegabyte - 1) / kMegabyte;
    return true;
  case MQIACF_CUR_MAX_FILE_SIZE: {
    const int64_t max = q.Int(QAttr::MaxFSize);
    v = max == kMaxFSizeDefault ? kMaxFSizeDefaultMb : max;
    return true;
  }
  default:
    return false;
  }
}

constexpr MQLONG kAll[] = {MQIA_CURRENT_Q_DEPTH,   MQIA_OPEN_INPUT_COUNT,
                           MQIA_OPEN_OUTPUT_COUNT, MQIACF_UNCOMMITTED_MSGS,
                           MQIACF_CUR_Q_FILE_SIZE, MQIACF_CUR_MAX_FILE_SIZE};

PcfResponse Describe(const CommandContext& c, const QueueDef& q, const std::vector<MQLONG>& asked) {
  PcfResponse r;
  r.params.Str(MQCA_Q_NAME, q.name, MQ_Q_NAME_LENGTH, static_cast<MQLONG>(c.qm.Int(QmAttr::Ccsid)));
  r.params.Int(MQIACF_Q_STATUS_TYPE, MQIACF_Q_STATUS);
  std::vector<MQLONG> done;
  for (const MQLONG a : asked) {
    const std::vector<MQLONG> one =
        a == MQIACF_ALL ? std::vector<MQLONG>(std::begin(kAll), std::end(kAll)) : std::vector{a};
    for (const MQLONG sel : one) {
      int64_t v = 0;
      if (std::find(done.begin(), done.end(), sel) != done.end() || !StatusValue(c.s, q, sel, v))
        continue;
      r.params.Int(sel, static_cast<MQLONG>(v));
      done.push_back(sel);
    }
  }
  return r;
}

} // namespace

Responses InquireQueueStatus(const CommandContext& c) {
  if (const PcfFault f = CheckParams(c.req, kRules); f.reason != MQRC_NONE)
    return Failure(f.reason, f.param);
  const PcfParam* type = c.req.Find(MQIACF_Q_STATUS_TYPE);
  // Handle status (MQIACF_Q_HANDLE) is not kept.
  if (type && type->value != MQIACF_Q_STATUS)
    return Failure(MQRCCF_PARM_VALUE_ERROR, MQIACF_Q_STATUS_TYPE);
  const PcfParam* attrs = c.req.Find(MQIACF_Q_STATUS_ATTRS);
  const std::vector<MQLONG> asked = attrs ? attrs->list : std::vector<MQLONG>{MQIACF_ALL};
  const std::string& name = c.req.Find(MQCA_Q_NAME)->text;
  Responses out;
  MQLONG why = MQRC_UNKNOWN_OBJECT_NAME;
  for (const QueueDef& q : QueueList(c.s, name)) {
    if (q.qtype != MQQT_LOCAL) {
      if (q.name == name) why = MQRCCF_Q_WRONG_TYPE; // asked for by its own name
      continue;
    }
    if (AuthCheck(c.s, c.user, "QUEUE", q.name, kAuthDsp) != MQRC_NONE) {
      why = MQRC_NOT_AUTHORIZED;
      continue;
    }
    out.push_back(Describe(c, q, asked));
  }
  return out.empty() ? Failure(why) : out;
}

} // namespace qmlite
