// Growth of the message buffer.
#include "runtime/msg_buffer.h"

#include <cstring>

#include "runtime/cs.h"
#include "runtime/out.h"

namespace {

constexpr std::int64_t kMsgBufUnit = 4096;

} // namespace

int EnsureMessageBuffer(run_context* rc, int size) {
  // A missing buffer is allocated even for size 0; the smallest is 4096 bytes.
  if (rc->msg_buf != nullptr && size <= rc->msg_buf_size) return 0;
  // Size 5000 becomes 8192, so small growth steps do not each allocate and copy again.
  std::int32_t new_size = RoundedSize(size, kMsgBufUnit);
  if (TraceMemory(rc)) Err("Allocating %d bytes\n", new_size);
  auto* p = static_cast<char*>(CSGetMem(static_cast<std::size_t>(new_size)));
  if (p == nullptr) {
    if (TraceMemory(rc)) Err("Allocation failed!\n");
    return Fail(rc, MQRC_STORAGE_NOT_AVAILABLE, "Unable to allocate %d bytes message storage",
                new_size);
  }
  if (TraceMemory(rc)) Err("Allocation success %p\n", static_cast<void*>(p));
  char* old = rc->msg_buf;
  if (old != nullptr) {
    // The copy fits: with an old buffer, size is above msg_buf_size here, and new_size is at least
    // size.
    std::memcpy(p, old, static_cast<std::size_t>(rc->msg_buf_size));
    // A message being built in the old buffer moves with it.
    if (rc->msg_data >= old && rc->msg_data <= old + rc->msg_buf_size)
      rc->msg_data = p + (rc->msg_data - old);
    if (TraceMemory(rc)) Err("Freeing %p\n", static_cast<void*>(old));
    // Freed after msg_data has been moved, since its offset is worked out from old.
    CSFreeMem(old);
  }
  rc->msg_buf = p;
  rc->msg_buf_size = new_size;
  return 0;
}
