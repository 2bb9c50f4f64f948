// Status lines and the progress text.
#include "engine/progress.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "ground/run_context.h"
#include "logmode/log_source.h"
#include "runtime/clock.h"
#include "runtime/format.h"
#include "runtime/os_posix.h"
#include "runtime/out.h"

namespace {

// The text takes 8 characters plus the terminator, so size must be at least 9.
void TimeOfDay(std::int64_t secs, char* out, std::size_t size) {
  std::tm local = LocalTime(secs);
  std::strftime(out, size, "%H:%M:%S", &local);
}

} // namespace

void CheckStatus(run_context* rc) {
  std::int64_t now = WallSecs();
  // Either limit triggers a line. The time test is strict: with a limit of 10 seconds and the last
  // line at 100, the next is due at 111.
  if (rc->status_msgs >= rc->status_every_msgs ||
      now > rc->status_line_time + rc->status_every_secs)
    ReportStatus(rc, now);
}

void ReportStatus(run_context* rc, std::int64_t now) {
  std::int64_t elapsed = now - rc->status_rate_time;
  // Includes messages from lines printed without a rate. If 50 were carried and 30 more arrive,
  // with 2 seconds elapsed, the rate is 80 / 2 = 40.0.
  std::int32_t count = rc->status_msgs + rc->status_carry;
  rc->status_carry = count;
  char clock[16];
  TimeOfDay(now, clock, sizeof clock);
  if (elapsed != 0) {
    LogMessage(rc, "%.8s> Status - Read:%10d Written:%10d Thruput:%8.1f msg/sec\n", clock,
               rc->msgs_read, rc->msgs_written,
               static_cast<double>(static_cast<float>(count) / static_cast<float>(elapsed)));
    rc->status_msgs = 0;
    rc->status_carry = 0;
    rc->status_rate_time = now;
  } else {
    // Within the same second: the count carries into the next line.
    LogMessage(rc, "%.8s> Status - Read:%10d Written:%10d Thruput:       * msg/sec\n", clock,
               rc->msgs_read, rc->msgs_written);
    rc->status_msgs = 0;
  }
  // Set for both kinds of line, whereas status_rate_time moves only when a rate was printed.
  rc->status_line_time = now;
}

namespace {

constexpr std::int64_t kRedrawMs = 250;   // at most four updates a second
constexpr std::int64_t kCheckMs = 50;     // the clock read about this often
constexpr std::int32_t kMaxStride = 4096; // messages between two readings

// bytes with one decimal in the largest unit that keeps it at 1 or more.
void FormatBytes(std::int64_t bytes, char* out, std::size_t size) {
  const UnitRow* row = ByteUnits;
  while (row[1].divisor != 0 && bytes < row->divisor)
    ++row;
  if (row->divisor == 1)
    BufPrintN(out, size, "%" PRId64 " bytes", bytes);
  else
    BufPrintN(out, size, "%.1f %s", static_cast<double>(bytes) / static_cast<double>(row->divisor),
              row->short_name);
}

void FormatEta(std::int64_t secs, char* out, std::size_t size) {
  if (secs >= 3600)
    BufPrintN(out, size, "%" PRId64 ":%02d:%02d", secs / 3600, static_cast<int>(secs / 60 % 60),
              static_cast<int>(secs % 60));
  else
    BufPrintN(out, size, "%d:%02d", static_cast<int>(secs / 60), static_cast<int>(secs % 60));
}

// Reads the clock only every progress_stride messages; the stride doubles
// while the readings come closer than kCheckMs and halves when they are far
// apart, so a fast transfer reads it rarely and a slow one still updates.
bool QueueProgressDue(run_context* rc, std::int64_t* now) {
  if (--rc->progress_countdown > 0) return false;
  *now = static_cast<std::int64_t>(OsTickMs());
  std::int64_t since = *now - rc->progress_check_ms;
  rc->progress_check_ms = *now;
  if (since < kCheckMs && rc->progress_stride < kMaxStride)
    rc->progress_stride *= 2;
  else if (since > 4 * kCheckMs && rc->progress_stride > 1)
    rc->progress_stride /= 2;
  rc->progress_countdown = rc->progress_stride;
  return *now - rc->progress_draw_ms >= kRedrawMs;
}

} // namespace

