// Status lines and the progress text rewritten at the end of the line.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>

#include "engine/progress.h"
#include "frame/run_context.h"
#include "runtime/os_posix.h"

namespace {

// Wall-clock seconds with the milliseconds dropped. CheckStatus is given no time, so its test sets
// its stamps relative to this value.
std::int64_t Now() {
  std::int64_t secs = 0;
  int millis = 0;
  OsWallClock(&secs, &millis);
  return secs;
}

// Each test gets a fresh run_context. Status and Rewrite return exactly what one call wrote to
// stderr, backspaces included, so the tests compare whole strings.
class ProgressTest : public ::testing::Test {
protected:
  std::unique_ptr<run_context> rc = std::make_unique<run_context>();
  void SetUp() override {
    InitRunContext(rc.get());
    // RewriteTail takes no context, so the remembered length lives outside rc. Without this call,
    // text left by an earlier test would put backspaces at the front of the first output.
    ForgetTail();
  }
  std::string Status(std::int64_t now) {
    testing::internal::CaptureStderr();
    ReportStatus(rc.get(), now);
    return testing::internal::GetCapturedStderr();
  }
  std::string Rewrite(const char* text) {
    testing::internal::CaptureStderr();
    RewriteTail(text);
    return testing::internal::GetCapturedStderr();
  }
};

TEST_F(ProgressTest, StatusLineFormsAndCarryOver) {
  rc->msgs_read = 30;
  rc->msgs_written = 20;
  rc->status_rate_time = 1000;
  rc->status_msgs = 10;
  std::string line = Status(1004);
  // Has to stop the test on failure, because the indexing and substr(8) below need eight
  // characters.
  ASSERT_GE(line.size(), 8u);
  // The time of day varies with the local clock settings, so only its digit and colon positions
  // are checked.
  for (int i : {0, 1, 3, 4, 6, 7})
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(line[i]))) << line;
  EXPECT_EQ(line[2], ':');
  EXPECT_EQ(line[5], ':');
  EXPECT_EQ(line.substr(8),
            "> Status - Read:        30 Written:        20 Thruput:     2.5 msg/sec\n");
  // Rate: 10 messages over 1004 - 1000 = 4 seconds gives 2.5. Writing the line clears the counter
  // and moves both time stamps to now.
  EXPECT_EQ(rc->status_msgs, 0);
  EXPECT_EQ(rc->status_rate_time, 1004);
  EXPECT_EQ(rc->status_line_time, 1004);

  rc->status_msgs = 6; // a second line within the same second
  line = Status(1004);
  EXPECT_EQ(line.substr(8),
            "> Status - Read:        30 Written:        20 Thruput:       * msg/sec\n");
  EXPECT_EQ(rc->status_msgs, 0);
  // With no time elapsed there is no rate to show, so a star is printed and the 6 messages are
  // kept in the carry instead of being lost.
  EXPECT_EQ(rc->status_carry, 6);

  rc->status_msgs = 4; // the next line covers both intervals
  line = Status(1006);
  EXPECT_EQ(line.substr(8),
            "> Status - Read:        30 Written:        20 Thruput:     5.0 msg/sec\n");
  // Carried 6 plus new 4 makes 10 messages over 1006 - 1004 = 2 seconds, hence 5.0. Once used, the
  // carry must return to zero or it would be counted twice.
  EXPECT_EQ(rc->status_carry, 0);
}

TEST_F(ProgressTest, StatusTriggerByCountOrTime) {
  rc->status_every_msgs = 10;
  rc->status_every_secs = 300;
  rc->status_line_time = Now();
  rc->status_rate_time = rc->status_line_time - 1;
  // One below the count limit of 10, with the 300 second limit far off, so neither trigger fires.
  rc->status_msgs = 9;
  testing::internal::CaptureStderr();
  CheckStatus(rc.get());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  rc->status_msgs = 10;
  testing::internal::CaptureStderr();
  CheckStatus(rc.get());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Status - Read:"), std::string::npos);

  rc->status_every_secs = 5;
  // One message is well below the count limit, so only the elapsed time can cause this line.
  rc->status_msgs = 1;
  rc->status_line_time = Now() - 6; // more than 5 seconds ago
  testing::internal::CaptureStderr();
  CheckStatus(rc.get());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Status - Read:"), std::string::npos);
}

