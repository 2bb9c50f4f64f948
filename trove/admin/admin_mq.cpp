/*
 * Wraps the MQ calls that open and close objects, and compares and copies queue names.
 * AdminOpenQueue fills a descriptor and hands it to AdminOpen; the handle from there later goes to
 * AdminClose. A handle of -1 means not open throughout, so closing after a failed open does
 * nothing. Both calls go through the slot's verb table and pass their reason to AdminReport, which
 * decides whether a line is printed.
 */
#include "admin/admin_mq.h"

#include <cstring>

#include "mq/mq_library.h"
#include "mq/reason_text.h"
#include "runtime/format.h"

namespace {

// A terminated name of at most 48 characters into a 48-character field.
void CopyField(MQCHAR* field, const char* name) {
  // Writes neither terminator nor padding, so the field must already hold its default contents; a
  // longer name is cut at 48.
  std::size_t n = std::strlen(name);
  if (n > MQ_NAME_LEN) n = MQ_NAME_LEN;
  std::memcpy(field, name, n);
}

} // namespace

void AdminReport(const run_context* rc, report when, const char* verb, const qmgr_slot* q,
                 const char* object, MQLONG reason) {
  // API tracing prints successful calls too; otherwise a line needs both report::failure and a
  // reason other than none, which includes warnings.
  if ((rc->verbose & VERBOSE_API) || (when == report::failure && reason != MQRC_NONE))
    PrintApiResult(verb, q->qmgr_name, object, reason);
}

MQLONG AdminOpen(run_context* rc, const qmgr_slot* q, MQOD* od, MQLONG options, MQHOBJ* hobj,
                 MQLONG* cc, report when) {
  char name[MQ_NAME_LEN + 1];
  CopyMqName(name, od->ObjectName, MQ_NAME_LEN); // before a dynamic name replaces it
  MQLONG reason = MQRC_NONE;
  *cc = MQCC_FAILED;
  q->mqi->MQOPEN(q->hconn, od, options, hobj, cc, &reason);
  // Only a failed completion clears the handle: after a warning the object is open and still has
  // to be closed.
  if (*cc == MQCC_FAILED) *hobj = -1;
  AdminReport(rc, when, "MQOPEN", q, name, reason);
  return reason;
}

MQLONG AdminOpenQueue(run_context* rc, const qmgr_slot* q, const char* name, const char* qmgr,
                      MQLONG options, MQHOBJ* hobj, MQLONG* cc) {
  MQOD od = MQOD_DEFAULT;
  CopyField(od.ObjectName, name);
  if (qmgr) CopyField(od.ObjectQMgrName, qmgr);
  return AdminOpen(rc, q, &od, options, hobj, cc);
}

void AdminClose(run_context* rc, const qmgr_slot* q, MQHOBJ* hobj, const char* name) {
  if (*hobj == -1) return;
  MQLONG cc = MQCC_FAILED, reason = MQRC_NONE;
  q->mqi->MQCLOSE(q->hconn, hobj, MQCO_NONE, &cc, &reason);
  AdminReport(rc, report::trace, "MQCLOSE", q, name, reason);
  *hobj = -1;
}

bool MatchesName(const run_context* rc, const char* name, const char* pattern, int pattern_len) {
  int len = static_cast<int>(std::strlen(name));
  return (rc->opts2 & MATCH_CASE) ? WildcardMatch(name, len, pattern, pattern_len)
                                  : WildcardMatchNoCase(name, len, pattern, pattern_len);
}

bool MatchesListedName(const run_context* rc, const queue_list_array* list, const char* name) {
  if (!list) return false;
  for (int i = 0; i < list->used; ++i) {
    const char* pattern = list->entries[i].ObjectName;
    // A 48-character name fills its field with no NUL, so the search is bounded and strlen would
    // run past the field.
    const void* end = std::memchr(pattern, '\0', MQ_NAME_LEN);
    int len = end ? static_cast<int>(static_cast<const char*>(end) - pattern) : MQ_NAME_LEN;
    if (MatchesName(rc, name, pattern, len)) return true;
  }
  return false;
}

bool IsSystemQueue(const run_context* rc, const char* name) {
  return std::strncmp(name, "SYSTEM.", 7) == 0 &&
         std::strcmp(name, "SYSTEM.CLUSTER.TRANSMIT.QUEUE") != 0 &&
         std::strcmp(name, "SYSTEM.DEAD.LETTER.QUEUE") != 0 &&
         std::strcmp(name, rc->out_queue) != 0;
}

void CopyMqName(char* out, const char* field, int length) {
  int n = 0;
  int max = length < MQ_NAME_LEN ? length : MQ_NAME_LEN;
  while (n < max && field[n] != ' ' && field[n] != '\0')
    ++n;
  std::memcpy(out, field, static_cast<std::size_t>(n));
  out[n] = '\0';
}
