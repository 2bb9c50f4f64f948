// What every exchange with the command server shares.
#include "admin/command_server.h"

#include <cstring>

#include "mq/mq_library.h"
#include "runtime/out.h"

qmgr_slot* CommandSlot(run_context* rc) { return &rc->qm[rc->in_qm]; }

MQLONG OpenReplyQueue(run_context* rc, reply_queue* reply, MQLONG* cc, report when) {
  MQOD od = MQOD_DEFAULT;
  std::memcpy(od.ObjectName, MODEL_QUEUE, sizeof MODEL_QUEUE - 1);
  // The queue manager replaces the asterisk with characters that make the name unique, so runs
  // side by side get separate reply queues.
  std::memcpy(od.DynamicQName, "AMQ.*", 5);
  MQLONG reason = AdminOpen(rc, CommandSlot(rc), &od, MQOO_INPUT_SHARED | MQOO_FAIL_IF_QUIESCING,
                            &reply->hobj, cc, when);
  // A successful open writes the generated name back into the descriptor; requests must carry that
  // name, not the model's.
  CopyMqName(reply->name, od.ObjectName, MQ_NAME_LEN);
  return reason;
}

void RequestDescriptors(const reply_queue* reply, MQMD* md, MQPMO* pmo) {
  *md = MQMD_DEFAULT;
  md->MsgType = MQMT_REQUEST;
  std::memcpy(md->Format, MQFMT_ADMIN, MQ_FORMAT_LENGTH);
  // Needs a reply queue opened before, since its name is where the answers are sent.
  std::memcpy(md->ReplyToQ, reply->name, std::strlen(reply->name));
  *pmo = MQPMO_DEFAULT;
  // Outside syncpoint the request is visible to the command server at once; inside a unit of work
  // it would wait for a commit while GetReply waits for the answer.
  pmo->Options = MQPMO_NO_SYNCPOINT | MQPMO_FAIL_IF_QUIESCING;
}

MQLONG GetReply(run_context* rc, const reply_queue* reply, pcf_buffer* pcf, std::int32_t* received,
                report when) {
  const qmgr_slot* q = CommandSlot(rc);
  MQMD md = MQMD_DEFAULT; // no MsgId or CorrelId: any reply is taken
  MQGMO gmo = MQGMO_DEFAULT;
  gmo.Options = MQGMO_WAIT | MQGMO_NO_SYNCPOINT | MQGMO_FAIL_IF_QUIESCING | MQGMO_CONVERT;
  gmo.WaitInterval = REPLY_WAIT_MS;
  MQLONG length = 0, cc = MQCC_FAILED, reason = MQRC_NONE;
  // Truncation is not accepted in the options, so a reply larger than the buffer fails the call
  // and stays on the queue.
  q->mqi->MQGET(q->hconn, reply->hobj, &md, &gmo, pcf->capacity, pcf->buffer, &length, &cc,
                &reason);
  AdminReport(rc, when, "MQGET", q, reply->name, reason);
  // The reported length is the message's, which is never trusted beyond
  // the buffer.
  *received = length < 0 ? 0 : (length > pcf->capacity ? pcf->capacity : length);
  return reason;
}

void ReportMalformedReply(const pcf_buffer* pcf) {
  Err("Command server response is malformed at offset %d.\n", pcf->used);
}
