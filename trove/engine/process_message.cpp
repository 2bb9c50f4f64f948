// Per-message processing and delivery to the one sink of the message.
#include "engine/process_message.h"

#include <cstring>

#include "display/summary.h"
#include "engine/output_switch.h"
#include "engine/queue_read.h"
#include "engine/select.h"
#include "files/file_names.h"
#include "files/msgfile_writer.h"
#include "ground/run_context.h"
#include "logmode/log_source.h"
#include "mq/queue_io.h"
#include "runtime/clock.h"
#include "runtime/os_posix.h"
#include "runtime/out.h"

namespace {

constexpr char kPropertyEye[4] = {'Z', 'R', 'F', 'P'};
constexpr MQLONG kPropertyMarker = 0x01000001;

void CountRead(run_context* rc) {
  ++rc->status_msgs;
  ++rc->msgs_read;
  ++rc->uncommitted_read;
  rc->bytes_read += static_cast<std::uint64_t>(rc->msg_len);
  rc->uncommitted_read_bytes += static_cast<std::uint64_t>(rc->msg_len);
}

bool HasOutput(const run_context* rc) {
  return rc->out_hobj != -1 || rc->out_list || rc->out_file[0] != '\0';
}

// Log mode: a rebuilt message may start with the queue manager's property
// header, which is not part of the data; then the length must be the one
// the log announced.
int CheckLogMessage(run_context* rc) {
  MQLONG marker = 0, header_len = 0;
  if (rc->msg_len >= 12 && std::memcmp(rc->msg_data, kPropertyEye, 4) == 0) {
    std::memcpy(&marker, rc->msg_data + 4, 4);
    std::memcpy(&header_len, rc->msg_data + 8, 4);
    if (marker == kPropertyMarker && header_len >= 0 && header_len <= rc->msg_len) {
      rc->msg_data += header_len;
      rc->msg_len -= header_len;
    }
  }
  if (rc->msg_len == rc->msg_expected_len) return 0;
  LogMessage(rc, "Can not construct message %d, message length does not match.\n",
             static_cast<int>(rc->log_scan.messages_seen));
  return MQRC_INCOMPLETE_MSG;
}

// Closes a file without room for this message and opens the next one.
int PrepareOutputFile(run_context* rc, queue_handle* input_queue, int interactive) {
  if (rc->out_fp && !rc->out_full && OutputRoomTooSmall(rc)) { // no open file: always room
    int status = SwitchBeforeWrite(rc);
    if (status) return status;
  }
  if (rc->out_fp || rc->out_null) return 0;
  int status = OpenFiles(rc, interactive, 0, 1);
  if (status) return status;
  return WriteFileHeader(rc, input_queue);
}

// Under syncpoint every message read counts in the batch.
int CountInBatch(run_context* rc) {
  if (!rc->use_syncpoint) return 0;
  ++rc->txn_count;
  if (rc->txn_count < rc->txn_limit || rc->txn_limit == -1) return 0;
  int status = FlushOutputFile(rc);
  return status ? status : CommitUnit(rc);
}

bool RemovesAfterDelivery(const run_context* rc) {
  return (rc->opts3 & REMOVE_AFTER_DELIVERY) != 0;
}

// Outside syncpoint the browsed message leaves its queue only once it is
// safe at its sink, file data handed to the file: a failure before that
// leaves it on the queue and not counted as written, and a crash between
// delivery and removal leaves one copy at each end, never none.
int RemoveDelivered(run_context* rc, queue_handle* input_queue) {
  if (rc->out_fp && !rc->out_null) {
    int status = FlushOutputFile(rc);
    if (status) {
      rc->msgs_written -= rc->dest_count;
      rc->uncommitted_written -= rc->dest_count;
      rc->bytes_written -= rc->dest_bytes;
      rc->uncommitted_written_bytes -= rc->dest_bytes;
      return status;
    }
  }
  return RemoveBrowsedMessage(rc, input_queue);
}

// Selection, file preparation, the get under the cursor and delivery.
// *go_on tells whether the message goes on to the range and batch steps
// (a message taken meanwhile by another application does not).
int HandleWanted(run_context* rc, queue_handle* input_queue, int interactive, bool* go_on) {
  *go_on = true;
  if (!SelectMessage(rc)) // -p removes the unwanted messages as well
    return RemovesAfterDelivery(rc) && (rc->opts & PURGE) ? RemoveBrowsedMessage(rc, input_queue)
                                                          : 0;
  int status = 0;
  if (rc->log_mode && (status = CheckLogMessage(rc)) != 0) return status;
  if (!(rc->opts2 & COUNT) && rc->out_file[0] &&
      (status = PrepareOutputFile(rc, input_queue, interactive)) != 0)
    return status;
  if ((rc->opts & GET) && (rc->opts & SELECTING) && !RemovesAfterDelivery(rc)) {
    status = GetQueueMessage(rc, input_queue, 1);
    if (status == MQRC_NO_MSG_UNDER_CURSOR) {
      rc->msg_text[0] = '\0'; // another application took it first
      *go_on = false;
      return 0;
    }
    if (status || rc->stop_flag) {
      *go_on = false;
      return status;
    }
  }
  ++rc->msgs_selected;
  rc->dest_count = 0;
  rc->dest_bytes = 0;
  if ((status = DeliverMessage(rc, input_queue)) != 0) return status;
  if (RemovesAfterDelivery(rc) && (status = RemoveDelivered(rc, input_queue)) != 0) return status;
  return 0;
}

// After the message is counted in its batch (and committed with it when
// the batch is full), a file that its limits ended is closed.
int CloseWhenFull(run_context* rc) {
  if (!(rc->opts & OUT_FILE_INSERTS) || !rc->out_fp) return 0;
  if (!rc->out_full && !OutputLimitReached(rc, WallSecs())) return 0;
  return CloseFilledFile(rc);
}

// Only a message taken off its queue is requeued: a browsed one stays where
// it is, so requeueing it would duplicate it and leave it out of the copy.
bool BacksOut(const run_context* rc, const queue_handle* input_queue) {
  return !(rc->opts2 & NO_BACKOUT_REQUEUE) && (rc->opts & GET) && input_queue &&
         input_queue->backout_threshold > 0 &&
         rc->cur_msg->BackoutCount >= input_queue->backout_threshold;
}

} // namespace

