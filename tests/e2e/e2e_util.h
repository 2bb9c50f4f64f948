// Shared runner of the end-to-end test programs: a private QMLITE_HOME, a
// command run with given standard input and environment, its standard
// output, standard error and exit status captured; and (namespace rel) a
// run that can be signalled while it works, numbered messages, and the
// tally of where each one ended up.
//
// Header only: the e2e test program is built from tests/e2e/*_test.cpp, so
// the runner travels with every test file that includes it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace e2e {

// Where the built programs are; the test program is built with TROVE_BIN and
// TROVE_BUILD_DIR. QMLITE_BIN and QMLITE_LIB_DIR in the environment override
// the qmlite defaults.
inline std::string TroveBin() { return TROVE_BIN; }
inline std::string QmliteLibDir() {
  const char* dir = std::getenv("QMLITE_LIB_DIR");
  return dir ? dir : std::string(TROVE_BUILD_DIR) + "/lib";
}
inline std::string QmliteBin() {
  const char* bin = std::getenv("QMLITE_BIN");
  return bin ? bin : std::string(TROVE_BUILD_DIR) + "/bin/qmlite";
}
inline bool QmliteBuilt() {
  return std::filesystem::exists(QmliteBin()) &&
         std::filesystem::exists(QmliteLibDir() + "/libmqm_r.so");
}

// How the child's standard input is given.
enum class stdin_kind {
  pipe,     // the input text through a pipe, then end of input
  file,     // the input text in a regular file
  terminal, // the input text typed on a pseudo terminal
  closed,   // no standard input at all
};

struct run_result {
  int status = -1; // exit status, or 128 + signal number
  std::string out;
  std::string err;
};

struct run_options {
  std::vector<std::string> env; // NAME=VALUE entries added or replacing
  std::string input;
  stdin_kind in = stdin_kind::pipe;
  std::string cwd;        // empty: the test's own directory
  int timeout_secs = 120; // then the child is killed (status 128 + 9)
};

// A fresh directory, removed with its content.
struct temp_dir {
  std::string path;
  temp_dir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "trove_e2eXXXXXX").string();
    path = mkdtemp(tmpl.data()) ? tmpl : std::string();
  }
  ~temp_dir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  std::string File(const std::string& name) const { return path + "/" + name; }
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

