// POSIX implementation of the operating-system layer. Every system header of
// the program is included here and nowhere else.
#include "runtime/os_posix.h"

#include "runtime/os_fd.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

// Wraps the platform's calls in plain functions for the console, clocks, locks, paths, shared
// libraries, child processes and debugging. Mutexes, events and children are heap objects that the
// caller owns and gives back to the matching Destroy or Close function. A child's life runs in
// order: OsSpawnPiped, then OsChildReadByte until it returns a negative value, then OsChildClose,
// which also frees it. The timed waits on mutexes and events share DeadlineAfter, while reading
// from a child and closing it also heed stop requests through OsWaitReadable and OsStopRequested.
extern char** environ;

namespace {

constexpr std::uint32_t kInfinite = 0xFFFFFFFF;
constexpr std::uint32_t kWaitTimeout = 258;

// The absolute time on clock timeout_ms from now.
timespec DeadlineAfter(clockid_t clock, std::uint32_t timeout_ms) {
  timespec ts;
  clock_gettime(clock, &ts);
  ts.tv_sec += timeout_ms / 1000;
  ts.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1000000L;
  // Both parts are below one second, so a single carry is enough: 1.8 s plus 2500 ms gives 3 s and
  // 1300000000 ns, which becomes 4 s and 300000000 ns.
  if (ts.tv_nsec >= 1000000000L) {
    ts.tv_sec += 1;
    ts.tv_nsec -= 1000000000L;
  }
  return ts;
}

} // namespace

// --- Console -------------------------------------------------------------

bool OsStdinIsTerminal() { return isatty(STDIN_FILENO) == 1; }
bool OsStdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }
bool OsStderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

int OsTerminalRows() {
  winsize ws{};
  // A terminal whose size was never set can answer with zero rows, so that counts as unknown too.
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0) return 24;
  return ws.ws_row;
}

std::size_t OsWriteUnlocked(const void* data, std::size_t n, std::FILE* fp) {
  return fwrite_unlocked(data, 1, n, fp);
}

// --- Time ----------------------------------------------------------------

std::uint64_t OsTickMs() {
  timespec ts;
  // Setting the wall clock does not move this clock, so differences between two ticks stay
  // meaningful.
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
         static_cast<std::uint64_t>(ts.tv_nsec / 1000000L);
}

void OsWallClock(std::int64_t* secs, int* millis) {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  *secs = ts.tv_sec;
  *millis = static_cast<int>(ts.tv_nsec / 1000000L);
}

