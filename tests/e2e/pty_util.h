// A program run on a pseudo terminal that is its controlling terminal, so
// that Ctrl-C typed there reaches it as SIGINT from the line discipline,
// and the terminal's modes can be read after it ended.
#pragma once

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "e2e_util.h"

namespace pty {

struct session {
  pid_t pid = -1;
  int master = -1;
  std::string seen; // everything the program wrote to the terminal
  int status = -1;  // exit status, or 128 + signal, once ended

  session() = default;
  session(const session&) = delete;
  session& operator=(const session&) = delete;
  ~session() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (master >= 0) close(master);
  }
};

// Starts argv on a new terminal of `rows` rows, with the options'
// environment and directory. The terminal starts in its usual cooked mode
// with echo on.
inline bool Start(session* s, const std::vector<std::string>& argv, const e2e::run_options& o,
                  int rows = 24) {
  std::vector<std::string> args = argv;
  std::vector<std::string> env = e2e::detail::MergeEnv(o.env);
  std::vector<char*> cargs = e2e::detail::CStrings(args);
  std::vector<char*> cenv = e2e::detail::CStrings(env);
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = 200;
  s->pid = forkpty(&s->master, nullptr, nullptr, &ws);
  if (s->pid < 0) return false;
  if (s->pid == 0) {
    for (int sig : {SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGTSTP})
      signal(sig, SIG_DFL);
    if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0) _exit(126);
    execve(cargs[0], cargs.data(), cenv.data());
    _exit(127);
  }
  return true;
}

// Reads what the program writes for up to ms milliseconds.
inline void Drain(session* s, int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{s->master, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    char buf[4096];
    ssize_t n = read(s->master, buf, sizeof buf);
    if (n <= 0) return; // the other end has gone
    s->seen.append(buf, static_cast<std::size_t>(n));
  }
}

// Waits until text has appeared on the terminal; false after timeout_secs.
inline bool WaitFor(session* s, const std::string& text, int timeout_secs = 30) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_secs);
  while (s->seen.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > end) return false;
    Drain(s, 20);
  }
  return true;
}

// Types bytes on the keyboard (Ctrl-C is "\x03").
inline void Type(session* s, const std::string& bytes) {
  ssize_t n = write(s->master, bytes.data(), bytes.size());
  (void)n;
}

// Waits for the end of the program, reading what it writes; false when it
// was still running after timeout_secs (it is then killed).
inline bool Finish(session* s, int timeout_secs = 30) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_secs);
  int ws = 0;
  bool ended = false;
  while (!(ended = waitpid(s->pid, &ws, WNOHANG) == s->pid)) {
    if (std::chrono::steady_clock::now() > end) break;
    Drain(s, 20);
  }
  if (!ended) {
    kill(s->pid, SIGKILL);
    waitpid(s->pid, &ws, 0);
  }
  Drain(s, 50);
  s->pid = -1;
  s->status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  return ended;
}

// The terminal's local modes now (the master reads the slave's modes).
inline tcflag_t LocalModes(const session* s) {
  termios t{};
  tcgetattr(s->master, &t);
  return t.c_lflag;
}

} // namespace pty
