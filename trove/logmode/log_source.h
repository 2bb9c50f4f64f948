// The log source of log mode as the transfer loop and per-message
// processing use it: the line reader, the LSN parser, the record scan, the
// message reader, the diagnostic printer, the status line and the scan
// counters.
#pragma once

// The scan's counters and LSN (LOG_LSN_SIZE) are the run context's log_scan.
#include "ground/run_context.h"

// 1 with the next line in line_buf (its line feed kept, a carriage return
// before it dropped), 0 at the end of the log (line_buf then empty). Lines
// of the dump utility's own messages ("AMQ...") are shown or dropped, never
// returned. From the pipe, the child is reaped at the end of its output.
int ReadLogLine(run_context* rc);
// Parses the LSN at text ("<...>") into out (LOG_LSN_SIZE bytes): empty
// for "<0:0:0:0>" and when no '>' follows. 0, or 2242 after a diagnostic
// naming the line (no '<', nothing between the brackets, 50 or more
// characters).
int ParseLsn(run_context* rc, const char* text, char* out);
// Reads up to the next "LOG RECORD" line (the current line counts) and
// parses its LSN into current_lsn. ParseLsn's result, or 0 at the end.
int SkipToNextRecord(run_context* rc);
// 0 with the next message of the chosen queue rebuilt (cur_msg, msg_buf,
// msg_len, msg_expected_len), or 0 with stop_flag at the end of the log;
// else a reason. Leftover parts of the previous message are reported first.
int ReadLogMessage(run_context* rc);
// The diagnostic printer of log mode (standard error, flushed): it first
// ends a status line on the console, and names the line ("Line No. %d: ")
// when reading a file.
[[gnu::format(printf, 2, 3)]] void LogMessage(run_context* rc, const char* fmt, ...);
// The status line, rewritten in place: ShowLogStatus prints it every 1000
// calls (and on the first); EndLogStatus prints it a last time and ends it.
void ShowLogStatus(run_context* rc);
void EndLogStatus(run_context* rc);
