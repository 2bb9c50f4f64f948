// The log source of log mode as the transfer loop and per-message
// processing use it: the line reader, the LSN parser, the message reader,
// the diagnostic printer and the scan counters.
#pragma once

#include <cstdint>

struct run_context;

// Scan state of the one log scan of a run.
struct log_scan {
  char current_lsn[50];           // LSN of the record now being read
  std::uint32_t records_seen;     // log records counted
  std::uint32_t messages_seen;    // put records seen; the message number in diagnostics
  std::uint32_t messages_matched; // put records of the chosen queue
};
extern log_scan g_log_scan;

// 1 with the next line in line_buf, 0 at the end of the log.
int ReadLogLine(run_context* rc);
// Parses the LSN at text ("<...>") into out (50 bytes). 0 or 2242.
int ParseLsn(run_context* rc, const char* text, char* out);
// 0 with the next message of the chosen queue rebuilt, or stop_flag at the
// end of the log; else a reason.
int ReadLogMessage(run_context* rc);
// The diagnostic printer of log mode (standard error, flushed); it first
// ends a pending log status line.
[[gnu::format(printf, 2, 3)]] void LogMessage(run_context* rc, const char* fmt, ...);
