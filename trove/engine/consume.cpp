// Multi-queue consumption, the main thread's part: one consumer registered
// per input queue, then either the MQ library dispatches on this thread
// until no consumer is left, or its own thread dispatches while this one
// keeps the wait interval and the output file's age.
#include "engine/consume.h"

#include <algorithm>
#include <cstring>

#include "engine/consume_shared.h"
#include "engine/output_switch.h"
#include "files/file_names.h"
#include "ground/run_context.h"
#include "mq/mq_library.h"
#include "mq/queue_io.h"
#include "mq/reason_text.h"
#include "runtime/clock.h"
#include "runtime/os_posix.h"
#include "runtime/out.h"

using namespace consume;

namespace {

constexpr std::int64_t kLongestWaitSecs = 3600;
constexpr std::int64_t kEmptyGraceSecs = 5; // more time while a queue was never seen empty
// Waits are taken a second at a time: an interrupt, or an output file a
// consumer opened meanwhile, is seen within that.
constexpr std::int64_t kWaitSliceSecs = 1;

// What the consumers are registered with; MQCB keeps its own copies.
struct consumer_setup {
  MQGMO gmo = MQGMO_DEFAULT;
  MQCBD cbd = MQCBD_DEFAULT;
  MQCTLO ctlo = MQCTLO_DEFAULT;
};

// A library without MQCB had the failing stub bound in its place.
bool ProvidesMqcb(const MqVerbs* verbs) {
  if (verbs->MQCB == nullptr) return false;
  for (const verb_binding& b : kVerbBindings)
    if (std::strcmp(b.name, "MQCB") == 0)
      return reinterpret_cast<void (*)()>(verbs->MQCB) != b.stub;
  return true;
}

// As for a single get; an empty queue is reported at once (wait 0).
MQLONG GetOptions(const run_context* rc) {
  MQLONG options = (rc->opts2 & NO_FORCE_RFH2) ? 0 : MQGMO_PROPERTIES_FORCE_MQRFH2;
  if (BrowsesInput(rc))
    options |= MQGMO_BROWSE_NEXT | MQGMO_NO_SYNCPOINT;
  else
    options |= rc->txn_limit != 0 ? MQGMO_SYNCPOINT : MQGMO_NO_SYNCPOINT;
  if (rc->opts & CONVERT) options |= MQGMO_CONVERT;
  return options | MQGMO_WAIT;
}

// The descriptor the consumers match with is the run's own, reset to the
// default with the selected identifiers and the conversion target.
void Prepare(run_context* rc, consumer_setup* setup) {
  MQMD md = MQMD_DEFAULT;
  md.Version = MQMD_VERSION_2;
  setup->gmo.Options = GetOptions(rc);
  setup->gmo.WaitInterval = 0;
  if (rc->opts & BY_MSGID) std::memcpy(md.MsgId, rc->sel_msgid, sizeof md.MsgId);
  if (rc->opts & BY_CORRELID) std::memcpy(md.CorrelId, rc->sel_correlid, sizeof md.CorrelId);
  if (rc->opts & BY_GROUPID) {
    std::memcpy(md.GroupId, rc->sel_groupid, sizeof md.GroupId);
    setup->gmo.MatchOptions |= MQMO_MATCH_GROUP_ID;
    setup->gmo.Version = std::max<MQLONG>(setup->gmo.Version, MQGMO_VERSION_2);
  }
  if (rc->opts & CONVERT) {
    md.CodedCharSetId = rc->conv_ccsid;
    md.Encoding = rc->conv_encoding;
  }
  rc->msg_desc = md;
  rc->cur_msg = &rc->msg_desc;
  setup->cbd.CallbackFunction = reinterpret_cast<MQPTR>(&ConsumerCallback);
  setup->ctlo.ConnectionArea = rc;
}

void ClearBookkeeping(queue_list_array* list) {
  list->empty_count = 0;
  list->active_count = 0;
  for (int i = 0; i < list->used; ++i)
    list->handles[i].empty_reported = list->handles[i].active = 0;
}

int Register(run_context* rc, consumer_setup* setup) {
  const qmgr_slot* s = InSlot(rc);
  for (int i = 0; i < rc->in_list->used; ++i) {
    queue_handle* q = &rc->in_list->handles[i];
    setup->cbd.CallbackArea = q;
    MQLONG cc = MQCC_FAILED, reason = MQRC_NONE;
    s->mqi->MQCB(s->hconn, MQOP_REGISTER, &setup->cbd, q->hobj, rc->cur_msg, &setup->gmo, &cc,
                 &reason);
    if (Tracing(rc)) PrintApiResult("MQCB(REGISTER)", s->qmgr_name, q->queue_name, reason);
    if (cc != MQCC_FAILED) continue;
    rc->opts |= QUIET;
    return Fail(rc, reason, "MQCB(REGISTER)(%.48s/%.48s) failed RC(%d) %s", s->qmgr_name,
                q->queue_name, reason, ReasonText(reason));
  }
  return 0;
}

// No wait interval: the library dispatches on this thread until the last
// consumer is deregistered (2446, the normal end) or a callback stops it.
int RunToEnd(run_context* rc, consumer_setup* setup) {
  const qmgr_slot* s = InSlot(rc);
  if (Tracing(rc)) PrintApiResult("MQCTL(START_WAIT) >", s->qmgr_name, nullptr, 0);
  MQLONG cc = MQCC_FAILED, reason = MQRC_NONE;
  s->mqi->MQCTL(s->hconn, MQOP_START_WAIT, &setup->ctlo, &cc, &reason);
  if (Tracing(rc)) PrintApiResult("MQCTL(START_WAIT) <", s->qmgr_name, nullptr, reason);
  if (cc != MQCC_FAILED || !NoTextYet(rc)) return reason;
  if (reason == MQRC_NO_CALLBACKS_ACTIVE) return 0;
  return Fail(rc, reason, "MQCTL(START_WAIT)(%.48s) failed RC(%d) %s", s->qmgr_name, reason,
              ReasonText(reason));
}

int Start(run_context* rc, consumer_setup* setup) {
  const qmgr_slot* s = InSlot(rc);
  MQLONG cc = MQCC_FAILED, reason = MQRC_NONE;
  s->mqi->MQCTL(s->hconn, MQOP_START, &setup->ctlo, &cc, &reason);
  if (Tracing(rc)) PrintApiResult("MQCTL(START)", s->qmgr_name, nullptr, reason);
  if (cc != MQCC_FAILED) return 0;
  return Fail(rc, reason, "MQCTL(START)(%.48s) failed RC(%d) %s", s->qmgr_name, reason,
              ReasonText(reason));
}

// Sleeps until a callback stops consumption, the wait interval is over,
// the output file is due to be closed or an interrupt came.
void WaitForTurn(const run_context* rc) {
  for (;;) {
    std::int64_t w =
        std::clamp<std::int64_t>(std::min(WaitLeft(rc), FileAgeLeft(rc)), 0, kWaitSliceSecs);
    if (w > 0) OsEventWait(rc->consume.wake, static_cast<std::uint32_t>(w * 1000));
    if (WaitLeft(rc) <= 0 || FileAgeLeft(rc) < 1 || rc->stop_flag || OsStopRequested()) return;
  }
}

// The library's thread consumes; consumption pauses to close an aged
// output file. *stopped: the library is known to call no consumer now.
int RunWithTimers(run_context* rc, consumer_setup* setup, bool* stopped) {
  int status = Start(rc, setup);
  while (status == 0) {
    WaitForTurn(rc);
    if ((status = StopConsumers(rc)) != 0) {
      *stopped = false;
      break;
    }
    if (FileAgeLeft(rc) < 1 && (status = CloseFilledFile(rc)) != 0) break;
    if (rc->stop_flag || OsStopRequested() || WaitLeft(rc) < 1) break;
    status = Start(rc, setup);
  }
  return status;
}

int RunWithWait(run_context* rc, consumer_setup* setup) {
  if (rc->consume.wake == nullptr) rc->consume.wake = OsEventCreate();
  if (rc->consume.wake == nullptr) {
    rc->opts |= QUIET;
    return Fail(rc, MQRC_RESOURCE_PROBLEM, "Can not create event semaphore.");
  }
  bool stopped = true;
  int status = RunWithTimers(rc, setup, &stopped);
  // A callback still running could signal it; the event then stays for the
  // next consumption rather than be used after its release.
  if (stopped) {
    OsEventDestroy(rc->consume.wake);
    rc->consume.wake = nullptr;
  }
  return status;
}

} // namespace

