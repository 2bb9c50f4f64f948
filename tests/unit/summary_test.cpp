// The totals lines, the histogram buckets and the summary display.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "display/summary.h"
#include "ground/run_context.h"

namespace {

// Fixed-width columns keep totals lines under one another. A count is padded on the left to a
// minimum width, commas included: 7 for messages, 12 for bytes. A longer count is printed in full
// and pushes the rest right, as 1,234,567 (9 characters) and 1,234,567,890 (13) do.
TEST(TotalsLine, GroupsAndPadsEachCount) {
  const struct {
    const char* label;
    // Signed, unlike the byte count: -1500 must print as -1,500, while the largest 64-bit byte
    // count must print as a positive number.
    std::int32_t files, messages;
    std::uint64_t bytes;
    // With 0 the files column is blanked rather than dropped, so Messages still starts in the same
    // column as on lines that show it.
    int show_files;
    const char* line;
  } cases[] = {
      {"Read", 1, 0, 0, 1, "Read    - Files:   1  Messages:      0  Bytes:           0\n"},
      {"Written", 12, 999, 1000, 1, "Written - Files:  12  Messages:    999  Bytes:       1,000\n"},
      {"Counted", 0, 1234567, 1234567890, 0,
       "Counted -             Messages:1,234,567  Bytes:1,234,567,890\n"},
      {"Read", 3, 1000000, 123456, 1,
       "Read    - Files:   3  Messages:1,000,000  Bytes:     123,456\n"},
      {"Read", 1, -1500, 18446744073709551615ull, 1,
       "Read    - Files:   1  Messages: -1,500  Bytes:18,446,744,073,709,551,615\n"},
  };
  for (const auto& c : cases) {
    char line[200];
    FormatTotalsLine(line, sizeof line, c.label, c.files, c.messages, c.bytes, c.show_files);
    EXPECT_STREQ(line, c.line);
  }
  // The printing variant must write the same layout to stderr. A capture has to be ended by
  // GetCapturedStderr before another may start.
  testing::internal::CaptureStderr();
  PrintTotalsLine("Read", 1, 2, 3, 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Read    - Files:   1  Messages:      2  Bytes:           3\n");
}

// Bounds are exclusive, so a value equal to a bound belongs to the next bucket: 59 is under a
// minute, 60 is under an hour, and 4096 bytes falls in "<100KB". Values past the last bound go to
// the final bucket. A negative age cast to unsigned becomes a huge number (-5 is 2^64 - 5) and
// ends there too.
TEST(Buckets, FirstBoundAboveTheValue) {
  const struct {
    const bucket* table;
    int count;
    std::uint64_t value;
    const char* label;
  } cases[] = {
      {AgeBuckets, AGE_BUCKETS, 0, "< 2  secs"},
      {AgeBuckets, AGE_BUCKETS, 1, "< 2  secs"},
      {AgeBuckets, AGE_BUCKETS, 2, "< 10 secs"},
      {AgeBuckets, AGE_BUCKETS, 59, "< 1   min"},
      {AgeBuckets, AGE_BUCKETS, 60, "< 1  hour"},
      {AgeBuckets, AGE_BUCKETS, 86399, "< 1   day"},
      {AgeBuckets, AGE_BUCKETS, 7862399, "< 3 month"},
      {AgeBuckets, AGE_BUCKETS, 31449599, "< 1  year"},
      {AgeBuckets, AGE_BUCKETS, 31449600, "> 1  year"},
      {AgeBuckets, AGE_BUCKETS, static_cast<std::uint64_t>(-5), "> 1  year"},
      {SizeBuckets, SIZE_BUCKETS, 0, "< 100B"},
      {SizeBuckets, SIZE_BUCKETS, 99, "< 100B"},
      {SizeBuckets, SIZE_BUCKETS, 100, "<  1KB"},
      {SizeBuckets, SIZE_BUCKETS, 4096, "<100KB"},
      {SizeBuckets, SIZE_BUCKETS, 52428799, "< 50MB"},
      {SizeBuckets, SIZE_BUCKETS, 52428800, "> 50MB"},
  };
  for (const auto& c : cases)
    EXPECT_STREQ(c.table[BucketIndex(c.table, c.count, c.value)].label, c.label) << c.value;
}

// Gives each test a fresh run context with a fixed clock, so that ages follow from the put times
// alone.
class SummaryTest : public ::testing::Test {
protected:
  std::unique_ptr<run_context> rc = std::make_unique<run_context>();
  void SetUp() override {
    InitRunContext(rc.get());
    rc->now = 1736510400; // 2025-01-10 12:00:00 UTC
    // The same instant in hundredths of a second; it must move together with now.
    rc->start_csecs = rc->now * 100;
  }
  // Adds one message put at the given time with the given length.
  void Add(const char* put_time, std::int32_t len, MQBYTE id) {
    // The date is always that of the fixed clock, so the put time alone decides the age. Its eight
    // digits are HHMMSS and hundredths: "11595800" is 11:59:58.00, two seconds before the start.
    std::memcpy(rc->cur_msg->PutDate, "20250110", 8);
    std::memcpy(rc->cur_msg->PutTime, put_time, 8);
    // All 24 bytes get the same value, so a test can tell which message was kept by looking at the
    // first byte.
    std::memset(rc->cur_msg->MsgId, id, 24);
    rc->msg_len = len;
    // The counters are raised here because AddToSummary leaves them to its caller; a test can thus
    // also count messages as read without choosing them.
    ++rc->msgs_read;
    ++rc->msgs_selected;
    rc->bytes_read += static_cast<std::uint64_t>(len);
    EXPECT_EQ(AddToSummary(rc.get()), 0);
  }
};

// One message sits exactly on a bucket bound, one is both oldest and biggest, and one lies in the
// future. Extremes are checked through the message ids 1 to 3.
TEST_F(SummaryTest, AgesSizesAndExtremes) {
  Add("11595800", 100, 1);                       // exactly 2 seconds old
  Add("11000000", 52428800, 2);                  // an hour old
  Add("12000500", 10, 3);                        // five seconds in the future
  EXPECT_EQ(rc->age_counts[1], 1);               // "< 10 secs"
  EXPECT_EQ(rc->age_counts[4], 1);               // "< 1   day"
  EXPECT_EQ(rc->age_counts[AGE_BUCKETS - 1], 1); // a future put time
  EXPECT_EQ(rc->size_counts[1], 1);              // 100 bytes: "<  1KB"
  EXPECT_EQ(rc->size_counts[SIZE_BUCKETS - 1], 1);
  EXPECT_EQ(rc->size_counts[0], 1);
  // Whole seconds and signed, whereas the oldest age and the total are in hundredths. The future
  // message counts as the youngest and lowers the total: 200 + 360000 - 500 = 359700.
  EXPECT_EQ(rc->youngest_age, -5);
  EXPECT_EQ(rc->youngest_msgid[0], 3);
  EXPECT_EQ(rc->oldest_age_cs, 360000);
  EXPECT_EQ(rc->oldest_msgid[0], 2);
  EXPECT_EQ(rc->smallest_len, 10);
  EXPECT_EQ(rc->biggest_msgid[0], 2);
  EXPECT_EQ(rc->total_age_cs, 200 + 360000 - 500);

  Add("11000000", 10, 4); // ties keep the earlier message
  EXPECT_EQ(rc->oldest_msgid[0], 2);
  EXPECT_EQ(rc->smallest_msgid[0], 3);
}

// With a selection the histograms, extremes and averages are of the chosen
// messages; the Read line counts every message read. A selection that chose
// none shows no extremes.
TEST_F(SummaryTest, ASelectionsAveragesAreOfTheChosenMessages) {
  // Ends before the row of counts, which differs between the two displays below.
  const std::string ages = "\nMessage Ages\n============\n\n"
                           "< 2  secs < 10 secs < 1   min < 1  hour < 1   day < 1  week \n"
                           "--------- --------- --------- --------- --------- --------- \n";
  // Includes its zero counts, since no message here is as old as a week.
  const std::string older = "< 2 weeks < 4 weeks < 3 month < 6 month < 1  year > 1  year \n"
                            "--------- --------- --------- --------- --------- --------- \n"
                            "        0         0         0         0         0         0 \n\n";
  const std::string sizes = "\nMessage Sizes\n=============\n\n"
                            "< 100B <  1KB <  4KB <100KB <  1MB < 10MB < 50MB > 50MB \n"
                            "------ ------ ------ ------ ------ ------ ------ ------ \n";
  // Messages read but not chosen.
  rc->msgs_read += 3;
  // msgs_selected stays 0, so these three messages must show in the Read line and nowhere else.
  rc->bytes_read += 3000000;
  testing::internal::CaptureStderr();
  PrintSummary(rc.get(), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Read    - Files:   0  Messages:      3  Bytes:   3,000,000\n" + ages +
                "        0         0         0         0         0         0 \n\n" + older + sizes +
                "     0      0      0      0      0      0      0      0 \n\n");

  Add("11595500", 10, 1); // 5 seconds old
  Add("11594500", 30, 2); // 15 seconds old
  testing::internal::CaptureStderr();
  PrintSummary(rc.get(), nullptr);
  // Averages divide by the 2 chosen messages, not the 5 read: (5.00 + 15.00) / 2 = 10.00 seconds
  // and (10 + 30) / 2 = 20 bytes. The 3,000,000 bytes of the others appear in the Read line's
  // 3,000,040 but must not reach the size average.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Read    - Files:   0  Messages:      5  Bytes:   3,000,040\n" + ages +
                "        0         1         1         0         0         0 \n\n" + older +
                "Youngest Message : 5.00 Secs \n"
                "Oldest   Message : 15.00 Secs \n"
                "Average  Message : 10.00 Secs \n" +
                sizes + "     2      0      0      0      0      0      0      0 \n\n" +
                "Smallest Message : 10 bytes \n"
                "Biggest  Message : 30 bytes \n"
                "Average  Message : 20 bytes \n");
}

// With nothing read there is no youngest, oldest or average to show, and a null queue handle
// leaves out the queue size section.
TEST_F(SummaryTest, EmptyQueueShowsZeroHistogramsOnly) {
  testing::internal::CaptureStderr();
  PrintSummary(rc.get(), nullptr);
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "Read    - Files:   0  Messages:      0  Bytes:           0\n"
                 "\nMessage Ages\n============\n\n"
                 "< 2  secs < 10 secs < 1   min < 1  hour < 1   day < 1  week \n"
                 "--------- --------- --------- --------- --------- --------- \n"
                 "        0         0         0         0         0         0 \n\n"
                 "< 2 weeks < 4 weeks < 3 month < 6 month < 1  year > 1  year \n"
                 "--------- --------- --------- --------- --------- --------- \n"
                 "        0         0         0         0         0         0 \n\n"
                 "\nMessage Sizes\n=============\n\n"
                 "< 100B <  1KB <  4KB <100KB <  1MB < 10MB < 50MB > 50MB \n"
                 "------ ------ ------ ------ ------ ------ ------ ------ \n"
                 "     0      0      0      0      0      0      0      0 \n\n");
}