void OsSleepMs(std::uint32_t ms) {
  timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // nanosleep stores the unslept time back in left, so a signal resumes the remainder instead of
  // restarting the full sleep.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// --- Threads and synchronisation ------------------------------------------

std::uint32_t OsThreadId() {
  // Cached per thread, so the system call is made once in each thread that asks.
  thread_local const std::uint32_t tid = static_cast<std::uint32_t>(gettid());
  return tid;
}

struct os_mutex {
  pthread_mutex_t m;
};

os_mutex* OsMutexCreate() {
  auto* m = new (std::nothrow) os_mutex;
  if (m != nullptr) pthread_mutex_init(&m->m, nullptr);
  return m;
}

std::uint32_t OsMutexLock(os_mutex* m, std::uint32_t timeout_ms) {
  int rc;
  if (timeout_ms == kInfinite) {
    rc = pthread_mutex_lock(&m->m);
  } else if (timeout_ms == 0) {
    rc = pthread_mutex_trylock(&m->m);
    // A busy trylock is reported as a timeout, so the return below maps both cases to
    // kWaitTimeout; other errors pass through as their own numbers.
    if (rc == EBUSY) rc = ETIMEDOUT;
  } else {
    // timedlock (realtime) rather than clocklock: thread checkers know it.
    timespec deadline = DeadlineAfter(CLOCK_REALTIME, timeout_ms);
    rc = pthread_mutex_timedlock(&m->m, &deadline);
  }
  return rc == ETIMEDOUT ? kWaitTimeout : static_cast<std::uint32_t>(rc);
}

void OsMutexUnlock(os_mutex* m) { pthread_mutex_unlock(&m->m); }

void OsMutexDestroy(os_mutex* m) {
  if (m == nullptr) return;
  pthread_mutex_destroy(&m->m);
  delete m;
}

// The flag, guarded by m, holds the event's state and cv only wakes sleepers. A Set with nobody
// waiting is therefore kept for the next wait, and two Sets before a wait count as one.
struct os_event {
  pthread_mutex_t m;
  pthread_cond_t cv;
  bool signalled;
};

os_event* OsEventCreate() {
  auto* e = new (std::nothrow) os_event;
  if (e == nullptr) return nullptr;
  pthread_mutex_init(&e->m, nullptr);
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  // Must be the clock that OsEventWait builds its deadline on; a condition variable otherwise
  // measures against the realtime clock.
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(&e->cv, &attr);
  pthread_condattr_destroy(&attr);
  e->signalled = false;
  return e;
}

void OsEventSet(os_event* e) {
  pthread_mutex_lock(&e->m);
  e->signalled = true;
  // One wake-up is enough, since only one waiter can consume the flag. Changing the flag under the
  // lock keeps a waiter from missing it between its test and its sleep.
  pthread_cond_signal(&e->cv);
  pthread_mutex_unlock(&e->m);
}

bool OsEventWait(os_event* e, std::uint32_t timeout_ms) {
  // Computed once, before the loop, so spurious wake-ups do not lengthen the wait. An infinite
  // wait never reads it.
  timespec deadline = DeadlineAfter(CLOCK_MONOTONIC, timeout_ms == kInfinite ? 0 : timeout_ms);
  pthread_mutex_lock(&e->m);
  int rc = 0;
  // Any error other than a spurious wake-up ends the wait like a timeout.
  while (!e->signalled && rc == 0) {
    rc = timeout_ms == kInfinite ? pthread_cond_wait(&e->cv, &e->m)
                                 : pthread_cond_timedwait(&e->cv, &e->m, &deadline);
  }
  // The flag decides, not rc: a signal that arrives just as the time runs out still counts.
  bool got = e->signalled;
  e->signalled = false; // auto-reset: this waiter consumes the signal
  pthread_mutex_unlock(&e->m);
  return got;
}

void OsEventDestroy(os_event* e) {
  if (e == nullptr) return;
  pthread_cond_destroy(&e->cv);
  pthread_mutex_destroy(&e->m);
  delete e;
}

// --- Files and directories -------------------------------------------------

const char* OsTempDir() {
  // The result points here, so the next call on the same thread overwrites it.
  thread_local char dir[PATH_MAX];
  const char* env = std::getenv("TMPDIR");
  // The length test is what makes the copy below fit, terminator included.
  if (env == nullptr || env[0] == '\0' || std::strlen(env) >= sizeof dir) env = "/tmp";
  std::strcpy(dir, env);
  std::size_t n = std::strlen(dir);
  // Stopping at one character keeps the root: "/var/tmp//" becomes "/var/tmp", but "//" becomes
  // "/".
  while (n > 1 && dir[n - 1] == '/')
    dir[--n] = '\0';
  return dir;
}

namespace {

// An inode number is unique only within its file system, hence the pair with the device.
os_file_id IdOf(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

} // namespace

bool OsPathFileId(const char* path, os_file_id* id) {
  struct stat st;
  if (stat(path, &st) != 0) return false;
  *id = IdOf(st);
  return true;
}

bool OsIsRegularPath(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool OsIsSpecialPath(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 &&
         (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode));
}

int OsReplaceFile(const char* from, const char* path) {
  char resolved[PATH_MAX];
  // rename would replace a symlink itself, so the link is resolved first. When realpath fails, as
  // for a path that does not exist yet, path is used as given. Both names must lie on one file
  // system.
  return rename(from, realpath(path, resolved) != nullptr ? resolved : path) == 0 ? 0 : errno;
}

int OsRewriteTail(const char* path, std::int64_t offset, const void* data, std::size_t n) {
  // Without O_CREAT a missing file is an error and is not created.
  int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  int err = 0;
  // The steps run in order and the first failure skips the rest, so an error can leave the file
  // partly changed. With offset 100 and n 20 the file ends up 120 bytes long.
  if (pwrite(fd, data, n, offset) != static_cast<ssize_t>(n) ||
      ftruncate(fd, offset + static_cast<off_t>(n)) != 0 || fsync(fd) != 0)
    err = errno != 0 ? errno : EIO;
  close(fd);
  return err;
}

bool OsFileExists(const char* path) {
  struct stat st;
  return stat(path, &st) == 0;
}

int OsRemove(const char* path) { return unlink(path) == 0 ? 0 : errno; }

int OsRename(const char* from, const char* to) { return rename(from, to) == 0 ? 0 : errno; }

namespace {

// A symlink, or a file system without d_type, needs a stat to tell.
bool IsRegularEntry(const char* dir, const dirent* de) {
  if (de->d_type == DT_REG) return true;
  if (de->d_type != DT_UNKNOWN && de->d_type != DT_LNK) return false;
  char path[PATH_MAX];
  int n = std::snprintf(path, sizeof path, "%s/%s", dir, de->d_name);
  struct stat st;
  // snprintf returns the length it needed, so a value of sizeof path or more means a truncated
  // name, and the entry is skipped. So is a dangling symlink, whose stat fails.
  return n > 0 && static_cast<std::size_t>(n) < sizeof path && stat(path, &st) == 0 &&
         S_ISREG(st.st_mode);
}

} // namespace

int OsListDir(const char* dir, int (*fn)(void* ctx, const char* name), void* ctx) {
  DIR* d = opendir(dir);
  if (d == nullptr) return -1;
  int rc = 0;
  while (rc == 0) {
    const dirent* de = readdir(d);
    if (de == nullptr) break;
    // The name lies in the directory stream's storage: fn must copy it to keep it beyond the call.
    if (IsRegularEntry(dir, de)) rc = fn(ctx, de->d_name);
  }
  closedir(d);
  return rc;
}

// --- Dynamic libraries -----------------------------------------------------

namespace {

// glibc's dlopen keeps errno as it was, so a path that cannot be opened at
// all is told by asking the file system; a bare name searched along the
// library path, or a file that is there but unloadable, gives 1.
int LoadFailureStatus(const char* path) {
  if (errno != 0) return errno;
  struct stat st;
  // A missing "/x/a.so" gives ENOENT here, while a bare "a.so" skips the stat and gives 1.
  if (std::strchr(path, '/') != nullptr && stat(path, &st) != 0 && errno != 0) return errno;
  return 1;
}

} // namespace

void* OsLoadLibrary(const char* path, int* status, const char** error_text) {
  dlerror(); // forget an earlier failure
  // Cleared so that LoadFailureStatus does not mistake an older error for this load's.
  errno = 0;
  void* module = dlopen(path, RTLD_NOW);
  if (module != nullptr) return module;
  *status = LoadFailureStatus(path);
  // The text belongs to the library and may be overwritten by later dl calls, so callers should
  // use it promptly.
  const char* text = dlerror();
  *error_text = text != nullptr ? text : "";
  return nullptr;
}

void* OsLibrarySymbol(void* module, const char* name) { return dlsym(module, name); }

void OsFreeLibrary(void* module) {
  if (module != nullptr) dlclose(module);
}

// --- Child processes -------------------------------------------------------

struct os_child {
  pid_t pid;
  int fd;
  // buf[pos] up to buf[len - 1] are bytes read but not yet returned; pos equal to len means empty,
  // as at the start.
  int pos;
  int len;
  unsigned char buf[4096];
};

namespace {

int SpawnToPipe(const char* const* argv, int write_fd, pid_t* pid) {
  posix_spawn_file_actions_t actions;
  int rc = posix_spawn_file_actions_init(&actions);
  if (rc != 0) return rc;
  // The child reads nothing of ours: its standard input is the null device.
  rc = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // The duplicates lose close-on-exec, so they survive into the new program while the pipe's
  // original descriptors close.
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions, write_fd, STDOUT_FILENO);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions, write_fd, STDERR_FILENO);
  if (rc == 0)
    rc = posix_spawn(pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc;
}

} // namespace

os_child* OsSpawnPiped(const char* const* argv, int* status) {
  int fds[2];
  // Close-on-exec keeps the write end out of other programs started meanwhile, which would hold
  // the pipe open and delay its end.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    *status = errno;
    return nullptr;
  }
  // Allocated before the spawn, so running out of memory leaves no running child to deal with.
  auto* c = new (std::nothrow) os_child{};
  pid_t pid = 0;
  int rc = c == nullptr ? ENOMEM : SpawnToPipe(argv, fds[1], &pid);
  // The child has its own copies by now; while ours stayed open, reading would never reach the end
  // of the pipe.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    delete c;
    *status = rc;
    return nullptr;
  }
  c->pid = pid;
  c->fd = fds[0];
  return c;
}

