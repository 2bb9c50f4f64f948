// Status lines (-v s, -v t) and the progress of a transfer, drawn on the
// progress line of runtime/progress_line.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/progress_line.h"

struct run_context;

// Prints a status line when status_every_msgs messages have been counted
// or status_every_secs seconds have passed since the last line.
void CheckStatus(run_context* rc);
// Prints one status line for the time now (seconds).
void ReportStatus(run_context* rc, std::int64_t now);

// Called once per message while progress_total is set: a queue transfer's
// counts (StartQueueProgress), otherwise the percentage and time estimate
// of the input files.
void ShowProgress(run_context* rc);
// The percentage form at the time now (seconds).
void ShowProgressAt(run_context* rc, std::int64_t now);

// Starts the progress of a transfer from queue, whose depth was depth at
// the start, when standard error is a terminal and the run is not quiet.
void StartQueueProgress(run_context* rc, const char* queue, std::int32_t depth);
// The text of a queue transfer's progress at now_ms (monotonic): messages
// read of the starting depth, percent (at most 99), bytes, rate and, while
// messages remain, the time estimate.
void FormatQueueProgress(const run_context* rc, std::int64_t now_ms, char* out, std::size_t size);
