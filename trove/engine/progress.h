// Status lines (-v s, -v t) and the progress text rewritten in place at
// the end of the current line of standard error.
#pragma once

#include <cstdint>

struct run_context;

// Prints a status line when status_every_msgs messages have been counted
// or status_every_secs seconds have passed since the last line.
void CheckStatus(run_context* rc);
// Prints one status line for the time now (seconds).
void ReportStatus(run_context* rc, std::int64_t now);

// Updates the percentage and time estimate while progress_total is set and
// the progress text is active.
void ShowProgress(run_context* rc, int interactive);
// The same at the time now (seconds).
void ShowProgressAt(run_context* rc, int interactive, std::int64_t now);

// The rewritable tail of the current line of standard error, shared by the
// progress text, the file opener and the summary. RewriteTail replaces the
// tail by text: it blanks what the new text does not cover, backs up to
// the start of the tail, writes text and flushes.
void RewriteTail(const char* text);
// Characters of rewritable text now on the line.
int TailLength();
// Forgets the tail without touching the screen (a line feed ended it, or
// standard input is no terminal).
void ForgetTail();

// Whether a progress text is active (Loading ... :  n%).
bool ProgressActive();
void SetProgressActive(bool active);

// Standard input is a terminal (asked once per process).
bool StdinIsConsole();
