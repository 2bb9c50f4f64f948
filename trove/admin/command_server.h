// Requests to the queue manager's command server in PCF: the reply queue,
// the request descriptor, the wait for each reply, and the queue-name
// inquiry that generic unload is built on.
#pragma once

#include <cstdint>

#include "admin/admin_mq.h"
#include "admin/pcf_buffer.h"

inline constexpr char COMMAND_QUEUE[] = "SYSTEM.ADMIN.COMMAND.QUEUE";
inline constexpr char MODEL_QUEUE[] = "SYSTEM.DEFAULT.MODEL.QUEUE";
inline constexpr MQLONG REPLY_WAIT_MS = 10000;

// A temporary dynamic queue the replies come back on.
struct reply_queue {
  MQHOBJ hobj;                // -1 when not open
  char name[MQ_NAME_LEN + 1]; // as the queue manager named it
};

// The slot whose command server is asked: the input queue manager's.
qmgr_slot* CommandSlot(run_context* rc);

// Opens a reply queue from MODEL_QUEUE. The reason; *cc the completion.
MQLONG OpenReplyQueue(run_context* rc, reply_queue* reply, MQLONG* cc, report when);
// The descriptor and options of a request whose replies go to reply.
void RequestDescriptors(const reply_queue* reply, MQMD* md, MQPMO* pmo);
// Waits up to REPLY_WAIT_MS for the next message on the reply queue and
// reads it into the buffer (its capacity is the limit). The reason; on 0,
// *received holds the length of the reply.
MQLONG GetReply(run_context* rc, const reply_queue* reply, pcf_buffer* pcf, std::int32_t* received,
                report when);
// The message for a reply whose walk found a length or count running past
// its end.
void ReportMalformedReply(const pcf_buffer* pcf);

// Asks which local queues match the input names and puts those taken into
// queue_list. 0 when the exchange completed; else the reason of the call
// that failed, or the result of the last reply.
int InquireQueueNames(run_context* rc);
// One reply of the queue-name inquiry, received bytes long: checked,
// walked, filtered, and its queue added. 0, or the reason it gives.
int ParseQueueResponse(run_context* rc, pcf_buffer* pcf, std::int32_t received);
