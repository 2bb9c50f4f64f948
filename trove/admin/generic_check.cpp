// The checks before a generic unload or load, and the questions they ask.
// Every question takes the first character of one line of standard
// input; an answer that cannot be read is a refusal.
#include <cstdio>

#include "admin/admin_mq.h"
#include "admin/generic_files.h"
#include "mq/mq_library.h"
#include "mq/reason_text.h"
#include "runtime/os_file.h"
#include "runtime/out.h"

namespace {

// Asks the user on the error stream and refuses or goes on before a generic unload or load. Each
// check walks queue_list or file_list, prints the entries with a problem, and then puts one
// question for them all or fails outright. A result of 0 means go on; a refusal gives a fixed
// reason or the last queue's own. Both lists must be filled, and their group heads marked, before
// the two entry points at the end are called.
constexpr int kNoAnswer = -1;

int ReadAnswer() {
  char line[128];
  if (OsReadAnswer(line, sizeof line, stdin) != os_answer::line) return kNoAnswer;
  // The cast keeps a byte such as 0xFF from turning negative and being taken for kNoAnswer.
  return static_cast<unsigned char>(line[0]);
}

bool AskYes(const char* question) {
  Err("%s", question);
  int answer = ReadAnswer();
  if (answer != 'Y' && answer != 'y') return false;
  Err("\n");
  return true;
}

// 'c', 'd' or 'q'; the question is repeated until one of them comes.
int AskContinueDeleteQuit() {
  for (;;) {
    Err("What would you like to do? (c)ontinue, (d)elete the files, (q)uit ");
    int answer = ReadAnswer();
    // Ending here on a failed read keeps the loop from repeating the question forever at end of
    // input.
    if (answer == kNoAnswer) return 'q';
    if (answer == 'c' || answer == 'd' || answer == 'q') return answer;
  }
}

// Lists the group heads of file_list whose queue is (or is not) being
// unloaded; a run shows its last index. The number listed.
int ListFileGroups(const run_context* rc, bool listed) {
  // Walks the whole list but prints heads only, so a run with indexes 1 to 3 gives one line ending
  // in "[-> $3]" and counts as one.
  int n = 0;
  for (const queue_entry* e = rc->file_list; e; e = e->next) {
    if (!e->group_head || (e->queue_listed != 0) != listed) continue;
    ++n;
    if (e->indexed && e->max_index != e->index)
      Err("%s[-> %c%d]\n", e->path, '$', e->max_index);
    else
      Err("%s\n", e->path);
  }
  return n;
}

// The files of queues that this run does not unload; those of the queues
// it unloads are replaced when their new files are complete.
int DeleteOtherFiles(const run_context* rc) {
  // Stops at the first file that cannot be removed; those removed before it stay removed.
  for (const queue_entry* e = rc->file_list; e; e = e->next) {
    if (e->queue_listed) continue;
    if (OsRemove(e->path) != 0) {
      Err("Attempt to delete file '%s' failed.\n", e->path);
      return MQRC_OBJECT_ALREADY_EXISTS;
    }
  }
  return 0;
}

// Opens and closes each queue for browsing without reading a message. A refusal returns the reason
// of the last failed open, while consent returns 0 and leaves the failed queues in the list.
int CheckQueuesBrowsable(run_context* rc) {
  const qmgr_slot* q = &rc->qm[rc->in_qm];
  MQLONG last = MQRC_NONE;
  for (const queue_entry* e = rc->queue_list; e; e = e->next) {
    MQHOBJ hobj = -1;
    MQLONG cc = MQCC_FAILED;
    MQLONG reason =
        AdminOpenQueue(rc, q, e->name, nullptr, MQOO_BROWSE | MQOO_FAIL_IF_QUIESCING, &hobj, &cc);
    if (cc == MQCC_FAILED) {
      Err("%-48s RC(%d) %s\n", e->name, reason, ReasonText(reason));
      last = reason;
    }
    AdminClose(rc, q, &hobj, e->name);
  }
  if (last == MQRC_NONE) return 0;
  return AskYes("\nError accessing these queues.\nAre you sure you want to continue? ") ? 0 : last;
}

// Compares neighbours only, so the members of a run must stand together in ascending order. There
// is no question here: a gap refuses the load.
int CheckIndexRuns(const run_context* rc) {
  bool bad = false;
  for (const queue_entry* e = rc->queue_list; e; e = e->next) {
    if (!e->indexed) continue;
    if (e->group_head && e->index != 1) {
      Err("Indexed File '%s%s%c%d%s' should start at index 1\n", rc->gen_dir, e->base_name, '$',
          e->min_index, rc->gen_ext);
      bad = true;
    }
    // Widened before adding, so the largest index cannot overflow. With files 1, 2 and 5, the step
    // from 2 expects 3 and reports only "$3", not 4.
    long long expected = static_cast<long long>(e->index) + 1;
    const queue_entry* n = e->next;
    if (n && !n->group_head && n->index != expected) {
      Err("Indexed File '%s%s%c%lld%s' appears to be missing\n", rc->gen_dir, e->base_name, '$',
          expected, rc->gen_ext);
      bad = true;
    }
  }
  return bad ? MQRC_OBJECT_ALREADY_EXISTS : 0;
}

// Tries every file, not just group heads, because the later members of a run are read too.
int CheckFilesReadable(const run_context* rc) {
  int unreadable = 0;
  for (const queue_entry* e = rc->queue_list; e; e = e->next) {
    os_file* fp = OsFileOpen(e->path, "r");
    if (fp) {
      OsFileClose(fp);
      continue;
    }
    Err("%s\n", e->path);
    ++unreadable;
  }
  if (unreadable == 0) return 0;
  return AskYes("\nThese files can not be read.\nAre you sure you want to continue? ")
             ? 0
             : MQRC_OBJECT_ALREADY_EXISTS;
}

// 0 and the depth, or the inquiry's reason.
MQLONG InquireDepth(run_context* rc, const qmgr_slot* q, MQHOBJ hobj, const char* name,
                    MQLONG* depth) {
  MQLONG selector = MQIA_CURRENT_Q_DEPTH;
  MQLONG cc = MQCC_FAILED, reason = MQRC_NONE;
  q->mqi->MQINQ(q->hconn, hobj, 1, &selector, 1, depth, 0, nullptr, &cc, &reason);
  AdminReport(rc, report::trace, "MQINQ", q, name, reason);
  return reason;
}

// The result a queue's problem gives, or 0 when it has none.
MQLONG TargetProblem(run_context* rc, const qmgr_slot* q, const queue_entry* e) {
  MQHOBJ hobj = -1;
  MQLONG cc = MQCC_FAILED;
  MQLONG reason = AdminOpenQueue(rc, q, e->name, q->qmgr_name,
                                 MQOO_INQUIRE | MQOO_OUTPUT | MQOO_FAIL_IF_QUIESCING, &hobj, &cc);
  if (cc == MQCC_FAILED) {
    Err("%-48s RC(%d) %s\n", e->name, reason, ReasonText(reason));
    return reason;
  }
  MQLONG depth = 0;
  MQLONG problem = MQRC_NONE;
  // A failed inquiry is not counted as a problem; only a depth that was read and is not zero is.
  if (InquireDepth(rc, q, hobj, e->name, &depth) == MQRC_NONE && depth != 0) {
    Err("%-48s Not empty.\n", e->name);
    problem = MQRC_Q_NOT_EMPTY;
  }
  AdminClose(rc, q, &hobj, e->name);
  return problem;
}

int CheckTargetQueues(run_context* rc) {
  const qmgr_slot* q = &rc->qm[rc->out_qm];
  MQLONG pending = MQRC_NONE;
  for (const queue_entry* e = rc->queue_list; e; e = e->next) {
    // The files of a run share one target queue, so checking its head is enough.
    if (!e->group_head) continue;
    if (MQLONG problem = TargetProblem(rc, q, e)) pending = problem;
  }
  if (pending == MQRC_NONE) return 0;
  return AskYes("\nThere are potential problems with these queues.\nAre you sure you want to "
                "continue? ")
             ? 0
             : pending;
}

} // namespace