int consume::StopConsumers(run_context* rc) {
  const qmgr_slot* s = InSlot(rc);
  MQCTLO ctlo = MQCTLO_DEFAULT;
  MQLONG cc = MQCC_FAILED, reason = MQRC_NONE;
  s->mqi->MQCTL(s->hconn, MQOP_STOP, &ctlo, &cc, &reason);
  if (Tracing(rc)) PrintApiResult("MQCTL(STOP)", s->qmgr_name, nullptr, reason);
  if (cc != MQCC_FAILED) return 0;
  return Fail(rc, reason, "MQCTL(STOP)(%.48s) failed RC(%d) %s", s->qmgr_name, reason,
              ReasonText(reason));
}

std::int64_t WaitLeft(const run_context* rc) {
  if (rc->wait_secs == -1) return kLongestWaitSecs;
  std::int64_t left = rc->last_msg_time + rc->wait_secs - WallSecs();
  if (left > 0) return left;
  return rc->in_list->empty_count < rc->in_list->used ? kEmptyGraceSecs : left;
}

std::int64_t FileAgeLeft(const run_context* rc) {
  if (rc->out_fp == nullptr || rc->limit_age == 0) return kLongestWaitSecs;
  return rc->out_file_open_time + rc->limit_age - WallSecs();
}

void ReleaseConsumeState(run_context* rc) {
  if (rc->consume.wake == nullptr) return;
  OsEventDestroy(rc->consume.wake);
  rc->consume.wake = nullptr;
}

int ConsumeQueues(run_context* rc) {
  if (!ProvidesMqcb(InSlot(rc)->mqi)) {
    rc->opts |= QUIET;
    return Fail(rc, MQRC_FUNCTION_NOT_SUPPORTED,
                "Consuming from multiple queues requires MQCB support in your MQ installation");
  }
  rc->consume.status = 0;
  rc->consume.stop_failures = 0;
  ClearBookkeeping(rc->in_list);
  consumer_setup setup;
  Prepare(rc, &setup);
  int status = Register(rc, &setup);
  if (status == 0) status = rc->wait_secs == 0 ? RunToEnd(rc, &setup) : RunWithWait(rc, &setup);
  rc->cur_msg = &rc->msg_desc; // the library's descriptor of the last message is gone
  return rc->consume.status ? rc->consume.status : status;
}
