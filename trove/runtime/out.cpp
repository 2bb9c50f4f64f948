#include "runtime/out.h"

#include <cstdarg>

#include "runtime/os_posix.h"

namespace {

output_guard g_guard = nullptr;

// Standard output shares the screen with the progress display only when it
// is a terminal too (asked once).
bool StdoutShared() {
  static const bool shared = OsStdoutIsTerminal();
  return shared;
}

void BeforeOutput(std::FILE* fp) {
  if (!g_guard || (fp != stderr && (fp != stdout || !StdoutShared()))) return;
  output_guard guard = g_guard;
  g_guard = nullptr;
  guard();
}

} // namespace

void SetOutputGuard(output_guard guard) { g_guard = guard; }

int Err(const char* fmt, ...) {
  va_list ap;
  BeforeOutput(stderr);
  va_start(ap, fmt);
  int n = std::vfprintf(stderr, fmt, ap);
  va_end(ap);
  return n;
}

int Out(const char* fmt, ...) {
  va_list ap;
  BeforeOutput(stdout);
  va_start(ap, fmt);
  int n = std::vfprintf(stdout, fmt, ap);
  va_end(ap);
  return n;
}

int FilePrint(std::FILE* fp, const char* fmt, ...) {
  va_list ap;
  BeforeOutput(fp);
  va_start(ap, fmt);
  int n = std::vfprintf(fp, fmt, ap);
  va_end(ap);
  return n;
}

int BufPrint(char* buf, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsprintf(buf, fmt, ap);
  va_end(ap);
  return n < 0 ? -1 : n;
}

int BufPrintN(char* buf, std::size_t size, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(buf, size, fmt, ap);
  va_end(ap);
  return n < 0 ? -1 : n;
}
