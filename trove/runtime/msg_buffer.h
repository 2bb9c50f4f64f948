// The message buffer every source reads into, and the sizes growable
// buffers are allocated in.
#pragma once

#include <cstdint>

#include "ground/run_context.h"

// size rounded up to unit (at least one unit), kept within the int fields.
inline std::int32_t RoundedSize(std::int64_t size, std::int64_t unit) {
  std::int64_t n = (size < 1 ? 1 : size + unit - 1) / unit * unit;
  return n > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(n);
}

// -Vm: every allocation and release of a buffer is traced.
inline bool TraceMemory(const run_context* rc) { return (rc->debug & DEBUG_MEMORY) != 0; }

// Makes msg_buf hold at least size bytes (rounded up to 4096), keeping its
// content. 0, or 2071 with msg_text; the old buffer then stays in place.
int EnsureMessageBuffer(run_context* rc, int size);
