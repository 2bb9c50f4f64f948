// The next message from whichever source the run reads, moving on through
// the files of an input series.
#include "engine/read_next.h"

#include <cstdio>

#include "engine/queue_read.h"
#include "files/amqsbcg_reader.h"
#include "files/delimited.h"
#include "files/file_marks.h"
#include "files/file_names.h"
#include "files/msgfile_reader.h"
#include "ground/run_context.h"
#include "logmode/log_source.h"
#include "runtime/os_file.h"

namespace {

// Opens the next file of an input series. true when one was opened; false
// with *status 0 at the quiet end of the series (unless its marks say a
// part is missing), or with the status of a real failure (its text in
// msg_text).
bool NextSeriesFile(run_context* rc, int prompt_allowed, int* status) {
  CloseInputFile(rc);
  *status = OpenFiles(rc, prompt_allowed, OPEN_NEXT_OF_SERIES, 0);
  if (*status == 0) return true;
  if (*status == SERIES_ENDED) *status = InputSeriesEnd(rc);
  rc->stop_flag = 1;
  return false;
}

int ReadDelimitedSeries(run_context* rc, int prompt_allowed) {
  for (;;) {
    int status = ReadDelimitedMessage(rc);
    if (status || !rc->stop_flag || !(rc->opts & IN_FILE_INSERTS)) return status;
    rc->stop_flag = 0;
    ResetDelimitedInput(rc);
    if (!NextSeriesFile(rc, prompt_allowed, &status)) return status;
  }
}

int ReadMessageFileSeries(run_context* rc, int prompt_allowed) {
  for (;;) {
    int end = 0;
    int status = ReadFileMessage(rc, &end);
    if (status || !end) return status;
    if (!(rc->opts & IN_FILE_INSERTS)) {
      rc->stop_flag = 1;
      return 0;
    }
    if (rc->in_fp) {
      std::int64_t pos = OsFileTell(rc->in_fp);
      if (pos > 0) rc->in_done_bytes += static_cast<std::uint64_t>(pos);
    }
    if (!NextSeriesFile(rc, prompt_allowed, &status)) return status;
  }
}

} // namespace

int ReadNextMessage(run_context* rc, queue_handle* input_queue, int prompt_allowed) {
  int status;
  if (rc->log_mode) {
    status = ReadLogMessage(rc);
  } else if (input_queue) {
    status = GetQueueMessage(rc, input_queue, 0);
  } else if (rc->opts & IN_AMQSBCG) {
    status = ReadDescriptorMessage(rc);
  } else if (rc->opts2 & DELIMITED) {
    return ReadDelimitedSeries(rc, prompt_allowed); // its reader sets msg_data
  } else {
    status = ReadMessageFileSeries(rc, prompt_allowed);
  }
  rc->msg_data = rc->msg_buf;
  return status;
}
