/*
 * Splits the -j text into a file part and an optional range, then keeps the pieces in the run
 * context in two forms. ParseLogParameter fills a local log_arguments, from which the display text
 * is built; LogCommandArgv later makes the argument vector from the stored copy, so a successful
 * parse has to come first. Both forms choose their options by the same tests for empty parts.
 */
#include "logmode/log_parameter.h"

#include <cstring>

#include "ground/run_context.h"
#include "runtime/out.h"

namespace {

bool TooLong(const char* text) {
  Err("The log file parameter '%s' is too long.\n", text);
  return false;
}

bool CopyPart(char* out, std::size_t size, const char* from, std::size_t len, const char* text) {
  // A len equal to size is refused too, as the closing NUL needs a byte.
  if (len >= size) return TooLong(text);
  std::memcpy(out, from, len);
  out[len] = '\0';
  return true;
}

// "(<start>[-<end>])" after the file part; nothing after the ')' is read.
bool ParseRange(log_arguments* parts, const char* range, const char* text) {
  // For "(1:2-3:4)" this stops at the '-' with len 3; an empty start is accepted and later selects
  // -b.
  std::size_t len = std::strcspn(range, "-)");
  if (!CopyPart(parts->start_lsn, sizeof parts->start_lsn, range, len, text)) return false;
  range += len;
  if (*range == '-') {
    ++range;
    len = std::strcspn(range, ")");
    if (!CopyPart(parts->end_lsn, sizeof parts->end_lsn, range, len, text)) return false;
    range += len;
  }
  if (*range != ')') {
    Err("Unrecognised log file parameter format.\n");
    return false;
  }
  return true;
}

// The display text of the command; false when it does not fit log_command.
bool BuildCommandText(const log_arguments& parts, char* out, std::size_t size) {
  std::size_t len = 0;
  auto add = [&](const char* option, const char* value) {
    int n = BufPrintN(out + len, size - len, "%s%s%s", option, value, *value ? " " : "");
    // A piece that would just fill the space left counts as cut off, and the && chain below then
    // stops.
    if (n < 0 || static_cast<std::size_t>(n) >= size - len) return false;
    len += static_cast<std::size_t>(n);
    return true;
  };
  return add("dmpmqlog ", "") && (!parts.qmgr[0] || add("-m ", parts.qmgr)) &&
         (!parts.file[0] || add("-f ", parts.file)) &&
         (parts.start_lsn[0] ? add("-s ", parts.start_lsn) : add("-b ", "")) &&
         (!parts.end_lsn[0] || add("-e ", parts.end_lsn));
}

} // namespace

int ParseLogParameter(run_context* rc, const char* text) {
  log_arguments parts{};
  const char* open = std::strchr(text, '(');
  std::size_t file_len = open ? static_cast<std::size_t>(open - text) : std::strlen(text);
  if (!CopyPart(parts.file, sizeof parts.file, text, file_len, text)) return 0;
  if (open && !ParseRange(&parts, open + 1, text)) return 0;
  if (std::strcmp(parts.file, "*") == 0) parts.file[0] = '\0';
  qmgr_slot& slot = rc->qm[rc->in_qm];
  std::memcpy(parts.qmgr, slot.qmgr_name, sizeof parts.qmgr);
  if (!BuildCommandText(parts, rc->log_command, sizeof rc->log_command)) return TooLong(text);
  // Stored only after the last check, so a refusal leaves log_file, log_args and connected as they
  // were.
  std::memcpy(rc->log_file, parts.file, sizeof rc->log_file);
  if (parts.qmgr[0]) slot.connected = 1;
  rc->log_args = parts;
  return 1;
}

int LogCommandArgv(const run_context* rc, const char* program, const char** argv) {
  // Must stay a reference: argv keeps pointers into these arrays after the return.
  const log_arguments& parts = rc->log_args;
  int n = 0;
  argv[n++] = program;
  auto add = [&](const char* option, const char* value) {
    argv[n++] = option;
    if (value) argv[n++] = value;
  };
  if (parts.qmgr[0]) add("-m", parts.qmgr);
  if (parts.file[0]) add("-f", parts.file);
  if (parts.start_lsn[0])
    add("-s", parts.start_lsn);
  else
    add("-b", nullptr);
  if (parts.end_lsn[0]) add("-e", parts.end_lsn);
  // At most the program and four option pairs precede this, 9 entries, so the null takes the tenth
  // place.
  argv[n] = nullptr;
  return n;
}
