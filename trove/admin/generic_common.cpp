// What generic unload and load do alike around each queue's transfer.
#include <cstdio>

#include "admin/generic_files.h"
#include "engine/progress.h"
#include "files/file_names.h"
#include "runtime/os_posix.h"
#include "runtime/out.h"

namespace {

std::int64_t NowSecs() {
  std::int64_t secs = 0;
  int millis = 0;
  OsWallClock(&secs, &millis);
  return secs;
}

// Each queue's transfer starts as if it were the run's only one.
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

} // namespace

void StartGenericTransfer(run_context* rc, std::int64_t total) {
  ResetTransferCounters(rc);
  EndProgress(rc, 0);
  rc->progress_total = 0;
  rc->progress_pct = 0;
  std::int64_t now = NowSecs();
  if (StdinIsConsole() && ((rc->opts2 & DELIM_PRECOUNT) || !(rc->opts & QUIET))) {
    rc->progress_total = total;
    SetProgressActive(true);
    rc->progress_start = now;
  }
  rc->progress_time = now;
  std::fflush(stdout);
}

void FlushMessageText(run_context* rc) {
  if (rc->msg_text[0] == '\0') return;
  Err("%s\n", rc->msg_text);
  rc->msg_text[0] = '\0';
}

void PrintGenericTotals(const generic_totals* t) {
  Out("\nTotal : %d Queues, %d Messages\n", t->queues, t->msgs);
  if (t->system_queues > 0)
    Out(" plus : %d System Queues, %d Messages\n", t->system_queues, t->system_msgs);
}
