#include "runtime/out.h"

#include <cstdarg>
#include <cstdlib>

#include "runtime/os_file.h"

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

int FilePrintV(os_file* f, const char* fmt, va_list ap) {
  char local[1024];
  va_list again;
  va_copy(again, ap);
  int n = std::vsnprintf(local, sizeof local, fmt, ap);
  char* text = local;
  // A longer text from the C heap: the allocator's own trace prints here.
  if (n >= static_cast<int>(sizeof local)) {
    text = static_cast<char*>(std::malloc(static_cast<std::size_t>(n) + 1));
    if (text != nullptr) std::vsnprintf(text, static_cast<std::size_t>(n) + 1, fmt, again);
  }
  va_end(again);
  if (n < 0 || text == nullptr) return -1;
  int written = OsFileWrite(f, text, static_cast<std::size_t>(n)) == 0 ? n : -1;
  if (text != local) std::free(text);
  return written;
}

int FilePrint(os_file* f, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = FilePrintV(f, fmt, ap);
  va_end(ap);
  return n;
}

int BufPrint(char* buf, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  // buf needs one byte beyond the returned length, for the terminating null.
  int n = std::vsprintf(buf, fmt, ap);
  va_end(ap);
  return n < 0 ? -1 : n;
}

int BufPrintN(char* buf, std::size_t size, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(buf, size, fmt, ap);
  va_end(ap);
  // A result of size or more means truncation: "hello" with size 4 leaves "hel" and returns 5.
  return n < 0 ? -1 : n;
}
