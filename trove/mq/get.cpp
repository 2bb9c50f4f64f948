// Reading the next message of an input queue: the get options from the
// command line, the wait, and what each reason means for the transfer.
#include <cstring>

#include "files/file_names.h"
#include "files/msgfile_reader.h"
#include "ground/run_context.h"
#include "mq/mq_library.h"
#include "mq/queue_io.h"
#include "mq/reason_text.h"
#include "runtime/os_posix.h"
#include "runtime/out.h"

namespace {

// A wait inside MQGET does not end on a signal, so every wait (-w -1 too)
// is cut into pieces this long and a stop request is seen between them.
constexpr std::int64_t kWaitChunkSecs = 1;

std::int64_t NowSecs() {
  std::int64_t secs = 0;
  int millis = 0;
  OsWallClock(&secs, &millis);
  return secs;
}

MQLONG GetOptions(const run_context* rc, int under_cursor) {
  MQLONG options = (rc->opts2 & NO_FORCE_RFH2) ? 0 : MQGMO_PROPERTIES_FORCE_MQRFH2;
  MQLONG sync = rc->txn_limit != 0 ? MQGMO_SYNCPOINT : MQGMO_NO_SYNCPOINT;
  if (under_cursor) return options | MQGMO_MSG_UNDER_CURSOR | sync;
  if (BrowsesInput(rc)) return options | MQGMO_BROWSE_NEXT | MQGMO_NO_SYNCPOINT;
  return options | sync;
}

bool UncommittedBatch(const run_context* rc) { return rc->txn_count != 0 && rc->txn_limit != -1; }

// Seconds to wait for the next message; an output file with an age limit
// shortens the wait, or is closed when it is already that old.
int WaitSecs(run_context* rc, std::int64_t now, std::int64_t* wait) {
  *wait = 0;
  if (rc->wait_secs == -1) *wait = kWaitChunkSecs;
  if (rc->wait_secs > 0 && rc->last_msg_time + rc->wait_secs > now)
    *wait = rc->last_msg_time + rc->wait_secs - now;
  std::int64_t left = OutputAgeLeft(rc, now);
  if (left == 0) return CloseOutputFile(rc);
  if (left > 0 && left < *wait) *wait = left;
  return 0;
}

// The descriptor every get starts from.
constexpr MQMD kGetDescriptor = [] {
  MQMD md = MQMD_DEFAULT;
  md.Version = MQMD_VERSION_2;
  return md;
}();

// The options and descriptor of one attempt. The descriptor is built where
// the queue manager reads it: a copy through a local one cost more than the
// rest of the preparation.
int PrepareAttempt(run_context* rc, MQGMO* gmo, std::int64_t now) {
  std::int64_t wait = 0;
  int status = WaitSecs(rc, now, &wait);
  if (status) return status;
  // Never sit on uncommitted work or unwritten file data while waiting.
  gmo->Options &= ~MQGMO_WAIT;
  if (wait != 0 && !UncommittedBatch(rc) && !rc->out_dirty) {
    gmo->Options |= MQGMO_WAIT;
    gmo->WaitInterval = static_cast<MQLONG>((wait < kWaitChunkSecs ? wait : kWaitChunkSecs) * 1000);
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
  return 0;
}

MQLONG CallGet(run_context* rc, queue_handle* q, MQGMO* gmo) {
  const qmgr_slot* s = &rc->qm[rc->in_qm];
  MQLONG buffer_len = (rc->opts2 & NO_DATA) ? 0 : rc->msg_buf_size;
  MQLONG cc = MQCC_FAILED, reason = MQRC_NONE;
  s->mqi->MQGET(s->hconn, q->hobj, rc->cur_msg, gmo, buffer_len, rc->msg_buf, &rc->msg_len, &cc,
                &reason);
  if (rc->verbose & VERBOSE_API) PrintApiResult("MQGET", s->qmgr_name, q->queue_name, reason);
  // A warning still delivers the message (a data conversion the queue manager
  // could not make leaves it as it was stored), so it is taken like 2119;
  // but not 2080, a warning too, which delivers only what fit the buffer.
  if (cc == MQCC_WARNING && reason != MQRC_TRUNCATED_MSG_ACCEPTED &&
      reason != MQRC_TRUNCATED_MSG_FAILED)
    return MQRC_NOT_CONVERTED;
  return reason;
}

int GetFailed(run_context* rc, const queue_handle* input_queue, MQLONG reason) {
  return Fail(rc, reason, "MQGET(%.48s) failed RC(%d) %s", input_queue->queue_name, reason,
              ReasonText(reason));
}

enum class next { retry, done };

// The source is empty for now: a timed rate run replays it from the start;
// otherwise pending work is written out before waiting again, or the input
// ends. *status holds a failure.
next OnEmpty(run_context* rc, MQGMO* gmo, int* status) {
  if (rc->rate && rc->rate_secs) {
    if (rc->msgs_read == 0) {
      rc->stop_flag = 1;
      // nothing could be sent: no success
      *status = Fail(rc, MQRC_NO_MSG_AVAILABLE, "%s",
                     "'Required rate' processing not possible since the source queue is empty.\n");
      return next::done;
    }
    gmo->Options = (gmo->Options & ~MQGMO_BROWSE_NEXT) | MQGMO_BROWSE_FIRST;
    return next::retry;
  }
  if (rc->out_dirty && (*status = FlushOutputFile(rc)) != 0) return next::done;
  if (UncommittedBatch(rc) && (*status = CommitUnit(rc)) != 0) return next::done;
  if (OsStopRequested()) {
    rc->stop_flag = 1;
    return next::done;
  }
  if (rc->wait_secs == -1 || NowSecs() - rc->last_msg_time < rc->wait_secs) return next::retry;
  rc->stop_flag = 1;
  return next::done;
}

// A move outside syncpoint browses, so a message that arrived with a
// higher priority than the cursor's lies behind it. Every message before
// the cursor was removed, so the browse starts again from the first
// message before the queue counts as empty. Not so for a selection: the
// unselected messages stay and would be read again.
bool RestartBrowse(const run_context* rc, MQGMO* gmo) {
  if (!(rc->opts3 & REMOVE_AFTER_DELIVERY) || (rc->opts & SELECTING) ||
      !(gmo->Options & MQGMO_BROWSE_NEXT))
    return false;
  gmo->Options = (gmo->Options & ~MQGMO_BROWSE_NEXT) | MQGMO_BROWSE_FIRST;
  return true;
}

} // namespace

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

int GetQueueMessage(run_context* rc, queue_handle* input_queue, int under_cursor) {
  MQGMO gmo = MQGMO_DEFAULT;
  gmo.Options = GetOptions(rc, under_cursor);
  // Only a wait (-w) and an output file's age limit look at the clock.
  const bool timed = rc->wait_secs != 0 || rc->limit_age != 0;
  for (;;) {
    std::int64_t now = timed ? NowSecs() : 0;
    int status = PrepareAttempt(rc, &gmo, now);
    if (status) return status;
    MQLONG reason = CallGet(rc, input_queue, &gmo);
    switch (reason) {
    case MQRC_NONE:
    case MQRC_TRUNCATED_MSG_ACCEPTED:
    case MQRC_NOT_CONVERTED:
      if (timed) rc->last_msg_time = NowSecs();
      return 0;
    case MQRC_TRUNCATED_MSG_FAILED:
      if (rc->msg_len <= rc->msg_buf_size) break; // no growth would help
      if ((status = EnsureMessageBuffer(rc, rc->msg_len)) != 0) return status;
      continue;
    case MQRC_NO_MSG_AVAILABLE:
      if (RestartBrowse(rc, &gmo)) continue;
      if (OnEmpty(rc, &gmo, &status) == next::retry) continue;
      return status;
    default: break;
    }
    return GetFailed(rc, input_queue, reason);
  }
}
