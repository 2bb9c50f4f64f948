// Status lines and the progress text rewritten at the end of the line.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>

#include "engine/progress.h"
#include "ground/run_context.h"
#include "runtime/os_posix.h"
#include "runtime/out.h"

namespace {

// Wall-clock seconds with the milliseconds dropped. CheckStatus is given no time, so its test sets
// its stamps relative to this value.
std::int64_t Now() {
  std::int64_t secs = 0;
  int millis = 0;
  OsWallClock(&secs, &millis);
  return secs;
}

class ProgressTest : public ::testing::Test {
protected:
  std::unique_ptr<run_context> rc = std::make_unique<run_context>();
  void SetUp() override {
    InitRunContext(rc.get());
    ForgetTail();
    SetProgressOnTerminal(true);
  }
  void TearDown() override {
    ForgetTail();
    SetProgressOnTerminal(false);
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
  const struct {
    std::uint64_t done;
    bool terminal;    // standard error
    const char* text; // null: nothing written
    int pct_after;
  } cases[] = {
      {0, true, nullptr, 0},                // 0 % is never shown
      {500, false, nullptr, 0},             // not a terminal
      {500, true, ": 50%  ETA:1 mins", 50}, // 100 s done, 100 s left
      {600, true, nullptr, 50},             // same second as the last text
  };
  SetProgressActive(true);
  for (const auto& c : cases) {
    rc->in_done_bytes = c.done;
    SetProgressOnTerminal(c.terminal);
    testing::internal::CaptureStderr();
    ShowProgressAt(rc.get(), now);
    std::string out = testing::internal::GetCapturedStderr();
    if (c.text)
      EXPECT_EQ(out, c.text) << c.done;
    else
      EXPECT_EQ(out, "") << c.done;
    EXPECT_EQ(rc->progress_pct, c.pct_after) << c.done;
  }
  ForgetTail();
  rc->in_done_bytes = 1000;
  rc->progress_start = now - 990;
  testing::internal::CaptureStderr();
  ShowProgressAt(rc.get(), now + 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), ": 99%  ETA:10 secs");
  EXPECT_EQ(rc->progress_pct, 99);

  rc->in_file[0] = '\0'; // a queue: messages written against the depth
  rc->msgs_written = 250;
  rc->progress_start = now - 1200; // 20 minutes for a quarter
  ForgetTail();
  testing::internal::CaptureStderr();
  ShowProgressAt(rc.get(), now + 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), ": 25%  ETA:60 mins");

  SetProgressActive(false); // ended: nothing more is written on the line
  testing::internal::CaptureStderr();
  ShowProgressAt(rc.get(), now + 3);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Other output never lands on the progress line: the line leaves the
// screen first and the next update draws it again, label and all.
TEST_F(ProgressTest, OtherOutputClearsTheLineAndTheNextUpdateRedrawsIt) {
  const std::string label = "Loading 'orders.trv' ";
  const std::string tail = ": 18%  ETA:0 secs";
  const int drawn = static_cast<int>(label.size() + tail.size());
  testing::internal::CaptureStderr();
  StartProgressLine(label.c_str());
  RewriteTail(tail.c_str());
  Err("2 msgs sent in 0 milliseconds\n");
  Err("a second line\n"); // the line is off the screen already
  RewriteTail(": 19%  ETA:0 secs");
  EndProgressLine("", true);
  Err("Read - ...\n");
  std::string erase = std::string(drawn, '\b') + std::string(drawn, ' ') + std::string(drawn, '\b');
  std::string blank_tail = std::string(17, '\b') + std::string(17, ' ') + std::string(17, '\b');
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            label + tail + erase + "2 msgs sent in 0 milliseconds\na second line\n" + label +
                ": 19%  ETA:0 secs" + blank_tail + "\nRead - ...\n");
}