// The single message is 1 second old and 2048 bytes long, which also exercises the singular "Sec"
// and the scaling to KBs.
TEST_F(SummaryTest, IdentifiersAndQueueSizeRows) {
  rc->opts |= SUMMARY_MSGID | SUMMARY_CORRELID;
  Add("11595900", 2048, 0xAB);
  queue_handle q{};
  // The most the queue could hold is depth times message length: 5000 * 4194304 = 20971520000
  // bytes, shown as 19.53 GBs. One message of 5000 is 0.02 %, which rounds to 0.0.
  q.max_depth = 5000;
  q.max_msg_len = 4194304;
  testing::internal::CaptureStderr();
  PrintSummary(rc.get(), &q);
  std::string out = testing::internal::GetCapturedStderr();
  std::string hex;
  for (int i = 0; i < 24; ++i)
    hex += "AB";
  // Ids print as upper-case hex, two digits a byte. Add never sets the correlation id, hence 48
  // zeros.
  EXPECT_NE(out.find("Youngest Message : 1.00 Sec \n     Message Id:" + hex +
                     "\n     Correl  Id:" + std::string(48, '0') + "\n\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Smallest Message : 2 KBs \n"), std::string::npos) << out;
  EXPECT_NE(out.find("\nQueue Size Summary\n==================\n"), std::string::npos);
  EXPECT_NE(out.find("Messages                    1        5000    0.0 %\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("Message Bytes           2 KBs   19.53 GBs    0.0 %\n"), std::string::npos)
      << out;
  EXPECT_EQ(out.find("Data Bytes"), std::string::npos); // no file size known

  // File sizes are in megabytes: 2048 prints as 2 GBs and 1024 as 1 GB, half of it. Once known,
  // the 2 GBs replace the 19.53 GBs as the limit for message bytes, and the data and file rows
  // appear.
  q.cur_max_file_size = 2048;
  q.cur_q_file_size = 1024;
  testing::internal::CaptureStderr();
  PrintSummary(rc.get(), &q);
  out = testing::internal::GetCapturedStderr();
  // Data Bytes exceeds the 2 KBs of message length, so it counts more than the message bodies.
  EXPECT_NE(out.find("Message Bytes           2 KBs       2 GBs    0.0 %\n"
                     "Data Bytes           2.36 KBs       2 GBs    0.0 %\n"
                     "Queue File Size          1 GB       2 GBs   50.0 %\n"),
            std::string::npos)
      << out;
}

} // namespace