void FormatQueueProgress(const run_context* rc, std::int64_t now_ms, char* out, std::size_t size) {
  std::int64_t done = rc->msgs_read;
  std::int64_t total = rc->progress_total;
  std::int64_t pct = std::min<std::int64_t>(done * 100 / total, 99);
  std::int64_t elapsed = std::max<std::int64_t>(now_ms - rc->progress_start_ms, 1);
  char bytes[32];
  FormatBytes(static_cast<std::int64_t>(rc->bytes_read), bytes, sizeof bytes);
  int n = BufPrintN(out, size, ": %" PRId64 " of %" PRId64 " msgs (%d%%), %s, %" PRId64 " msg/s",
                    done, total, static_cast<int>(pct), bytes, done * 1000 / elapsed);
  if (n < 0 || static_cast<std::size_t>(n) >= size || done <= 0 || done >= total) return;
  char eta[32];
  FormatEta(elapsed * (total - done) / done / 1000, eta, sizeof eta);
  BufPrintN(out + n, size - static_cast<std::size_t>(n), ", ETA %s", eta);
}

void StartQueueProgress(run_context* rc, const char* queue, std::int32_t depth) {
  if (depth <= 0 || !ProgressWanted(rc->opts & QUIET, rc->out_file)) return;
  rc->progress_total = depth;
  rc->progress_queue = 1;
  rc->progress_stride = 1;
  rc->progress_countdown = 1;
  rc->progress_start_ms = static_cast<std::int64_t>(OsTickMs());
  rc->progress_check_ms = rc->progress_start_ms;
  rc->progress_draw_ms = rc->progress_start_ms;
  SetProgressActive(true);
  // The name field is 48 characters, padded with NULs or blanks.
  int len = static_cast<int>(strnlen(queue, MQ_NAME_LEN));
  while (len > 0 && queue[len - 1] == ' ')
    --len;
  char label[80];
  BufPrintN(label, sizeof label, "Queue '%.*s' ", len, queue);
  StartProgressLine(label);
}

void ShowProgress(run_context* rc) {
  if (!rc->progress_queue) {
    ShowProgressAt(rc, WallSecs());
    return;
  }
  std::int64_t now = 0;
  if (!ProgressActive() || !QueueProgressDue(rc, &now)) return;
  rc->progress_draw_ms = now;
  char text[200];
  FormatQueueProgress(rc, now, text, sizeof text);
  RewriteTail(text);
}

void ShowProgressAt(run_context* rc, std::int64_t now) {
  std::int64_t done = static_cast<std::int64_t>(rc->in_done_bytes);
  if (rc->in_file[0] == '\0')
    done = rc->msgs_written;
  else if (rc->in_fp)
    done += static_cast<std::int64_t>(rc->in_file_bytes);
  std::int64_t pct = done * 100 / rc->progress_total;
  if (pct > 99) pct = 99;
  if (!ProgressActive() || pct <= 0 || pct == rc->progress_pct || now == rc->progress_time ||
      !ProgressOnTerminal())
    return;
  rc->progress_time = now;
  rc->progress_pct = static_cast<std::int32_t>(pct);
  auto eta = static_cast<std::int64_t>(static_cast<double>(now - rc->progress_start) *
                                       static_cast<double>(100 - pct) / static_cast<double>(pct));
  char text[64];
  if (eta > 60)
    BufPrintN(text, sizeof text, ": %2d%%  ETA:%d mins", static_cast<int>(pct),
              static_cast<int>(eta / 60));
  else
    BufPrintN(text, sizeof text, ": %2d%%  ETA:%d secs", static_cast<int>(pct),
              static_cast<int>(eta));
  RewriteTail(text);
}
