// The message file reader, as the transfer loop drives it: recognition of
// the first line, the header comments, then message after message. A file
// recognised as a browse listing goes to that reader the same way.
#include "engine/read_next.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::context c(data, size);
  run_context* rc = c.rc;
  int empty = 0, eof = 0;
  if (!rc->in_fp || RecogniseInputFile(rc, &empty) != 0 || empty) return 0;
  if (ReadFileLine(rc, 1, &eof) != 0 || eof) return 0;
  for (int i = 0; i < fuzz::kMaxMessages; ++i) {
    rc->msg_data = rc->msg_buf;
    if (ReadNextMessage(rc, nullptr, 0) != 0 || rc->stop_flag) break;
  }
  return 0;
}
