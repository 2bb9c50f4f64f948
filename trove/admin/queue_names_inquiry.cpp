// Which non-empty local queues match the input names: one Inquire Queue
// request for a generic name, and the filter over each queue answered.
#include <cstring>

#include "admin/command_server.h"
#include "admin/queue_entry.h"
#include "mq/mq_library.h"
#include "mq/reason_text.h"
#include "runtime/out.h"

namespace {

// Byte offsets into the PCF header (MQCFH), whose fields take 4 bytes each: Command is the fourth,
// Control the sixth and Reason the eighth.
constexpr std::int32_t kCommandAt = 12;
constexpr std::int32_t kControlAt = 20;
constexpr std::int32_t kReasonAt = 28;

// The queues and buffer of one exchange.
struct names_exchange {
  MQHOBJ command_hobj;
  reply_queue reply;
  // Holds the request first and then each reply in turn, so the request must be put before the
  // first reply is fetched.
  pcf_buffer pcf;
  MQBYTE* buffer;
};

// What one reply says about one queue.
struct queue_reply {
  char name[MQ_NAME_LEN + 1];
  MQLONG type;
  MQLONG depth;
  MQLONG definition;
};

int OpenExchangeQueues(run_context* rc, names_exchange* x) {
  MQLONG cc = MQCC_FAILED;
  MQLONG reason = AdminOpenQueue(rc, CommandSlot(rc), COMMAND_QUEUE, nullptr,
                                 MQOO_OUTPUT | MQOO_FAIL_IF_QUIESCING, &x->command_hobj, &cc);
  // The completion code decides, not the reason: an open that ends with a warning goes on.
  // Whatever was opened before a failure is closed by InquireQueueNames.
  if (cc == MQCC_FAILED) {
    Err("Can not open SYSTEM.ADMIN.COMMAND.QUEUE. RC(%d) %s\n", reason, ReasonText(reason));
    return reason;
  }
  reason = OpenReplyQueue(rc, &x->reply, &cc, report::trace);
  if (cc == MQCC_FAILED) {
    Err("Can not open SYSTEM.DEFAULT.MODEL.QUEUE. RC(%d) %s\n", reason, ReasonText(reason));
    return reason;
  }
  return 0;
}

// One name is asked for as given, several as "*". The command server
// knows only a trailing '*', so the name ends with one in place of its
// first wildcard of either kind; the answers are filtered exactly.
void InquiryName(const run_context* rc, char* name) {
  const queue_list_array* list = rc->in_list;
  if (list->used == 1)
    CopyMqName(name, list->entries[0].ObjectName, MQ_NAME_LEN);
  else
    std::strcpy(name, "*");
  // For example "PAY?IN*" has its first wildcard at 3 and is sent as "PAY*", which also brings in
  // names that Taken then drops. The wildcard lies within the MQ_NAME_LEN characters of the name,
  // so the NUL behind it still fits.
  std::size_t wild = std::strcspn(name, "*?");
  if (name[wild] != '\0') {
    name[wild] = '*';
    name[wild + 1] = '\0';
  }
}

int BuildRequest(run_context* rc, names_exchange* x) {
  // A z/OS command server takes requests in the extended form, type MQCFT_COMMAND_XR with a
  // version 3 header.
  bool zos = CommandSlot(rc)->platform == MQPL_ZOS;
  int status = PcfStart(&x->pcf, &x->buffer, zos ? MQCFT_COMMAND_XR : MQCFT_COMMAND,
                        zos ? MQCFH_VERSION_3 : MQCFH_VERSION_2, MQCMD_INQUIRE_Q);
  char name[MQ_NAME_LEN + 1];
  InquiryName(rc, name);
  // Exactly the attributes that Keep stores and Taken tests; a new condition there needs its
  // attribute requested here too.
  const MQLONG attrs[] = {MQCA_Q_NAME, MQIA_Q_TYPE, MQIA_CURRENT_Q_DEPTH, MQIA_DEFINITION_TYPE};
  if (status == 0)
    status = PcfAddString(&x->pcf, MQCA_Q_NAME, name, static_cast<std::int32_t>(std::strlen(name)));
  if (status == 0) status = PcfAddInteger(&x->pcf, MQIA_Q_TYPE, MQQT_LOCAL);
  if (status == 0) status = PcfAddIntegerList(&x->pcf, MQIACF_Q_ATTRS, attrs, 4);
  // The chain stops at the first step that fails, and a failure of any step is reported as missing
  // storage.
  if (status == 0) return 0;
  Err("Failed to allocate command buffer. RC(%d) %s\n", MQRC_STORAGE_NOT_AVAILABLE,
      ReasonText(MQRC_STORAGE_NOT_AVAILABLE));
  return MQRC_STORAGE_NOT_AVAILABLE;
}

int PutRequest(run_context* rc, names_exchange* x) {
  const qmgr_slot* q = CommandSlot(rc);
  MQMD md;
  MQPMO pmo;
  RequestDescriptors(&x->reply, &md, &pmo);
  MQLONG cc = MQCC_FAILED, reason = MQRC_NONE;
  q->mqi->MQPUT(q->hconn, x->command_hobj, &md, &pmo, x->pcf.used, x->pcf.buffer, &cc, &reason);
  AdminReport(rc, report::trace, "MQPUT", q, COMMAND_QUEUE, reason);
  if (cc != MQCC_FAILED) return 0;
  Err("Failed to MQPUT 'Query Queue' command. RC(%d) %s\n", reason, ReasonText(reason));
  return reason;
}

int ReceiveReplies(run_context* rc, names_exchange* x) {
  // Each pass fetches and parses one reply; the loop ends at the reply whose Control field has
  // MQCFC_LAST, or when a get fails. Running out of messages before that flag counts as an error,
  // not as the normal end.
  for (;;) {
    std::int32_t received = 0;
    MQLONG reason = GetReply(rc, &x->reply, &x->pcf, &received, report::trace);
    if (reason == MQRC_NO_MSG_AVAILABLE) {
      Err("No response from command server.\n");
      return reason;
    }
    if (reason != MQRC_NONE) {
      Err("MQGET failed for 'Query Queue' command. RC(%d) %s\n", reason, ReasonText(reason));
      return reason;
    }
    int status = ParseQueueResponse(rc, &x->pcf, received);
    // A reply too short for an MQCFH cannot say whether more follow.
    if (received < MQCFH_STRUC_LENGTH || (PcfHeaderField(&x->pcf, kControlAt) & MQCFC_LAST))
      return status;
  }
}

void Keep(queue_reply* q, const pcf_param* p) {
  MQLONG value = 0;
  if (p->id == MQCA_Q_NAME) {
    CopyMqName(q->name, reinterpret_cast<const char*>(p->value), p->length);
    return;
  }
  // Parameters that yield no integer are passed over, so a field that was not answered keeps the
  // value ParseQueueResponse gave it.
  if (!PcfFirstInteger(p, &value)) return;
  if (p->id == MQIA_Q_TYPE) q->type = value;
  if (p->id == MQIA_CURRENT_Q_DEPTH) q->depth = value;
  if (p->id == MQIA_DEFINITION_TYPE) q->definition = value;
}

pcf_step WalkReply(pcf_buffer* pcf, queue_reply* q) {
  pcf_param p;
  pcf_step step;
  while ((step = PcfNextParameter(pcf, &p)) == pcf_step::parameter)
    Keep(q, &p);
  // On a malformed end q already holds what came before the damage, so the caller must look at the
  // step before using it.
  return step;
}

// The command queues would only ever hold requests, ours among them.
bool Taken(const run_context* rc, const queue_reply* q) {
  // Fields missing from a reply make it fail here: type 0 is not MQQT_LOCAL, and depth 0 or an
  // empty name is refused. Such a reply is passed over without an error.
  return q->type == MQQT_LOCAL && q->definition != MQQDT_TEMPORARY_DYNAMIC && q->depth != 0 &&
         q->name[0] != '\0' && MatchesListedName(rc, rc->in_list, q->name) &&
         std::strcmp(q->name, COMMAND_QUEUE) != 0 &&
         std::strcmp(q->name, "SYSTEM.COMMAND.INPUT") != 0;
}

} // namespace

