/*
 * Each function gathers its variable arguments in a va_list and makes one call to the matching
 * v*printf function.
 */
#include "runtime/out.h"

#include <cstdarg>

int Err(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = std::vfprintf(stderr, fmt, ap);
  va_end(ap);
  return n;
}

int Out(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = std::vfprintf(stdout, fmt, ap);
  va_end(ap);
  return n;
}

int FilePrint(std::FILE* fp, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = std::vfprintf(fp, fmt, ap);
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
