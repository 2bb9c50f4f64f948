// The program's own files on POSIX descriptors: buffers, the line reader,
// the writer thread's hand-over, fault injection and directory syncs.
#include "runtime/os_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "kernels/byte_kernels.h"
#include "runtime/os_fd.h"
#include "runtime/os_file_writer.h"

// --- Fault injection ---------------------------------------------------------

namespace {

// One scripted failure per kind: the call numbered nth from when it was
// asked for (and, with every, each nth call after it). Atomic: the writer
// thread counts its writes too.
struct fault_plan {
  std::atomic<long> calls{0};
  std::atomic<long> nth{0}; // 0: none
  std::atomic<int> err{0};  // 0: a short transfer
  std::atomic<bool> every{false};
};
struct fault_state {
  fault_plan plans[4]; // by os_fault
  std::atomic<bool> env_read{false};
};
fault_state g_faults;

struct errno_name {
  const char* name;
  int value;
};
constexpr errno_name kErrnoNames[] = {
    {"ENOSPC", ENOSPC}, {"EIO", EIO},     {"EINTR", EINTR}, {"EAGAIN", EAGAIN},
    {"EDQUOT", EDQUOT}, {"EFBIG", EFBIG}, {"EPIPE", EPIPE}, {"EBADF", EBADF},
};

os_fault FaultKind(const char* text, std::size_t n) {
  constexpr struct {
    const char* name;
    os_fault kind;
  } kKinds[] = {{"read", os_fault::read}, {"write", os_fault::write}, {"fsync", os_fault::fsync}};
  for (const auto& k : kKinds)
    if (std::strlen(k.name) == n && std::strncmp(text, k.name, n) == 0) return k.kind;
  return os_fault::none;
}

// TROVE_FAULT=kind:n[+]:what; anything else asks for nothing.
void FaultFromEnvironment() {
  const char* plan = std::getenv("TROVE_FAULT");
  if (plan == nullptr) return;
  const char* colon = std::strchr(plan, ':');
  if (colon == nullptr) return;
  os_fault kind = FaultKind(plan, static_cast<std::size_t>(colon - plan));
  char* end = nullptr;
  long nth = std::strtol(colon + 1, &end, 10);
  bool every = *end == '+';
  if (every) ++end;
  if (kind == os_fault::none || nth < 1 || nth > INT_MAX || *end != ':') return;
  const char* what = end + 1;
  if (std::strcmp(what, "short") == 0) {
    OsFileInjectFault(kind, static_cast<int>(nth), 0, every);
    return;
  }
  for (const auto& e : kErrnoNames)
    if (std::strcmp(what, e.name) == 0)
      OsFileInjectFault(kind, static_cast<int>(nth), e.value, every);
}

// Whether this call of kind is to fail; *err 0 for a short one.
bool FaultHere(os_fault kind, int* err) {
  if (!g_faults.env_read.exchange(true)) FaultFromEnvironment();
  fault_plan& plan = g_faults.plans[static_cast<int>(kind)];
  long nth = plan.nth.load(std::memory_order_relaxed);
  if (nth == 0) return false;
  long call = plan.calls.fetch_add(1) + 1;
  if (call != nth && !(plan.every.load() && call % nth == 0)) return false;
  *err = plan.err.load();
  return true;
}

} // namespace

void OsFileInjectFault(os_fault kind, int nth, int err, bool every) {
  if (kind == os_fault::none) {
    for (fault_plan& plan : g_faults.plans)
      plan.nth.store(0);
    return;
  }
  g_faults.env_read.store(true); // what a test asks for is not overridden
  fault_plan& plan = g_faults.plans[static_cast<int>(kind)];
  plan.nth.store(0);
  plan.calls.store(0);
  plan.err.store(err);
  plan.every.store(every);
  plan.nth.store(nth);
}

// --- The bottom: the descriptor ----------------------------------------------

