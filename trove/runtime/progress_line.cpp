// The progress line: a label and a tail rewritten in place at the end of the
// terminal's current line, taken off before other output.
#include "runtime/progress_line.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "runtime/os_posix.h"
#include "runtime/out.h"

namespace {

// The progress line on standard error: an optional label this module
// printed, then the tail that is rewritten in place.
struct progress_line {
  int tail_len;    // characters of the tail on the screen; -1 while rewritten
  char label[320]; // empty when the tail follows text printed by others
  int label_len;
  bool owns_line; // the line holds nothing before the label
  bool cleared;   // taken off for another line; the next rewrite draws it again
};

// The progress line's state is program-wide: the line belongs to the
// terminal, which outlives any one transfer.
struct progress_console {
  progress_line line{0, {}, 0, false, false};
  int stderr_console = -1; // unknown until first asked
  bool active = false;     // a progress text is active
};
progress_console g_progress;

// Writes to standard error through a small buffer: it is unbuffered, and a
// character at a time would be a system call each.
struct erase_writer {
  char buf[512];
  std::size_t n = 0;
  void Put(char c, int count) {
    for (int i = 0; i < count; ++i) {
      if (n == sizeof buf) Flush();
      buf[n++] = c;
    }
  }
  void Flush() {
    std::fwrite(buf, 1, n, stderr);
    n = 0;
  }
};

// Backs up over count characters, blanks them and backs up again.
void Erase(int count) {
  erase_writer w;
  w.Put('\b', count);
  w.Put(' ', count);
  w.Put('\b', count);
  w.Flush();
}

// The output guard: before another line is printed the progress line
// leaves the screen. A line this module began is blanked whole; a tail that
// follows another's text is blanked and that line ended, so the next line
// starts at the margin and the progress is drawn again on a line of its own.
void ClearForOutput() {
  int tail = g_progress.line.tail_len < 0 ? 0 : g_progress.line.tail_len;
  if (g_progress.line.owns_line) {
    Erase(g_progress.line.label_len + tail);
  } else {
    Erase(tail);
    std::fputc('\n', stderr);
    g_progress.line.owns_line = true;
    g_progress.line.label_len = 0;
  }
  g_progress.line.tail_len = 0;
  g_progress.line.cleared = true;
  std::fflush(stderr);
}

} // namespace

void StartProgressLine(const char* label) {
  int len = BufPrintN(g_progress.line.label, sizeof g_progress.line.label, "%s", label);
  g_progress.line.label_len = len < 0 ? 0 : std::min<int>(len, sizeof g_progress.line.label - 1);
  g_progress.line.owns_line = true;
  g_progress.line.tail_len = 0;
  g_progress.line.cleared = false;
  if (!ProgressOnTerminal()) return; // kept for the plain line at the end
  std::fputs(g_progress.line.label, stderr);
  std::fflush(stderr);
  SetOutputGuard(ClearForOutput);
}

void RewriteTail(const char* text) {
  if (g_progress.line.cleared) {
    g_progress.line.cleared = false;
    // What went to standard output first stays above the progress line.
    std::fflush(stdout);
    std::fputs(g_progress.line.label, stderr);
  }
  int old_len = g_progress.line.tail_len < 0 ? 0 : g_progress.line.tail_len;
  int new_len = static_cast<int>(std::strlen(text));
  g_progress.line.tail_len = -1;
  // One write: blank the uncovered part, back up over the whole old tail,
  // then the new text.
  erase_writer w;
  if (new_len < old_len) {
    w.Put('\b', old_len - new_len);
    w.Put(' ', old_len - new_len);
  }
  w.Put('\b', old_len);
  w.Flush();
  std::fputs(text, stderr);
  g_progress.line.tail_len = new_len;
  std::fflush(stderr);
  SetOutputGuard(ClearForOutput);
}

void EndProgressLine(const char* text, bool line_feed) {
  if (ProgressOnTerminal()) {
    RewriteTail(text);
    SetOutputGuard(nullptr);
    if (line_feed) Err("\n");
  } else if (text[0] != '\0') {
    Err("%s%s\n", g_progress.line.label, text);
  }
  ForgetTail();
}

void ClearProgressLine() {
  if (ProgressOnTerminal() && !g_progress.line.cleared) {
    SetOutputGuard(nullptr);
    g_progress.line.owns_line = true; // what came before the tail stays
    ClearForOutput();
  }
  ForgetTail();
}

int TailLength() { return g_progress.line.tail_len < 0 ? 0 : g_progress.line.tail_len; }

void ForgetTail() {
  g_progress.line = progress_line{0, {}, 0, false, false};
  SetOutputGuard(nullptr);
}

bool ProgressOnTerminal() {
  if (g_progress.stderr_console < 0) g_progress.stderr_console = OsStderrIsTerminal() ? 1 : 0;
  return g_progress.stderr_console == 1;
}

void SetProgressOnTerminal(bool on) { g_progress.stderr_console = on ? 1 : 0; }

bool ProgressWanted(bool quiet, const char* out_file) {
  if (quiet || !ProgressOnTerminal()) return false;
  return std::strcmp(out_file, "stdout") != 0 || !OsStdoutIsTerminal();
}

bool ProgressActive() { return g_progress.active; }
void SetProgressActive(bool active) { g_progress.active = active; }
