// The pause before a selected message is delivered: fixed, random, or the
// spacing the messages had when they were put (-D r).
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "engine/select.h"
#include "runtime/clock.h"
#include "runtime/format.h"
#include "runtime/os_posix.h"
#include "runtime/out.h"

namespace {

// Days from 1970-01-01 of a proleptic Gregorian date.
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
  y -= m <= 2;
  std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  std::int64_t yoe = y - era * 400;
  std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void Announce(std::int64_t wait_ms) {
  std::tm local = LocalTime(WallSecs());
  char clock[8];
  std::strftime(clock, sizeof clock, "%H:%M", &local);
  char duration[100];
  FormatDuration(duration, static_cast<std::int32_t>((wait_ms + 500) / 1000));
  Out("%5.5s - sleeping for %s\n", clock, duration);
}

bool RelativeDelay(run_context* rc) {
  std::int64_t stamp = PutStampMs(rc->cur_msg->PutDate, rc->cur_msg->PutTime);
  std::uint64_t now = OsTickMs();
  std::int64_t offset = stamp - rc->replay.stamp_ms;
  if (rc->replay.tick == 0 || offset < 0) {
    // The first message, or one put before the base, starts a new base.
    rc->replay = {now == 0 ? 1 : now, stamp};
    return true;
  }
  std::int64_t elapsed = static_cast<std::int64_t>(now - rc->replay.tick);
  if (offset <= elapsed) return true;
  std::int64_t wait = offset - elapsed;
  if (rc->delay != 100) wait = wait * rc->delay / 100;
  if (wait > 5000) Announce(wait);
  return wait <= 0 || OsSleepUnlessStopped(static_cast<std::uint32_t>(wait));
}

} // namespace

std::int64_t PutStampMs(const char* put_date, const char* put_time) {
  char date[9] = {}, time[9] = {};
  for (int i = 0; i < 8; ++i) {
    date[i] = put_date[i];
    time[i] = put_time[i];
  }
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, hundredths = 0;
  std::sscanf(date, "%4d%2d%2d", &year, &month, &day);
  std::sscanf(time, "%2d%2d%2d%2d", &hour, &minute, &second, &hundredths);
  std::int64_t days = DaysFromCivil(year, month, day);
  return ((days * 24 + hour) * 60 + minute) * 60000 + second * 1000 + hundredths * 10;
}

bool DelayMessage(run_context* rc) {
  if (rc->opts & DELAY_RELATIVE) return RelativeDelay(rc);
  if (rc->delay > 0) return OsSleepUnlessStopped(static_cast<std::uint32_t>(rc->delay));
  if (rc->delay < 0) {
    std::int64_t r = std::rand() % 32768;
    std::int64_t magnitude = -static_cast<std::int64_t>(rc->delay);
    return OsSleepUnlessStopped(static_cast<std::uint32_t>(magnitude * r / 32767));
  }
  return true;
}