namespace {

ssize_t WriteOnce(int fd, const char* data, std::size_t n) {
  int err = 0;
  if (FaultHere(os_fault::write, &err)) {
    if (err == 0) return ::write(fd, data, n > 1 ? n / 2 : n);
    errno = err;
    return -1;
  }
  return ::write(fd, data, n);
}

ssize_t ReadOnce(int fd, char* buf, std::size_t n) {
  int err = 0;
  if (FaultHere(os_fault::read, &err)) {
    if (err == 0) return ::read(fd, buf, n > 1 ? n / 2 : n);
    errno = err;
    return -1;
  }
  return ::read(fd, buf, n);
}

// fsync, where a file system or device that cannot sync (a pipe, a
// terminal) has nothing to do.
int SyncDescriptor(int fd) {
  int err = 0;
  if (FaultHere(os_fault::fsync, &err) && err != 0) return err;
  if (fsync(fd) == 0 || errno == EINVAL || errno == EROFS) return 0;
  return errno;
}

// Keeps the first failure.
int Fail(os_file* f, int err) {
  if (f->error == 0) f->error = err;
  return f->error;
}

} // namespace

int OsFileLowerWrite(os_file* f, const char* data, std::size_t n) {
  while (n != 0) {
    ssize_t k = WriteOnce(f->fd, data, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return k < 0 ? errno : EIO;
    data += k;
    n -= static_cast<std::size_t>(k);
    f->written_out += k;
  }
  return 0;
}

std::ptrdiff_t OsFileLowerRead(os_file* f, char* buf, std::size_t n, int* err) {
  for (;;) {
    // A pipe or FIFO whose writer sends nothing must not hold a stop.
    if (f->may_block && !OsWaitReadableOrStop(f->fd)) {
      *err = EINTR;
      return -1;
    }
    ssize_t k = ReadOnce(f->fd, buf, n);
    if (k >= 0) return k;
    if (errno != EINTR && errno != EAGAIN) {
      *err = errno;
      return -1;
    }
  }
}

int OsFileEmit(os_file* f, const char* data, std::size_t n) {
  return f->filter.write_all != nullptr ? f->filter.write_all(f->filter.state, f, data, n)
                                        : OsFileLowerWrite(f, data, n);
}

// A hint: a failure to write shows at the sync, which the caller still makes.
void OsFileStartWriteback(os_file* f) { sync_file_range(f->fd, 0, 0, SYNC_FILE_RANGE_WRITE); }

// --- Files left open at exit --------------------------------------------------

namespace {

// The files open for writing, so that what their buffers hold still
// reaches them when the process exits with them open.
struct open_files {
  std::mutex lock;
  os_file* first = nullptr;
  bool drained_at_exit = false; // the exit handler is registered
};
open_files g_open;

void DrainAtExit() {
  std::lock_guard guard(g_open.lock);
  for (os_file* f = g_open.first; f != nullptr; f = f->next_open)
    OsFileDrain(f);
}

void Track(os_file* f) {
  std::lock_guard guard(g_open.lock);
  if (!g_open.drained_at_exit) g_open.drained_at_exit = std::atexit(DrainAtExit) == 0;
  f->next_open = g_open.first;
  g_open.first = f;
}

void Untrack(const os_file* f) {
  std::lock_guard guard(g_open.lock);
  for (os_file** p = &g_open.first; *p != nullptr; p = &(*p)->next_open)
    if (*p == f) {
      *p = f->next_open;
      return;
    }
}

} // namespace

// --- Opening ---------------------------------------------------------------------

namespace {

// open(2) flags of a C access mode.
int OpenFlags(const char* mode) {
  int flags = mode[0] == 'r' ? O_RDONLY : O_WRONLY | O_CREAT;
  if (mode[0] == 'w') flags |= O_TRUNC;
  if (mode[0] == 'a') flags |= O_APPEND;
  if (std::strchr(mode, '+') != nullptr) flags = (flags & ~O_WRONLY) | O_RDWR;
  if (std::strchr(mode, 'x') != nullptr) flags |= O_EXCL;
  return flags | O_CLOEXEC;
}

bool Allocate(os_file* f, std::size_t size) {
  if (size == 0) size = OS_FILE_BUFFER;
  if (f->reading && (f->rbuf = static_cast<char*>(std::malloc(size))) == nullptr) return false;
  if (f->writing && (f->wbuf = static_cast<char*>(std::malloc(size))) == nullptr) return false;
  f->rsize = f->reading ? size : 0;
  f->wsize = f->writing ? size : 0;
  return true;
}

void Free(os_file* f) {
  std::free(f->rbuf);
  std::free(f->wbuf);
  delete f;
}

} // namespace

os_file* OsFileFromFd(int fd, const char* mode, std::size_t buffer_size, bool owns) {
  auto* f = new (std::nothrow) os_file;
  if (f == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  f->fd = fd;
  f->owns_fd = owns;
  f->reading = mode[0] == 'r' || std::strchr(mode, '+') != nullptr;
  f->writing = mode[0] != 'r' || std::strchr(mode, '+') != nullptr;
  struct stat st;
  f->may_block = fstat(fd, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode);
  if (!Allocate(f, buffer_size)) {
    Free(f);
    errno = ENOMEM;
    return nullptr;
  }
  if (mode[0] == 'a') {
    off_t end = lseek(fd, 0, SEEK_END);
    f->position = end > 0 ? end : 0;
  }
  if (f->writing) Track(f);
  return f;
}

namespace {

// An os_file on fd, or null (fd closed, errno kept).
os_file* Adopt(int fd, const char* mode, std::size_t buffer_size) {
  if (fd < 0) return nullptr;
  os_file* f = OsFileFromFd(fd, mode, buffer_size, true);
  if (f == nullptr) {
    close(fd);
    errno = ENOMEM;
  }
  return f;
}

} // namespace

os_file* OsFileOpen(const char* path, const char* mode, std::size_t buffer_size) {
  struct stat st;
  bool update = std::strchr(mode, '+') != nullptr; // read-write never waits
  bool fifo = !update && stat(path, &st) == 0 && S_ISFIFO(st.st_mode);
  int fd = fifo ? OsOpenFifo(path, mode[0] == 'r') : open(path, OpenFlags(mode), 0666);
  return Adopt(fd, mode, buffer_size);
}

os_file* OsFileCreateNoFollow(const char* path) {
  return Adopt(open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666), "w", 0);
}

os_file* OsFileTemp(char* name_out, std::size_t name_size) {
  int n = std::snprintf(name_out, name_size, "%s/troveXXXXXX", OsTempDir());
  if (n < 0 || static_cast<std::size_t>(n) >= name_size) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  int fd = mkostemp(name_out, O_CLOEXEC);
  os_file* f = Adopt(fd, "w+", 0);
  if (f == nullptr && fd >= 0) unlink(name_out);
  return f;
}

namespace {

// The mode a file created with 0666 gets: the umask applies to it.
mode_t NewFileMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

} // namespace

os_file* OsFileCreateBeside(const char* link, char* name_out, std::size_t name_size) {
  char resolved[PATH_MAX];
  const char* path = realpath(link, resolved) != nullptr ? resolved : link;
  const char* slash = std::strrchr(path, '/');
  int dir_len = slash != nullptr ? static_cast<int>(slash - path + 1) : 0;
  int n = std::snprintf(name_out, name_size, "%.*s.%s.XXXXXX", dir_len, path,
                        slash != nullptr ? slash + 1 : path);
  if (n < 0 || static_cast<std::size_t>(n) >= name_size) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  struct stat st;
  mode_t mode = stat(path, &st) == 0 ? (st.st_mode & 07777) : NewFileMode();
  int fd = mkostemp(name_out, O_CLOEXEC);
  if (fd < 0) return nullptr;
  if (fchmod(fd, mode) != 0) {
    int err = errno;
    close(fd);
    unlink(name_out);
    errno = err;
    return nullptr;
  }
  os_file* f = Adopt(fd, "w", 0);
  if (f == nullptr) unlink(name_out);
  return f;
}

os_file* OsFileStdout() {
  auto* f = new (std::nothrow) os_file;
  if (f == nullptr) return nullptr;
  f->fd = STDOUT_FILENO;
  f->owns_fd = false;
  f->console = true;
  f->writing = true;
  return f;
}

bool OsFileIsStdout(const os_file* f) { return f != nullptr && f->console; }

bool OsFileWriteBehind(os_file* f) {
  bool worth_it = OsFileIsRegular(f) || f->filter.write_all != nullptr;
  if (f->console || f->behind != nullptr || !worth_it) return false;
  f->behind = WriteBehindStart(f);
  return f->behind != nullptr;
}

bool OsFileIsWrittenBehind(const os_file* f) { return f->behind != nullptr; }

void OsFileSetFilter(os_file* f, const os_file_filter& filter) { f->filter = filter; }

// --- Writing -------------------------------------------------------------------

namespace {

int Emit(os_file* f, const char* data, std::size_t n) {
  int err = f->behind != nullptr ? WriteBehindPut(f->behind, data, n) : OsFileEmit(f, data, n);
  return err != 0 ? Fail(f, err) : 0;
}

int EmitBuffer(os_file* f) {
  std::size_t n = f->wused;
  f->wused = 0;
  return n != 0 ? Emit(f, f->wbuf, n) : 0;
}

} // namespace

int OsFileWrite(os_file* f, const void* data, std::size_t n) {
  if (f->error != 0) return f->error;
  auto* p = static_cast<const char*>(data);
  f->position += static_cast<std::int64_t>(n);
  if (f->console) return OsWriteUnlocked(p, n, stdout) == n ? 0 : Fail(f, errno != 0 ? errno : EIO);
  // The writer thread's ring is the buffer then: the bytes go to it in one
  // copy, not through the write buffer first.
  if (f->behind != nullptr) {
    if (int err = EmitBuffer(f)) return err;
    return Emit(f, p, n);
  }
  if (f->wused + n <= f->wsize) {
    std::memcpy(f->wbuf + f->wused, p, n);
    f->wused += n;
    return 0;
  }
  if (int err = EmitBuffer(f)) return err;
  if (n >= f->wsize) return Emit(f, p, n);
  std::memcpy(f->wbuf, p, n);
  f->wused = n;
  return 0;
}

int OsFileDrain(os_file* f) {
  if (f->console) return std::fflush(stdout) == 0 ? f->error : Fail(f, errno != 0 ? errno : EIO);
  if (EmitBuffer(f) != 0) return f->error;
  if (f->behind != nullptr) {
    if (int err = WriteBehindDrain(f->behind)) return Fail(f, err);
  }
  if (f->filter.drain != nullptr && f->error == 0) {
    if (int err = f->filter.drain(f->filter.state, f)) return Fail(f, err);
  }
  return f->error;
}

int OsFileSync(os_file* f) {
  if (int err = OsFileDrain(f)) return err;
  if (f->console) return 0;
  int err = SyncDescriptor(f->fd);
  return err != 0 ? Fail(f, err) : 0;
}

std::int64_t OsFileDrainedEnd(os_file* f) {
  if (f->console || !OsFileIsRegular(f) || OsFileDrain(f) != 0) return -1;
  off_t end = lseek(f->fd, 0, SEEK_CUR);
  return end < 0 ? -1 : static_cast<std::int64_t>(end);
}

std::int64_t OsFileWrittenOut(const os_file* f) {
  if (f->console) return f->position;
  return f->behind != nullptr ? -1 : f->written_out;
}

int OsFileCutBack(os_file* f, std::int64_t end) {
  // A failed drain stops short of the writer thread: it is waited for here,
  // so that none of its writes lands after the cut.
  OsFileDrain(f);
  if (f->behind != nullptr) WriteBehindDrain(f->behind);
  Fail(f, ECANCELED);
  if (ftruncate(f->fd, static_cast<off_t>(end)) != 0) return errno;
  return SyncDescriptor(f->fd);
}

int OsFileDropUnwritten(os_file* f, std::int64_t handed_on) {
  if (f->console || f->behind != nullptr || f->filter.write_all != nullptr ||
      f->written_out != handed_on)
    return EINVAL;
  f->position -= static_cast<std::int64_t>(f->wused);
  f->wused = 0;
  Fail(f, ECANCELED);
  return 0;
}

int OsFileClose(os_file* f) {
  if (f == nullptr) return 0;
  if (f->writing) {
    OsFileDrain(f);
    Untrack(f);
  }
  if (f->filter.finish != nullptr && (!f->writing || f->error == 0)) {
    if (int err = f->filter.finish(f->filter.state, f)) Fail(f, err);
  }
  if (f->behind != nullptr) WriteBehindStop(f->behind);
  if (f->filter.release != nullptr) f->filter.release(f->filter.state);
  if (f->owns_fd && close(f->fd) != 0) Fail(f, errno);
  int err = f->error;
  Free(f);
  return err;
}

// --- Reading -------------------------------------------------------------------

namespace {

// Moves what is left to the front and reads more behind it. false at the
// end or on a failure.
bool Refill(os_file* f) {
  if (f->at_end || f->error != 0) return false;
  if (f->wused != 0 && EmitBuffer(f) != 0) return false;
  std::size_t left = f->rend - f->rpos;
  if (left != 0 && f->rpos != 0) std::memmove(f->rbuf, f->rbuf + f->rpos, left);
  f->rpos = 0;
  f->rend = left;
  int err = 0;
  char* at = f->rbuf + left;
  std::size_t room = f->rsize - left;
  std::ptrdiff_t n = f->filter.read_some != nullptr
                         ? f->filter.read_some(f->filter.state, f, at, room, &err)
                         : OsFileLowerRead(f, at, room, &err);
  if (n < 0) {
    Fail(f, err != 0 ? err : EIO);
    return false;
  }
  if (n == 0) {
    f->at_end = true;
    return false;
  }
  f->rend += static_cast<std::size_t>(n);
  f->read_total += n;
  return true;
}

// Offset of the first line feed or NUL in [p, p + n), or n: one pass finds
// both, the kernel's vectors first.
[[gnu::always_inline]] inline std::size_t FindLineFeedOrNul(const char* p, std::size_t n) {
  std::size_t i = KernelFindLineFeedOrNul(p, n);
  while (i < n && p[i] != '\n' && p[i] != '\0')
    ++i;
  return i;
}

// OsFileReadLine in general: a line across refills of the buffer, with
// NULs, a failure or the end of the file.
std::size_t ReadLinePieces(os_file* f, char* buf, std::size_t size, std::size_t* text) {
  constexpr std::size_t kNone = SIZE_MAX;
  const std::size_t max = size - 1;
  std::size_t n = 0;
  std::size_t first_nul = kNone;
  bool line_end = false;
  while (n < max && !line_end) {
    if (f->rpos == f->rend && !Refill(f)) break;
    const char* p = f->rbuf + f->rpos;
    std::size_t avail = f->rend - f->rpos;
    if (avail > max - n) avail = max - n;
    std::size_t take = FindLineFeedOrNul(p, avail);
    while (take < avail && p[take] == '\0') { // a NUL: noted, the line goes on
      if (first_nul == kNone) first_nul = n + take;
      take += 1 + FindLineFeedOrNul(p + take + 1, avail - take - 1);
    }
    if (take < avail) {
      line_end = true;
      ++take; // the line feed
    }
    std::memcpy(buf + n, p, take);
    n += take;
    f->rpos += take;
  }
  // As fgets, a failure loses the part of the line read before it.
  if (n == 0 || (f->error != 0 && !line_end && n < max)) return 0;
  *text = first_nul < n ? first_nul : n;
  return n;
}

} // namespace

std::string_view OsFileBufferedLine(const os_file* f, std::size_t max) {
  const char* p = f->rbuf + f->rpos;
  std::size_t avail = f->rend - f->rpos;
  if (avail > max) avail = max;
  std::size_t n = FindLineFeedOrNul(p, avail);
  if (n == avail || p[n] != '\n') return {};
  return {p, n + 1};
}

std::size_t OsFileReadLine(os_file* f, char* buf, std::size_t size, std::size_t* text) {
  // Mostly the whole line is in the buffer, without a NUL.
  std::string_view line = OsFileBufferedLine(f, size - 1);
  if (line.empty()) return ReadLinePieces(f, buf, size, text);
  std::memcpy(buf, line.data(), line.size());
  OsFileTake(f, line.size());
  *text = line.size();
  return line.size();
}

std::size_t OsFileRead(os_file* f, void* buf, std::size_t n) {
  auto* out = static_cast<char*>(buf);
  std::size_t got = 0;
  while (got < n) {
    if (f->rpos == f->rend) {
      // A large read goes straight into the caller's memory.
      if (n - got >= f->rsize && f->filter.read_some == nullptr && f->wused == 0 && !f->at_end &&
          f->error == 0) {
        int err = 0;
        std::ptrdiff_t k = OsFileLowerRead(f, out + got, n - got, &err);
        if (k < 0) Fail(f, err != 0 ? err : EIO);
        if (k == 0) f->at_end = true;
        if (k <= 0) break;
        got += static_cast<std::size_t>(k);
        f->read_total += k;
        continue;
      }
      if (!Refill(f)) break;
    }
    std::size_t k = f->rend - f->rpos < n - got ? f->rend - f->rpos : n - got;
    std::memcpy(out + got, f->rbuf + f->rpos, k);
    f->rpos += k;
    got += k;
  }
  return got;
}

int OsFileRewind(os_file* f) {
  if (f->writing && OsFileDrain(f) != 0) return f->error;
  if (lseek(f->fd, 0, SEEK_SET) != 0) return errno;
  f->rpos = f->rend = 0;
  f->read_total = 0;
  f->at_end = false;
  f->error = 0;
  return 0;
}

// --- What the file is ------------------------------------------------------------

std::int64_t OsFileTell(const os_file* f) {
  if (f->console) return std::ftell(stdout);
  if (f->writing && (f->position != 0 || f->wused != 0 || !f->reading)) return f->position;
  return f->read_total - static_cast<std::int64_t>(f->rend - f->rpos);
}

std::int64_t OsFileSize(const os_file* f) {
  struct stat st;
  return fstat(f->fd, &st) == 0 ? st.st_size : -1;
}

bool OsFileId(const os_file* f, os_file_id* id) {
  struct stat st;
  if (fstat(f->fd, &st) != 0) return false;
  *id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  return true;
}

bool OsFileIsRegular(const os_file* f) {
  struct stat st;
  return fstat(f->fd, &st) == 0 && S_ISREG(st.st_mode);
}

// --- Directories ---------------------------------------------------------------

int OsSyncDirectoryOf(const char* link) {
  char resolved[PATH_MAX];
  const char* path = realpath(link, resolved) != nullptr ? resolved : link;
  const char* slash = std::strrchr(path, '/');
  char dir[PATH_MAX];
  if (slash == nullptr) {
    std::strcpy(dir, ".");
  } else {
    auto n = static_cast<std::size_t>(slash - path);
    if (n == 0) n = 1; // the root
    if (n >= sizeof dir) return ENAMETOOLONG;
    std::memcpy(dir, path, n);
    dir[n] = '\0';
  }
  int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int err = SyncDescriptor(fd);
  close(fd);
  return err;
}
