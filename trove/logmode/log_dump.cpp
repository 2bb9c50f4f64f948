// The hexadecimal dump of a record's data: 16 bytes a line, each two hex
// digits 3 columns apart, after the line's offset and its ':'.
#include <cstring>

#include "ground/run_context.h"
#include "logmode/log_record.h"
#include "logmode/log_source.h"

namespace {

constexpr int kBytesPerLine = 16;
constexpr int kByteColumns = 3;

int HexColumn(const char* line, int len) {
  if (len > 5 && line[5] == ':') return 8;
  if (len > 6 && line[6] == ':') return 9;
  return -1;
}

void TakeLine(run_context* rc) {
  const char* line = rc->line_buf;
  rc->log_dump.text_len = static_cast<int>(std::strcspn(line, "\r\n"));
  rc->log_dump.hex_column = HexColumn(line, rc->log_dump.text_len);
  rc->log_dump.used = 0;
}

// Upper-case digits only, as the dump utility writes them.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

// A dump that ends because a stop broke the read off is no fault of the
// dump: the scan reports the interrupt instead.
int DumpFault(run_context* rc, const char* text) {
  if (!rc->log_scan.cut_by_stop) LogMessage(rc, "%s", text);
  return MQRC_INCOMPLETE_MSG;
}

// The column of the next byte on the current line.
int NextByteColumn(const run_context* rc) {
  return rc->log_dump.hex_column + kByteColumns * rc->log_dump.used;
}

// Reads one byte; both its digits must lie on the line.
int ReadByte(run_context* rc, MQBYTE* byte) {
  if (rc->log_dump.used == kBytesPerLine) {
    if (!ReadLogLine(rc)) return DumpFault(rc, "Record dump ends before its data length.\n");
    TakeLine(rc);
  }
  if (rc->log_dump.hex_column < 0) return DumpFault(rc, "Dump line not recognised.\n");
  // The digits must lie on the line; blanks there are the padding after a
  // dump's last byte.
  int col = NextByteColumn(rc);
  const char* digits = rc->line_buf + col;
  if (col + 2 > rc->log_dump.text_len || (digits[0] == ' ' && digits[1] == ' '))
    return DumpFault(rc, "Record dump ends before its data length.\n");
  *byte = static_cast<MQBYTE>(HexDigit(digits[0]) << 4 | HexDigit(digits[1]));
  ++rc->log_dump.used;
  ++rc->log_dump.total;
  return 0;
}

} // namespace

void StartDump(run_context* rc) {
  TakeLine(rc);
  rc->log_dump.total = 0;
}

std::int64_t DumpBytesUsed(const run_context* rc) { return rc->log_dump.total; }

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
  if (rc->log_dump.used < kBytesPerLine) {
    int col = NextByteColumn(rc);
    if (rc->log_dump.hex_column < 0 || col >= rc->log_dump.text_len || rc->line_buf[col] == ' ')
      return 0;
  } else {
    if (!ReadLogLine(rc)) return 0;
    TakeLine(rc);
    if (rc->log_dump.hex_column < 0) return 0;
  }
  return DumpFault(rc, "Record dump goes on past its data length.\n");
}
