// The lines of the log: reading them from the dump file or the pipe, the
// LSN parser, the diagnostic printer and the status line.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "ground/run_context.h"
#include "logmode/log_record.h"
#include "logmode/log_source.h"
#include "runtime/os_file.h"
#include "runtime/os_posix.h"
#include "runtime/out.h"
#include "runtime/progress_line.h"

namespace {

constexpr std::int32_t kStatusEvery = 1000;

// The dump utility's progress messages, not worth showing.
constexpr const char* kQuietMessages[] = {"AMQ7701", "AMQ7702", "AMQ7714"};

void StatusText(const run_context* rc, char* text, std::size_t size) {
  BufPrintN(text, size, "DMPMQLOG Records : Line:%u Records:%u Messages (%u, %u, %u)", rc->line_no,
            rc->log_scan.records_seen, rc->log_scan.messages_seen, rc->log_scan.messages_matched,
            static_cast<unsigned>(rc->msgs_written));
}

// On a terminal the status rewrites itself at the end of the line;
// elsewhere each one is a line of its own.
void PrintStatus(run_context* rc) {
  char text[160];
  StatusText(rc, text, sizeof text);
  if (!ProgressOnTerminal()) {
    Err("%s\n", text);
    return;
  }
  if (rc->log_scan.status_len == 0) StartProgressLine("");
  RewriteTail(text);
  rc->log_scan.status_len = TailLength();
}

// A status on the terminal is brought up to date and kept as a line.
void EndStatusLine(run_context* rc) {
  if (rc->log_scan.status_len == 0) return;
  char text[160];
  StatusText(rc, text, sizeof text);
  EndProgressLine(text, true);
  rc->log_scan.status_len = 0;
}

[[gnu::format(printf, 3, 0)]] void PrintLogMessage(run_context* rc, bool with_line, const char* fmt,
                                                   std::va_list args) {
  EndStatusLine(rc);
  if (with_line && rc->line_no != 0) Err("Line No. %d: ", static_cast<int>(rc->line_no));
  char text[1200];
  std::vsnprintf(text, sizeof text, fmt, args);
  Err("%s", text);
  std::fflush(stderr);
}

// The LSN diagnostics name the line whatever the source.
[[gnu::format(printf, 2, 3)]] void LsnMessage(run_context* rc, const char* fmt, ...) {
  std::va_list args;
  va_start(args, fmt);
  PrintLogMessage(rc, true, fmt, args);
  va_end(args);
}

// One line from the pipe, a byte at a time so that no read reaches past
// the line's end. False when the pipe gave nothing, the child has ended,
// or a stop came while it was silent: the child is then ended, and a line
// begun is not taken.
bool ReadPipeLine(run_context* rc) {
  int n = 0;
  while (n < rc->line_buf_size - 1) {
    int c = OsChildReadByte(rc->log_pipe);
    if (c == OS_READ_STOPPED) n = 0;
    if (c < 0) break;
    rc->line_buf[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  rc->line_buf[n] = '\0';
  if (n == 0) {
    OsChildClose(rc->log_pipe);
    rc->log_pipe = nullptr;
    return false;
  }
  ShowLogStatus(rc);
  return true;
}

bool ReadRawLine(run_context* rc) {
  if (rc->log_pipe) return ReadPipeLine(rc);
  if (!rc->in_fp) return false;
  std::size_t text = 0;
  std::size_t n =
      OsFileReadLine(rc->in_fp, rc->line_buf, static_cast<std::size_t>(rc->line_buf_size), &text);
  rc->line_buf[n] = '\0'; // as fgets leaves it
  return n != 0;
}

// Files written on Windows end their lines with CR LF.
void DropCarriageReturn(char* line) {
  std::size_t len = std::strlen(line);
  if (len >= 2 && line[len - 2] == '\r' && line[len - 1] == '\n') {
    line[len - 2] = '\n';
    line[len - 1] = '\0';
  }
}

void ShowUtilityMessage(run_context* rc, const char* line) {
  for (const char* quiet : kQuietMessages)
    if (LogLineStarts(line, quiet)) return;
  std::size_t len = std::strlen(line);
  LogMessage(rc, "%s%s", line, len && line[len - 1] == '\n' ? "" : "\n");
}

} // namespace

const char* LogColumn(const char* line, std::size_t col) {
  std::size_t len = std::strlen(line);
  return line + (col < len ? col : len);
}

int LogLineStarts(const char* line, const char* prefix) {
  return std::strncmp(line, prefix, std::strlen(prefix)) == 0;
}

int ReadLogLine(run_context* rc) {
  if (!rc->line_buf || rc->line_buf_size < 2) return 0;
  for (;;) {
    if (!ReadRawLine(rc)) {
      rc->line_buf[0] = '\0';
      rc->log_scan.cut_by_stop = OsStopRequested();
      return 0;
    }
    DropCarriageReturn(rc->line_buf);
    ++rc->line_no;
    if (!LogLineStarts(rc->line_buf, "AMQ")) return 1;
    ShowUtilityMessage(rc, rc->line_buf);
  }
}

// A return of 0 does not promise an LSN: out is empty when the '>' is absent or the value is
// 0:0:0:0. Given "<0:0:1:2>", out receives "0:0:1:2". The caller must provide LOG_LSN_SIZE bytes.
int ParseLsn(run_context* rc, const char* text, char* out) {
  out[0] = '\0';
  if (text[0] != '<') {
    LsnMessage(rc, "Log sequence number format not recognised.\n");
    return MQRC_INCOMPLETE_MSG;
  }
  const char* end = std::strchr(text + 1, '>');
  if (!end) return 0;
  std::size_t len = static_cast<std::size_t>(end - text - 1);
  if (len == 0) {
    LsnMessage(rc, "Log sequence number missing.\n");
    return MQRC_INCOMPLETE_MSG;
  }
  // Equality is refused too, because the terminator needs the last byte.
  if (len >= LOG_LSN_SIZE) {
    LsnMessage(rc, "Log sequence number too large.\n");
    return MQRC_INCOMPLETE_MSG;
  }
  if (len == 7 && std::memcmp(text + 1, "0:0:0:0", 7) == 0) return 0; // no such record
  std::memcpy(out, text + 1, len);
  out[len] = '\0';
  return 0;
}

void LogMessage(run_context* rc, const char* fmt, ...) {
  std::va_list args;
  va_start(args, fmt);
  PrintLogMessage(rc, rc->log_from_file != 0, fmt, args);
  va_end(args);
}

void ShowLogStatus(run_context* rc) {
  if (rc->log_scan.status_countdown-- > 1) return;
  PrintStatus(rc);
  rc->log_scan.status_countdown = kStatusEvery;
}

void EndLogStatus(run_context* rc) {
  if (!ProgressOnTerminal()) {
    PrintStatus(rc);
  } else {
    if (rc->log_scan.status_len == 0) StartProgressLine("");
    rc->log_scan.status_len = 1; // the closing status ends the line
    EndStatusLine(rc);
  }
  Err("\n");
}
