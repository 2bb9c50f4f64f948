#include "mq/context_options.h"

#include "ground/run_context.h"

const context_mode kContextModes[CONTEXT_MODE_COUNT] = {
    {CONTEXT_SET_ALL, MQOO_OUTPUT | MQOO_SET_ALL_CONTEXT, MQPMO_SET_ALL_CONTEXT},
    {CONTEXT_SET_ALL_TIMES, MQOO_OUTPUT | MQOO_SET_ALL_CONTEXT, MQPMO_SET_ALL_CONTEXT},
    {CONTEXT_SET_IDENTITY, MQOO_OUTPUT | MQOO_SET_IDENTITY_CONTEXT, MQPMO_SET_IDENTITY_CONTEXT},
    {CONTEXT_PASS_ALL, MQOO_OUTPUT | MQOO_PASS_ALL_CONTEXT, MQPMO_PASS_ALL_CONTEXT},
    {CONTEXT_PASS_IDENTITY, MQOO_OUTPUT | MQOO_PASS_IDENTITY_CONTEXT, MQPMO_PASS_IDENTITY_CONTEXT},
    {CONTEXT_DEFAULT, MQOO_OUTPUT, MQPMO_DEFAULT_CONTEXT},
    {CONTEXT_NONE, MQOO_OUTPUT, MQPMO_NO_CONTEXT},
};

// The scan goes on after a hit because a second matching flag must turn the result into null;
// other bits of opts are ignored.
const context_mode* ContextMode(std::uint32_t opts) {
  const context_mode* found = nullptr;
  for (const context_mode& m : kContextModes) {
    if (!(opts & m.flag)) continue;
    if (found) return nullptr; // two modes at once
    found = &m;
  }
  return found;
}