// Turns one reply into at most one element of rc->queue_list. A queue that is filtered out returns
// 0 just like one that was added.
int ParseQueueResponse(run_context* rc, pcf_buffer* pcf, std::int32_t received) {
  if (PcfStartParse(pcf, received) != 0) {
    Err("Failed to parse command server response. RC(%d) %s\n", MQRC_STORAGE_NOT_AVAILABLE,
        ReasonText(MQRC_STORAGE_NOT_AVAILABLE));
    return MQRC_STORAGE_NOT_AVAILABLE;
  }
  MQLONG command = PcfHeaderField(pcf, kCommandAt);
  if (command != MQCMD_INQUIRE_Q) {
    Err("Wrong command server response. CMD(%d)\n", command);
    return MQRCCF_COMMAND_REPLY_ERROR;
  }
  queue_reply q{};
  // A reply that leaves the definition type out counts as a predefined queue, so it is not dropped
  // as temporary.
  q.definition = MQQDT_PREDEFINED;
  pcf_step end = WalkReply(pcf, &q);
  MQLONG reason = PcfHeaderField(pcf, kReasonAt);
  // Tested before the malformed end, so a reply with both troubles is reported with the command
  // server's own reason.
  if (reason != MQRC_NONE) {
    Err("Command Server Response failure. RC(%d) %s\n", reason, ReasonText(reason));
    return reason;
  }
  if (end == pcf_step::malformed) {
    ReportMalformedReply(pcf);
    return MQRCCF_COMMAND_REPLY_ERROR;
  }
  if (!Taken(rc, &q)) return 0;
  // The zeroed path makes AddQueueEntry build base_name and path from the queue name.
  queue_entry tmpl{};
  std::memcpy(tmpl.name, q.name, sizeof q.name);
  tmpl.depth = q.depth;
  return AddQueueEntry(rc, &tmpl, &rc->queue_list);
}

int InquireQueueNames(run_context* rc) {
  if (!rc->in_list || rc->in_list->used == 0) return 0; // no name, no queue
  names_exchange x{};
  // Both handles start as -1 because the closes at the end run on every path, also when an open
  // failed or was not reached.
  x.command_hobj = -1;
  x.reply.hobj = -1;
  int status = OpenExchangeQueues(rc, &x);
  if (status == 0) status = BuildRequest(rc, &x);
  if (status == 0) status = PutRequest(rc, &x);
  if (status == 0) status = ReceiveReplies(rc, &x);
  // From here on the cleanup does not depend on status, which keeps the result of the first step
  // that failed.
  PcfRelease(&x.pcf);
  // Closing deletes the temporary reply queue now rather than at the end
  // of the connection.
  AdminClose(rc, CommandSlot(rc), &x.reply.hobj, x.reply.name);
  AdminClose(rc, CommandSlot(rc), &x.command_hobj, COMMAND_QUEUE);
  return status;
}
