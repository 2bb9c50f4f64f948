// What generic unload and load do alike around each queue's transfer.
#include <cstdio>

#include "admin/generic_files.h"
#include "engine/progress.h"
#include "engine/transfer.h"
#include "files/file_names.h"
#include "runtime/clock.h"
#include "runtime/out.h"

// Resets counters and progress before each queue's transfer, prints its deferred error text
// afterwards, and writes the totals at the end.
void StartGenericTransfer(run_context* rc, std::int64_t total) {
  ResetTransferCounters(rc);
  EndProgress(rc, 0);
  rc->progress_total = 0;
  rc->progress_pct = 0;
  std::int64_t now = WallSecs();
  // DELIM_PRECOUNT shows progress even under QUIET, but only on a terminal; otherwise the total
  // stays 0.
  if (ProgressOnTerminal() && ((rc->opts2 & DELIM_PRECOUNT) || !(rc->opts & QUIET))) {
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
  // Emptied so the next queue does not print it again.
  rc->msg_text[0] = '\0';
}

void PrintGenericTotals(const generic_totals* t) {
  Out("\nTotal : %d Queues, %d Messages\n", t->queues, t->msgs);
  if (t->system_queues > 0)
    Out(" plus : %d System Queues, %d Messages\n", t->system_queues, t->system_msgs);
}
