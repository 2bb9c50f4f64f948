#include "frame/interrupted.h"

#include <cstring>

#include "ground/run_context.h"
#include "runtime/os_posix.h"
#include "runtime/out.h"

namespace {

bool g_line_printed = false;

// A load from one message file into a queue: the file has no memory of
// what was put, so the line says where a rerun should start.
bool LoadFromOneFile(const run_context* rc) {
  bool queue_out = rc->out_hobj != -1 || rc->out_list != nullptr;
  return queue_out && rc->in_file[0] != '\0' && std::strchr(rc->in_file, '*') == nullptr &&
         !(rc->opts & IN_FILE_INSERTS) && rc->range_last == 0;
}

} // namespace

void PrintInterrupted(const run_context* rc) {
  int sig = OsStopSignal();
  if (sig == 0) return;
  g_line_printed = true;
  // A unit backed out at the end took its messages back.
  int read = rc->msgs_read - (rc->rolled_back ? rc->uncommitted_read : 0);
  int written = rc->msgs_written - (rc->rolled_back ? rc->uncommitted_written : 0);
  bool writes = rc->out_hobj != -1 || rc->out_list || (rc->out_file[0] && !rc->out_null);
  if (!writes || (rc->opts2 & COUNT)) {
    Err("Interrupted by %s: stopped after %d messages read.\n", OsSignalName(sig), read);
  } else if (LoadFromOneFile(rc)) {
    Err("Interrupted by %s: %d messages read and %d written were committed; "
        "-r %d.. resumes the load after them.\n",
        OsSignalName(sig), read, written, read + 1);
  } else {
    Err("Interrupted by %s: %d messages read and %d written were committed.\n", OsSignalName(sig),
        read, written);
  }
}

int InterruptedStatus(int status) {
  int sig = OsStopSignal();
  if (sig == 0) return status;
  if (!g_line_printed) Err("Interrupted by %s.\n", OsSignalName(sig));
  return 128 + sig;
}
