// Generic load: every file of the generic type in the directory whose
// queue matches the output names goes back into that queue; an indexed
// run of files is read in index order into one queue.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "admin/admin_mq.h"
#include "admin/generic.h"
#include "admin/generic_files.h"
#include "engine/progress.h"
#include "engine/transfer.h"
#include "files/file_marks.h"
#include "files/file_names.h"
#include "mq/reason_text.h"
#include "runtime/cs.h"
#include "runtime/os_file.h"
#include "runtime/out.h"

namespace {

// The connection the messages are put on.
const qmgr_slot* LoadSlot(const run_context* rc) { return &rc->qm[rc->out_qm]; }

// From here on each transfer writes to the one queue opened for it.
void DropOutputList(run_context* rc) {
  CSFreeMem(rc->out_list);
  rc->out_list = nullptr;
}

std::int64_t FileSizeAt(const char* path) {
  os_file* fp = OsFileOpen(path, "r");
  if (!fp) return 0;
  std::int64_t size = OsFileSize(fp);
  OsFileClose(fp);
  return size > 0 ? size : 0;
}

// The bytes of a head's file and of the rest of its run.
std::int64_t RunSize(const queue_entry* head, const os_file* head_fp) {
  std::int64_t size = OsFileSize(head_fp);
  if (size < 0) size = 0;
  for (const queue_entry* e = head->next; e && !e->group_head; e = e->next)
    size += FileSizeAt(e->path);
  return size;
}

void LoadOpened(run_context* rc, const queue_entry* head, generic_totals* t) {
  os_file* fp = OpenInputStream(head->path, "r");
  if (!fp) {
    Out("File Error RC(%d)\n", errno);
    return;
  }
  StartGenericTransfer(rc, RunSize(head, fp));
  // The reader goes on with "$2", "$3" ... of an indexed run when a file
  // ends; its own count of files read starts after this first one.
  if (head->indexed)
    rc->opts |= IN_FILE_INSERTS;
  else
    rc->opts &= ~IN_FILE_INSERTS;
  rc->in_fp = fp;
  rc->cur_line = 0;
  InputMarksNewSeries(rc);
  std::memcpy(rc->cur_in_file, head->path, sizeof rc->cur_in_file);
  int status = TransferMessages(rc, nullptr, OsStdinIsTerminal());
  CloseInputFile(rc);
  ++t->queues;
  EndProgress(rc, 0);
  t->msgs += rc->msgs_written;
  if (status != 0 && t->failure == 0) t->failure = status;
  if (status != 0)
    Out("RC(%d) %s\n", status, ReasonText(status));
  else if (OsStopRequested())
    Out("%-6d Interrupted.\n", rc->msgs_written); // the file was not loaded whole
  else
    Out("%-6d Done.\n", rc->msgs_written);
}

void LoadGroup(run_context* rc, const queue_entry* head, generic_totals* t) {
  std::memcpy(rc->in_file, head->path, sizeof rc->in_file);
  std::memcpy(rc->out_queue, head->name, sizeof rc->out_queue);
  std::memcpy(rc->gen_base, head->base_name, sizeof rc->gen_base);
  Out("%-48s ", head->name);
  const qmgr_slot* q = LoadSlot(rc);
  MQLONG cc = MQCC_FAILED;
  MQLONG reason = AdminOpenQueue(rc, q, head->name, q->qmgr_name,
                                 MQOO_OUTPUT | MQOO_SET_ALL_CONTEXT | MQOO_FAIL_IF_QUIESCING,
                                 &rc->out_hobj, &cc);
  if (cc == MQCC_FAILED) {
    Out("RC(%d) %s\n", reason, ReasonText(reason));
  } else {
    LoadOpened(rc, head, t);
    AdminClose(rc, q, &rc->out_hobj, head->name);
  }
  FlushMessageText(rc);
}

} // namespace

int GenericLoad(run_context* rc) {
  int status = ParseGenericFileSpec(rc, rc->in_file);
  if (status == 0) status = ScanDirectory(rc, AddLoadFile);
  if (status == 0) {
    MarkGroupHeads(rc->queue_list);
    if (!rc->queue_list) Err("No matching TROVE files found.\n");
  }
  if (status == 0 && rc->queue_list && (status = CheckLoadFiles(rc)) == 0) {
    DropOutputList(rc);
    generic_totals totals{};
    // After a stop request the files not begun are left alone.
    for (const queue_entry* e = rc->queue_list; e && !OsStopRequested(); e = e->next)
      if (e->group_head) LoadGroup(rc, e, &totals);
    PrintGenericTotals(&totals);
    status = totals.failure;
  }
  FreeQueueEntries(&rc->queue_list);
  return status;
}