// A tail after text the progress did not print (the generic unload's
// queue line) is blanked and that line ended, so the other line starts at
// the margin; from then on the progress has a line of its own.
TEST_F(ProgressTest, TailAfterOthersTextEndsThatLineFirst) {
  testing::internal::CaptureStderr();
  RewriteTail(": 40%  ETA:1 secs");
  Err("status\n");
  RewriteTail(": 60%  ETA:1 secs");
  Err("again\n");
  ClearProgressLine();
  std::string erase17 = std::string(17, '\b') + std::string(17, ' ') + std::string(17, '\b');
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            ": 40%  ETA:1 secs" + erase17 + "\nstatus\n: 60%  ETA:1 secs" + erase17 + "again\n");
}

// Not on a terminal nothing is drawn or rewritten; a closing text that
// reports something is one plain line.
TEST_F(ProgressTest, NotOnATerminalOnlyPlainLines) {
  SetProgressOnTerminal(false);
  testing::internal::CaptureStderr();
  StartProgressLine("Loading 'in.txt' ");
  Err("other\n");
  EndProgressLine(": 3 messages found", true);
  StartProgressLine("Loading 'in.txt' ");
  EndProgressLine("", true);
  ClearProgressLine();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "other\nLoading 'in.txt' : 3 messages found\n");
}

TEST_F(ProgressTest, QueueProgressText) {
  const struct {
    std::int32_t read;
    std::uint64_t bytes;
    std::int64_t total;
    std::int64_t elapsed_ms;
    const char* text;
  } cases[] = {
      {0, 0, 200000, 0, ": 0 of 200000 msgs (0%), 0 bytes, 0 msg/s"},
      {50000, 51200000, 200000, 10000,
       ": 50000 of 200000 msgs (25%), 48.8 MB, 5000 msg/s, ETA 0:30"},
      {1500, 1536, 3000, 1000, ": 1500 of 3000 msgs (50%), 1.5 KB, 1500 msg/s, ETA 0:01"},
      {1, 700, 7201, 1000, ": 1 of 7201 msgs (0%), 700 bytes, 1 msg/s, ETA 2:00:00"},
      // more than the starting depth (messages arrived meanwhile): 99 %, no estimate
      {210, 3 * 1073741824ull, 200, 2000, ": 210 of 200 msgs (99%), 3.0 GB, 105 msg/s"},
  };
  for (const auto& c : cases) {
    rc->msgs_read = c.read;
    rc->bytes_read = c.bytes;
    rc->progress_total = c.total;
    rc->progress_start_ms = 1000;
    char text[200];
    FormatQueueProgress(rc.get(), 1000 + c.elapsed_ms, text, sizeof text);
    EXPECT_STREQ(text, c.text);
  }
}

// A fast transfer reads the clock ever more rarely, and the line is
// updated at most four times a second.
TEST_F(ProgressTest, QueueProgressReadsTheClockRarely) {
  char field[MQ_NAME_LEN + 1] = {};
  std::snprintf(field, sizeof field, "%-48s", "Q1"); // a blank-padded name field
  testing::internal::CaptureStderr();
  StartQueueProgress(rc.get(), field, 1000000);
  for (int i = 0; i < 100000; ++i) {
    ++rc->msgs_read;
    ShowProgress(rc.get());
  }
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_GE(rc->progress_stride, 1024) << "the clock was read every " << rc->progress_stride;
  // The label, then at most one update per 250 ms of the loop.
  EXPECT_EQ(out.rfind("Queue 'Q1' ", 0), 0u) << out;
  std::uint64_t ms = OsTickMs() - static_cast<std::uint64_t>(rc->progress_start_ms);
  int updates = 0;
  for (auto at = out.find(" msgs ("); at != std::string::npos; at = out.find(" msgs (", at + 1))
    ++updates;
  EXPECT_LE(updates, static_cast<int>(ms / 250) + 1) << out;

  // Nothing at all when quiet or not on a terminal.
  for (bool quiet : {true, false}) {
    InitRunContext(rc.get());
    if (quiet) rc->opts |= QUIET;
    SetProgressOnTerminal(quiet);
    testing::internal::CaptureStderr();
    StartQueueProgress(rc.get(), "Q1", 10);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(rc->progress_total, 0);
  }
}

} // namespace
