// Writing the current message: to one queue, a distribution list or each
// queue of a list, with its adjustments and retries; and the requeue of a
// poisoned message to the backout queue.
#include <cstddef>
#include <cstring>
#include <ctime>

#include "ground/run_context.h"
#include "mq/context_options.h"
#include "mq/mq_library.h"
#include "mq/queue_io.h"
#include "mq/reason_text.h"
#include "runtime/os_posix.h"
#include "runtime/out.h"

namespace {

// Puts the current message to its destinations and adds the copies that arrived to the run's
// counters. PutQueueMessage builds the put options and picks PutSingle, PutList or PutEach by the
// shape of the output side. Each of these sends through PutOnce, which changes the message in
// place, calls MQPUT and repeats the call while RetryPut finds another form to try. They leave
// their result in dest_count and dest_bytes, which PutQueueMessage then adds up. RequeueToBackout
// stands apart: it puts a message it is handed on the input connection, through a handle it opens
// once and keeps.
constexpr std::size_t kCfhVersionOffset = 8;
constexpr MQLONG kCfhMinRetryLength = 36; // a whole MQCFH
constexpr MQLONG kCfhVersion3 = 3;
constexpr const char* kListName = "<Distribution List>";

// -A overrides: copied from attr_md in this order.
struct attr_override {
  // Two rows may share a flag: ATTR_REPLY_Q replaces the reply queue and its queue manager
  // together.
  std::uint32_t flag;
  std::size_t offset;
  std::size_t size;
};
constexpr attr_override kOverrides[] = {
    {ATTR_CCSID, offsetof(MQMD, CodedCharSetId), sizeof(MQLONG)},
    {ATTR_PRIORITY, offsetof(MQMD, Priority), sizeof(MQLONG)},
    {ATTR_MSGTYPE, offsetof(MQMD, MsgType), sizeof(MQLONG)},
    {ATTR_EXPIRY, offsetof(MQMD, Expiry), sizeof(MQLONG)},
    {ATTR_REPLY_Q, offsetof(MQMD, ReplyToQ), MQ_NAME_LEN},
    {ATTR_REPLY_Q, offsetof(MQMD, ReplyToQMgr), MQ_NAME_LEN},
    {ATTR_FORMAT, offsetof(MQMD, Format), sizeof(MQCHAR8)},
};

// Encoding also holds decimal and float bits, so the integer part is masked out before it is
// compared.
bool Reversed(const MQMD* md) {
  return (md->Encoding & MQENC_INTEGER_MASK) == MQENC_INTEGER_REVERSED;
}

// 32-bit integers in the message: host order is little-endian.
MQLONG ReadInt(const unsigned char* p, bool reversed) {
  // The top byte is widened before its shift, since 0x80 or more shifted by 24 would not fit a
  // signed int. The bytes 00 00 00 03 read as 3, or as 0x03000000 when reversed.
  std::uint32_t v = reversed ? (p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24)
                             : (std::uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]);
  return static_cast<MQLONG>(v);
}

void WriteInt(unsigned char* p, MQLONG value, bool reversed) {
  auto v = static_cast<std::uint32_t>(value);
  // i counts from the lowest byte: 3 is stored as 03 00 00 00 when reversed, else as 00 00 00 03.
  for (int i = 0; i < 4; ++i)
    p[reversed ? i : 3 - i] = static_cast<unsigned char>(v >> (8 * i));
}

bool IsPcfFormat(const MQMD* md) {
  return std::memcmp(md->Format, MQFMT_ADMIN, 8) == 0 || std::memcmp(md->Format, MQFMT_PCF, 8) == 0;
}

// True when a version-2 field differs from its default. A version-1 descriptor cannot carry these
// fields, so RetryPut must not drop to one then.
bool HasGroupInfo(const MQMD* md) {
  static const MQBYTE none[24] = {};
  return std::memcmp(md->GroupId, none, sizeof none) != 0 || md->MsgSeqNumber != 1 ||
         md->Offset != 0 || md->MsgFlags != 0;
}

