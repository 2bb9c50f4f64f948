// Write-behind streams: a stdio cookie stream whose writes fill a ring of
// chunks, and one thread per stream that writes the full chunks to the
// file in order. The ring bounds the memory (kChunks x kChunkSize) and
// makes the caller wait when the file cannot keep up.
#include "runtime/os_write_behind.h"

#include "runtime/os_compress.h"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace {

constexpr std::size_t kChunkSize = 1 << 20;
constexpr int kChunks = 4;

struct Chunk {
  char* data = nullptr;
  std::size_t used = 0;
};

// The chunks form a ring: `pending` of them, from `next_written` on, wait
// for the thread (the first one may be being written); the caller fills
// the one after them, `filling`.
struct WriteBehind {
  std::FILE* file = nullptr; // the stream on the file itself, unbuffered
  std::mutex lock;
  std::condition_variable changed; // a chunk handed over or written, or stop
  Chunk chunks[kChunks];
  int next_written = 0;
  int pending = 0;
  int filling = 0;               // the caller's alone
  std::int64_t position = 0;     // bytes taken from the caller
  std::atomic<int> error{0};     // errno of the first failed write
  bool stop = false;
  std::thread thread;
};

// --- The streams in use ---------------------------------------------------

struct Registered {
  std::FILE* fp;
  WriteBehind* wb;
};
constexpr int kSlots = 16;
Registered registry[kSlots];
std::mutex registry_lock;

// A slot for wb, whose stream is named by Publish once it exists.
bool Reserve(WriteBehind* wb) {
  std::lock_guard guard(registry_lock);
  for (auto& r : registry)
    if (r.wb == nullptr) {
      r = {nullptr, wb};
      return true;
    }
  return false;
}

void Publish(std::FILE* fp, const WriteBehind* wb) {
  std::lock_guard guard(registry_lock);
  for (auto& r : registry)
    if (r.wb == wb) r.fp = fp;
}

void Unregister(const WriteBehind* wb) {
  std::lock_guard guard(registry_lock);
  for (auto& r : registry)
    if (r.wb == wb) r = {nullptr, nullptr};
}

WriteBehind* Find(std::FILE* fp) {
  std::lock_guard guard(registry_lock);
  for (auto& r : registry)
    if (r.fp == fp && fp != nullptr) return r.wb;
  return nullptr;
}

// --- The thread -----------------------------------------------------------