TEST_F(ProgressTest, ShorterTextLeavesNoStrayCharacters) {
  EXPECT_EQ(Rewrite(":  0%"), ":  0%");
  EXPECT_EQ(TailLength(), 5);
  EXPECT_EQ(Rewrite(": 12%  ETA:12 mins"), std::string(5, '\b') + ": 12%  ETA:12 mins");
  // The old text has 18 characters and the new one 17. The surplus last character is blanked
  // first, then 17 backspaces return to the start of the text.
  EXPECT_EQ(Rewrite(": 13%  ETA:9 mins"), "\b \b" + std::string(17, '\b') + ": 13%  ETA:9 mins");
  EXPECT_EQ(TailLength(), 17);
  // Empty text wipes the old one: back 17, overwrite with 17 spaces, back 17 again, leaving the
  // cursor where the text began.
  EXPECT_EQ(Rewrite(""), std::string(17, '\b') + std::string(17, ' ') + std::string(17, '\b'));
  EXPECT_EQ(TailLength(), 0);
}

TEST_F(ProgressTest, PercentageStopsAt99AndShowsTheEstimate) {
  const std::int64_t now = 1736510400;
  rc->progress_total = 1000;
  rc->progress_start = now - 100;
  std::snprintf(rc->in_file, sizeof rc->in_file, "in.trv");
  // The rows run in order on one context: the last row is silent only because the row before it
  // wrote at the same now, and its percentage therefore stays 50.
  const struct {
    std::uint64_t done;
    int interactive;
    const char* text; // null: nothing written
    int pct_after;
  } cases[] = {
      {0, 1, nullptr, 0},                // 0 % is never shown
      {500, 0, nullptr, 0},              // not a console
      {500, 1, ": 50%  ETA:1 mins", 50}, // 100 s done, 100 s left
      {600, 1, nullptr, 50},             // same second as the last text
  };
  SetProgressActive(true);
  for (const auto& c : cases) {
    rc->in_done_bytes = c.done;
    testing::internal::CaptureStderr();
    ShowProgressAt(rc.get(), c.interactive, now);
    std::string out = testing::internal::GetCapturedStderr();
    if (c.text)
      EXPECT_EQ(out, c.text) << c.done;
    else
      EXPECT_EQ(out, "") << c.done;
    EXPECT_EQ(rc->progress_pct, c.pct_after) << c.done;
  }
  ForgetTail();
  // All bytes are done, but the percentage is held at 99. The estimate follows from that: 991
  // seconds elapsed * 1 / 99 is about 10 seconds.
  rc->in_done_bytes = 1000;
  rc->progress_start = now - 990;
  testing::internal::CaptureStderr();
  ShowProgressAt(rc.get(), 1, now + 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), ": 99%  ETA:10 secs");
  EXPECT_EQ(rc->progress_pct, 99);

  // With no file name, progress is msgs_written against progress_total: 250 of 1000 is 25%.
  // Elapsed time is 1202 seconds, so three times that, 3606 seconds, remains, shown as 60 minutes.
  rc->in_file[0] = '\0'; // a queue: messages written against the depth
  rc->msgs_written = 250;
  rc->progress_start = now - 1200; // 20 minutes for a quarter
  ForgetTail();
  testing::internal::CaptureStderr();
  ShowProgressAt(rc.get(), 1, now + 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), ": 25%  ETA:60 mins");

  SetProgressActive(false); // ended: nothing more is written on the line
  testing::internal::CaptureStderr();
  ShowProgressAt(rc.get(), 1, now + 3);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

} // namespace
