// Files of the program's own type over memory (memfd), for tests that feed
// a reader bytes or capture what a writer writes.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "runtime/os_file.h"

// A file holding bytes, nothing read yet; buffer_size 0 takes the default.
inline os_file* MemoryInput(std::string_view bytes, std::size_t buffer_size = 0) {
  int fd = memfd_create("trove-test-in", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  for (std::size_t at = 0; at < bytes.size();) {
    ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
    if (n <= 0) {
      close(fd);
      return nullptr;
    }
    at += static_cast<std::size_t>(n);
  }
  lseek(fd, 0, SEEK_SET);
  return OsFileFromFd(fd, "r", buffer_size, true);
}

// An empty file in memory to write to; Text() closes the file and gives
// what was written. A failure of the close is recorded in close_error.
struct MemoryOutput {
  int fd = memfd_create("trove-test-out", MFD_CLOEXEC);
  os_file* file = fd >= 0 ? OsFileFromFd(fd, "w", 0, false) : nullptr;
  int close_error = 0;

  MemoryOutput() = default;
  MemoryOutput(const MemoryOutput&) = delete;
  MemoryOutput& operator=(const MemoryOutput&) = delete;
  ~MemoryOutput() {
    OsFileClose(file);
    if (fd >= 0) close(fd);
  }
  std::string Text() {
    close_error = OsFileClose(file);
    file = nullptr;
    std::string out;
    char buf[65536];
    for (off_t at = 0;;) {
      ssize_t n = pread(fd, buf, sizeof buf, at);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
      at += n;
    }
    return out;
  }
};

// A file in memory to write to, which nothing reads back; closing it frees it.
inline os_file* ScratchOutput() {
  int fd = memfd_create("trove-test-scratch", MFD_CLOEXEC);
  return fd >= 0 ? OsFileFromFd(fd, "w", 0, true) : nullptr;
}
