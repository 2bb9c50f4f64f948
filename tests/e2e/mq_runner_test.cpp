// The shared e2e runner itself: each way of giving standard input reaches
// the child as that kind of stream, and status and both streams come back.
#include <gtest/gtest.h>

#include "e2e_util.h"

namespace {

struct stdin_case {
  e2e::stdin_kind kind;
  const char* tty_out; // what tty(1) prints for that standard input
  int tty_status;
};

TEST(E2eRunner, StdinKindsReachTheChild) {
  const stdin_case cases[] = {
      {e2e::stdin_kind::pipe, "not a tty\n", 1},
      {e2e::stdin_kind::file, "not a tty\n", 1},
      {e2e::stdin_kind::terminal, "/dev/pts/", 0},
  };
  for (const stdin_case& c : cases) {
    e2e::run_options o;
    o.in = c.kind;
    e2e::run_result r = e2e::Run({"/usr/bin/tty"}, o);
    EXPECT_EQ(r.status, c.tty_status) << e2e::Describe(r);
    EXPECT_EQ(r.out.rfind(c.tty_out, 0), 0u) << e2e::Describe(r);
  }
}

TEST(E2eRunner, InputOutputErrorAndStatus) {
  e2e::run_options o;
  o.input = std::string(200000, 'x'); // more than a pipe holds at once
  e2e::run_result cat = e2e::Run({"/bin/cat"}, o);
  EXPECT_EQ(cat.status, 0);
  EXPECT_EQ(cat.out, o.input);

  o.input.clear();
  o.in = e2e::stdin_kind::closed;
  o.env = {"E2E_PROBE=seen"};
  e2e::run_result env = e2e::Run({"/usr/bin/env"}, o);
  EXPECT_NE(env.out.find("E2E_PROBE=seen\n"), std::string::npos);

  e2e::run_result ls = e2e::Run({"/bin/ls", "/nonexistent-e2e-path"});
  EXPECT_NE(ls.status, 0);
  EXPECT_FALSE(ls.err.empty());
  EXPECT_TRUE(ls.out.empty());

  e2e::run_options slow;
  slow.timeout_secs = 1;
  EXPECT_EQ(e2e::Run({"/bin/sleep", "30"}, slow).status, 128 + 9);
}

} // namespace
