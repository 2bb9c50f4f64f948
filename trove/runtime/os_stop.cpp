// Stop requests and the waits they must end: a read of standard input, a
// sleep, the opening of a FIFO. Also the terminal's modes while a secret is
// typed, which every signal that can end or stop the process puts back.
//
// The first SIGINT or SIGTERM writes one byte to a pipe that nobody reads:
// from then on the pipe polls readable, so a wait that polls it as well as
// what it waits for ends at once, whether the signal came before the wait
// began or during it.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "runtime/os_fd.h"
#include "runtime/os_posix.h"

namespace {

// Lock-free, so both a signal handler and other threads may touch them.
std::atomic<int> g_stop_signal{0};
std::atomic<int> g_modes_changed{0}; // set while echo and line mode are off
static_assert(std::atomic<int>::is_always_lock_free);

int g_stop_pipe[2] = {-1, -1};
termios g_saved_modes; // what the terminal had before the prompt

// Async-signal-safe.
void RestoreTerminal() {
  if (g_modes_changed.exchange(0)) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_modes);
}

// Only async-signal-safe calls here: the first signal is remembered and
// wakes every wait, a second one is raised again with the default action,
// which ends us.
extern "C" void OnStopSignal(int sig) {
  int saved_errno = errno;
  RestoreTerminal();
  int none = 0;
  if (!g_stop_signal.compare_exchange_strong(none, sig)) {
    signal(sig, SIG_DFL);
    raise(sig);
    return;
  }
  if (g_stop_pipe[1] >= 0) {
    char wake = 1;
    ssize_t n = write(g_stop_pipe[1], &wake, 1);
    (void)n; // a full pipe is awake already
  }
  errno = saved_errno;
}

void CatchStop(int sig) {
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART; // file and pipe calls must not fail with EINTR
  struct sigaction old {};
  sigaction(sig, &sa, &old);
  if (old.sa_handler == SIG_IGN) sigaction(sig, &old, nullptr); // nohup, background jobs
}

// Signals other than the stop requests that end the process while echo is
// off; each gets the terminal back first. A fault's handler returns to the
// fault, which then ends the process as it would have. A job stop (Ctrl-Z)
// is left to the shell, which keeps the terminal's modes of a stopped job.
constexpr int kModeSignals[] = {SIGHUP,  SIGQUIT, SIGPIPE,   SIGALRM, SIGUSR1, SIGUSR2,
                                SIGABRT, SIGSEGV, SIGBUS,    SIGFPE,  SIGILL,  SIGXCPU,
                                SIGXFSZ, SIGSYS,  SIGVTALRM, SIGPROF};
struct sigaction g_mode_saved[std::size(kModeSignals)];
bool g_mode_caught = false;

// Restores the terminal, then lets the signal do what it does by default.
extern "C" void OnSignalWhileRaw(int sig) {
  RestoreTerminal();
  signal(sig, SIG_DFL);
  raise(sig); // delivered when the handler returns
}

void CatchModeSignals() {
  if (g_mode_caught) return;
  g_mode_caught = true;
  for (std::size_t i = 0; i < std::size(kModeSignals); ++i) {
    sigaction(kModeSignals[i], nullptr, &g_mode_saved[i]);
    if (g_mode_saved[i].sa_handler != SIG_DFL) continue; // ignored or the caller's own
    struct sigaction sa {};
    sa.sa_handler = OnSignalWhileRaw;
    sigemptyset(&sa.sa_mask);
    sigaction(kModeSignals[i], &sa, nullptr);
  }
}

void ReleaseModeSignals() {
  if (!g_mode_caught) return;
  g_mode_caught = false;
  for (std::size_t i = 0; i < std::size(kModeSignals); ++i)
    sigaction(kModeSignals[i], &g_mode_saved[i], nullptr);
}

} // namespace

// --- Waits on descriptors ---------------------------------------------------

