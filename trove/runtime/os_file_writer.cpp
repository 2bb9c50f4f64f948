// The writer thread of a file written behind. The chunks form a ring:
// `pending` of them, from `next_written` on, wait for the thread (the first
// one may be being written); the caller fills the one after them,
// `filling`.
#include "runtime/os_file_writer.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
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

} // namespace

struct os_write_behind {
  os_file* file = nullptr;
  std::mutex lock;
  std::condition_variable changed; // a chunk handed over or written, or stop
  Chunk chunks[kChunks];
  int next_written = 0;
  int pending = 0;
  int filling = 0;           // the caller's alone
  std::atomic<int> error{0}; // errno of the first failed write
  bool stop = false;
  std::thread thread;
};

namespace {

// Writes c unless an earlier write failed: nothing goes after a gap.
void WriteChunk(os_write_behind* wb, Chunk& c) {
  if (c.used != 0 && wb->error.load() == 0) {
    int err = OsFileEmit(wb->file, c.data, c.used);
    if (err != 0) wb->error.store(err);
  }
  c.used = 0;
}

void Serve(os_write_behind* wb) {
  std::unique_lock guard(wb->lock);
  for (;;) {
    wb->changed.wait(guard, [wb] { return wb->pending != 0 || wb->stop; });
    if (wb->pending == 0) return;
    Chunk& c = wb->chunks[wb->next_written];
    guard.unlock();
    WriteChunk(wb, c);
    // The disk starts on the chunk while the caller fills the next ones,
    // instead of all at the sync after the last.
    OsFileStartWriteback(wb->file);
    guard.lock();
    wb->next_written = (wb->next_written + 1) % kChunks;
    --wb->pending;
    wb->changed.notify_all();
  }
}

// Gives the chunk being filled to the thread and moves on to the next one,
// waiting while every other chunk is still queued.
void HandOver(os_write_behind* wb) {
  std::unique_lock guard(wb->lock);
  wb->changed.wait(guard, [wb] { return wb->pending < kChunks - 1; });
  ++wb->pending;
  wb->filling = (wb->filling + 1) % kChunks;
  wb->changed.notify_all();
}

void Release(os_write_behind* wb) {
  for (auto& c : wb->chunks)
    std::free(c.data);
  delete wb;
}

// The thread takes no signals: they stay with the threads that handle them.
bool StartThread(os_write_behind* wb) {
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

} // namespace

os_write_behind* WriteBehindStart(os_file* f) {
  auto* wb = new (std::nothrow) os_write_behind;
  if (wb == nullptr) return nullptr;
  wb->file = f;
  for (auto& c : wb->chunks)
    if ((c.data = static_cast<char*>(std::malloc(kChunkSize))) == nullptr) {
      Release(wb);
      return nullptr;
    }
  if (!StartThread(wb)) {
    Release(wb);
    return nullptr;
  }
  return wb;
}

int WriteBehindPut(os_write_behind* wb, const char* data, std::size_t n) {
  if (int err = wb->error.load()) return err;
  while (n != 0) {
    Chunk& c = wb->chunks[wb->filling];
    std::size_t k = kChunkSize - c.used < n ? kChunkSize - c.used : n;
    std::memcpy(c.data + c.used, data, k);
    c.used += k;
    data += k;
    n -= k;
    if (c.used == kChunkSize) HandOver(wb);
  }
  return 0;
}

// Once the queued chunks are written the thread sleeps, so the chunk being
// filled is written here: waking the thread for it and waiting for its
// answer costs more than the write when a drain follows every message.
int WriteBehindDrain(os_write_behind* wb) {
  std::unique_lock guard(wb->lock);
  wb->changed.wait(guard, [wb] { return wb->pending == 0; });
  WriteChunk(wb, wb->chunks[wb->filling]);
  return wb->error.load();
}

void WriteBehindStop(os_write_behind* wb) {
  {
    std::lock_guard guard(wb->lock);
    wb->stop = true;
  }
  wb->changed.notify_all();
  wb->thread.join();
  Release(wb);
}
