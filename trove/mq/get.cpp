// One get from an input queue: the get options from the command line and
// the descriptor the queue manager fills; removal under the browse cursor.
#include <cstring>

#include "ground/run_context.h"
#include "mq/mq_library.h"
#include "mq/queue_io.h"
#include "mq/reason_text.h"
#include "runtime/out.h"

namespace {

// The descriptor every get starts from.
constexpr MQMD kGetDescriptor = [] {
  MQMD md = MQMD_DEFAULT;
  md.Version = MQMD_VERSION_2;
  return md;
}();

// The options and descriptor of one attempt. The descriptor is built where
// the queue manager reads it: a copy through a local one cost more than the
// rest of the preparation.
void PrepareAttempt(run_context* rc, MQGMO* gmo, MQLONG wait_ms) {
  gmo->Options &= ~MQGMO_WAIT;
  if (wait_ms != 0) {
    gmo->Options |= MQGMO_WAIT;
    gmo->WaitInterval = wait_ms;
  }
  MQMD& md = *rc->cur_msg;
  std::memcpy(&md, &kGetDescriptor, sizeof md);
  if (rc->opts & BY_MSGID) std::memcpy(md.MsgId, rc->sel_msgid, sizeof md.MsgId);
  if (rc->opts & BY_CORRELID) std::memcpy(md.CorrelId, rc->sel_correlid, sizeof md.CorrelId);
  if (rc->opts & BY_GROUPID) {
    std::memcpy(md.GroupId, rc->sel_groupid, sizeof md.GroupId);
    gmo->MatchOptions |= MQMO_MATCH_GROUP_ID;
    if (gmo->Version < MQGMO_VERSION_2) gmo->Version = MQGMO_VERSION_2;
  }
  if (rc->opts & CONVERT) {
    gmo->Options |= MQGMO_CONVERT;
    md.CodedCharSetId = rc->conv_ccsid;
    md.Encoding = rc->conv_encoding;
  }
  if (rc->opts2 & NO_DATA) gmo->Options |= MQGMO_ACCEPT_TRUNCATED_MSG;
}

MQLONG CallGet(run_context* rc, queue_handle* q, MQGMO* gmo, MQLONG most) {
  const qmgr_slot* s = &rc->qm[rc->in_qm];
  MQLONG buffer_len = (rc->opts2 & NO_DATA) ? 0 : rc->msg_buf_size;
  if (most >= 0 && most < buffer_len) buffer_len = most;
  MQLONG cc = MQCC_FAILED, reason = MQRC_NONE;
  s->mqi->MQGET(s->hconn, q->hobj, rc->cur_msg, gmo, buffer_len, rc->msg_buf, &rc->msg_len, &cc,
                &reason);
  if (rc->verbose & VERBOSE_API) PrintApiResult("MQGET", s->qmgr_name, q->queue_name, reason);
  if ((gmo->Options & MQGMO_SYNCPOINT) && cc != MQCC_FAILED && reason != MQRC_TRUNCATED_MSG_FAILED)
    rc->unit_used = 1;
  // A warning still delivers the message (a data conversion the queue manager
  // could not make leaves it as it was stored), so it is taken like 2119;
  // but not 2080, a warning too, which delivers only what fit the buffer.
  if (cc == MQCC_WARNING && reason != MQRC_TRUNCATED_MSG_ACCEPTED &&
      reason != MQRC_TRUNCATED_MSG_FAILED)
    return MQRC_NOT_CONVERTED;
  return reason;
}

} // namespace

MQLONG QueueGetOptions(const run_context* rc, int under_cursor) {
  MQLONG options = (rc->opts2 & NO_FORCE_RFH2) ? 0 : MQGMO_PROPERTIES_FORCE_MQRFH2;
  MQLONG sync = rc->txn_limit != 0 ? MQGMO_SYNCPOINT : MQGMO_NO_SYNCPOINT;
  if (under_cursor) return options | MQGMO_MSG_UNDER_CURSOR | sync;
  if (BrowsesInput(rc)) return options | MQGMO_BROWSE_NEXT | MQGMO_NO_SYNCPOINT;
  return options | sync;
}

int GetFailed(run_context* rc, const queue_handle* input_queue, MQLONG reason) {
  return Fail(rc, reason, "MQGET(%.48s) failed RC(%d) %s", input_queue->queue_name, reason,
              ReasonText(reason));
}

MQLONG GetAttempt(run_context* rc, queue_handle* input_queue, MQGMO* gmo, MQLONG wait_ms,
                  MQLONG most) {
  PrepareAttempt(rc, gmo, wait_ms);
  return CallGet(rc, input_queue, gmo, most);
}

bool BrowsesInput(const run_context* rc) {
  return !(rc->opts & GET) || (rc->opts & SELECTING) || (rc->opts3 & REMOVE_AFTER_DELIVERY);
}

int RemoveBrowsedMessage(run_context* rc, queue_handle* input_queue) {
  // The data went with the browse: none is copied again, and the
  // descriptor of the delivered message stays as it is.
  MQMD md = kGetDescriptor;
  MQGMO gmo = MQGMO_DEFAULT;
  gmo.Options = MQGMO_MSG_UNDER_CURSOR | MQGMO_NO_SYNCPOINT | MQGMO_ACCEPT_TRUNCATED_MSG;
  const qmgr_slot* s = &rc->qm[rc->in_qm];
  MQLONG cc = MQCC_FAILED, reason = MQRC_NONE, length = 0;
  char none = 0;
  s->mqi->MQGET(s->hconn, input_queue->hobj, &md, &gmo, 0, &none, &length, &cc, &reason);
  if (rc->verbose & VERBOSE_API)
    PrintApiResult("MQGET", s->qmgr_name, input_queue->queue_name, reason);
  if (cc != MQCC_FAILED || reason == MQRC_NO_MSG_UNDER_CURSOR) return 0;
  return GetFailed(rc, input_queue, reason);
}
