// Helpers of the reliability tests: a trove run that can be signalled while
// it works, numbered messages, and the tally of where each one ended up.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e_util.h"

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
