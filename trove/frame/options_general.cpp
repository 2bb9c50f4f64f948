// General run options: -h -p -q -b -t -w.
#include <limits>

#include "frame/option_handlers.h"
#include "frame/usage.h"
#include "runtime/option_text.h"

int OptStripHeaders(run_context* rc, option_scan*, const char*) {
  rc->opts |= STRIP_HEADERS;
  return 0;
}

int OptPurge(run_context* rc, option_scan*, const char*) {
  rc->opts |= PURGE;
  return 0;
}

// Quiet is recorded twice, as a bit in opts and in the shared console state, and both must be set
// together. OptDisplay also calls this for 'K', with null scan and arg.
int OptQuiet(run_context* rc, option_scan*, const char*) {
  rc->opts |= QUIET;
  g_console.quiet = 1;
  return 0;
}

int OptBuffer(run_context* rc, option_scan*, const char* arg) {
  // Multiplied in 64 bits, since 2097152 * 1024 is already one more than a 32-bit integer holds;
  // that input ends up as 2147483647.
  std::int64_t bytes = static_cast<std::int64_t>(LeadingInt(arg)) * 1024;
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
  rc->buffer_size = static_cast<std::int32_t>(bytes > kMax ? kMax : bytes < kMin ? kMin : bytes);
  return 0;
}

int OptBatch(run_context* rc, option_scan*, const char* arg) {
  rc->txn_limit = LeadingInt(arg);
  return 0;
}

// Every negative number is stored as -1, while text without digits gives 0.
int OptWait(run_context* rc, option_scan*, const char* arg) {
  std::int32_t secs = LeadingInt(arg);
  rc->wait_secs = secs >= 0 ? secs : -1;
  return 0;
}
