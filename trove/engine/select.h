// Message selection and the delay before delivery.
#pragma once

#include <cstdint>

#include "ground/run_context.h"

// True when the current message passes every selection criterion (after
// the -G i inversion).
bool SelectMessage(run_context* rc);

// Notes once before a cycle whether any criterion is given, so that
// without one a message costs no look at each of them. The criteria stay
// as they are for the cycle.
void PrepareSelection(run_context* rc);

// True when the names (each cut at its first NUL or blank, at most 48
// characters) match the -G t queue and queue manager masks.
bool MatchDlqTarget(const run_context* rc, const char* target_qmgr, const char* target_queue);

// True when a criterion looks into the message data (search strings, -G r
// and -G t) or -h strips headers from it: such a run reads the data even
// for a summary or the null output.
bool SelectionNeedsData(const run_context* rc);

// True when the entry's bytes lie wholly inside the len bytes at data.
bool DataContains(const char* data, std::int32_t len, const search_string* entry);

// Sleeps as -D asks before a selected message is delivered; false when a
// stop request cut the sleep short.
bool DelayMessage(run_context* rc);

// A put date and time (MQMD PutDate "YYYYMMDD", PutTime "HHMMSSTT") as
// milliseconds on one continuous scale, so that differences hold across
// midnight and month ends.
std::int64_t PutStampMs(const char* put_date, const char* put_time);
