// The terminal and interrupts at the prompts, on a real pseudo terminal:
// whatever signal ends or stops the process while echo is off gives the
// terminal its modes back, and the first Ctrl-C at any question ends the
// run as interrupted (130), with nothing done after it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "pty_util.h"
#include "reliability_util.h"

namespace {

constexpr const char* kPrompt = "Please enter password for QM(QM1) User(alice) >";
constexpr tcflag_t kCooked = ECHO | ICANON;

class Terminal : public testing::Test {
protected:
  e2e::qm_env qm;

  void SetUp() override {
    if (!e2e::QmliteBuilt()) GTEST_SKIP() << "qmlite is not built";
    e2e::run_result r = qm.MakeQmgr("QM1", "DEFINE QLOCAL(Q1)\nDEFINE QLOCAL(Q2)\n");
    ASSERT_EQ(r.status, 0) << e2e::Describe(r);
    ASSERT_EQ(rel::PutNumbered(qm, "QM1", "Q1", 1, 2).status, 0);
  }
  std::vector<std::string> Trove(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{e2e::TroveBin()};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }
  // The same command through a plain sh, which reports trove's status and
  // leaves the terminal as trove left it. Its traps keep it alive through
  // a typed Ctrl-C (trove gets the signal too, at its default action).
  std::vector<std::string> UnderSh(const std::vector<std::string>& args) const {
    std::string line = "trap : INT QUIT; '" + e2e::TroveBin() + "'";
    for (const std::string& a : args)
      line += " '" + a + "'";
    return {"/bin/sh", "-c", line + "; echo \"rc=$?\""};
  }
  // Starts the move that asks for alice's password and waits for the prompt.
  bool StartAtPasswordPrompt(pty::session* s, bool under_sh) {
    std::vector<std::string> args{"-m", "QM1", "-u", "alice", "-iQ1", "-oQ2"};
    if (!pty::Start(s, under_sh ? UnderSh(args) : Trove(args), qm.Options())) return false;
    if (!pty::WaitFor(s, kPrompt)) return false;
    pty::Drain(s, 100); // the prompt has switched echo off by now
    return (pty::LocalModes(s) & kCooked) == 0;
  }
};

// trove's process: under sh the shell's child.
pid_t TrovePid(const pty::session& s, bool under_sh) {
  if (!under_sh) return s.pid;
  std::string p = std::to_string(s.pid);
  std::string children = e2e::ReadFile("/proc/" + p + "/task/" + p + "/children");
  return children.empty() ? s.pid : std::atoi(children.c_str());
}

// The status trove ended with: its own under sh, else the session's.
int TroveStatus(const pty::session& s, bool under_sh) {
  if (!under_sh) return s.status;
  std::size_t at = s.seen.rfind("rc=");
  return at == std::string::npos ? -1 : std::atoi(s.seen.c_str() + at + 3);
}

struct prompt_signal {
  const char* name;
  const char* typed; // typed at the prompt; empty: the signal is sent
  int signal;
  int status; // trove's status afterwards
};

class PasswordPrompt : public Terminal,
                       public testing::WithParamInterface<std::tuple<prompt_signal, bool>> {};

TEST_P(PasswordPrompt, TheTerminalGetsItsModesBackAndNothingConnects) {
  const auto& [c, under_sh] = GetParam();
  pty::session s;
  ASSERT_TRUE(StartAtPasswordPrompt(&s, under_sh)) << s.seen;
  auto sent = std::chrono::steady_clock::now();
  if (c.typed[0] != '\0')
    pty::Type(&s, c.typed);
  else
    kill(TrovePid(s, under_sh), c.signal);
  ASSERT_TRUE(pty::Finish(&s, 20)) << "still running after the signal\n" << s.seen;
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
  EXPECT_LT(secs, 5.0) << s.seen;
  EXPECT_EQ(pty::LocalModes(&s) & kCooked, kCooked) << "echo or line mode left off\n" << s.seen;
  EXPECT_EQ(TroveStatus(s, under_sh), c.status) << s.seen;
  EXPECT_EQ(s.seen.find("MQCONN"), std::string::npos) << s.seen;
  EXPECT_EQ(qm.Depth("QM1", "Q2"), 0);
  EXPECT_EQ(qm.Depth("QM1", "Q1"), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, PasswordPrompt,
    testing::Combine(testing::Values(prompt_signal{"CtrlC", "\x03", SIGINT, 130},
                                     prompt_signal{"Sigterm", "", SIGTERM, 143},
                                     prompt_signal{"Sighup", "", SIGHUP, 128 + SIGHUP},
                                     prompt_signal{"CtrlBackslash", "\x1c", SIGQUIT, 131},
                                     prompt_signal{"Sigxcpu", "", SIGXCPU, 128 + SIGXCPU}),
                     testing::Bool()),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "UnderSh" : "");
    });

