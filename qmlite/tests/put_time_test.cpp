// The put date and time the queue manager stamps: UTC, YYYYMMDD and
// HHMMSSTH, the same as formatting the clock at that moment.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

#include "qmlite/core/process.h"

namespace qmtest {
namespace {

std::string Formatted(const timespec& ts) {
  std::tm tm{};
  gmtime_r(&ts.tv_sec, &tm);
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d%02ld", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ts.tv_nsec / 10000000);
  return buf;
}

// Stamps taken across two changes of the second (so also across the
// formatted second being kept between stamps) each lie between the clock
// read just before and just after them.
TEST(PutTime, EveryStampIsTheClockOfItsMoment) {
  timespec first{};
  clock_gettime(CLOCK_REALTIME, &first);
  int seconds_crossed = 0, exact = 0;
  time_t last_second = first.tv_sec;
  while (seconds_crossed < 2) {
    timespec before{}, after{};
    MQMD md = MQMD_DEFAULT;
    clock_gettime(CLOCK_REALTIME, &before);
    qmlite::StampPutTime(md);
    clock_gettime(CLOCK_REALTIME, &after);
    const std::string stamp = std::string(md.PutDate, 8) + std::string(md.PutTime, 8);
    const std::string low = Formatted(before), high = Formatted(after);
    ASSERT_LE(low, stamp);
    ASSERT_LE(stamp, high);
    if (low == high) {
      ASSERT_EQ(stamp, low);
      ++exact;
    }
    if (after.tv_sec != last_second) ++seconds_crossed;
    last_second = after.tv_sec;
    ASSERT_LT(after.tv_sec - first.tv_sec, 60) << "the clock did not move on";
  }
  EXPECT_GT(exact, 0);
}

} // namespace
} // namespace qmtest