namespace {

// Polls fd and the stop pipe; the poll's revents of fd, or -1 when it
// failed otherwise than by EINTR.
int PollWithStop(int fd, bool* stopped) {
  pollfd p[2] = {{fd, POLLIN, 0}, {g_stop_pipe[0], POLLIN, 0}};
  for (;;) {
    int n = poll(p, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    *stopped = p[1].revents != 0 || OsStopRequested();
    return n < 0 ? -1 : p[0].revents;
  }
}

} // namespace

bool OsWaitReadable(int fd) {
  if (OsStopRequested()) return false;
  bool stopped = false;
  for (;;) {
    int revents = PollWithStop(fd, &stopped);
    if (revents < 0 || stopped) return !OsStopRequested();
    if (revents != 0) return true;
  }
}

bool OsWaitReadableOrStop(int fd) {
  bool stopped = false;
  for (;;) {
    int revents = PollWithStop(fd, &stopped);
    if (revents != 0) return true; // data, its end, an error: the read tells
    if (stopped) return false;
  }
}

namespace {

int OpenFifoEnd(const char* path, bool reading) {
  if (reading) {
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 || OsWaitReadable(fd)) return fd;
    close(fd);
  } else {
    for (;;) {
      int fd = open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) return fd;
      if (errno != ENXIO) return -1;
      if (!OsSleepUnlessStopped(50)) break;
    }
  }
  errno = EINTR;
  return -1;
}

} // namespace

int OsOpenFifo(const char* path, bool reading) {
  int fd = OpenFifoEnd(path, reading);
  if (fd < 0) return -1;
  int flags = fcntl(fd, F_GETFL);
  if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

// --- Console -------------------------------------------------------------

bool OsTerminalRawMode(bool on) {
  if (!OsStdinIsTerminal()) return false;
  if (!on) {
    RestoreTerminal();
    ReleaseModeSignals();
    return true;
  }
  termios modes;
  if (tcgetattr(STDIN_FILENO, &modes) != 0) return false;
  if (!g_modes_changed) g_saved_modes = modes; // a second "on" keeps the original modes
  modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  CatchModeSignals();
  g_modes_changed = 1; // before the change, so that a signal during it undoes it
  return tcsetattr(STDIN_FILENO, TCSANOW, &modes) == 0;
}

namespace {

int ReadByteOf(int fd) {
  unsigned char b = 0;
  for (;;) {
    if (!OsWaitReadable(fd)) return OS_READ_STOPPED;
    ssize_t n = read(fd, &b, 1);
    if (n == 1) return b;
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return -1;
  }
}

} // namespace

// Unbuffered, so that a typed secret is never left behind in a stdio buffer.
int OsReadStdinByte() { return ReadByteOf(STDIN_FILENO); }

// Straight from the descriptor a byte at a time, so that nothing after the
// answer is taken from the input and nothing is left in a stdio buffer. The
// rest of a line longer than buf is read and dropped: a line is one answer,
// and its 102nd byte is not the answer to the next question.
os_answer OsReadAnswer(char* buf, int size, std::FILE* in) {
  buf[0] = '\0';
  int fd = fileno(in);
  if (fd < 0) { // a stream in memory, which never waits
    if (std::fgets(buf, size, in) == nullptr) return os_answer::end;
    bool ended = std::strchr(buf, '\n') != nullptr;
    for (char rest[64]; !ended && std::fgets(rest, sizeof rest, in) != nullptr;)
      ended = std::strchr(rest, '\n') != nullptr;
    return os_answer::line;
  }
  int n = 0;
  int c = 0;
  while (c != '\n') {
    c = ReadByteOf(fd);
    if (c == OS_READ_STOPPED) {
      buf[0] = '\0';
      return os_answer::stopped;
    }
    if (c < 0) break;
    if (n < size - 1) buf[n++] = static_cast<char>(c);
  }
  buf[n] = '\0';
  if (n > 0) return os_answer::line;
  return OsStopRequested() ? os_answer::stopped : os_answer::end;
}

// --- Stop requests ---------------------------------------------------------

void OsInstallStopHandler() {
  if (g_stop_pipe[0] < 0 && pipe2(g_stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
    g_stop_pipe[0] = g_stop_pipe[1] = -1; // waits then end only by their own means
  CatchStop(SIGINT);
  CatchStop(SIGTERM);
}

bool OsStopRequested() { return g_stop_signal.load(std::memory_order_relaxed) != 0; }

int OsStopSignal() { return g_stop_signal.load(); }

const char* OsSignalName(int sig) {
  switch (sig) {
  case SIGINT:
    return "SIGINT";
  case SIGTERM:
    return "SIGTERM";
  default:
    return "a signal";
  }
}

bool OsSleepUnlessStopped(std::uint32_t ms) {
  const std::uint64_t deadline = OsTickMs() + ms;
  for (;;) {
    if (OsStopRequested()) return false;
    std::uint64_t now = OsTickMs();
    if (now >= deadline) return true;
    std::uint64_t left = deadline - now;
    pollfd p{g_stop_pipe[0], POLLIN, 0};
    poll(&p, 1, left > INT_MAX ? INT_MAX : static_cast<int>(left));
  }
}
