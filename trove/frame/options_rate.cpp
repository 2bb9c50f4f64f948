// Pacing options: -D -R.
#include <cstring>

#include "frame/option_handlers.h"
#include "runtime/option_text.h"

namespace {

constexpr std::int32_t kDefaultRelativeDelay = 100;

// A -R part: a number, or "*" alone for -1.
std::int32_t RatePart(const char* text, std::size_t len) {
  if (len == 1 && text[0] == '*') return -1;
  return LeadingInt(text);
}

} // namespace

// An argument starting with 'r' makes the delay relative: "r250" sets DELAY_RELATIVE and reads the
// 250 after the letter, while "250" sets the delay alone.
int OptDelay(run_context* rc, option_scan*, const char* arg) {
  if (arg[0] != 'r') {
    rc->delay = LeadingInt(arg);
    return 0;
  }
  rc->opts |= DELAY_RELATIVE;
  rc->delay = LeadingInt(arg + 1);
  // A relative delay that reads as 0 becomes 100, so a relative delay of 0 cannot be asked for.
  if (rc->delay == 0) rc->delay = kDefaultRelativeDelay;
  return 0;
}

int OptRate(run_context* rc, option_scan*, const char* arg) {
  const char* colon = std::strchr(arg, ':');
  // The length serves only to recognise a lone "*": in "*:5" it is 1, so rate becomes -1. Without
  // a colon rate_secs keeps its value.
  std::size_t rate_len = colon ? static_cast<std::size_t>(colon - arg) : std::strlen(arg);
  rc->rate = RatePart(arg, rate_len);
  if (colon) rc->rate_secs = RatePart(colon + 1, std::strlen(colon + 1));
  return 0;
}
