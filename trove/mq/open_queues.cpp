// The input side: open options from the command line, the selection
// string, the inquiry of the backout attributes.
#include "mq/open_queues.h"

#include <cstring>

#include "ground/run_context.h"
#include "mq/mq_library.h"
#include "mq/reason_text.h"
#include "runtime/cs.h"
#include "runtime/out.h"

namespace {

MQLONG InputOpenOptions(const run_context* rc) {
  bool exclusive = rc->opts2 & EXCLUSIVE;
  if (!(rc->opts & GET)) return MQOO_BROWSE | (exclusive ? MQOO_INPUT_EXCLUSIVE : 0);
  MQLONG options = exclusive ? MQOO_INPUT_EXCLUSIVE : MQOO_INPUT_SHARED;
  // Selected messages, and every message of a move outside syncpoint, are
  // browsed first and then got under the cursor.
  if ((rc->opts & SELECTING) || (rc->opts3 & REMOVE_AFTER_DELIVERY)) options |= MQOO_BROWSE;
  return options;
}

bool PassesContext(const run_context* rc) {
  return rc->opts & (CONTEXT_PASS_ALL | CONTEXT_PASS_IDENTITY);
}

// Outside syncpoint a message got before its delivery would be lost by a
// failed put or write, so it is removed only after it. Context is saved
// only by a destructive get, though, and the consumers of several queues
// keep browse cursors that cannot start again from the first message (one
// that arrives with a higher priority would lie behind them for good): such
// moves take each message in a unit of work of its own instead.
void ChooseRemoval(run_context* rc) {
  if (!(rc->opts & GET) || rc->txn_limit != 0) return;
  if (PassesContext(rc) || rc->in_list->used >= 2)
    rc->txn_limit = 1;
  else
    rc->opts3 |= REMOVE_AFTER_DELIVERY;
}

bool IsBlank(char c) { return c == ' ' || c == '\0'; }

// The backout requeue attributes and limits of an opened queue.
void InquireInputQueue(run_context* rc, queue_handle* h) {
  const qmgr_slot* q = &rc->qm[rc->in_qm];
  // MQINQ returns character and integer attributes separately: the name goes to backout_queue, and
  // the three integers fill values in the order of their selectors, so both lists must change
  // together.
  MQLONG selectors[4] = {MQCA_BACKOUT_REQ_Q_NAME, MQIA_BACKOUT_THRESHOLD, MQIA_MAX_Q_DEPTH,
                         MQIA_MAX_MSG_LENGTH};
  MQLONG values[3] = {};
  MQLONG cc = MQCC_FAILED, reason = MQRC_NONE;
  q->mqi->MQINQ(q->hconn, h->hobj, 4, selectors, 3, values, MQ_NAME_LEN, h->backout_queue, &cc,
                &reason);
  if (reason != MQRC_NONE || (rc->verbose & VERBOSE_API))
    PrintApiResult("MQINQ", q->qmgr_name, h->queue_name, reason);
  h->backout_threshold = values[0];
  h->max_depth = values[1];
  h->max_msg_len = values[2];
  // A threshold is of no use without a queue to move messages to: a threshold of 3 with a blank
  // queue name is stored as 0.
  if (h->backout_threshold >= 1 && IsBlank(h->backout_queue[0])) h->backout_threshold = 0;
}

// A move outside syncpoint that may get but not browse its queue cannot
// deliver a message before removing it: each message is then moved in a
// unit of work of its own.
void MoveInUnits(run_context* rc, const queue_handle* h) {
  if (!(rc->opts3 & REMOVE_AFTER_DELIVERY)) return;
  rc->opts3 &= ~REMOVE_AFTER_DELIVERY;
  rc->txn_limit = 1;
  Err("Cannot open queue '%.48s' for browse. Each message is moved in a unit of work of its own, "
      "TROVE will continue.\n",
      h->queue_name);
}

// Opens one input queue. A queue that may be read but not inquired turns
// backout requeueing off for the rest of the run, and is opened again; so
// is one that may be got but not browsed when only a move outside
// syncpoint wants the browse.
int OpenInputQueue(run_context* rc, MQOD* od, MQLONG options, queue_handle* h) {
  const qmgr_slot* q = &rc->qm[rc->in_qm];
  const bool browse_optional =
      (options & MQOO_BROWSE) && (rc->opts & GET) && !(rc->opts & SELECTING);
  bool browse = true;
  for (;;) {
    bool inquire = !(rc->opts2 & NO_BACKOUT_REQUEUE);
    MQLONG open = (browse ? options : options & ~MQOO_BROWSE) | (inquire ? MQOO_INQUIRE : 0);
    MQLONG cc = MQCC_FAILED, reason = MQRC_NONE;
    q->mqi->MQOPEN(q->hconn, od, open, &h->hobj, &cc, &reason);
    if (rc->verbose & VERBOSE_API) PrintApiResult("MQOPEN", q->qmgr_name, h->queue_name, reason);
    if (cc != MQCC_FAILED) {
      if (!browse) MoveInUnits(rc, h);
      return 0;
    }
    if (reason == MQRC_NOT_AUTHORIZED && browse_optional && browse) {
      browse = false;
      continue;
    }
    if (reason != MQRC_NOT_AUTHORIZED || !inquire) {
      if (!(rc->verbose & VERBOSE_API))
        PrintApiResult("MQOPEN", q->qmgr_name, h->queue_name, reason);
      return reason;
    }
    browse = true; // the authority missing may be the inquire one alone
    rc->opts2 |= NO_BACKOUT_REQUEUE;
    Err("Cannot open queue '%.48s' for inquire. Backout requeue processing is disabled, TROVE "
        "will continue.\n",
        h->queue_name);
  }
}

void SetSelectionString(MQOD* od, char* selector) {
  // The MQOD points at the caller's text, which must therefore stay in place until the last
  // MQOPEN. The selection string is a version 4 field, hence the raised version.
  od->SelectionString.VSPtr = selector;
  od->SelectionString.VSLength = static_cast<MQLONG>(std::strlen(selector));
  if (od->Version < MQOD_VERSION_4) od->Version = MQOD_VERSION_4;
}

} // namespace