// Rewrites four bytes in msg_data, so the message length stays the same. The change lasts: when
// PutEach sends the message again, the version is already 3 and the line is not printed twice.
void UpdateCfh(run_context* rc) {
  MQMD* md = rc->cur_msg;
  if (!(rc->cfh_flags & CFH3_PROCESSING) || !IsPcfFormat(md)) return;
  MQLONG version = CfhVersion(md, rc->msg_data, rc->msg_len);
  if (version < 0 || version >= kCfhVersion3) return;
  Out("\nMQCFH updated from %d to %d\n", version, kCfhVersion3);
  auto* field = reinterpret_cast<unsigned char*>(rc->msg_data) + kCfhVersionOffset;
  WriteInt(field, kCfhVersion3, Reversed(md));
}

// -C t: the message is stamped with the time it is put, in UTC.
void SetPutTimes(MQMD* md) {
  std::int64_t secs = 0;
  int millis = 0;
  OsWallClock(&secs, &millis);
  std::time_t t = static_cast<std::time_t>(secs);
  // gmtime returns a shared static buffer, so its result is copied at once.
  std::tm utc = *std::gmtime(&t);
  // The MQMD fields are eight characters without a terminator; the text needs room for one, and
  // only the eight are copied. 5 March 2024, 09:07:02 gives 20240305 and 09070200, the hundredths
  // being fixed at 00.
  char text[16];
  BufPrintN(text, sizeof text, "%4.4d%2.2d%2.2d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday);
  std::memcpy(md->PutDate, text, sizeof md->PutDate);
  BufPrintN(text, sizeof text, "%2.2d%2.2d%2.2d00", utc.tm_hour, utc.tm_min, utc.tm_sec);
  std::memcpy(md->PutTime, text, sizeof md->PutTime);
}

void ApplyOverrides(run_context* rc) {
  if (rc->attr_md == nullptr) return;
  auto* to = reinterpret_cast<unsigned char*>(rc->cur_msg);
  const auto* from = reinterpret_cast<const unsigned char*>(rc->attr_md);
  for (const attr_override& o : kOverrides)
    if (rc->attr_flags & o.flag) std::memcpy(to + o.offset, from + o.offset, o.size);
}

// The put may be repeated in another form after this failure.
bool RetryPut(run_context* rc, MQPMO* pmo, MQLONG reason) {
  MQMD* md = rc->cur_msg;
  // Clearing the flag also ends the retries for this reason: a second MQRC_OPTIONS_ERROR no longer
  // passes this test. PutOptions then stops asking for asynchronous puts.
  if (reason == MQRC_OPTIONS_ERROR && (rc->opts2 & ASYNC_PUT)) {
    rc->opts2 &= ~ASYNC_PUT; // for the rest of the run
    pmo->Options &= ~MQPMO_ASYNC_RESPONSE;
    return true;
  }
  if (reason != MQRC_CFH_ERROR || md->Version < MQMD_VERSION_2 || rc->msg_len < kCfhMinRetryLength)
    return false;
  MQLONG version = CfhVersion(md, rc->msg_data, rc->msg_len);
  if (version >= kCfhVersion3 || HasGroupInfo(md)) return false;
  // The descriptor stays at version 1 after the retry, so the version test above refuses another
  // one and the loop in PutOnce ends.
  md->Version = MQMD_VERSION_1;
  return true;
}

void FailText(run_context* rc, const char* queue_name, MQLONG reason) {
  // MQ name fields may fill all 48 characters without a NUL, hence the precision.
  Fail(rc, reason, "MQPUT(%.48s) failed RC(%d) %s", queue_name, reason, ReasonText(reason));
}

// Every copy that arrived carries the whole message.
void CountCopyBytes(run_context* rc) {
  rc->dest_bytes =
      static_cast<std::uint64_t>(rc->dest_count) * static_cast<std::uint64_t>(rc->msg_len);
}

void PutSingle(run_context* rc, MQPMO* pmo, MQLONG* cc, MQLONG* reason) {
  PutOnce(rc, rc->out_hobj, rc->out_qmgr, rc->out_queue, pmo, cc, reason);
  bool failed = *cc == MQCC_FAILED;
  if (failed) FailText(rc, rc->out_queue, *reason);
  rc->dest_count = failed ? 0 : 1; // a failed put is no copy
  CountCopyBytes(rc);
}

// One put to all destinations of the list; each failed destination is one
// copy less, and the first of them names the failure.
void PutList(run_context* rc, MQPMO* pmo, MQLONG* cc, MQLONG* reason) {
  queue_list_array* list = rc->out_list;
  // Cleared so that records of an earlier message are not counted as failures of this one.
  std::memset(list->responses, 0, sizeof(MQRR) * static_cast<std::size_t>(list->used));
  // RecsPresent and ResponseRecPtr belong to MQPMO from version 2 on.
  if (pmo->Version < MQPMO_VERSION_2) pmo->Version = MQPMO_VERSION_2;
  pmo->RecsPresent = list->used;
  pmo->ResponseRecPtr = list->responses;
  rc->dest_count = list->used;
  PutOnce(rc, rc->out_hobj, nullptr, kListName, pmo, cc, reason);
  // MQRC_MULTIPLE_REASONS can come with a mere warning when some queues took the message. With
  // three queues and the second refusing, dest_count drops from 3 to 2, and the result becomes a
  // failure with the second queue's reason.
  if (*cc == MQCC_FAILED || *reason == MQRC_MULTIPLE_REASONS) {
    bool failed = *cc == MQCC_FAILED;
    bool named = false;
    rc->msg_text[0] = '\0';
    for (int i = 0; i < list->used; ++i) {
      if (list->responses[i].CompCode != MQCC_FAILED) continue;
      --rc->dest_count;
      if (named) continue;
      named = true;
      *cc = MQCC_FAILED;
      *reason = list->responses[i].Reason;
      FailText(rc, list->entries[i].ObjectName, *reason);
    }
    // The call failed as a whole and no record says why, so its own reason is reported under the
    // first queue's name and no copy counts.
    if (failed && !named) {
      FailText(rc, list->entries[0].ObjectName, *reason);
      rc->dest_count = 0;
    }
  }
  CountCopyBytes(rc);
}

// -O I: every destination by its own handle; all are tried.
void PutEach(run_context* rc, MQPMO* pmo, MQLONG* cc, MQLONG* reason) {
  queue_list_array* list = rc->out_list;
  rc->msg_text[0] = '\0';
  *cc = MQCC_OK;
  *reason = MQRC_NONE;
  for (int i = 0; i < list->used; ++i) {
    MQLONG one_cc = MQCC_FAILED, one_reason = MQRC_NONE;
    const MQOR* e = &list->entries[i];
    PutOnce(rc, list->handles[i].hobj, e->ObjectQMgrName, e->ObjectName, pmo, &one_cc, &one_reason);
    // A warning still delivered the message. If the first and third of three queues fail, one copy
    // is added and the first queue's reason is kept.
    if (one_cc != MQCC_FAILED) {
      ++rc->dest_count;
    } else if (*cc != MQCC_FAILED) {
      *cc = one_cc;
      *reason = one_reason;
      FailText(rc, e->ObjectName, one_reason);
    }
  }
  CountCopyBytes(rc);
}

MQLONG PutOptions(const run_context* rc) {
  // One of the two is named outright because the default for neither differs between MQ platforms.
  MQLONG options = rc->txn_limit != 0 ? MQPMO_SYNCPOINT : MQPMO_NO_SYNCPOINT;
  if (const context_mode* mode = ContextMode(rc->opts)) options |= mode->put_options;
  if (rc->opts2 & ASYNC_PUT) options |= MQPMO_ASYNC_RESPONSE;
  return options;
}

} // namespace