int WriteAll(int fd, const char* p, std::size_t n) {
  while (n != 0) {
    ssize_t k = ::write(fd, p, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return k < 0 ? errno : EIO;
    p += k;
    n -= static_cast<std::size_t>(k);
  }
  return 0;
}

// A compressing stream has no descriptor: its data go through stdio to
// its cookie, which takes each write whole.
int WriteOut(std::FILE* file, const char* p, std::size_t n) {
  int fd = fileno(file);
  if (fd >= 0) return WriteAll(fd, p, n);
  errno = 0;
  return std::fwrite(p, 1, n, file) == n ? 0 : (errno != 0 ? errno : EIO);
}

// After a failure nothing more is written: bytes after a gap would make a
// file that reads as whole but is not.
void Serve(WriteBehind* wb) {
  std::unique_lock guard(wb->lock);
  for (;;) {
    wb->changed.wait(guard, [wb] { return wb->pending != 0 || wb->stop; });
    if (wb->pending == 0) return;
    Chunk& c = wb->chunks[wb->next_written];
    guard.unlock();
    if (wb->error.load() == 0) {
      int err = WriteOut(wb->file, c.data, c.used);
      if (err != 0) wb->error.store(err);
    }
    c.used = 0;
    guard.lock();
    wb->next_written = (wb->next_written + 1) % kChunks;
    --wb->pending;
    wb->changed.notify_all();
  }
}

// --- The caller's side ------------------------------------------------------

// Gives the chunk being filled to the thread and moves on to the next one,
// waiting while every other chunk is still queued.
void HandOver(WriteBehind* wb) {
  std::unique_lock guard(wb->lock);
  wb->changed.wait(guard, [wb] { return wb->pending < kChunks - 1; });
  ++wb->pending;
  wb->filling = (wb->filling + 1) % kChunks;
  wb->changed.notify_all();
}

// Once the queued chunks are written the thread sleeps, so the chunk being
// filled is written here: waking the thread for it and waiting for its
// answer costs more than the write when a drain follows every message.
int Drain(WriteBehind* wb) {
  std::unique_lock guard(wb->lock);
  wb->changed.wait(guard, [wb] { return wb->pending == 0; });
  Chunk& c = wb->chunks[wb->filling];
  if (c.used != 0 && wb->error.load() == 0) {
    int err = WriteOut(wb->file, c.data, c.used);
    if (err != 0) wb->error.store(err);
  }
  c.used = 0;
  return wb->error.load();
}

// stdio's view of a failure: a short count, with errno telling why.
ssize_t CookieWrite(void* cookie, const char* buf, std::size_t size) {
  auto* wb = static_cast<WriteBehind*>(cookie);
  if (int err = wb->error.load()) {
    errno = err;
    return 0;
  }
  for (std::size_t left = size; left != 0;) {
    Chunk& c = wb->chunks[wb->filling];
    std::size_t n = kChunkSize - c.used < left ? kChunkSize - c.used : left;
    std::memcpy(c.data + c.used, buf, n);
    c.used += n;
    buf += n;
    left -= n;
    if (c.used == kChunkSize) HandOver(wb);
  }
  wb->position += static_cast<std::int64_t>(size);
  return static_cast<ssize_t>(size);
}

// Only the position can be asked (ftell); the stream cannot move.
int CookieSeek(void* cookie, off64_t* offset, int whence) {
  if (whence != SEEK_CUR || *offset != 0) {
    errno = ESPIPE;
    return -1;
  }
  *offset = static_cast<WriteBehind*>(cookie)->position;
  return 0;
}

void Release(WriteBehind* wb) {
  for (auto& c : wb->chunks)
    std::free(c.data);
  delete wb;
}

void StopThread(WriteBehind* wb) {
  {
    std::lock_guard guard(wb->lock);
    wb->stop = true;
  }
  wb->changed.notify_all();
  wb->thread.join();
}

int CookieClose(void* cookie) {
  auto* wb = static_cast<WriteBehind*>(cookie);
  int err = Drain(wb);
  StopThread(wb);
  Unregister(wb);
  if (std::fclose(wb->file) != 0 && err == 0) err = errno;
  Release(wb);
  if (err == 0) return 0;
  errno = err;
  return -1;
}

// The thread takes no signals: they stay with the threads that handle them.
bool StartThread(WriteBehind* wb) {
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  bool started = true;
  try {
    wb->thread = std::thread(Serve, wb);
  } catch (const std::system_error&) {
    started = false;
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return started;
}

WriteBehind* Create(std::FILE* fp) {
  auto* wb = new (std::nothrow) WriteBehind;
  if (wb == nullptr) return nullptr;
  wb->file = fp;
  for (auto& c : wb->chunks)
    if ((c.data = static_cast<char*>(std::malloc(kChunkSize))) == nullptr) {
      Release(wb);
      return nullptr;
    }
  long at = std::ftell(fp);
  wb->position = at > 0 ? at : 0;
  return wb;
}

} // namespace

// A stream left open at exit: stdio's last flush comes after the exit
// handlers and would only fill a chunk, so its data are written here.
void DrainAtExit() {
  std::FILE* open[kSlots];
  int n = 0;
  {
    std::lock_guard guard(registry_lock);
    for (const auto& r : registry)
      if (r.fp != nullptr) open[n++] = r.fp;
  }
  for (int i = 0; i < n; ++i)
    OsDrainStream(open[i]);
}

std::FILE* OsWriteBehind(std::FILE* fp) {
  static const bool at_exit = std::atexit(DrainAtExit) == 0;
  if (!at_exit) return fp;
  WriteBehind* wb = Create(fp);
  if (wb == nullptr) return fp;
  if (!Reserve(wb)) {
    Release(wb);
    return fp;
  }
  std::FILE* stream = nullptr;
  if (StartThread(wb)) {
    cookie_io_functions_t io{nullptr, CookieWrite, CookieSeek, CookieClose};
    stream = fopencookie(wb, "w", io);
    if (stream == nullptr) StopThread(wb);
  }
  if (stream == nullptr) {
    Unregister(wb);
    Release(wb);
    return fp;
  }
  Publish(stream, wb);
  // The chunks are the buffer: a stdio buffer in front of them would only
  // copy the data once more.
  setvbuf(stream, nullptr, _IONBF, 0);
  setvbuf(fp, nullptr, _IONBF, 0);
  return stream;
}

bool OsIsWriteBehind(std::FILE* fp) { return Find(fp) != nullptr; }

std::FILE* OsWriteBehindTarget(std::FILE* fp) {
  WriteBehind* wb = Find(fp);
  return wb != nullptr ? wb->file : nullptr;
}

int OsDrainStream(std::FILE* fp) {
  if (std::fflush(fp) != 0) return errno != 0 ? errno : EIO;
  WriteBehind* wb = Find(fp);
  return wb != nullptr ? Drain(wb) : 0;
}

int OsSyncStream(std::FILE* fp) {
  int err = OsDrainStream(fp);
  if (err != 0) return err;
  int fd = fileno(OsUnderlyingStream(fp));
  return fd < 0 || fsync(fd) == 0 || errno == EINVAL ? 0 : errno; // EINVAL: a pipe or terminal
}

bool OsIsRegularFile(std::FILE* fp) {
  struct stat st;
  return fstat(fileno(OsUnderlyingStream(fp)), &st) == 0 && S_ISREG(st.st_mode);
}