int OpenInputQueues(run_context* rc) {
  if (!(rc->opts & GET) || (rc->opts & PURGE)) rc->opts &= ~SELECTING;
  ChooseRemoval(rc);
  MQLONG options = InputOpenOptions(rc);
  MQOD od = MQOD_DEFAULT;
  if (rc->sql_selector) SetSelectionString(&od, rc->sql_selector);
  if (PassesContext(rc)) {
    if (!(rc->opts & GET)) {
      Err("To pass context you must GET the source message not browse\n");
      return MQRC_CONTEXT_NOT_AVAILABLE;
    }
    options |= MQOO_SAVE_ALL_CONTEXT;
  }
  queue_list_array* list = rc->in_list;
  std::size_t bytes = sizeof(queue_handle) * static_cast<std::size_t>(list->used);
  list->handles = static_cast<queue_handle*>(CSGetMem(bytes));
  if (list->handles == nullptr) {
    Err("Can not allocate queue element array. Max queues = %d\n", list->used);
    return MQRC_STORAGE_NOT_AVAILABLE;
  }
  std::memset(list->handles, 0, bytes);
  for (int i = 0; i < list->used; ++i) {
    queue_handle* h = &list->handles[i];
    std::memcpy(h->queue_name, list->entries[i].ObjectName, MQ_NAME_LEN);
    h->backout_hobj = -1;
    std::memcpy(od.ObjectName, list->entries[i].ObjectName, MQ_NAME_LEN);
    std::memcpy(od.ObjectQMgrName, list->entries[i].ObjectQMgrName, MQ_NAME_LEN);
    int status = OpenInputQueue(rc, &od, options, h);
    if (status) return status;
    if (!(rc->opts2 & NO_BACKOUT_REQUEUE)) InquireInputQueue(rc, h);
  }
  return 0;
}

std::int32_t InputQueueDepth(const run_context* rc, const queue_handle* h) {
  const qmgr_slot* q = &rc->qm[rc->in_qm];
  MQLONG selector = MQIA_CURRENT_Q_DEPTH, depth = -1, cc = MQCC_FAILED, reason = MQRC_NONE;
  q->mqi->MQINQ(q->hconn, h->hobj, 1, &selector, 1, &depth, 0, nullptr, &cc, &reason);
  if (rc->verbose & VERBOSE_API) PrintApiResult("MQINQ", q->qmgr_name, h->queue_name, reason);
  return cc == MQCC_FAILED ? -1 : depth;
}
