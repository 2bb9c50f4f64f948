// The transfer loop: start checks, buffers, source preparation, the cycle
// and the end processing of one run.
#include "engine/transfer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/consume.h"
#include "engine/process_message.h"
#include "engine/progress.h"
#include "engine/rate.h"
#include "engine/read_next.h"
#include "engine/select.h"
#include "files/delimited.h"
#include "files/file_names.h"
#include "files/msgfile_reader.h"
#include "files/msgfile_writer.h"
#include "ground/run_context.h"
#include "logmode/log_source.h"
#include "mq/queue_io.h"
#include "runtime/clock.h"
#include "runtime/cs.h"
#include "runtime/msg_buffer.h"
#include "runtime/os_posix.h"
#include "runtime/out.h"

namespace {

// How source preparation left the run.
enum class prepared { cycle, done };

constexpr std::uint32_t DISPLAY_OPTS =
    SUMMARY | SHOW_TIME_ON_Q | MSG_INDEX | FMT_ASCII_COLS | FMT_ASCII_LINES;

int StartChecks(run_context* rc, const queue_handle* input_queue) {
  if (rc->data_width < 1)
    rc->data_width = 25;
  else if (rc->data_width < 10)
    rc->data_width = 10;
  if ((rc->opts & (CONTEXT_PASS_ALL | CONTEXT_PASS_IDENTITY)) && !input_queue) {
    return Fail(rc, MQRC_CONTEXT_NOT_AVAILABLE, "An input queue must be supplied to pass context");
  }
  if (((rc->opts & DISPLAY_OPTS) || (rc->opts2 & FMT_PRINTABLE)) && rc->out_file[0] == '\0') {
    return Fail(rc, MQRC_OPTIONS_ERROR, "Display options require an output file");
  }
  return 0;
}

int NoLogRecords(run_context* rc, int status) {
  LogMessage(rc, "No MQ log records found.\n");
  if (rc->log_from_file)
    LogMessage(rc, "Are you sure file '%s' is the output from DMPMQLOG ?\n", rc->log_file);
  return status;
}

// Log mode: the scan starts at the first "LOG RECORD" line. Input without
// one, empty or not, is no log: most likely the wrong file was named.
int PrepareLog(run_context* rc) {
  while (ReadLogLine(rc)) {
    const char* line = rc->line_buf;
    if (std::strncmp(line, "LOG RECORD", 10) != 0) continue;
    const char* lsn = std::strlen(line) > 17 ? line + 17 : line + std::strlen(line);
    int status = ParseLsn(rc, lsn, rc->log_scan.current_lsn);
    if (status) return NoLogRecords(rc, status);
    ++rc->log_scan.records_seen;
    return 0;
  }
  if (OsStopRequested()) return 0; // the run ends as interrupted, not as a wrong source
  return NoLogRecords(rc, MQRC_HEADER_ERROR);
}

// The counting pass of delimited input read from a console.
int CountDelimited(run_context* rc) {
  int status;
  while ((status = ReadNextMessage(rc, nullptr, 0)) == 0 && !rc->stop_flag) {
    ++rc->msgs_read;
    ++rc->precount_msgs;
  }
  // The real pass opens the input again, from its first file; the name is
  // forgotten so that opening it once more is no duplicate.
  CloseInputFile(rc);
  rc->cur_in_file[0] = '\0';
  rc->opts2 |= DELIM_CONFIRMED;
  ResetDelimitedInput(rc);
  rc->stop_flag = 0;
  return status;
}

// A message file: its first non-blank line tells its form, then the
// header comments are passed over.
int PrepareMessageFile(run_context* rc, prepared* next) {
  int empty = 0, eof = 0;
  int status = RecogniseInputFile(rc, &empty);
  if (status) return status;
  if (empty) {
    *next = prepared::done;
    return 0;
  }
  status = ReadFileLine(rc, 1, &eof);
  if (status == 0 && eof && !(rc->opts & IN_FILE_INSERTS)) *next = prepared::done;
  return status;
}

int PrepareSource(run_context* rc, const queue_handle* input_queue, prepared* next) {
  *next = prepared::cycle;
  if (rc->log_mode) return PrepareLog(rc);
  if (input_queue) return 0;
  if (rc->opts2 & DELIMITED) {
    int status = PrepareDelimiters(rc);
    if (status) return status;
    bool precount =
        (rc->opts2 & DELIM_PRECOUNT) && !(rc->opts2 & (DELIM_NO_PRECOUNT | DELIM_WHOLE_FILE));
    if (!precount) {
      rc->msgs_read = 0;
      return 0;
    }
    *next = prepared::done;
    return CountDelimited(rc);
  }
  return rc->in_fp ? PrepareMessageFile(rc, next) : 0;
}

// A get under syncpoint without a selection takes the message before any
// file is open for it (a selection browses first, and a move outside
// syncpoint removes only after delivery).
bool GetsBeforeOutputOpens(const run_context* rc, const queue_handle* input_queue) {
  return input_queue && (rc->opts & GET) && rc->use_syncpoint && !(rc->opts & SELECTING);
}

int StartCycle(run_context* rc, queue_handle* input_queue, int interactive) {
  rc->use_syncpoint = ((input_queue && (rc->opts & GET)) || rc->out_queue[0] != '\0') ? 1 : 0;
  if (rc->txn_limit == 0) rc->use_syncpoint = 0;
  if (GetsBeforeOutputOpens(rc, input_queue)) {
    int status = OpenOutputAhead(rc, interactive);
    if (status) return status;
  }
  if (rc->out_fp) {
    int status = WriteFileHeader(rc, input_queue);
    if (status) return status;
  }
  rc->msg_number = 0;
  rc->msgs_selected = 0;
  PrepareSelection(rc);
  rc->last_msg_time = WallSecs();
  return rc->rate ? RateStart(rc) : 0;
}

int Cycle(run_context* rc, queue_handle* input_queue, int interactive) {
  for (;;) {
    // An interrupt ends the run as the end of the input would: what was
    // done is flushed, committed and reported.
    if (OsStopRequested()) {
      rc->stop_flag = 1;
      return 0;
    }
    ++rc->msg_number;
    if (rc->verbose & VERBOSE_STATUS) CheckStatus(rc);
    int status = ReadNextMessage(rc, input_queue, interactive);
    if (status || rc->stop_flag) return status;
    status = ProcessMessage(rc, input_queue, interactive);
    if (status || rc->stop_flag) return status;
    if (rc->rate) {
      status = RateStep(rc);
      if (status || rc->stop_flag) return status;
    }
    if (rc->progress_total) ShowProgress(rc);
  }
}

// The messages of a unit backed out are on the queue again, and in the
// output file no more. A failed backout leaves the file as it is: the
// unit may still be committed.
void BackOut(run_context* rc) {
  BackoutUnit(rc);
  if (rc->txn_count == 0) CutBackOutput(rc);
}

// The last unit of work: file data is made safe before the gets that
// produced it are committed. Data that did not reach the file backs the
// unit out, or the disconnection would commit the gets.
int FinalCommit(run_context* rc) {
  if (rc->txn_count == 0) return 0;
  int status = FlushOutputFile(rc);
  if (status == 0) return CommitUnit(rc);
  BackOut(rc);
  return status;
}

void Release(run_context* rc, void** field, bool heap) {
  if (!*field) return;
  if (rc->debug & DEBUG_MEMORY) Err("Freeing %p\n", *field);
  if (heap)
    std::free(*field);
  else
    CSFreeMem(*field);
  *field = nullptr;
}

int EndTransfer(run_context* rc, int status) {
  if (rc->use_syncpoint) {
    if (status == 0)
      status = FinalCommit(rc);
    else
      BackOut(rc);
  }
  Release(rc, reinterpret_cast<void**>(&rc->msg_buf), false);
  Release(rc, reinterpret_cast<void**>(&rc->delim_buf), false);
  Release(rc, reinterpret_cast<void**>(&rc->dbuf_base), false);
  rc->dbuf_size = 0;
  rc->dbuf_end = 0;
  rc->dbuf_pos = nullptr;
  rc->dbuf_mark = nullptr;
  Release(rc, reinterpret_cast<void**>(&rc->line_buf), true);
  rc->msg_buf_size = 0;
  rc->delim_buf_size = 0;
  rc->line_buf_size = 0;
  rc->line_len = 0;
  rc->msg_data = nullptr;
  return status;
}

int Run(run_context* rc, queue_handle* input_queue, int interactive) {
  int status = StartChecks(rc, input_queue);
  if (status == 0) status = EnsureMessageBuffer(rc, rc->buffer_size);
  if (status == 0) status = AllocLineBuffer(rc, 1);
  if (status) return status;
  prepared next = prepared::cycle;
  status = PrepareSource(rc, input_queue, &next);
  if (status || next == prepared::done) return status;
  if ((status = StartCycle(rc, input_queue, interactive)) != 0) return status;
  if (rc->in_list && rc->in_list->used >= 2) return ConsumeQueues(rc);
  return Cycle(rc, input_queue, interactive);
}

} // namespace

int TransferMessages(run_context* rc, queue_handle* input_queue, int interactive) {
  rc->use_syncpoint = 0; // decided afresh before the cycle
  return EndTransfer(rc, Run(rc, input_queue, interactive));
}

void ResetTransferCounters(run_context* rc) {
  rc->stop_flag = 0;
  rc->msg_number = -1;
  rc->msgs_read = 0;
  rc->bytes_read = 0;
  rc->msgs_written = 0;
  rc->bytes_written = 0;
  rc->files_read = 0;
  rc->files_written = 0;
  rc->out_file_msgs = 0;
  rc->dest_count = 0;
  rc->dest_bytes = 0;
  rc->in_file_bytes = 0;
  rc->in_done_bytes = 0;
  rc->props_count = 0;
  rc->txn_count = 0;
  rc->uncommitted_read = 0;
  rc->uncommitted_read_bytes = 0;
  rc->uncommitted_written = 0;
  rc->uncommitted_written_bytes = 0;
}
