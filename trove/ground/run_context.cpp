/*
 * Gives a run its starting state and keeps its first failure text: clearing leaves msg_text empty,
 * which Fail() takes as nothing recorded yet.
 */
#include "ground/run_context.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// The memset must come first or it would wipe the defaults. cur_msg points into the record itself,
// so a plain copy would still refer to the original's msg_desc.
void InitRunContext(run_context* rc) {
  std::memset(rc, 0, sizeof *rc);
  rc->qm[0].hconn = -1;
  rc->qm[1].hconn = -1;
  rc->out_hobj = -1;
  rc->opts = CONTEXT_SET_ALL;
  rc->data_width = 25;
  rc->txn_limit = 200;
  rc->buffer_size = 1;
  rc->size_below = -1;
  rc->size_atleast = -1;
  rc->prio_min = -1;
  rc->prio_max = -1;
  rc->status_every_msgs = 1000;
  rc->status_every_secs = 300;
  rc->limit_msgs = 1;
  rc->limit_size = 0;
  rc->limit_age = 0;
  rc->cur_msg = &rc->msg_desc;
}

int Fail(run_context* rc, int reason, const char* fmt, ...) {
  if (rc->msg_text[0] != '\0') return reason;
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(rc->msg_text, sizeof rc->msg_text, fmt, args);
  va_end(args);
  return reason;
}
