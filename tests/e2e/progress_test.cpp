// The progress display as a user at a terminal sees it: standard error (and
// for some cases standard output) on a pseudo-terminal, the bytes written
// there replayed on a model of the screen. Through a pipe nothing of it
// appears.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <regex>
#include <sstream>

#include "e2e_util.h"

namespace {

using e2e::Describe;
using e2e::run_result;

// The lines a terminal shows for text: a backspace moves left, a carriage
// return to the margin, a line feed to the next line; other characters
// overwrite what is under the cursor. Trailing blanks are dropped.
std::vector<std::string> Screen(const std::string& text) {
  std::vector<std::string> lines(1);
  std::size_t col = 0;
  for (char c : text) {
    std::string& line = lines.back();
    if (c == '\b') {
      if (col > 0) --col;
    } else if (c == '\r') {
      col = 0;
    } else if (c == '\n') {
      lines.emplace_back();
      col = 0;
    } else {
      if (line.size() <= col) line.resize(col + 1, ' ');
      line[col++] = c;
    }
  }
  for (std::string& line : lines) line.erase(line.find_last_not_of(' ') + 1);
  if (lines.back().empty()) lines.pop_back();
  return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

struct terminal_run {
  int status = -1;
  std::string screen_bytes; // what went to the terminal
  std::string out;          // standard output when it is a pipe
};

// Runs trove with standard error on a new pseudo-terminal; with
// all_on_terminal standard input and output too (a user's shell), otherwise
// standard input is /dev/null and standard output a pipe. Output
// processing and echo are off, so the bytes read are the bytes written;
// typed is typed ahead on the terminal.
terminal_run RunOnTerminal(const e2e::qm_env& qm, const std::vector<std::string>& args,
                           bool all_on_terminal, const std::string& typed = "") {
  terminal_run r;
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return r;
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios t{};
  tcgetattr(slave, &t);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  tcsetattr(slave, TCSANOW, &t);
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return r;
  int null_in = open("/dev/null", O_RDONLY | O_CLOEXEC);

  std::vector<std::string> argv{e2e::TroveBin()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = e2e::detail::MergeEnv(qm.Env());
  std::vector<char*> cargs = e2e::detail::CStrings(argv);
  std::vector<char*> cenv = e2e::detail::CStrings(env);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, all_on_terminal ? slave : null_in, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&fa, all_on_terminal ? slave : out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&fa, slave, STDERR_FILENO);
  posix_spawn_file_actions_addchdir_np(&fa, qm.home.path.c_str());
  pid_t pid = -1;
  int rc = posix_spawn(&pid, cargs[0], &fa, nullptr, cargs.data(), cenv.data());
  posix_spawn_file_actions_destroy(&fa);
  close(slave);
  close(out[1]);
  close(null_in);
  if (rc != 0) {
    close(master);
    close(out[0]);
    return r;
  }
  if (!typed.empty() && write(master, typed.data(), typed.size()) < 0) r.screen_bytes = "(not typed)";
  // Both ends are drained until the child has closed them (a terminal's
  // master reports EIO then), or a generous minute has passed.
  int fds[2] = {master, out[0]};
  for (int waited = 0; (fds[0] >= 0 || fds[1] >= 0) && waited < 600;) {
    pollfd p[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
    int ready = poll(p, 2, 100);
    if (ready == 0) ++waited;
    for (int i = 0; i < 2; ++i) {
      if (fds[i] < 0 || !(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      ssize_t n = read(fds[i], buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? r.screen_bytes : r.out).append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EAGAIN) {
        close(fds[i]);
        fds[i] = -1;
      }
    }
  }
  if (fds[0] >= 0 || fds[1] >= 0) kill(pid, SIGKILL);
  for (int fd : fds)
    if (fd >= 0) close(fd);
  r.status = e2e::detail::WaitStatus(pid);
  return r;
}

std::string ShowTerminal(const terminal_run& r) {
  return "status " + std::to_string(r.status) + "\n--- screen:\n" + Joined(Screen(r.screen_bytes)) +
         "--- stdout:\n" + r.out;
}

class Progress : public ::testing::Test {
protected:
  void SetUp() override {
    if (!e2e::QmliteBuilt()) GTEST_SKIP() << "qmlite is not built";
    run_result made = qm.MakeQmgr("QM1", "DEFINE QLOCAL(Q1)\nDEFINE QLOCAL(Q2)\n");
    ASSERT_EQ(made.status, 0) << Describe(made);
  }
  void Put(const std::string& queue, int count) {
    run_result put = qm.Qmlite({"amqsput", queue, "QM1", "-n", std::to_string(count), "-s", "100"});
    ASSERT_EQ(put.status, 0) << Describe(put);
  }
  e2e::qm_env qm;
};

// An unload of a queue on a terminal: progress against the depth at the
// start while it runs, and a screen at the end that holds exactly what the
// same run through a pipe prints. The files are the same.
TEST_F(Progress, QueueTransferShowsProgressOnATerminalAndLeavesNoTrace) {
  Put("Q1", 400);
  // The delay keeps the run long enough for updates (every 250 ms at most).
  const std::vector<std::string> common{"-m", "QM1", "-iQ1", "-D", "3"};
  std::vector<std::string> piped_args = common, tty_args = common;
  piped_args.push_back("-fpiped.trv");
  tty_args.push_back("-ftty.trv");

  run_result piped = qm.Trove(piped_args);
  ASSERT_EQ(piped.status, 0) << Describe(piped);
  EXPECT_EQ(piped.err.find('\b'), std::string::npos) << Describe(piped);
  EXPECT_EQ(piped.err.find("Queue 'Q1'"), std::string::npos) << Describe(piped);

  terminal_run tty = RunOnTerminal(qm, tty_args, false);
  ASSERT_EQ(tty.status, 0) << ShowTerminal(tty);
  std::regex update(": [0-9]+ of 400 msgs \\([0-9]+%\\), [0-9.]+ (bytes|KB), [0-9]+ msg/s");
  EXPECT_NE(tty.screen_bytes.find("Queue 'Q1' "), std::string::npos) << ShowTerminal(tty);
  EXPECT_TRUE(std::regex_search(tty.screen_bytes, update)) << ShowTerminal(tty);
  EXPECT_EQ(Joined(Screen(tty.screen_bytes)), piped.err) << ShowTerminal(tty);
  EXPECT_EQ(e2e::FileBody(e2e::ReadFile(qm.File("tty.trv"))),
            e2e::FileBody(e2e::ReadFile(qm.File("piped.trv"))));
  EXPECT_EQ(qm.Depth("QM1", "Q1"), 400);

  // Quiet: nothing at all on the terminal.
  terminal_run quiet = RunOnTerminal(qm, {"-m", "QM1", "-q", "-iQ1", "-D", "1", "-fnull"}, false);
  ASSERT_EQ(quiet.status, 0) << ShowTerminal(quiet);
  EXPECT_EQ(quiet.screen_bytes, "");
}

// A move: the progress counts messages got; the queue ends empty and the
// target holds them all, and the last progress text is gone from the screen.
TEST_F(Progress, MoveOnATerminalDeliversEveryMessageOnce) {
  Put("Q1", 300);
  terminal_run tty = RunOnTerminal(qm, {"-m", "QM1", "-IQ1", "-oQ2", "-D", "3"}, false);
  ASSERT_EQ(tty.status, 0) << ShowTerminal(tty);
  EXPECT_NE(tty.screen_bytes.find(" of 300 msgs ("), std::string::npos) << ShowTerminal(tty);
  std::vector<std::string> screen = Screen(tty.screen_bytes);
  for (const std::string& line : screen) EXPECT_EQ(line.find("msgs ("), std::string::npos) << line;
  EXPECT_NE(Joined(screen).find("Written - Files:   0  Messages:    300"), std::string::npos)
      << ShowTerminal(tty);
  EXPECT_EQ(qm.Depth("QM1", "Q1"), 0);
  EXPECT_EQ(qm.Depth("QM1", "Q2"), 300);
}

// A message file written to standard output on the same terminal: no
// progress line would tear its lines, so none is drawn.
TEST_F(Progress, NoneWhenTheMessageFileGoesToTheTerminal) {
  Put("Q1", 200);
  run_result unload = qm.Trove({"-m", "QM1", "-iQ1", "-fin.trv"});
  ASSERT_EQ(unload.status, 0) << Describe(unload);
  const std::vector<std::vector<std::string>> runs = {
      {"-m", "QM1", "-iQ1", "-D", "3", "-f", "stdout"},
      {"-fin.trv", "-fstdout", "-D", "8"},
  };
  for (const auto& args : runs) {
    terminal_run tty = RunOnTerminal(qm, args, true);
    ASSERT_EQ(tty.status, 0) << ShowTerminal(tty);
    EXPECT_EQ(tty.screen_bytes.find('\b'), std::string::npos) << ShowTerminal(tty);
    EXPECT_EQ(tty.screen_bytes.find("Queue 'Q1'"), std::string::npos) << ShowTerminal(tty);
    EXPECT_EQ(tty.screen_bytes.find("Loading"), std::string::npos) << ShowTerminal(tty);
  }
}

// A question in the middle of a transfer (the next file of a series
// exists) stands on a line of its own; the answer typed is taken, and the
// progress goes on below it.
TEST_F(Progress, AQuestionDuringTheTransferIsNotGluedToTheProgress) {
  Put("Q1", 300);
  e2e::WriteFile(qm.File("part2.trv"), "old\n");
  terminal_run tty =
      RunOnTerminal(qm, {"-m", "QM1", "-iQ1", "-D", "3", "-fpart%n.trv", "-Lm100"}, true, "y\n");
  ASSERT_EQ(tty.status, 0) << ShowTerminal(tty);
  EXPECT_NE(tty.screen_bytes.find(" of 300 msgs ("), std::string::npos) << ShowTerminal(tty);
  int questions = 0;
  for (const std::string& line : Screen(tty.screen_bytes)) {
    if (line.find("exists") != std::string::npos) {
      EXPECT_EQ(line, "File 'part2.trv' exists - overwrite (y)es/(n)o/(a)ll ?");
      ++questions;
    }
    EXPECT_EQ(line.find("msgs ("), std::string::npos) << "progress left on the screen: " << line;
  }
  EXPECT_EQ(questions, 1) << ShowTerminal(tty);
  for (const char* part : {"part1.trv", "part2.trv", "part3.trv"}) {
    std::string text = e2e::ReadFile(qm.File(part));
    int messages = 0;
    for (auto at = text.find("\nA MSI"); at != std::string::npos; at = text.find("\nA MSI", at + 1))
      ++messages;
    EXPECT_EQ(messages, 100) << part;
  }
}

// The rate lines of -R go to standard output; on a shared terminal each
// one stands on its own line, never glued to the "Loading" progress text.
TEST_F(Progress, RateLinesAreNotGluedToTheLoadProgress) {
  Put("Q1", 250);
  run_result unload = qm.Trove({"-m", "QM1", "-IQ1", "-fin.trv"});
  ASSERT_EQ(unload.status, 0) << Describe(unload);

  terminal_run tty = RunOnTerminal(qm, {"-m", "QM1", "-oQ2", "-fin.trv", "-R", "100"}, true);
  ASSERT_EQ(tty.status, 0) << ShowTerminal(tty);
  EXPECT_NE(tty.screen_bytes.find("ETA:"), std::string::npos) << ShowTerminal(tty);
  std::vector<std::string> screen = Screen(tty.screen_bytes);
  const std::regex rate_line("[0-9]+ msgs sent in [0-9]+ milliseconds");
  int rate_lines = 0, loading_lines = 0;
  for (const std::string& line : screen) {
    if (line.find("msgs sent") != std::string::npos) {
      EXPECT_TRUE(std::regex_match(line, rate_line)) << "glued: '" << line << "'";
      ++rate_lines;
    }
    if (line.rfind("Loading", 0) == 0) {
      EXPECT_EQ(line, "Loading 'in.trv'");
      ++loading_lines;
    }
    EXPECT_EQ(line.find("ETA"), std::string::npos) << "progress left on the screen: " << line;
  }
  EXPECT_GE(rate_lines, 2) << ShowTerminal(tty);
  EXPECT_EQ(loading_lines, 1) << ShowTerminal(tty);
  EXPECT_EQ(qm.Depth("QM1", "Q2"), 250);

  // Through pipes the same load prints plain lines only.
  run_result piped = qm.Trove({"-m", "QM1", "-IQ2", "-oQ1", "-R", "1000"});
  ASSERT_EQ(piped.status, 0) << Describe(piped);
  EXPECT_EQ(piped.err.find('\b'), std::string::npos) << Describe(piped);
  EXPECT_EQ(piped.out.find('\b'), std::string::npos) << Describe(piped);
}

} // namespace
