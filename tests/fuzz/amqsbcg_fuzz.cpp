// The browse listing reader on its own, from the first byte: no header
// line has to be guessed before the descriptor sections are reached.
#include "files/amqsbcg_reader.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::context c(data, size);
  run_context* rc = c.rc;
  if (!rc->in_fp) return 0;
  rc->opts |= IN_AMQSBCG;
  for (int i = 0; i < fuzz::kMaxMessages; ++i) {
    rc->msg_data = rc->msg_buf;
    if (ReadDescriptorMessage(rc) != 0 || rc->stop_flag) break;
  }
  return 0;
}
