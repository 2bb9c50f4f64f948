// Status lines and the progress text.
#include "engine/progress.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "engine/clock.h"
#include "frame/run_context.h"
#include "logmode/log_source.h"
#include "runtime/os_posix.h"
#include "runtime/out.h"

namespace {

// Characters of rewritable text at the end of the current stderr line;
// -1 while it is being rewritten.
int g_tail_len = 0;
bool g_progress_active = false;
// Afterwards 0 or 1, so the terminal check is made once per process.
int g_stdin_console = -1; // unknown until first asked

// The text takes 8 characters plus the terminator, so size must be at least 9.
void TimeOfDay(std::int64_t secs, char* out, std::size_t size) {
  std::tm local = LocalTime(secs);
  std::strftime(out, size, "%H:%M:%S", &local);
}

} // namespace

// Replaces the tail at the cursor using backspaces. Going from 20 characters to 17, it backs up 3,
// writes 3 blanks, backs up 20 and writes the new text, leaving the cursor right behind it.
void RewriteTail(const char* text) {
  int old_len = g_tail_len < 0 ? 0 : g_tail_len;
  int new_len = static_cast<int>(std::strlen(text));
  // While this is set, TailLength reports 0.
  g_tail_len = -1;
  // One write: blank the uncovered part, back up over the whole old tail,
  // then the new text.
  char buf[512];
  std::size_t n = 0;
  // Writes the buffer out when it is full, so a tail of any length works, though a long one takes
  // more than one write.
  auto put = [&](char c, int count) {
    for (int i = 0; i < count; ++i) {
      if (n == sizeof buf) {
        std::fwrite(buf, 1, n, stderr);
        n = 0;
      }
      buf[n++] = c;
    }
  };
  if (new_len < old_len) {
    put('\b', old_len - new_len);
    put(' ', old_len - new_len);
  }
  put('\b', old_len);
  std::fwrite(buf, 1, n, stderr);
  std::fputs(text, stderr);
  g_tail_len = new_len;
  std::fflush(stderr);
}

int TailLength() { return g_tail_len < 0 ? 0 : g_tail_len; }
// After this the next RewriteTail backs up over nothing and starts at the cursor.
void ForgetTail() { g_tail_len = 0; }
bool ProgressActive() { return g_progress_active; }
void SetProgressActive(bool active) { g_progress_active = active; }

bool StdinIsConsole() {
  if (g_stdin_console < 0) g_stdin_console = OsStdinIsTerminal() ? 1 : 0;
  return g_stdin_console == 1;
}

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

void ShowProgress(run_context* rc, int interactive) { ShowProgressAt(rc, interactive, WallSecs()); }

// Progress is measured in messages written when there is no input file, otherwise in bytes: the
// finished files plus the open one. progress_total must be in the same unit.
void ShowProgressAt(run_context* rc, int interactive, std::int64_t now) {
  std::int64_t done = static_cast<std::int64_t>(rc->in_done_bytes);
  if (rc->in_file[0] == '\0')
    done = rc->msgs_written;
  else if (rc->in_fp)
    done += static_cast<std::int64_t>(rc->in_file_bytes);
  // progress_total must not be zero on any call, since this division comes before the test for
  // active progress.
  std::int64_t pct = done * 100 / rc->progress_total;
  // Keeps the text at two digits and the remaining share above zero.
  if (pct > 99) pct = 99;
  // Redraws at most once per second and only for a changed percentage. Refusing 0 also protects
  // the division by pct below.
  if (!g_progress_active || pct <= 0 || pct == rc->progress_pct || now == rc->progress_time ||
      !interactive)
    return;
  rc->progress_time = now;
  rc->progress_pct = static_cast<std::int32_t>(pct);
  // Assumes the pace so far continues: 30 seconds at 25% gives 30 * 75 / 25 = 90 seconds, shown as
  // 1 mins because minutes are cut, not rounded.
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