int CheckUnloadFiles(run_context* rc) {
  // FORCE_OVERWRITE skips both the list and the question, and an empty list asks nothing.
  if (!(rc->opts & FORCE_OVERWRITE) && ListFileGroups(rc, true) > 0 &&
      !AskYes("\nThese files already exist and will be deleted.\nAre you sure you want to "
              "continue? "))
    return MQRC_OBJECT_ALREADY_EXISTS;
  int choice = 'c';
  // Asked even with FORCE_OVERWRITE, since these files belong to queues outside this run.
  if (ListFileGroups(rc, false) > 0) {
    Err("\nThese files already exist and will not be affected by the download.");
    Err("\nHowever, they could affect and contaminate a future upload.\n");
    choice = AskContinueDeleteQuit();
    if (choice == 'q') return MQRC_OBJECT_ALREADY_EXISTS;
    Err("\n");
  }
  if (choice == 'd')
    if (int status = DeleteOtherFiles(rc)) return status;
  return CheckQueuesBrowsable(rc);
}

int CheckLoadFiles(run_context* rc) {
  // Each check runs only if the one before gave 0, so the queue manager is not called until the
  // file checks have passed.
  int status = CheckIndexRuns(rc);
  if (status == 0) status = CheckFilesReadable(rc);
  if (status == 0) status = CheckTargetQueues(rc);
  return status;
}
