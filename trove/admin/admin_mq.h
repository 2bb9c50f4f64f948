// MQI calls and name rules shared by the command-server client and the
// generic operations.
#pragma once

#include "ground/run_context.h"

// How a call's API result line is printed: with -v a only, or also
// whenever the call fails.
enum class report { trace, failure };

// MQOPEN through the slot's verb table; *hobj is -1 unless it opened.
// Returns the reason, the completion code in *cc.
MQLONG AdminOpen(run_context* rc, const qmgr_slot* q, MQOD* od, MQLONG options, MQHOBJ* hobj,
                 MQLONG* cc, report when = report::trace);
// Opens the queue name (terminated, at most 48 characters) on queue
// manager qmgr (null: none named).
MQLONG AdminOpenQueue(run_context* rc, const qmgr_slot* q, const char* name, const char* qmgr,
                      MQLONG options, MQHOBJ* hobj, MQLONG* cc);
// MQCLOSE with MQCO_NONE when *hobj is open; *hobj becomes -1.
void AdminClose(run_context* rc, const qmgr_slot* q, MQHOBJ* hobj, const char* name);
// Prints the API result line of verb by the rule when.
void AdminReport(const run_context* rc, report when, const char* verb, const qmgr_slot* q,
                 const char* object, MQLONG reason);

// Whether name matches one of the queue names of list ('*' and '?'),
// case-sensitive with MATCH_CASE. A missing or empty list matches nothing.
bool MatchesListedName(const run_context* rc, const queue_list_array* list, const char* name);
// Whether name matches pattern by the same rule.
bool MatchesName(const run_context* rc, const char* name, const char* pattern, int pattern_len);

// A SYSTEM. queue other than the cluster transmission and dead-letter
// queues and other than out_queue: counted apart by an unload, left out
// by a load.
bool IsSystemQueue(const run_context* rc, const char* name);

// Copies an MQ name field of up to 48 characters, cut at its first blank
// or NUL, into out (49 bytes).
void CopyMqName(char* out, const char* field, int length);
