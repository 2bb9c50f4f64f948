// How large one queue's file is and may grow, from an Inquire Queue Status
// request. Failures leave both sizes 0 and the run goes on.
#include "admin/queue_status.h"

#include <cstring>

#include "admin/command_server.h"
#include "mq/mq_library.h"
#include "mq/reason_text.h"
#include "runtime/out.h"

namespace {

// Byte offsets of Control and Reason in the MQCFH, the sixth and eighth of its 4-byte fields.
constexpr std::int32_t kControlAt = 20;
constexpr std::int32_t kReasonAt = 28;
constexpr MQLONG kFileSizeLevel = 915; // the first command level that reports file sizes

bool Asks(const qmgr_slot* q) {
  // A level of 0 does not rule the request out: 0 and 915 ask, 914 does not.
  return q->platform != MQPL_ZOS && (q->cmd_level == 0 || q->cmd_level >= kFileSizeLevel);
}

int BuildRequest(pcf_buffer* pcf, MQBYTE** buffer, const queue_handle* queue) {
  const MQLONG attrs[] = {MQIACF_CUR_Q_FILE_SIZE, MQIACF_CUR_MAX_FILE_SIZE};
  int status = PcfStart(pcf, buffer, MQCFT_COMMAND, MQCFH_VERSION_1, MQCMD_INQUIRE_Q_STATUS);
  // The name is added at its full MQ_NAME_LEN, not up to a NUL, so queue_name must provide that
  // many bytes.
  if (status == 0) status = PcfAddString(pcf, MQCA_Q_NAME, queue->queue_name, MQ_NAME_LEN);
  if (status == 0) status = PcfAddInteger(pcf, MQIACF_Q_STATUS_TYPE, MQIACF_Q_STATUS);
  if (status == 0) status = PcfAddIntegerList(pcf, MQIACF_Q_STATUS_ATTRS, attrs, 2);
  if (status == 0) return 0;
  Err("Failed to allocate command buffer. RC(%d) %s\n", MQRC_STORAGE_NOT_AVAILABLE,
      ReasonText(MQRC_STORAGE_NOT_AVAILABLE));
  return status;
}

// MQPUT1 opens, puts and closes in one call, so there is no command queue handle to keep. The
// reason is returned, not the completion code, and the caller therefore stops on a warning too.
MQLONG PutRequest(run_context* rc, const reply_queue* reply, pcf_buffer* pcf) {
  const qmgr_slot* q = CommandSlot(rc);
  MQOD od = MQOD_DEFAULT;
  // The length leaves out the NUL of the literal; the rest of the field keeps its default.
  std::memcpy(od.ObjectName, COMMAND_QUEUE, sizeof COMMAND_QUEUE - 1);
  MQMD md;
  MQPMO pmo;
  RequestDescriptors(reply, &md, &pmo);
  MQLONG cc = MQCC_FAILED, reason = MQRC_NONE;
  q->mqi->MQPUT1(q->hconn, &od, &md, &pmo, pcf->used, pcf->buffer, &cc, &reason);
  AdminReport(rc, report::failure, "MQPUT1", q, COMMAND_QUEUE, reason);
  return reason;
}

// The sizes of one reply; false when its walk ran past the data.
bool TakeSizes(pcf_buffer* pcf, queue_handle* queue) {
  pcf_param p;
  pcf_step step;
  MQLONG value = 0;
  while ((step = PcfNextParameter(pcf, &p)) == pcf_step::parameter) {
    // Parameters without an integer value, such as the queue name, are skipped.
    if (!PcfFirstInteger(&p, &value)) continue;
    if (p.id == MQIACF_CUR_Q_FILE_SIZE) queue->cur_q_file_size = value;
    if (p.id == MQIACF_CUR_MAX_FILE_SIZE) queue->cur_max_file_size = value;
  }
  return step != pcf_step::malformed;
}

// One reply; true when another is to follow.
bool TakeReply(run_context* rc, const reply_queue* reply, pcf_buffer* pcf, queue_handle* queue) {
  std::int32_t received = 0;
  MQLONG reason = GetReply(rc, reply, pcf, &received, report::failure);
  if (reason == MQRC_NO_MSG_AVAILABLE) Err("No response from command server.\n");
  if (reason != MQRC_NONE) return false;
  if (PcfStartParse(pcf, received) != 0) {
    Err("Failed to parse command server response. RC(%d) %s\n", MQRC_STORAGE_NOT_AVAILABLE,
        ReasonText(MQRC_STORAGE_NOT_AVAILABLE));
    return false;
  }
  MQLONG cfh_reason = PcfHeaderField(pcf, kReasonAt);
  AdminReport(rc, report::failure, "Inquire Queue Status", CommandSlot(rc), queue->queue_name,
              cfh_reason);
  // Tested before the walk, so a reply that reports a failure changes neither size.
  if (cfh_reason != MQRC_NONE) return false;
  if (!TakeSizes(pcf, queue)) {
    ReportMalformedReply(pcf);
    // The walk may have stored a size before it met the damage; clearing both keeps a half-read
    // answer from being shown.
    queue->cur_q_file_size = 0;
    queue->cur_max_file_size = 0;
    return false;
  }
  return !(PcfHeaderField(pcf, kControlAt) & MQCFC_LAST);
}

} // namespace

void InquireQueueStatus(run_context* rc, queue_handle* queue) {
  if (!queue) return;
  // Cleared before the first early return, so sizes of an earlier inquiry do not survive a skipped
  // or failed one.
  queue->cur_q_file_size = 0;
  queue->cur_max_file_size = 0;
  if (!Asks(CommandSlot(rc))) return;
  reply_queue reply{-1, {}};
  MQLONG cc = MQCC_FAILED;
  // Anything but MQRC_NONE skips the inquiry, a warning included; the close below still runs,
  // since a handle may have been opened.
  if (OpenReplyQueue(rc, &reply, &cc, report::failure) == MQRC_NONE) {
    pcf_buffer pcf{};
    MQBYTE* buffer = nullptr;
    // The request is put only when it was built completely, and replies are awaited only when it
    // was put.
    bool more =
        BuildRequest(&pcf, &buffer, queue) == 0 && PutRequest(rc, &reply, &pcf) == MQRC_NONE;
    while (more)
      more = TakeReply(rc, &reply, &pcf, queue);
    PcfRelease(&pcf);
  }
  AdminClose(rc, CommandSlot(rc), &reply.hobj, reply.name);
}