MQLONG CfhVersion(const MQMD* md, const void* data, MQLONG length) {
  // The field ends at byte 12, so 11 bytes give -1 and 12 are enough.
  if (data == nullptr || length < static_cast<MQLONG>(kCfhVersionOffset + 4)) return -1;
  return ReadInt(static_cast<const unsigned char*>(data) + kCfhVersionOffset, Reversed(md));
}

void PutOnce(run_context* rc, MQHOBJ hobj, const char* qmgr_name, const char* queue_name,
             MQPMO* pmo, MQLONG* cc, MQLONG* reason) {
  // The order matters: the header update judges the message by its Format before the overrides,
  // which may replace that field. All three steps run once, ahead of the retries.
  UpdateCfh(rc);
  if (rc->opts & CONTEXT_SET_ALL_TIMES) SetPutTimes(rc->cur_msg);
  ApplyOverrides(rc);
  const qmgr_slot* q = &rc->qm[rc->out_qm];
  do {
    *cc = MQCC_FAILED;
    *reason = MQRC_NONE;
    q->mqi->MQPUT(q->hconn, hobj, rc->cur_msg, pmo, rc->msg_len, rc->msg_data, cc, reason);
    if (rc->verbose & VERBOSE_API) PrintApiResult("MQPUT", qmgr_name, queue_name, *reason);
  } while (*cc == MQCC_FAILED && RetryPut(rc, pmo, *reason));
  // BackoutUnit reads unit_used to tell whether a backout takes anything back; a put with a
  // warning counts too.
  if ((pmo->Options & MQPMO_SYNCPOINT) && *cc != MQCC_FAILED) rc->unit_used = 1;
}

