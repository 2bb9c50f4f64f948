// The output side: one queue, a distribution list or each queue of a list
// by itself, the depth handle of -R *, and the destination listing.
#include <cstring>

#include "ground/run_context.h"
#include "mq/context_options.h"
#include "mq/mq_library.h"
#include "mq/open_queues.h"
#include "mq/reason_text.h"
#include "runtime/cs.h"
#include "runtime/out.h"

namespace {

// Takes the place of a queue name in the MQOPEN result line, since a list has no single name.
constexpr const char* kListName = "<Distribution List>";

bool Tracing(const run_context* rc) { return rc->verbose & VERBOSE_API; }

const qmgr_slot* OutSlot(const run_context* rc) { return &rc->qm[rc->out_qm]; }

// A zeroed area for count records, or null.
void* ZeroedArray(std::size_t count, std::size_t size) {
  void* p = CSGetMem(count * size);
  if (p) std::memset(p, 0, count * size);
  return p;
}

// Both names are fixed 48-byte fields, copied whole; a name of full length has no NUL, which is
// why such names are printed with %.48s.
void SetNames(MQOD* od, const MQOR* entry) {
  std::memcpy(od->ObjectName, entry->ObjectName, MQ_NAME_LEN);
  std::memcpy(od->ObjectQMgrName, entry->ObjectQMgrName, MQ_NAME_LEN);
}

// -O I: every destination opened by itself; all are tried, and the last
// failure is the result.
int OpenIndividually(run_context* rc, MQLONG options) {
  queue_list_array* list = rc->out_list;
  // The zeroed area does not mark a queue as closed, because 0 is not the "no handle" value here:
  // each hobj is set to -1 just before its own MQOPEN.
  list->handles = static_cast<queue_handle*>(ZeroedArray(list->used, sizeof(queue_handle)));
  if (list->handles == nullptr) {
    Err("Can not allocate queue element array. Max Destinations = %d\n", list->used);
    return MQRC_OPTIONS_ERROR;
  }
  const qmgr_slot* q = OutSlot(rc);
  int status = 0;
  for (int i = 0; i < list->used; ++i) {
    MQOD od = MQOD_DEFAULT;
    SetNames(&od, &list->entries[i]);
    MQLONG cc = MQCC_FAILED, reason = MQRC_NONE;
    list->handles[i].hobj = -1;
    q->mqi->MQOPEN(q->hconn, &od, options, &list->handles[i].hobj, &cc, &reason);
    // A later success does not reset the status. If the first of three queues fails with 2085 and
    // the others open, 2085 is returned while the other two handles stay open.
    if (cc == MQCC_FAILED) status = reason;
    if (cc == MQCC_FAILED || Tracing(rc))
      PrintApiResult("MQOPEN", nullptr, list->entries[i].ObjectName, reason);
  }
  return status;
}

// Each destination of a list that failed, with its own reason; the last
// such reason, or 0.
int ReportListFailures(const run_context* rc) {
  const queue_list_array* list = rc->out_list;
  int status = 0;
  for (int i = 0; i < list->used; ++i) {
    // The records were zeroed before MQOPEN, and zero is MQCC_OK, so an untouched record counts as
    // no failure. Warnings are passed over as well.
    if (list->responses[i].CompCode != MQCC_FAILED) continue;
    status = list->responses[i].Reason;
    PrintApiResult("MQOPEN", nullptr, list->entries[i].ObjectName, status);
  }
  return status;
}

// -R *: a second handle on the resolved queue to watch its depth.
int OpenDepthHandle(run_context* rc, const MQOD* resolved) {
  MQOD od = MQOD_DEFAULT;
  // The resolved name is used because the name given by the user may be an alias. The queue
  // manager name keeps its default, so the queue is looked up on the connected queue manager.
  std::memcpy(od.ObjectName, resolved->ResolvedQName, MQ_NAME_LEN);
  char* blank = static_cast<char*>(std::memchr(od.ObjectName, ' ', MQ_NAME_LEN));
  if (blank) std::memset(blank, 0, static_cast<std::size_t>(od.ObjectName + MQ_NAME_LEN - blank));
  const qmgr_slot* q = OutSlot(rc);
  MQLONG cc = MQCC_FAILED, reason = MQRC_NONE;
  q->mqi->MQOPEN(q->hconn, &od, MQOO_INQUIRE, &rc->depth_hobj, &cc, &reason);
  if (cc == MQCC_FAILED || Tracing(rc))
    PrintApiResult("MQOPEN(INQUIRE)", nullptr, od.ObjectName, reason);
  if (cc == MQCC_FAILED) return reason;
  Err("Monitoring depth of queue '%.48s'\n\n", od.ObjectName);
  return 0;
}

// The single queue or the distribution list, opened into out_hobj.
int OpenShared(run_context* rc, MQOD* od, MQLONG options) {
  // A rate of -1 stands for -R *. ResolvedQName, which OpenDepthHandle reads afterwards, belongs
  // to version 3 of the MQOD and is filled because of MQOO_RESOLVE_NAMES; without either one there
  // would be no name to monitor.
  if (rc->rate == -1) {
    options |= MQOO_RESOLVE_NAMES;
    if (od->Version < MQOD_VERSION_3) od->Version = MQOD_VERSION_3;
  }
  const qmgr_slot* q = OutSlot(rc);
  MQLONG cc = MQCC_FAILED, reason = MQRC_NONE;
  q->mqi->MQOPEN(q->hconn, od, options, &rc->out_hobj, &cc, &reason);
  // One failed destination fails the whole open, even when MQOPEN itself ended with just a warning
  // because other destinations could be opened. If no record shows a failure, the ordinary check
  // of cc below decides.
  if (reason == MQRC_MULTIPLE_REASONS) {
    int failed = ReportListFailures(rc);
    if (failed) return failed;
  }
  if (cc == MQCC_FAILED || Tracing(rc))
    PrintApiResult("MQOPEN", nullptr, rc->out_list ? kListName : rc->out_queue, reason);
  if (cc == MQCC_FAILED) {
    rc->out_hobj = -1;
    return reason;
  }
  return rc->rate == -1 ? OpenDepthHandle(rc, od) : 0;
}

int OpenList(run_context* rc, MQOD* od, MQLONG options) {
  queue_list_array* list = rc->out_list;
  list->responses = static_cast<MQRR*>(ZeroedArray(list->used, sizeof(MQRR)));
  if (list->responses == nullptr) {
    Err("Can not allocate destination array. Max Destinations = %d\n", list->used);
    return MQRC_OPTIONS_ERROR;
  }
  if (rc->opts2 & INDIVIDUAL_QUEUES) return OpenIndividually(rc, options);
  // The record count and the two record pointers are version 2 fields, which the queue manager
  // ignores in an older MQOD. The entries and responses run in parallel, so response i belongs to
  // entry i.
  if (od->Version < MQOD_VERSION_2) od->Version = MQOD_VERSION_2;
  od->RecsPresent = list->used;
  od->ObjectRecPtr = list->entries;
  od->ResponseRecPtr = list->responses;
  return OpenShared(rc, od, options);
}

} // namespace

