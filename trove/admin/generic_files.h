// The pieces of generic unload and load: the file pattern, the
// directory scan that reads queue names back from file names, the runs of
// indexed files, the checks with the user, and the per-queue bookkeeping.
#pragma once

#include <cstdint>

#include "admin/queue_entry.h"

// Splits a generic file pattern into gen_dir (up to the last '/';
// "./" without one) and gen_ext (".trv" for "*", else the text after
// '*', a '.' then at most 18 letters and digits). 0, or 2046 with its
// message.
int ParseGenericFileSpec(run_context* rc, const char* pattern);

// One file name found in gen_dir: when it names a queue's file (ends in
// gen_ext, an optional "$n" index, a queue name with '/' written as '!'
// and an optional "#n"), it becomes an element. AddExistingFile puts it
// into file_list, noting whether queue_list holds its queue;
// AddLoadFile puts it into queue_list unless it is a system queue's or
// matches no output name. 0, or the AddQueueEntry failure.
int AddExistingFile(run_context* rc, const char* file_name);
int AddLoadFile(run_context* rc, const char* file_name);

// Passes every file of gen_dir to add. 0, the failure of add, or 2035
// with "Can not scan for files in" the directory and the system's reason
// when it cannot be read.
int ScanDirectory(run_context* rc, int (*add)(run_context*, const char*));

// Marks the first element of each run of indexed files with one base
// name (and every element that is not indexed) as a group head, with the
// smallest and largest index of its run.
void MarkGroupHeads(queue_entry* list);

// The questions before an unload: files to be replaced, files of other
// queues, queues that cannot be browsed. Deletes the files to be
// replaced. 0 to go on, 2100 when declined, or the reason of the last
// queue that failed to open.
int CheckUnloadFiles(run_context* rc);
// The checks before a load: gaps in index runs, unreadable files, target
// queues that cannot be opened or are not empty. 0 to go on, else 2100,
// 2055 or the reason of the last queue that failed.
int CheckLoadFiles(run_context* rc);

// Queues and messages moved by one generic operation.
struct generic_totals {
  std::int32_t queues;
  std::int32_t msgs;
  std::int32_t system_queues;
  std::int32_t system_msgs;
  // The reason of the first queue whose transfer failed: the run's result,
  // so that a backup or restore that missed a queue does not end as a
  // success.
  std::int32_t failure;
};

// Before each queue's transfer: the counters of the previous one cleared,
// the progress display started for total (messages or bytes).
void StartGenericTransfer(run_context* rc, std::int64_t total);
// After each queue: the deferred failure text, printed and cleared.
void FlushMessageText(run_context* rc);
// The closing lines on standard output.
void PrintGenericTotals(const generic_totals* t);
