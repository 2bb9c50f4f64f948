// The part list and the joining of a message's chain of parts.
#include "logmode/log_parts.h"

#include <cstring>

#include "ground/run_context.h"
#include "runtime/cs.h"
#include "runtime/msg_buffer.h"

namespace {

constexpr std::int32_t kPrefixLen = 16;
// Beyond any message a buffer is made for.
constexpr std::int64_t kMaxJoined = 0x40000000;

// A part's message data: a part that starts with "AQPX" carries a
// 16-byte prefix first.
const MQBYTE* PartData(const log_part* p, std::int32_t* len) {
  bool prefixed = p->length >= 4 && std::memcmp(p->data, "AQPX", 4) == 0;
  std::int32_t skip = prefixed ? (p->length < kPrefixLen ? p->length : kPrefixLen) : 0;
  *len = p->length - skip;
  return p->data + skip;
}

log_part* FindPart(run_context* rc, const char* lsn) {
  for (log_part* p = rc->log_parts; p; p = p->next)
    if (p->length != 0 && std::strcmp(p->lsn, lsn) == 0) return p;
  return nullptr;
}

void CopyLsn(char* out, const char* lsn) {
  std::size_t len = strnlen(lsn, LOG_LSN_SIZE - 1);
  std::memcpy(out, lsn, len);
  out[len] = '\0';
}

void LeaveChain(log_part* newest) {
  for (log_part* p = newest; p; p = p->older)
    p->in_chain = 0;
}

int ChainFault(run_context* rc, log_part* newest, bool loops, const char* lsn) {
  LeaveChain(newest);
  int number = static_cast<int>(rc->log_scan.messages_seen);
  if (loops)
    LogMessage(rc, "Can not construct message %d, LSN '%s' repeats in its chain.\n", number, lsn);
  else
    LogMessage(rc, "Can not construct message %d, LSN '%s' missing.\n", number, lsn);
  return MQRC_INCOMPLETE_MSG;
}

// Walks back from newest as far as the lengths require, linking the parts
// through older, and sets *total to the length of the joined message. A
// part met twice means the chain loops back on itself.
int WalkChain(run_context* rc, log_part* newest, std::int32_t held, std::int32_t expected,
              std::int64_t* total) {
  std::int32_t len;
  PartData(newest, &len);
  *total = static_cast<std::int64_t>(held) + len;
  newest->in_chain = 1;
  newest->older = nullptr;
  for (log_part* p = newest; p->prev_lsn[0] && *total != expected; p = p->older) {
    log_part* older = FindPart(rc, p->prev_lsn);
    if (!older) return ChainFault(rc, newest, false, p->prev_lsn);
    if (older->in_chain) return ChainFault(rc, newest, true, p->prev_lsn);
    older->in_chain = 1;
    older->older = nullptr;
    p->older = older;
    PartData(older, &len);
    *total += len;
  }
  return 0;
}

} // namespace

log_part* TakeLogPart(run_context* rc, std::int32_t length, const char* prev_lsn) {
  log_part** link = &rc->log_parts;
  log_part* p = *link;
  for (; p && (p->length != 0 || p->capacity < length); p = *link)
    link = &p->next;
  if (!p) {
    p = static_cast<log_part*>(CSGetMem(sizeof(log_part) + static_cast<std::size_t>(length)));
    if (!p) return nullptr;
    std::memset(p, 0, sizeof *p);
    p->capacity = length;
    *link = p;
  }
  CopyLsn(p->lsn, rc->log_scan.current_lsn);
  CopyLsn(p->prev_lsn, prev_lsn);
  p->reported = 0;
  return p;
}

int AppendLogParts(run_context* rc, const char* prev_lsn, std::int32_t* held,
                   std::int32_t expected) {
  log_part* newest = FindPart(rc, prev_lsn);
  if (!newest) return 0; // the length check of the message reports it
  std::int64_t total = 0;
  int status = WalkChain(rc, newest, *held, expected, &total);
  if (status) return status;
  if (total > kMaxJoined) {
    LeaveChain(newest);
    LogMessage(rc, "Can not construct message %d, message length does not match.\n",
               static_cast<int>(rc->log_scan.messages_seen));
    return MQRC_INCOMPLETE_MSG;
  }
  if ((status = EnsureMessageBuffer(rc, static_cast<std::int32_t>(total))) != 0) {
    LeaveChain(newest);
    return status;
  }
  // The newest part goes last, so the parts are placed from the end back.
  std::int64_t pos = total;
  for (log_part* p = newest; p; p = p->older) {
    std::int32_t len;
    const MQBYTE* data = PartData(p, &len);
    pos -= len;
    std::memcpy(rc->msg_buf + pos, data, static_cast<std::size_t>(len));
    p->length = 0;
    p->in_chain = 0;
  }
  *held = static_cast<std::int32_t>(total);
  return 0;
}

int ReportLeftoverParts(run_context* rc) {
  int status = 0;
  for (log_part* p = rc->log_parts; p; p = p->next) {
    if (p->length == 0 || p->reported) continue;
    LogMessage(rc, "Extra message parts for message %d unused.\n",
               static_cast<int>(rc->log_scan.messages_seen));
    p->reported = 1;
    status = MQRC_FORMAT_ERROR;
  }
  return status;
}