// Ctrl-C says why the run ended, once, after the prompt's own line end.
TEST_F(Terminal, CtrlCAtThePasswordPromptIsReported) {
  pty::session s;
  ASSERT_TRUE(StartAtPasswordPrompt(&s, false)) << s.seen;
  pty::Type(&s, "se");
  ASSERT_TRUE(pty::WaitFor(&s, "**")) << s.seen;
  pty::Type(&s, "\x03");
  ASSERT_TRUE(pty::Finish(&s, 20)) << s.seen;
  EXPECT_EQ(s.status, 130) << s.seen;
  std::size_t prompt = s.seen.find(kPrompt);
  ASSERT_NE(prompt, std::string::npos);
  // The terminal shows ^C where Ctrl-C was typed once echo is back; it
  // may or may not, so only what trove wrote is compared.
  std::string after = s.seen.substr(prompt + std::strlen(kPrompt));
  EXPECT_EQ(after.rfind("**", 0), 0u) << after;
  EXPECT_NE(after.find("Interrupted by SIGINT.\r\n"), std::string::npos) << after;
  EXPECT_EQ(after.find("Interrupted", after.find("Interrupted") + 1), std::string::npos);
}

// Every other question: Ctrl-C ends the run as interrupted, with nothing
// written, put or overwritten, and the terminal as it was.
TEST_F(Terminal, CtrlCAtEveryQuestion) {
  e2e::WriteFile(qm.File("out.trv"), "keep\n");
  e2e::WriteFile(qm.File("lines.txt"), "one\ntwo\nthree\n");
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* question;
    int rows;
  } cases[] = {
      {"overwrite", {"-m", "QM1", "-iQ1", "-fout.trv"}, "exists - overwrite", 24},
      {"pre-count",
       {"-m", "QM1", "-nn", "-Cd", "-flines.txt", "-oQ2"},
       "Do you want to continue?",
       24},
      {"pager", {}, "More <Press Enter>...", 10},
      {"help topic", {"-??"}, "Help - Enter topic:", 24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pty::session s;
    ASSERT_TRUE(pty::Start(&s, Trove(c.args), qm.Options(), c.rows));
    ASSERT_TRUE(pty::WaitFor(&s, c.question)) << s.seen;
    std::size_t asked = s.seen.size();
    pty::Type(&s, "\x03");
    ASSERT_TRUE(pty::Finish(&s, 20)) << s.seen;
    EXPECT_EQ(s.status, 130) << s.seen;
    EXPECT_EQ(pty::LocalModes(&s) & kCooked, kCooked);
    std::string after = s.seen.substr(asked);
    EXPECT_NE(after.find("Interrupted by SIGINT"), std::string::npos) << after;
    EXPECT_EQ(after.find("More"), std::string::npos) << after;
    EXPECT_EQ(after.find("Help - Enter topic"), std::string::npos) << after;
    EXPECT_EQ(e2e::ReadFile(qm.File("out.trv")), "keep\n");
    EXPECT_EQ(qm.Depth("QM1", "Q2"), 0);
  }
}

// 'q' at the pager ends the display: the brief usage asked for by an empty
// command line still ends with 0, and no second page follows.
TEST_F(Terminal, QAtThePagerQuits) {
  pty::session s;
  ASSERT_TRUE(pty::Start(&s, Trove({}), qm.Options(), 10));
  ASSERT_TRUE(pty::WaitFor(&s, "More <Press Enter>...")) << s.seen;
  std::size_t asked = s.seen.size();
  pty::Type(&s, "q\n");
  ASSERT_TRUE(pty::Finish(&s, 20)) << s.seen;
  EXPECT_EQ(s.status, 0) << s.seen;
  EXPECT_EQ(s.seen.substr(asked), "q\r\n"); // the terminal's echo of the answer, nothing more
}

} // namespace
