// Generic unload: every non-empty local queue that matches the input names
// is browsed into a file of its own, one line per queue on standard output.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "admin/command_server.h"
#include "admin/generic.h"
#include "admin/generic_files.h"
#include "engine/progress.h"
#include "engine/transfer.h"
#include "files/file_names.h"
#include "files/output_stage.h"
#include "mq/reason_text.h"
#include "runtime/clock.h"
#include "runtime/cs.h"
#include "runtime/os_posix.h"
#include "runtime/out.h"

namespace {

void ReportNoQueues(const run_context* rc) {
  const queue_list_array* list = rc->in_list;
  Err("No non-empty queues found matching ");
  for (int i = 0; i < list->used; ++i) {
    // Three names come out as 'A','B' or 'C'.
    if (i > 0) Err("%s", i == list->used - 1 ? " or " : ",");
    Err("'%.48s'", list->entries[i].ObjectName);
  }
  Err(".\n");
}

// From here on each transfer reads the one queue opened for it.
void DropInputList(run_context* rc) {
  CSFreeMem(rc->in_list);
  rc->in_list = nullptr;
}

// The file is opened here, to take its plain name; the output limits of
// the transfer renumber it as "$1" when a second file is needed. Every file
// of the queue is written beside its name (rc->out_stage) and put in place
// when the queue is done.
bool OpenQueueFile(run_context* rc, const queue_entry* e) {
  os_file* fp = OpenBeside(rc, e->path);
  if (!fp) {
    Out("File Error RC(%d)\n", errno);
    return false;
  }
  StartGenericTransfer(rc, e->depth);
  rc->out_fp = fp;
  rc->out_file_open_time = WallSecs();
  std::memcpy(rc->cur_out_file, e->path, sizeof rc->cur_out_file);
  std::memcpy(rc->gen_base, e->base_name, sizeof rc->gen_base);
  return true;
}

// Reads the msgs_written left by the transfer just ended, so it must run before the next
// StartGenericTransfer clears the counters.
void CountQueue(const run_context* rc, const queue_entry* e, generic_totals* t) {
  if (IsSystemQueue(rc, e->name)) {
    ++t->system_queues;
    t->system_msgs += rc->msgs_written;
  } else {
    ++t->queues;
    t->msgs += rc->msgs_written;
  }
}

// A file found in the directory before the run that names the queue of e
// (under any index or '#' suffix).
bool IsFileOf(const queue_entry* f, const queue_entry* e) {
  return std::strcmp(f->name, e->name) == 0;
}

bool HasOldFiles(const run_context* rc, const queue_entry* e) {
  for (const queue_entry* f = rc->file_list; f; f = f->next)
    if (IsFileOf(f, e)) return true;
  return false;
}

// The old files of the queue of e that its new files did not replace.
void RemoveOldFiles(run_context* rc, const queue_entry* e) {
  for (const queue_entry* f = rc->file_list; f; f = f->next) {
    if (!IsFileOf(f, e) || IsStaged(rc->out_stage, f->path)) continue;
    if (OsRemove(f->path) != 0) Err("Attempt to delete file '%s' failed.\n", f->path);
  }
}

// The files written for the queue of e replace its old ones when its
// transfer ended without a failure; a stopped transfer's files only where
// there were none (like a single file that did not exist before).
int PutFilesInPlace(run_context* rc, const queue_entry* e, int status) {
  bool had_old = HasOldFiles(rc, e);
  if (status != 0 || (OsStopRequested() && had_old)) {
    DiscardStagedFiles(rc->out_stage);
    if (had_old) Err("The files of queue '%s' were left as they were.\n", e->name);
    return status;
  }
  if ((status = CommitStagedFiles(rc, rc->out_stage)) == 0) RemoveOldFiles(rc, e);
  rc->out_stage->files.clear();
  return status;
}

void UnloadOpened(run_context* rc, const queue_entry* e, queue_handle* h, generic_totals* t) {
  if (!OpenQueueFile(rc, e)) return;
  int status = TransferMessages(rc, h, OsStdinIsTerminal());
  int closed = FinishOutputFile(rc, status);
  if (status == 0) status = closed;
  status = PutFilesInPlace(rc, e, status);
  EndProgress(rc, 0);
  CountQueue(rc, e, t);
  if (status != 0 && t->failure == 0) t->failure = status;
  if (status != 0)
    Out("RC(%d) %s\n", status, ReasonText(status));
  else if (OsStopRequested())
    Out("Interrupted.\n"); // the file holds only what came before the stop
  else if (rc->msgs_written != e->depth)
    Out("%s", (rc->opts & SELECTING) ? "Filtered.\n" : "Changing.\n");
  else
    Out("Done.\n");
}

void UnloadQueue(run_context* rc, const queue_entry* e, generic_totals* t) {
  // Replaces the generic pattern in out_file, which ParseGenericFileSpec has already split into
  // gen_dir and gen_ext.
  std::memcpy(rc->out_file, e->path, sizeof rc->out_file);
  // No newline here: the outcome printed later completes the line.
  Out("%-48s %6d  ", e->name, e->depth);
  const qmgr_slot* q = &rc->qm[rc->in_qm];
  queue_handle h{};
  h.backout_hobj = -1;
  // The terminator is not copied; the bytes after the name are still zero from h{}.
  std::memcpy(h.queue_name, e->name, std::strlen(e->name));
  MQLONG cc = MQCC_FAILED;
  MQLONG reason =
      AdminOpenQueue(rc, q, e->name, nullptr, MQOO_BROWSE | MQOO_FAIL_IF_QUIESCING, &h.hobj, &cc);
  // A queue that cannot be opened gets its reason on its own line, and the loop goes on with the
  // next one.
  if (cc == MQCC_FAILED) {
    Out("RC(%d) %s\n", reason, ReasonText(reason));
  } else {
    UnloadOpened(rc, e, &h, t);
    AdminClose(rc, q, &h.hobj, e->name);
  }
  FlushMessageText(rc);
}

int UnloadQueues(run_context* rc) {
  DropInputList(rc);
  int status = ScanDirectory(rc, AddExistingFile);
  if (status) return status;
  MarkGroupHeads(rc->file_list);
  if ((status = CheckUnloadFiles(rc)) != 0) return status;
  generic_totals totals{};
  output_stage stage;
  rc->out_stage = &stage;
  // After a stop request no further file is begun: one with only a header
  // would pass for the backup of an empty queue.
  for (const queue_entry* e = rc->queue_list; e && !OsStopRequested(); e = e->next)
    UnloadQueue(rc, e, &totals);
  rc->out_stage = nullptr;
  PrintGenericTotals(&totals);
  return totals.failure; // each queue reports on its own line
}

} // namespace

int GenericUnload(run_context* rc) {
  // Refused before any list is built, so this return has nothing to free.
  if (rc->opts & GET) {
    Err("You can not do a destructive generic unload.\n");
    return MQRC_OPTIONS_ERROR;
  }
  int status = ParseGenericFileSpec(rc, rc->out_file);
  if (status == 0) status = InquireQueueNames(rc);
  // Finding no queues prints a message but leaves status 0. in_list is still there to be named,
  // because only UnloadQueues drops it.
  if (status == 0 && !rc->queue_list && rc->in_list)
    ReportNoQueues(rc);
  else if (status == 0 && rc->queue_list)
    status = UnloadQueues(rc);
  FreeQueueEntries(&rc->file_list);
  FreeQueueEntries(&rc->queue_list);
  return status;
}
