// The hexadecimal dump of a record's data: 16 bytes a line, each two hex
// digits 3 columns apart, after the line's offset and its ':'.
#include <cstring>

#include "frame/run_context.h"
#include "logmode/log_record.h"
#include "logmode/log_source.h"

namespace {

constexpr int kBytesPerLine = 16;
constexpr int kByteColumns = 3;

// Position of the reader within the current record's dump.
struct dump_reader {
  int hex_column;     // first byte's column on the line; -1: not a dump line
  int text_len;       // characters of the line before its line feed
  int used;           // bytes taken from the line
  std::int64_t total; // bytes taken since StartDump
};
dump_reader g_dump;

int HexColumn(const char* line, int len) {
  if (len > 5 && line[5] == ':') return 8;
  if (len > 6 && line[6] == ':') return 9;
  return -1;
}

void TakeLine(const char* line) {
  g_dump.text_len = static_cast<int>(std::strcspn(line, "\r\n"));
  g_dump.hex_column = HexColumn(line, g_dump.text_len);
  g_dump.used = 0;
}

// Upper-case digits only, as the dump utility writes them.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

int DumpFault(run_context* rc, const char* text) {
  LogMessage(rc, "%s", text);
  return MQRC_INCOMPLETE_MSG;
}

// The column of the next byte on the current line.
int NextByteColumn() { return g_dump.hex_column + kByteColumns * g_dump.used; }

// Reads one byte; both its digits must lie on the line.
int ReadByte(run_context* rc, MQBYTE* byte) {
  if (g_dump.used == kBytesPerLine) {
    if (!ReadLogLine(rc)) return DumpFault(rc, "Record dump ends before its data length.\n");
    TakeLine(rc->line_buf);
  }
  if (g_dump.hex_column < 0) return DumpFault(rc, "Dump line not recognised.\n");
  // The digits must lie on the line; blanks there are the padding after a
  // dump's last byte.
  int col = NextByteColumn();
  const char* digits = rc->line_buf + col;
  if (col + 2 > g_dump.text_len || (digits[0] == ' ' && digits[1] == ' '))
    return DumpFault(rc, "Record dump ends before its data length.\n");
  *byte = static_cast<MQBYTE>(HexDigit(digits[0]) << 4 | HexDigit(digits[1]));
  ++g_dump.used;
  ++g_dump.total;
  return 0;
}

} // namespace

void StartDump(run_context* rc) {
  TakeLine(rc->line_buf);
  g_dump.total = 0;
}

std::int64_t DumpBytesUsed() { return g_dump.total; }

int ReadHexBytes(run_context* rc, MQBYTE* target, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    MQBYTE byte = 0;
    int status = ReadByte(rc, &byte);
    if (status) return status;
    if (target) target[i] = byte;
  }
  return 0;
}

int CheckDumpEnd(run_context* rc) {
  if (g_dump.used < kBytesPerLine) {
    int col = NextByteColumn();
    if (g_dump.hex_column < 0 || col >= g_dump.text_len || rc->line_buf[col] == ' ') return 0;
  } else {
    if (!ReadLogLine(rc)) return 0;
    TakeLine(rc->line_buf);
    if (g_dump.hex_column < 0) return 0;
  }
  return DumpFault(rc, "Record dump goes on past its data length.\n");
}
