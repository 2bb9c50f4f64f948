// The formatted-output functions of the whole program. They add nothing to
// printf's behaviour; they exist so that every format string is checked by
// the compiler and every message passes one place.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>

struct os_file;

// To standard error: diagnostics, reports, questions.
[[gnu::format(printf, 1, 2)]] int Err(const char* fmt, ...);
// To standard output: the few result lines.
[[gnu::format(printf, 1, 2)]] int Out(const char* fmt, ...);
[[gnu::format(printf, 2, 3)]] int FilePrint(std::FILE* fp, const char* fmt, ...);
// To a file of the program's own (runtime/os_file.h); the length written,
// or -1 on an encoding error or a failed write.
[[gnu::format(printf, 2, 3)]] int FilePrint(os_file* f, const char* fmt, ...);
[[gnu::format(printf, 2, 0)]] int FilePrintV(os_file* f, const char* fmt, va_list ap);
// Into buf, which the caller sizes for the text: no length limit. Returns
// the length written, or -1 on an encoding error.
[[gnu::format(printf, 2, 3)]] int BufPrint(char* buf, const char* fmt, ...);
// Into buf of size bytes, always terminated when size > 0; returns the
// length the whole text needs (as snprintf), or -1.
[[gnu::format(printf, 3, 4)]] int BufPrintN(char* buf, std::size_t size, const char* fmt, ...);

// Text drawn at the end of the terminal's current line (a progress display)
// must leave the line before anything else is printed, or the next output
// is glued to it. The guard set here is called, once, before the next print
// to standard error, or to standard output when that is a terminal; its
// owner sets it again after drawing. Null disarms it.
using output_guard = void (*)();
void SetOutputGuard(output_guard guard);
