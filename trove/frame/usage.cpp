#include "frame/usage.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "frame/usage_table.h"
#include "runtime/os_posix.h"
#include "runtime/out.h"

// The entry function sets page_lines from the terminal; 24 until then.
console_state g_console = {24, 0, 0, 0, 0, stderr, stdin};

namespace {

constexpr const char* kVersion = "9.1.1";
// __DATE__ is "Mmm dd yyyy" with the day padded by a blank.
constexpr const char* kBuildDate = __DATE__;
constexpr int kAnswerSize = 100; // an answer line of up to 99 characters
constexpr int kTopicSize = 200;  // a topic line of up to 199 characters

// Rows are formats without arguments, so "%%" stands for one '%'. Writing
// them this way keeps table text out of the format position. The row goes
// out in one write (in pieces only if it is very long): standard error is
// unbuffered and would take a system call per character.
void PutFormatText(const char* text, bool indent) {
  char line[256];
  std::size_t n = 0;
  if (indent) line[n++] = ' ';
  for (const char* p = text; *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] == '%') ++p;
    line[n++] = *p;
    if (n == sizeof line) {
      std::fwrite(line, 1, n, g_console.help_out);
      n = 0;
    }
  }
  std::fwrite(line, 1, n, g_console.help_out);
}

// One line from the help input without its line end (empty at end of
// input or after a stop request).
os_answer ReadLine(char* line, int size) {
  os_answer got = OsReadAnswer(line, size, g_console.help_in);
  line[std::strcspn(line, "\r\n")] = '\0';
  return got;
}

// At a full page asks "More", and starts a new page. PAGE_HELP when the
// answer holds '?', PAGE_QUIT when it starts with 'q' or a stop was asked
// for while it waited.
int PromptIfPageFull() {
  if (g_console.lines_on_page < g_console.page_lines - 3) return PAGE_ON;
  FilePrint(g_console.help_out, "More <Press Enter>...\n");
  char answer[kAnswerSize];
  // End of input counts as an empty answer.
  if (ReadLine(answer, kAnswerSize) == os_answer::stopped) return PAGE_QUIT;
  g_console.lines_on_page = 0;
  if (answer[0] == 'q' || answer[0] == 'Q') return PAGE_QUIT;
  return std::strchr(answer, '?') != nullptr ? PAGE_HELP : PAGE_ON;
}

bool StartsWithNoCase(const char* text, const char* prefix) {
  for (; *prefix != '\0'; ++text, ++prefix) {
    if (std::tolower(static_cast<unsigned char>(*text)) !=
        std::tolower(static_cast<unsigned char>(*prefix)))
      return false;
  }
  return true;
}

// An empty topic matches every text.
bool ContainsNoCase(const char* text, const char* topic) {
  for (;; ++text) {
    if (StartsWithNoCase(text, topic)) return true;
    if (*text == '\0') return false;
  }
}

// Pages the rows shown for the match at row `match`: the rows of its key
// after *last_printed and before it, the match, and the rows of its key that
// follow it. A row without key stands alone. Rows up to *last_printed, among
// them a match already shown as a follower, are never printed again.
// Returns what the pager was answered when it was not PAGE_ON.
int ShowMatch(int match, int* last_printed) {
  const int rows = static_cast<int>(UsageTable.size());
  const char key = UsageTable[match].key;
  int end = match + 1;
  while (key != 0 && end < rows && UsageTable[end].key == key)
    ++end;
  for (int i = key != 0 ? *last_printed + 1 : match; i < end; ++i) {
    if (i < match && UsageTable[i].key != key) continue;
    *last_printed = i;
    if (int page = PageLine(UsageTable[i].text); page != PAGE_ON) return page;
  }
  return PAGE_ON;
}

// ShowTopic; false when the pager was told to quit.
bool ShowTopicRows(const char* topic) {
  const int rows = static_cast<int>(UsageTable.size());
  int last_printed = -1;
  bool matched = false;
  for (int i = 0; i < rows; ++i) {
    if (!ContainsNoCase(UsageTable[i].text, topic)) continue;
    matched = true;
    if (int page = ShowMatch(i, &last_printed); page != PAGE_ON) return page != PAGE_QUIT;
  }
  if (!matched) {
    FilePrint(g_console.help_out, "Options relating to '%s' not found\n", topic);
    ++g_console.lines_on_page;
  }
  return true;
}

} // namespace

void ShowBanner() {
  if (g_console.banner_shown || g_console.quiet) return;
  g_console.banner_shown = 1;
  FilePrint(g_console.help_out, "TROVE for IBM MQ\n");
  FilePrint(g_console.help_out, "  Version V%s Build date:%s\n", kVersion, kBuildDate);
  FilePrint(g_console.help_out, "\n");
  g_console.lines_on_page += 3;
}

int PageLine(const char* text) {
  if (int page = PromptIfPageFull(); page != PAGE_ON) return page;
  bool indent = text[0] == '+';
  PutFormatText(indent ? text + 1 : text, indent);
  ++g_console.lines_on_page;
  return PAGE_ON;
}

void ShowUsage(char letter) {
  ShowBanner();
  // The brief usage keeps the first row of each option and every row
  // without key: the title, the option headings, the examples.
  char last_key = 0;
  for (const usage_row& row : UsageTable) {
    const bool wanted = letter != 0 ? row.key == letter : row.key == 0 || row.key != last_key;
    if (!wanted) continue;
    last_key = row.key;
    int page = PageLine(row.text);
    if (page == PAGE_HELP) InteractiveHelp(nullptr);
    if (page != PAGE_ON) return;
  }
}

namespace {

// The build date as yyyy-mm-dd, from __DATE__'s "Mmm dd yyyy".
void IsoBuildDate(char* out, std::size_t size) {
  static constexpr char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  int month = 0;
  for (int m = 0; m < 12; ++m)
    if (std::strncmp(kMonths + 3 * m, kBuildDate, 3) == 0) month = m + 1;
  int day = std::atoi(kBuildDate + 4);
  BufPrintN(out, size, "%.4s-%02d-%02d", kBuildDate + 7, month, day);
}

} // namespace

bool ShowLongOption(const char* arg) {
  if (std::strcmp(arg, "--version") == 0) {
    char date[16];
    IsoBuildDate(date, sizeof date);
    Out("trove %s (build date %s)\n", kVersion, date);
    return true;
  }
  if (std::strcmp(arg, "--help") != 0) return false;
  // A help that is asked for goes where the user can page or pipe it.
  g_console.help_out = stdout;
  g_console.page_lines = 1 << 30; // never a page prompt
  ShowUsage(0);
  return true;
}

void ShowTopic(const char* topic) {
  ShowBanner();
  ShowTopicRows(topic);
}

void InteractiveHelp(const char* topic) {
  ShowBanner();
  if (topic != nullptr && !ShowTopicRows(topic)) return;
  char line[kTopicSize];
  for (;;) {
    int page = PromptIfPageFull();
    if (page == PAGE_QUIT) return;
    if (page == PAGE_ON) {
      FilePrint(g_console.help_out, "Help - Enter topic:\n");
      ++g_console.lines_on_page;
    }
    if (ReadLine(line, kTopicSize) != os_answer::line || line[0] == '\0') return;
    g_console.lines_on_page = 0;
    if (!ShowTopicRows(line)) return;
  }
}
