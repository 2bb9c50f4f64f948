// Placeholders for parts of the program whose owners have not delivered
// them yet, so that the program links. Each one fails with
// MQRC_FUNCTION_NOT_SUPPORTED and says which feature is missing; its owner
// replaces it with the real implementation and deletes it here.
#include <cstdarg>
#include <cstdio>

#include "engine/consume.h"
#include "engine/rate.h"
#include "files/delimited.h"
#include "frame/run_context.h"
#include "logmode/log_source.h"
#include "mq/queue_io.h"
#include "runtime/out.h"

namespace {
int NotYet(run_context* rc, const char* feature) {
  BufPrintN(rc->msg_text, sizeof rc->msg_text, "This build does not support %s yet.", feature);
  return MQRC_FUNCTION_NOT_SUPPORTED;
}
} // namespace

// Placeholder of engine/consume.h; the multi-queue developer replaces it.
int ConsumeQueues(run_context* rc) { return NotYet(rc, "consuming from several queues"); }

// Placeholders of engine/rate.h; the rate-control developer replaces them.
int RateStart(run_context* rc) { return NotYet(rc, "required rate processing"); }
int RateStep(run_context* rc) { return NotYet(rc, "required rate processing"); }
