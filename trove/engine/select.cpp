// Message selection: the criteria in their fixed order, then -G i.
#include "engine/select.h"

#include <cstring>

#include "engine/process_message.h"
#include "logmode/log_source.h"
#include "mqi/mqi.h"
#include "runtime/format.h"

namespace {

// Decides whether the current message is selected, from its number, descriptor, length and data in
// the run context. Selected joins the tests with a logical and, stopping at the first failure:
// number, identifiers, size and priority come before the tests that look into msg_data, and put
// time comes last. SelectMessage then turns the result round if DLQ_INVERT is set. The descriptor,
// length and number must be current before the call, and so must the data wherever
// SelectionNeedsData is true.
bool InRange(const run_context* rc) {
  // A first number of 0 turns the range off even if range_last is set; first 5 with last 0 passes
  // 5 and everything after it.
  if (rc->range_first == 0) return true;
  if (rc->msg_number < rc->range_first) return false;
  return rc->range_last == 0 || rc->msg_number <= rc->range_last;
}

bool IdsMatch(const run_context* rc) {
  const MQMD* md = rc->cur_msg;
  // Identifiers are binary and may hold zero bytes, so whole fields are compared, not strings.
  if ((rc->opts & BY_MSGID) && std::memcmp(md->MsgId, rc->sel_msgid, sizeof md->MsgId) != 0)
    return false;
  if ((rc->opts & BY_CORRELID) &&
      std::memcmp(md->CorrelId, rc->sel_correlid, sizeof md->CorrelId) != 0)
    return false;
  return !(rc->opts & BY_GROUPID) ||
         std::memcmp(md->GroupId, rc->sel_groupid, sizeof md->GroupId) == 0;
}

bool SizeAndPriorityMatch(const run_context* rc) {
  // Here -1 means unset, so 0 is a real bound. The upper size is exclusive and the lower
  // inclusive: below 100 and at least 50 passes 50 to 99.
  if (rc->size_below != -1 && rc->msg_len >= rc->size_below) return false;
  if (rc->size_atleast != -1 && rc->msg_len < rc->size_atleast) return false;
  MQLONG prio = rc->cur_msg->Priority;
  if (rc->prio_min != -1 && prio < rc->prio_min) return false;
  return rc->prio_max == -1 || prio <= rc->prio_max;
}

bool DlqReasonMatches(const run_context* rc) {
  if (!HoldsDeadLetterHeader(rc)) return false;
  MQLONG reason;
  // Copied out because the header may lie unaligned in the buffer; the check above must come
  // first, or short data would be read past its end.
  std::memcpy(&reason, rc->msg_data + offsetof(MQDLH, Reason), sizeof reason);
  return reason == rc->dlq_reason;
}

bool DlqTargetMatches(const run_context* rc) {
  const char* data = rc->msg_data;
  if (HoldsDeadLetterHeader(rc))
    return MatchDlqTarget(rc, data + offsetof(MQDLH, DestQMgrName),
                          data + offsetof(MQDLH, DestQName));
  if (HoldsXmitHeader(rc))
    return MatchDlqTarget(rc, data + offsetof(MQXQH, RemoteQMgrName),
                          data + offsetof(MQXQH, RemoteQName));
  // With neither header there is no target to compare, so the message fails here and DLQ_INVERT
  // selects it.
  return false;
}

// wanted: every entry must occur; otherwise none may occur.
bool ListMatches(const run_context* rc, const search_string* list, bool wanted) {
  // The first entry of length 0 ends the list, so entries must be filled without gaps; an empty
  // list passes either way.
  for (int i = 0; i < MAX_SEARCH_STRINGS && list[i].len != 0; ++i)
    if (DataContains(rc->msg_data, rc->msg_len, &list[i]) != wanted) return false;
  return true;
}

// Some search or not-search list has an entry.
bool AnySearch(const run_context* rc) {
  return (rc->ascii_search[0].len | rc->ascii_not_search[0].len | rc->ebcdic_search[0].len |
          rc->ebcdic_not_search[0].len | rc->hex_search[0].len | rc->hex_not_search[0].len) != 0;
}

bool SearchesMatch(const run_context* rc) {
  if (!AnySearch(rc)) return true;
  return ListMatches(rc, rc->ascii_search, true) && ListMatches(rc, rc->ascii_not_search, false) &&
         ListMatches(rc, rc->ebcdic_search, true) &&
         ListMatches(rc, rc->ebcdic_not_search, false) && ListMatches(rc, rc->hex_search, true) &&
         ListMatches(rc, rc->hex_not_search, false);
}

bool PutTimeMatches(run_context* rc) {
  if (rc->older_than_time == 0 && rc->younger_than_time == 0) return true;
  const MQMD* md = rc->cur_msg;
  std::int64_t put = PutTimeUtc(md->PutDate, md->PutTime);
  if (rc->debug & DEBUG_TIME)
    LogMessage(rc, "Mesage Timestamp Date %.8s Time %.6s UTC Time %d\n", md->PutDate, md->PutTime,
               static_cast<int>(put));
  if (put <= 0) return false;
  // The window is half open: a put time equal to older_than_time fails, one equal to
  // younger_than_time passes.
  if (rc->older_than_time != 0 && put >= rc->older_than_time) return false;
  return rc->younger_than_time == 0 || put >= rc->younger_than_time;
}

bool NoCriteria(const run_context* rc) {
  return rc->range_first == 0 && !(rc->opts & (BY_MSGID | BY_CORRELID | BY_GROUPID)) &&
         rc->size_below == -1 && rc->size_atleast == -1 && rc->prio_min == -1 &&
         rc->prio_max == -1 && !(rc->opts2 & (DLQ_REASON | DLQ_TARGET)) && !AnySearch(rc) &&
         rc->older_than_time == 0 && rc->younger_than_time == 0;
}

bool Selected(run_context* rc) {
  if (!InRange(rc) || !IdsMatch(rc) || !SizeAndPriorityMatch(rc)) return false;
  if ((rc->opts2 & DLQ_REASON) && !DlqReasonMatches(rc)) return false;
  if ((rc->opts2 & DLQ_TARGET) && !DlqTargetMatches(rc)) return false;
  return SearchesMatch(rc) && PutTimeMatches(rc);
}

// A name field cut at its first NUL or blank, at most 48 characters.
int NameLength(const char* name) {
  int n = 0;
  while (n < MQ_NAME_LEN && name[n] != '\0' && name[n] != ' ')
    ++n;
  return n;
}

bool MaskMatches(const char* name, const char* mask, int mask_len) {
  int len = NameLength(name);
  // An empty mask accepts only a blank name.
  if (mask_len == 0) return len == 0;
  return WildcardMatch(name, len, mask, mask_len) != 0;
}

} // namespace

