// Reading the next message of an input queue: how long each get waits, what
// each reason means for the transfer, and the work written out before a wait.
#include "engine/queue_read.h"

#include "engine/output_switch.h"
#include "files/file_names.h"
#include "ground/run_context.h"
#include "mq/queue_io.h"
#include "runtime/clock.h"
#include "runtime/msg_buffer.h"
#include "runtime/os_posix.h"

namespace {

// A wait inside MQGET does not end on a signal, so every wait (-w -1 too)
// is cut into pieces this long and a stop request is seen between them.
constexpr std::int64_t kWaitChunkSecs = 1;

bool UncommittedBatch(const run_context* rc) { return rc->txn_count != 0 && rc->txn_limit != -1; }

// Seconds to wait for the next message; an output file with an age limit
// shortens the wait, or is closed when it is already that old. Not so
// for the get of a browsed message: its file is prepared, it is written
// there next.
int WaitSecs(run_context* rc, std::int64_t now, int under_cursor, std::int64_t* wait) {
  *wait = 0;
  if (rc->wait_secs == -1) *wait = kWaitChunkSecs;
  if (rc->wait_secs > 0 && rc->last_msg_time + rc->wait_secs > now)
    *wait = rc->last_msg_time + rc->wait_secs - now;
  std::int64_t left = under_cursor ? -1 : OutputAgeLeft(rc, now);
  if (left == 0) return CloseFilledFile(rc);
  if (left > 0 && left < *wait) *wait = left;
  return 0;
}

// Milliseconds the next get may wait: never while uncommitted work or
// unwritten file data is pending.
int WaitMillis(run_context* rc, std::int64_t now, int under_cursor, MQLONG* millis) {
  std::int64_t wait = 0;
  *millis = 0;
  int status = WaitSecs(rc, now, under_cursor, &wait);
  if (status == 0 && wait != 0 && !UncommittedBatch(rc) && !rc->out_dirty)
    *millis = static_cast<MQLONG>((wait < kWaitChunkSecs ? wait : kWaitChunkSecs) * 1000);
  return status;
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
  if (rc->wait_secs == -1 || WallSecs() - rc->last_msg_time < rc->wait_secs) return next::retry;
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

int GetQueueMessage(run_context* rc, queue_handle* input_queue, int under_cursor) {
  MQGMO gmo = MQGMO_DEFAULT;
  gmo.Options = QueueGetOptions(rc, under_cursor);
  // Only a wait (-w) and an output file's age limit look at the clock.
  const bool timed = rc->wait_secs != 0 || rc->limit_age != 0;
  for (;;) {
    MQLONG wait_ms = 0, most = -1;
    int status = WaitMillis(rc, timed ? WallSecs() : 0, under_cursor, &wait_ms);
    if (status == 0 && !under_cursor) status = RoomForNextGet(rc, &most);
    if (status) return status;
    MQLONG reason = GetAttempt(rc, input_queue, &gmo, wait_ms, most);
    switch (reason) {
    case MQRC_NONE:
    case MQRC_TRUNCATED_MSG_ACCEPTED:
    case MQRC_NOT_CONVERTED:
      if (timed) rc->last_msg_time = WallSecs();
      return 0;
    case MQRC_TRUNCATED_MSG_FAILED:
      if (most >= 0 && rc->msg_len > most) { // it begins the next file
        if ((status = CloseFilledFile(rc)) != 0) return status;
        continue;
      }
      if (rc->msg_len <= rc->msg_buf_size) break; // no growth would help
      if ((status = EnsureMessageBuffer(rc, rc->msg_len)) != 0) return status;
      continue;
    case MQRC_NO_MSG_AVAILABLE:
      if (RestartBrowse(rc, &gmo)) continue;
      if (OnEmpty(rc, &gmo, &status) == next::retry) continue;
      return status;
    default:
      break;
    }
    return GetFailed(rc, input_queue, reason);
  }
}