int OsChildReadByte(os_child* c) {
  // The buffer is unsigned, so byte 0xFF comes back as 255 and cannot be confused with -1.
  if (c->pos < c->len) return c->buf[c->pos++];
  ssize_t n;
  do {
    // A child that says nothing must not hold the run past a stop request.
    if (!OsWaitReadable(c->fd)) return OS_READ_STOPPED;
    n = read(c->fd, c->buf, sizeof c->buf);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return -1;
  c->len = static_cast<int>(n);
  // Byte 0 is returned right here. After a read of 3 bytes the next two calls serve buf[1] and
  // buf[2], and the one after reads again.
  c->pos = 1;
  return c->buf[0];
}

int OsChildClose(os_child* c) {
  // Closed before the wait: a child blocked on a full pipe then gets SIGPIPE or a write error,
  // instead of blocking for ever while we wait for it.
  close(c->fd);
  // After a stop the child is not waited for: it is ended (not yet reaped,
  // its process id cannot have been reused).
  if (OsStopRequested()) kill(c->pid, SIGTERM);
  int wstatus = 0;
  pid_t r;
  do {
    r = waitpid(c->pid, &wstatus, 0);
  } while (r < 0 && errno == EINTR);
  delete c;
  if (r < 0) return -1;
  if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
  // A child ended by SIGTERM (15) gives 143.
  return 128 + WTERMSIG(wstatus); // the shell's convention for a signal
}

// --- Environment -----------------------------------------------------------

const char* OsGetEnv(const char* name) { return std::getenv(name); }

// --- Debugging ---------------------------------------------------------------

namespace {

// A nonzero TracerPid in /proc/self/status means a debugger is attached.
bool DebuggerAttached() {
  int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[4096];
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return false;
  text[n] = '\0';
  // The leading newline ties the match to the start of a line; with it the label is 11 characters,
  // the offset at which strtol starts, skipping the blank before the number.
  const char* at = std::strstr(text, "\nTracerPid:");
  return at != nullptr && std::strtol(at + 11, nullptr, 10) != 0;
}

} // namespace

void OsDebugBreak() {
  // Without a debugger to catch it, SIGTRAP's default action would end the process.
  if (DebuggerAttached()) std::raise(SIGTRAP);
}