bool DataContains(const char* data, std::int32_t len, const search_string* entry) {
  std::size_t want = entry->len;
  if (want == 0) return true;
  // A negative length must be caught before the cast, which would make it huge; the second test
  // keeps last from falling before data.
  if (len < 0 || want > static_cast<std::size_t>(len)) return false;
  const char* end = data + len;
  // A candidate counts only when the whole entry fits before the end.
  const char* last = end - want;
  for (const char* p = data; p <= last;) {
    // The 1 makes last itself a candidate: 5 bytes and an entry of 2 give starts 0 to 3.
    const void* hit = std::memchr(p, entry->text[0], static_cast<std::size_t>(last - p) + 1);
    if (!hit) return false;
    p = static_cast<const char*>(hit);
    if (std::memcmp(p, entry->text, want) == 0) return true;
    // Moves one byte, not the entry's length, so overlapping starts count: "aab" is found in
    // "aaab".
    ++p;
  }
  return false;
}

bool SelectionNeedsData(const run_context* rc) {
  // A new criterion that reads msg_data must be added here too.
  return AnySearch(rc) || (rc->opts2 & (DLQ_REASON | DLQ_TARGET)) || (rc->opts & STRIP_HEADERS);
}

bool MatchDlqTarget(const run_context* rc, const char* target_qmgr, const char* target_queue) {
  return MaskMatches(target_queue, rc->dlq_queue_mask, rc->dlq_queue_mask_len) &&
         MaskMatches(target_qmgr, rc->dlq_qmgr_mask, rc->dlq_qmgr_mask_len);
}

void PrepareSelection(run_context* rc) { rc->no_criteria = NoCriteria(rc); }

bool SelectMessage(run_context* rc) {
  bool selected = rc->no_criteria || Selected(rc);
  return (rc->opts2 & DLQ_INVERT) ? !selected : selected;
}