int PutQueueMessage(run_context* rc, queue_handle* input_queue) {
  MQPMO pmo = MQPMO_DEFAULT;
  pmo.Options = PutOptions(rc);
  // The handle counts only when PutOptions added an option that passes context from it.
  pmo.Context = input_queue ? input_queue->hobj : -1;
  MQLONG cc = MQCC_FAILED, reason = MQRC_NONE;
  if (rc->out_list == nullptr)
    PutSingle(rc, &pmo, &cc, &reason);
  else if (rc->opts2 & INDIVIDUAL_QUEUES)
    PutEach(rc, &pmo, &cc, &reason);
  else
    PutList(rc, &pmo, &cc, &reason);
  bool failed = cc == MQCC_FAILED && reason != MQRC_NONE;
  // Under syncpoint the unit is backed out, so nothing of it is counted.
  if (failed && rc->use_syncpoint) return reason;
  // Outside syncpoint the copies that arrived stay, even when another destination failed. Two of
  // three copies of a 100-byte message add 2 messages and 200 bytes, and the reason is still
  // returned.
  rc->msgs_written += rc->dest_count;
  rc->uncommitted_written += rc->dest_count;
  rc->bytes_written += rc->dest_bytes;
  rc->uncommitted_written_bytes += rc->dest_bytes;
  return failed ? reason : 0;
}

int RequeueToBackout(run_context* rc, queue_handle* input_queue, MQMD* md, const char* data,
                     int length) {
  const qmgr_slot* q = &rc->qm[rc->in_qm];
  bool tracing = rc->verbose & VERBOSE_API;
  MQLONG cc = MQCC_OK, reason = MQRC_NONE;
  // -1 means not opened yet; later messages reuse the handle.
  if (input_queue->backout_hobj == -1) {
    MQOD od = MQOD_DEFAULT;
    std::memcpy(od.ObjectName, input_queue->backout_queue, MQ_NAME_LEN);
    q->mqi->MQOPEN(q->hconn, &od, MQOO_OUTPUT | MQOO_SET_ALL_CONTEXT, &input_queue->backout_hobj,
                   &cc, &reason);
    if (tracing || cc != MQCC_OK)
      PrintApiResult("MQOPEN", nullptr, input_queue->backout_queue, reason);
    // Keeps the handle marked as not open after a failure, so the next call tries again.
    if (cc == MQCC_FAILED) input_queue->backout_hobj = -1;
    if (reason != MQRC_NONE) return reason;
  }
  MQPMO pmo = MQPMO_DEFAULT;
  // The message keeps the context fields in md instead of getting new ones, which MQPUT permits
  // only on a handle opened with MQOO_SET_ALL_CONTEXT.
  pmo.Options = MQPMO_SET_ALL_CONTEXT | (rc->txn_limit != 0 ? MQPMO_SYNCPOINT : MQPMO_NO_SYNCPOINT);
  q->mqi->MQPUT(q->hconn, input_queue->backout_hobj, md, &pmo, length, const_cast<char*>(data), &cc,
                &reason);
  if (tracing || cc != MQCC_OK)
    PrintApiResult("MQPUT", nullptr, input_queue->backout_queue, reason);
  if ((pmo.Options & MQPMO_SYNCPOINT) && cc != MQCC_FAILED) rc->unit_used = 1;
  return reason;
}