int OpenDestinations(run_context* rc) {
  if (rc->verbose & VERBOSE_DESTINATIONS) PrintDestinations(rc);
  const context_mode* mode = ContextMode(rc->opts);
  if (mode == nullptr) return MQRC_OPTIONS_ERROR; // the caller shows the usage of -C
  MQOD od = MQOD_DEFAULT;
  if (rc->out_list) return OpenList(rc, &od, mode->open_options);
  std::memcpy(od.ObjectName, rc->out_queue, MQ_NAME_LEN);
  std::memcpy(od.ObjectQMgrName, rc->out_qmgr, MQ_NAME_LEN);
  return OpenShared(rc, &od, mode->open_options);
}

void PrintDestinations(const run_context* rc) {
  const queue_list_array* list = rc->out_list;
  if (list == nullptr) {
    if (rc->out_queue[0]) Err("Output Destination : %s\n\n", rc->out_queue);
    return;
  }
  // A single entry gets the singular heading and an empty list prints nothing. From two entries
  // on, the names after the first are lined up under it.
  if (list->used == 1) Err("Output Destination : %.48s\n\n", list->entries[0].ObjectName);
  if (list->used < 2) return;
  Err("Output Destinations : %.48s\n", list->entries[0].ObjectName);
  for (int i = 1; i < list->used; ++i)
    Err("                    : %.48s\n", list->entries[i].ObjectName);
  Err("\n");
}