namespace detail {

// The parent's environment with the given entries added or replaced.
inline std::vector<std::string> MergeEnv(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const std::string& x : extra)
      replaced |= x.substr(0, x.find('=')) == name;
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

inline std::vector<char*> CStrings(std::vector<std::string>& v) {
  std::vector<char*> p;
  for (std::string& s : v)
    p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

// The read end of stdin for the child, and the end the parent writes to
// (-1 when nothing is written). A terminal's master stays open while the
// child runs so that the terminal does not hang up.
struct child_stdin {
  int child_fd = -1;
  int parent_fd = -1;
  std::string file;
};

inline int OpenTerminal(int* slave) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -1;
  fcntl(master, F_SETFD, FD_CLOEXEC);
  *slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  return *slave < 0 ? -1 : master;
}

inline child_stdin MakeStdin(const run_options& opt, const std::string& scratch) {
  child_stdin in;
  int fds[2];
  switch (opt.in) {
  case stdin_kind::pipe:
    if (pipe2(fds, O_CLOEXEC) == 0) {
      in.child_fd = fds[0];
      in.parent_fd = fds[1];
    }
    break;
  case stdin_kind::file:
    in.file = scratch;
    WriteFile(in.file, opt.input);
    in.child_fd = open(in.file.c_str(), O_RDONLY | O_CLOEXEC);
    break;
  case stdin_kind::terminal:
    in.parent_fd = OpenTerminal(&in.child_fd);
    break;
  case stdin_kind::closed:
    break;
  }
  return in;
}

// Feeds the input and drains both output pipes until the child closes them.
inline void Pump(pid_t pid, int timeout_secs, int in_fd, const std::string& input, bool close_in,
                 int out_fd, int err_fd, run_result* r) {
  std::size_t sent = 0;
  int waited_ms = 0;
  if (in_fd >= 0) fcntl(in_fd, F_SETFL, O_NONBLOCK);
  if (in_fd >= 0 && input.empty() && close_in) in_fd = (close(in_fd), -1);
  int open_outputs = 2;
  while (open_outputs > 0) {
    pollfd p[3] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}, {in_fd, POLLOUT, 0}};
    bool writing = in_fd >= 0 && sent < input.size();
    int ready = poll(p, writing ? 3 : 2, 100);
    if (ready < 0 && errno != EINTR) break;
    if (ready == 0 && (waited_ms += 100) >= timeout_secs * 1000) kill(pid, SIGKILL);
    for (int i = 0; i < 2; ++i) {
      if (p[i].fd < 0 || !(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      ssize_t n = read(p[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? r->out : r->err).append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EAGAIN) {
        close(p[i].fd);
        (i == 0 ? out_fd : err_fd) = -1;
        --open_outputs;
      }
    }
    if (writing && (p[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = write(in_fd, input.data() + sent, input.size() - sent);
      if (n > 0) sent += static_cast<std::size_t>(n);
      if (n < 0 && errno != EAGAIN) sent = input.size();
      if (sent == input.size() && close_in) in_fd = (close(in_fd), -1);
    }
  }
  if (in_fd >= 0) close(in_fd);
}

inline int WaitStatus(pid_t pid) {
  int ws = 0;
  while (waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
}

} // namespace detail

// Runs argv[0] (a path) with argv; never through a shell.
inline run_result Run(const std::vector<std::string>& argv, const run_options& opt = {}) {
  // A child that exits before reading all its input must not take the test
  // program down with SIGPIPE: the write then fails with EPIPE instead.
  static const bool sigpipe_ignored = (std::signal(SIGPIPE, SIG_IGN), true);
  (void)sigpipe_ignored;
  run_result r;
  temp_dir scratch;
  std::vector<std::string> args = argv;
  std::vector<std::string> env = detail::MergeEnv(opt.env);
  std::vector<char*> cargs = detail::CStrings(args);
  std::vector<char*> cenv = detail::CStrings(env);
  detail::child_stdin in = detail::MakeStdin(opt, scratch.File("stdin"));
  int out[2], err[2];
  // Close-on-exec everywhere: a child holding the write end of its own
  // standard input would never see its end.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return r;

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (in.child_fd >= 0)
    posix_spawn_file_actions_adddup2(&fa, in.child_fd, STDIN_FILENO);
  else
    posix_spawn_file_actions_addclose(&fa, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&fa, err[1], STDERR_FILENO);
  if (!opt.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, opt.cwd.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID); // the terminal may become its own
  pid_t pid = -1;
  int rc = posix_spawn(&pid, cargs[0], &fa, &attr, cargs.data(), cenv.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  close(out[1]);
  close(err[1]);
  if (in.child_fd >= 0) close(in.child_fd);
  if (rc != 0) {
    close(out[0]);
    close(err[0]);
    if (in.parent_fd >= 0) close(in.parent_fd);
    r.err = "spawn failed: " + std::string(std::strerror(rc));
    return r;
  }
  bool is_terminal = opt.in == stdin_kind::terminal;
  detail::Pump(pid, opt.timeout_secs, in.parent_fd, opt.input, !is_terminal, out[0], err[0], &r);
  r.status = detail::WaitStatus(pid);
  return r;
}

// One private queue manager home: QMLITE_HOME is a fresh directory and
// trove finds qmlite's library through MQM_DLL_PATH.
struct qm_env {
  temp_dir home;
  std::vector<std::string> Env() const {
    return {"QMLITE_HOME=" + home.path, "MQM_DLL_PATH=" + QmliteLibDir()};
  }
  run_options Options(const std::string& input = "",
                      std::vector<std::string> extra_env = {}) const {
    run_options o;
    o.env = Env();
    for (const std::string& x : extra_env) { // an extra entry replaces its namesake
      std::string name = x.substr(0, x.find('=') + 1);
      std::erase_if(o.env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
      o.env.push_back(x);
    }
    o.input = input;
    o.cwd = home.path;
    return o;
  }
  run_result Trove(const std::vector<std::string>& args, run_options o) const {
    std::vector<std::string> argv{TroveBin()};
    argv.insert(argv.end(), args.begin(), args.end());
    return Run(argv, o);
  }
  run_result Trove(const std::vector<std::string>& args) const { return Trove(args, Options()); }
  // qmlite admin: Qmlite({"crtmqm", "QM1"}), Qmlite({"runmqsc", "QM1"}, "DEFINE QLOCAL(Q1)\n").
  run_result Qmlite(const std::vector<std::string>& args, const std::string& input = "") const {
    std::vector<std::string> argv{QmliteBin()};
    argv.insert(argv.end(), args.begin(), args.end());
    return Run(argv, Options(input));
  }
  // crtmqm + strmqm, then the MQSC lines; the combined result of the steps.
  run_result MakeQmgr(const std::string& name, const std::string& mqsc = "") const {
    for (const char* step : {"crtmqm", "strmqm"}) {
      run_result r = Qmlite({step, name});
      if (r.status != 0) return r;
    }
    return mqsc.empty() ? run_result{0, "", ""} : Qmlite({"runmqsc", name}, mqsc);
  }
  std::string File(const std::string& name) const { return home.File(name); }
  // CURDEPTH of a local queue, or -1 when it cannot be displayed.
  int Depth(const std::string& qmgr, const std::string& queue) const {
    run_result r = Qmlite({"runmqsc", qmgr}, "DISPLAY QLOCAL(" + queue + ") CURDEPTH\n");
    std::size_t at = r.out.find("CURDEPTH(");
    return r.status == 0 && at != std::string::npos ? std::atoi(r.out.c_str() + at + 9) : -1;
  }
};

// The exit status a process shows for a TROVE status (POSIX keeps 8 bits).
inline int ExitStatus(int trove_status) { return trove_status & 0xFF; }

// A message file without its header comment lines (those starting with
// '*'), so that files written at different times compare equal.
inline std::string FileBody(const std::string& text) {
  std::istringstream in(text);
  std::string line, body;
  while (std::getline(in, line))
    if (line.empty() || line[0] != '*') body += line + "\n";
  return body;
}

// Text for a failed expectation: the command's status and both streams.
inline std::string Describe(const run_result& r) {
  return "status " + std::to_string(r.status) + "\n--- stdout:\n" + r.out + "\n--- stderr:\n" +
         r.err;
}

// A number from the environment (scripts/reliability scales the runs), or
// fallback when it is unset or empty.
inline int EnvNumber(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}
// The seed of a random run from the environment; 0 when unset.
inline unsigned EnvSeed(const char* name) {
  const char* v = std::getenv(name);
  return static_cast<unsigned>(std::strtoul(v ? v : "0", nullptr, 10));
}

// Runs argv, expecting success, and tells how long the whole run took: the
// kill tests time a spare run so that their kills fall inside the runs.
inline double TimedMs(const std::vector<std::string>& argv, const run_options& opt) {
  auto start = std::chrono::steady_clock::now();
  run_result r = Run(argv, opt);
  EXPECT_EQ(r.status, 0) << Describe(r);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// How many times part occurs in text.
inline int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++n;
  return n;
}

} // namespace e2e

namespace rel {

// A child running without a wait for it; its streams go to files.
struct child {
  pid_t pid = -1;
  std::string out_path, err_path;
};

// Starts argv with the options' environment and directory, standard input
// from the file `input`, and the signals a test sends at their default, or
// SIGINT ignored as nohup and background jobs start a program.
inline child Start(const std::vector<std::string>& argv, const e2e::run_options& o,
                   const std::string& stem, const std::string& input = "/dev/null",
                   bool sigint_ignored = false) {
  child c{-1, stem + ".out", stem + ".err"};
  std::vector<std::string> args = argv;
  std::vector<std::string> env = e2e::detail::MergeEnv(o.env);
  std::vector<char*> cargs = e2e::detail::CStrings(args);
  std::vector<char*> cenv = e2e::detail::CStrings(env);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, c.out_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, c.err_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!o.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, o.cwd.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  if (!sigint_ignored) sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  // An ignored signal stays ignored in the child, so the test ignores it
  // for the moment of the spawn.
  struct sigaction ignore {
  }, saved{};
  ignore.sa_handler = SIG_IGN;
  if (sigint_ignored) sigaction(SIGINT, &ignore, &saved);
  if (posix_spawn(&c.pid, cargs[0], &fa, &attr, cargs.data(), cenv.data()) != 0) c.pid = -1;
  if (sigint_ignored) sigaction(SIGINT, &saved, nullptr);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  return c;
}

// Waits for the child (killing it after timeout_secs) and collects its
// status and streams.
inline e2e::run_result Finish(child* c, int timeout_secs = 120) {
  e2e::run_result r;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_secs);
  int ws = 0;
  while (waitpid(c->pid, &ws, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) kill(c->pid, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  r.out = e2e::ReadFile(c->out_path);
  r.err = e2e::ReadFile(c->err_path);
  c->pid = -1;
  return r;
}

inline void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The non-empty lines of a text.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// The payload of message number i: fixed width, so that a line of the
// put program is exactly one message.
inline std::string Payload(int i) {
  char text[32];
  std::snprintf(text, sizeof text, "msg-%07d", i);
  return text;
}

// Puts messages first .. first + count - 1 under syncpoint in batches.
inline e2e::run_result PutNumbered(const e2e::qm_env& qm, const std::string& qmgr,
                                   const std::string& queue, int first, int count) {
  std::string lines;
  for (int i = first; i < first + count; ++i)
    lines += Payload(i) + "\n";
  return qm.Qmlite({"amqsput", queue, qmgr, "-t", "500"}, lines);
}

inline int HexValue(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// Payloads of the complete message blocks of a message file in its hex
// layout. A block counts once the blank line after it was written, so the
// block a killed writer left half done is not taken for a message.
inline std::vector<std::string> FilePayloads(const std::string& text) {
  std::vector<std::string> payloads;
  std::istringstream in(text);
  std::string line, data;
  bool in_block = false;
  while (std::getline(in, line)) {
    if (line.empty()) {
      if (in_block) payloads.push_back(data);
      in_block = false;
      data.clear();
      continue;
    }
    if (line[0] == '*') continue;
    in_block = true;
    if (line.rfind("X ", 0) != 0) continue;
    for (std::size_t i = 2; i + 1 < line.size(); i += 2)
      data += static_cast<char>(HexValue(line[i]) * 16 + HexValue(line[i + 1]));
  }
  return payloads;
}

// The payloads on a queue, browsed by trove into a file (the browse also
// lets qmlite back out the unit of a dead process, at its connect).
inline std::vector<std::string> QueuePayloads(const e2e::qm_env& qm, const std::string& qmgr,
                                              const std::string& queue) {
  std::string file = qm.File("browse." + qmgr + "." + queue + ".trv");
  std::filesystem::remove(file); // an empty queue writes no file
  e2e::run_result r = qm.Trove({"-m", qmgr, "-i" + queue, "-F" + file, "-q"});
  if (r.status != 0) return {"<browse failed: " + e2e::Describe(r) + ">"};
  return FilePayloads(e2e::ReadFile(file));
}

// Where the numbered messages 1..total are: per store (a queue or the
// files), how many times each payload appears.
struct tally {
  int total = 0;
  std::vector<std::map<std::string, int>> stores;

  void Add(const std::vector<std::string>& payloads) {
    std::map<std::string, int> seen;
    for (const std::string& p : payloads)
      ++seen[p];
    stores.push_back(seen);
  }
  // Payloads of 1..total found nowhere.
  int Missing() const {
    int missing = 0;
    for (int i = 1; i <= total; ++i) {
      bool found = false;
      for (const auto& s : stores)
        found |= s.count(Payload(i)) != 0;
      missing += !found;
    }
    return missing;
  }
  // Payloads that are none of 1..total (damaged or made up).
  int Foreign() const {
    int foreign = 0;
    for (const auto& s : stores)
      for (const auto& [p, n] : s) {
        int i = p.size() == 11 && p.rfind("msg-", 0) == 0 ? std::atoi(p.c_str() + 4) : 0;
        foreign += (i < 1 || i > total || p != Payload(i)) ? n : 0;
      }
    return foreign;
  }
  // Extra copies inside store i.
  int DuplicatesWithin(std::size_t i) const {
    int extra = 0;
    for (const auto& [p, n] : stores[i])
      extra += n - 1;
    return extra;
  }
  // Payloads held by both store i and store j.
  int Shared(std::size_t i, std::size_t j) const {
    int both = 0;
    for (const auto& [p, n] : stores[i])
      both += stores[j].count(p) != 0;
    return both;
  }
  int Count(std::size_t i) const {
    int n = 0;
    for (const auto& [p, k] : stores[i])
      n += k;
    return n;
  }
};

// The message count of a totals line of the report ("Written - Files: ..
// Messages: N ..."), or -1 when the line is not there.
inline int ReportedMessages(const std::string& err, const std::string& label) {
  std::size_t at = err.find(label + " - Files:");
  if (at == std::string::npos) return -1;
  at = err.find("Messages:", at);
  return at == std::string::npos ? -1 : std::atoi(err.c_str() + at + 9);
}

// Polls until the queue's depth is at most `depth` (a get is seen at once:
// the depth leaves out messages got in an open unit).
inline bool WaitDepthAtMost(const e2e::qm_env& qm, const std::string& qmgr,
                            const std::string& queue, int depth, int timeout_secs = 60) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_secs);
  while (std::chrono::steady_clock::now() < deadline) {
    int d = qm.Depth(qmgr, queue);
    if (d >= 0 && d <= depth) return true;
    Sleep(10);
  }
  return false;
}

} // namespace rel
