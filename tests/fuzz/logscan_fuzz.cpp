// The log record scanner of log mode over a dump file's text: up to the
// first "LOG RECORD", then message after message of queue Q1, each put
// through per-message processing as the transfer loop does (its log-mode
// step checks the rebuilt length).
#include <cstring>

#include "engine/process_message.h"
#include "frame/queue_names.h"
#include "fuzz_support.h"
#include "logmode/log_source.h"
#include "runtime/msg_buffer.h"

namespace {

bool FindFirstRecord(run_context* rc) {
  while (ReadLogLine(rc)) {
    if (std::strncmp(rc->line_buf, "LOG RECORD", 10) != 0) continue;
    if (ParseLsn(rc, rc->line_buf + 17, rc->log_scan.current_lsn) != 0) return false;
    ++rc->log_scan.records_seen;
    return true;
  }
  return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::context c(data, size);
  run_context* rc = c.rc;
  if (!rc->in_fp || EnsureMessageBuffer(rc, 1048576) != 0) return 0;
  rc->log_mode = 1;
  rc->log_from_file = 1;
  rc->opts2 |= COUNT;
  if (AddQueueToList(rc, "Q1", 1) != 1 || !FindFirstRecord(rc)) return 0;
  for (int i = 0; i < fuzz::kMaxMessages; ++i) {
    if (ReadLogMessage(rc) != 0 || rc->stop_flag) break;
    rc->msg_data = rc->msg_buf;
    if (ProcessMessage(rc, nullptr, 0) != 0) break;
  }
  return 0;
}
