// The totals lines that end a run: "Read", "Written", "Counted".
#include <cstring>

#include "display/summary.h"
#include "runtime/out.h"

// A comma goes before a digit when the number of digits left is a multiple of three: "  1234567"
// becomes "  1,234,567". The test of i keeps "123456" from starting with one.
void GroupThousands(const char* digits, char* out) {
  const char* p = digits;
  char* o = out;
  while (*p == ' ' || *p == '-')
    *o++ = *p++; // padding and sign stay in front
  std::size_t n = std::strlen(p);
  for (std::size_t i = 0; i < n; ++i) {
    if (i != 0 && (n - i) % 3 == 0) *o++ = ',';
    *o++ = p[i];
  }
  *o = '\0';
}

void FormatTotalsLine(char* buf, std::size_t size, const char* label, std::int32_t files,
                      std::int32_t messages, std::uint64_t bytes, int show_files) {
  char plain[32], grouped_msgs[40], grouped_bytes[40];
  BufPrintN(plain, sizeof plain, "%d", messages);
  GroupThousands(plain, grouped_msgs);
  // Padded to 10 before grouping; the largest value, 20 digits and 6 commas, still fits the 40
  // bytes.
  BufPrintN(plain, sizeof plain, "%10llu", static_cast<unsigned long long>(bytes));
  GroupThousands(plain, grouped_bytes);
  int n = show_files ? BufPrintN(buf, size, "%-7s - Files:%4d  ", label, files)
                     : BufPrintN(buf, size, "%-7s -             ", label);
  // After a failure or a full buffer the second half is skipped; otherwise the remaining size
  // would wrap around to a huge one.
  if (n < 0 || static_cast<std::size_t>(n) >= size) return;
  BufPrintN(buf + n, size - static_cast<std::size_t>(n), "Messages:%7s  Bytes:%12s\n", grouped_msgs,
            grouped_bytes);
}

void PrintTotalsLine(const char* label, std::int32_t files, std::int32_t messages,
                     std::uint64_t bytes, int show_files) {
  char line[160];
  FormatTotalsLine(line, sizeof line, label, files, messages, bytes, show_files);
  Err("%s", line);
}