int ProcessMessage(run_context* rc, queue_handle* input_queue, int interactive) {
  CountRead(rc);
  if (HasOutput(rc) || (rc->opts2 & COUNT)) {
    bool go_on = true;
    int status = HandleWanted(rc, input_queue, interactive, &go_on);
    if (status || !go_on) return status;
    // Inverted, the range selects what lies outside it, so its end is no
    // end of the run.
    if (rc->range_first != 0 && rc->range_last != 0 && rc->msg_number >= rc->range_last &&
        !(rc->opts2 & DLQ_INVERT)) {
      if (rc->use_syncpoint) ++rc->txn_count;
      rc->stop_flag = 1;
      return 0;
    }
  } else if (RemovesAfterDelivery(rc)) { // consumed without an output
    int status = RemoveBrowsedMessage(rc, input_queue);
    if (status) return status;
  }
  int status = CountInBatch(rc);
  return status ? status : CloseWhenFull(rc);
}

namespace {

// A stop during the delay: a message still where it came from (browsed, or
// read from a file) is left there and uncounted, so that the report and a
// resumed load see it as not done. One already taken off its queue is
// delivered at once: giving it back would back out the whole unit.
bool LeftUndelivered(run_context* rc, const queue_handle* input_queue) {
  if ((rc->opts & GET) && input_queue) return false;
  --rc->status_msgs;
  --rc->msgs_read;
  --rc->uncommitted_read;
  rc->bytes_read -= static_cast<std::uint64_t>(rc->msg_len);
  rc->uncommitted_read_bytes -= static_cast<std::uint64_t>(rc->msg_len);
  --rc->msgs_selected;
  rc->stop_flag = 1;
  return true;
}

} // namespace

int DeliverMessage(run_context* rc, queue_handle* input_queue) {
  // Without a delay there is nothing to wait for.
  if ((rc->delay != 0 || (rc->opts & DELAY_RELATIVE)) && !DelayMessage(rc) &&
      LeftUndelivered(rc, input_queue))
    return 0;
  if (rc->opts & STRIP_HEADERS) StripHeaders(rc);
  if (rc->opts & SUMMARY) return AddToSummary(rc);
  if (BacksOut(rc, input_queue))
    return RequeueToBackout(rc, input_queue, rc->cur_msg, rc->msg_data, rc->msg_len);
  if (rc->out_queue[0] != '\0') return PutQueueMessage(rc, input_queue);
  return WriteFileMessage(rc);
}
