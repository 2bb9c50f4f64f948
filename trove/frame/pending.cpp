// Placeholders for the queue manager features that are not in this build
// yet. Each one is replaced by its real implementation as it lands; until
// then a run that needs one ends with MQRC_FUNCTION_NOT_SUPPORTED.
#include <cstdio>

#include "admin/generic.h"
#include "admin/queue_status.h"
#include "frame/run_context.h"
#include "logmode/log_mode.h"

namespace {
int NotYet(run_context* rc, const char* feature) {
  std::snprintf(rc->msg_text, sizeof rc->msg_text, "This build does not support %s yet.",
                feature);
  return MQRC_FUNCTION_NOT_SUPPORTED;
}
} // namespace

int GenericUnload(run_context* rc) { return NotYet(rc, "generic unload"); }
int GenericLoad(run_context* rc) { return NotYet(rc, "generic load"); }
void InquireQueueStatus(run_context*, queue_handle*) {}
