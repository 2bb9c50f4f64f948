// The context modes of -C: the flag of opts and the open and put options
// that carry the message context to the output queues.
#pragma once

#include <cstdint>

#include "mqi/mqi.h"

struct context_mode {
  std::uint32_t flag;  // CONTEXT_* of opts
  MQLONG open_options; // for the output queues
  MQLONG put_options;  // added to every MQPUT
};

inline constexpr int CONTEXT_MODE_COUNT = 7;
extern const context_mode kContextModes[CONTEXT_MODE_COUNT];

// The mode when exactly one context flag of opts is set, else null.
const context_mode* ContextMode(std::uint32_t opts);
