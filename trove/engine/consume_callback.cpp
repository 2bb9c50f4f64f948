// The consumer function of multi-queue consumption: the messages and the
// empty-queue events of each input queue, the unit of work, and the stop
// of consumption that a failure or the end of the range asks for.
#include "engine/consume.h"
#include "engine/consume_shared.h"
#include "engine/process_message.h"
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

constexpr std::uint32_t kStopRetryPauseMs = 100;

void WakeMainThread(const run_context* rc) {
  if (rc->consume.wake) OsEventSet(rc->consume.wake);
}

// The queue has no message now. Pending file data is written, and once no
// queue is busy the unit of work is committed rather than held open.
int OnEmpty(run_context* rc, queue_handle* q) {
  queue_list_array* list = rc->in_list;
  if (q->active) {
    q->active = 0;
    --list->active_count;
  }
  if (!q->empty_reported) {
    q->empty_reported = 1;
    ++list->empty_count;
  }
  if (rc->out_dirty) {
    int status = FlushOutputFile(rc);
    if (status) return status;
  }
  if (rc->txn_count != 0 && list->active_count == 0 && rc->txn_limit != -1) return CommitUnit(rc);
  return 0;
}

// An event on the queue: it is empty, or the library reports a condition
// that ends consumption. *queue_done: this queue's handling is over.
int OnEvent(run_context* rc, queue_handle* q, const MQCBC* cbc, bool* queue_done) {
  if (cbc->Reason == MQRC_NO_MSG_AVAILABLE) {
    int status = OnEmpty(rc, q);
    *queue_done = status == 0;
    return status;
  }
  rc->stop_flag = 1;
  const qmgr_slot* s = InSlot(rc);
  if (Tracing(rc)) PrintApiResult("MQCB(CALLBACK)", s->qmgr_name, q->queue_name, cbc->Reason);
  if (cbc->CompCode != MQCC_FAILED) {
    *queue_done = true;
    return 0;
  }
  return Fail(rc, cbc->Reason, "MQCB(CALLBACK)(%.48s/%.48s) failed RC(%d) %s", s->qmgr_name,
              q->queue_name, cbc->Reason, ReasonText(cbc->Reason));
}

int OnMessage(run_context* rc, queue_handle* q, PMQVOID md, PMQVOID buffer, const MQCBC* cbc) {
  if (!q->active) {
    q->active = 1;
    ++rc->in_list->active_count;
  }
  rc->last_msg_time = WallSecs();
  ++rc->msg_number; // as in the cycle: ranges and %i names count on it
  rc->cur_msg = static_cast<MQMD*>(md);
  rc->msg_data = static_cast<char*>(buffer);
  rc->msg_len = cbc->DataLength;
  if (cbc->CallType == MQCBCT_MSG_REMOVED && rc->use_syncpoint) rc->unit_used = 1;
  return ProcessMessage(rc, q, 1);
}

// Without a wait interval a queue's consumer goes once the queue is empty;
// consumption ends when none is left.
int Deregister(run_context* rc, queue_handle* q) {
  const qmgr_slot* s = InSlot(rc);
  MQCBD cbd = MQCBD_DEFAULT;
  cbd.CallbackFunction = reinterpret_cast<MQPTR>(&ConsumerCallback);
  MQLONG cc = MQCC_FAILED, reason = MQRC_NONE;
  s->mqi->MQCB(s->hconn, MQOP_DEREGISTER, &cbd, q->hobj, nullptr, nullptr, &cc, &reason);
  if (Tracing(rc)) PrintApiResult("MQCB(DEREGISTER)", s->qmgr_name, q->queue_name, reason);
  if (cc != MQCC_FAILED) return 0;
  return Fail(rc, reason, "MQCB(DEREGISTER)(%.48s/%.48s) failed RC(%d) %s", s->qmgr_name,
              q->queue_name, reason, ReasonText(reason));
}

// Ends consumption: after a failure the unit of work is backed out first.
// A failed stop is tried again by this and later calls until the run's
// budget is spent; the main thread is woken either way.
void StopConsuming(run_context* rc, int status) {
  if (status) {
    if (rc->consume.status == 0) rc->consume.status = status;
    if (rc->use_syncpoint) BackoutUnit(rc);
  }
  while (rc->consume.stop_failures < kStopAttempts && StopConsumers(rc) != 0)
    if (++rc->consume.stop_failures < kStopAttempts) OsSleepMs(kStopRetryPauseMs);
  WakeMainThread(rc);
}

// After an exception: the run fails, and consumption is stopped once more
// in case the exception came before or during the stop.
void EndAfterException(run_context* rc, const queue_handle* q) noexcept try {
  rc->stop_flag = 1;
  const qmgr_slot* s = InSlot(rc);
  Fail(rc, MQRC_UNEXPECTED_ERROR, "MQCB(CALLBACK)(%.48s/%.48s) failed RC(%d) %s", s->qmgr_name,
       q->queue_name, MQRC_UNEXPECTED_ERROR, ReasonText(MQRC_UNEXPECTED_ERROR));
  StopConsuming(rc, MQRC_UNEXPECTED_ERROR);
} catch (...) {
  if (rc->consume.status == 0) rc->consume.status = MQRC_UNEXPECTED_ERROR;
}

} // namespace

void ConsumerCallback(MQHCONN, PMQVOID msg_desc, PMQVOID, PMQVOID buffer, PMQCBC context) noexcept
    try {
  auto* rc = static_cast<run_context*>(context->ConnectionArea);
  auto* q = static_cast<queue_handle*>(context->CallbackArea);
  int status = 0;
  bool queue_done = false;
  switch (context->CallType) {
  case MQCBCT_EVENT_CALL:
    status = OnEvent(rc, q, context, &queue_done);
    break;
  case MQCBCT_MSG_REMOVED:
  case MQCBCT_MSG_NOT_REMOVED:
    status = OnMessage(rc, q, msg_desc, buffer, context);
    break;
  default:
    return;
  }
  if (queue_done && rc->wait_secs == 0) status = Deregister(rc, q);
  // An interrupt ends consumption after this call as it ends the cycle:
  // what was done is committed and reported.
  if (status || OsStopRequested()) rc->stop_flag = 1;
  if (rc->stop_flag) StopConsuming(rc, status);
} catch (...) {
  EndAfterException(static_cast<run_context*>(context->ConnectionArea),
                    static_cast<const queue_handle*>(context->CallbackArea));
}
