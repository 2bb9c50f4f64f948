// Display, verbose and diagnostic options: -d -v -V.
#include <cinttypes>
#include <cstring>

#include "frame/option_handlers.h"
#include "frame/selection.h"
#include "ground/option_letters.h"
#include "runtime/format.h"
#include "runtime/option_text.h"
#include "runtime/out.h"

namespace {

constexpr int kOptionsError = MQRC_OPTIONS_ERROR;
constexpr char kSelfTest[] = "xtest";
// Without the closing NUL, so 5; the loops below use it to step over the word.
constexpr std::size_t kSelfTestLen = sizeof kSelfTest - 1;

// Compares a prefix only, so more letters may follow the word. Near the end of the argument the
// comparison stops at the NUL.
bool IsSelfTest(const char* p) { return std::strncmp(p, kSelfTest, kSelfTestLen) == 0; }

// The layouts 'A', 'p' and 't' exclude each other; every occurrence
// counts, the letters of "xtest" do not.
int LayoutLetters(const char* arg) {
  // "Ap" and "AA" both give 2 and are refused by OptDisplay, while "xtestA" gives 1.
  int count = 0;
  for (const char* p = arg; *p; ++p) {
    if (IsSelfTest(p)) {
      // Stops on the last 't' of the word, since the loop's own ++p takes the final step.
      p += kSelfTestLen - 1;
      continue;
    }
    if (*p == 'A' || *p == 'p' || *p == 't') ++count;
  }
  return count;
}

// What a display letter does beyond its bit; returns the last character
// used.
const char* DisplayLetterRest(run_context* rc, const char* p) {
  switch (*p) {
  case 'K':
    // The quiet option is reused with a null scan and argument, so OptQuiet must not come to
    // depend on either.
    OptQuiet(rc, nullptr, nullptr);
    return p;
  case 's':
    if (p[1] != '-') return p;
    rc->opts2 |= SUMMARY_NO_QSTATUS;
    return p + 1;
  case 'w': {
    const char* end;
    // For "w80" this returns the '0', so the caller's ++p lands just after the number. With no
    // digits, end is p + 1 and the 'w' itself is returned.
    rc->data_width = LeadingDigits(p + 1, &end);
    return end - 1;
  }
  default:
    return p;
  }
}

// Prints the time values the time selection works with (-VT).
void ShowTimeExamples(const run_context* rc) {
  static constexpr const char* kDates[] = {"20141225", "20150625"};
  char text[64];
  Err("Current Time:%" PRId64 "\n", rc->now);
  Err("Local Time  :%s\n", LocalTimeText(rc->now, text, sizeof text));
  for (const char* date : kDates) {
    // PutTime fields hold eight characters: hours to hundredths.
    std::int64_t local = PutTimeLocal(date, "12000000");
    std::int64_t utc = PutTimeUtc(date, "12000000");
    Err("Example Date %s %s is %" PRId64 " as local time \n", date, "120000", local);
    Err("Example Date %s %s is %" PRId64 " as UTC time \n", date, "120000", utc);
  }
}

} // namespace

int OptDisplay(run_context* rc, option_scan*, const char* arg) {
  // Checked before the loop so that a clash of layouts is refused before any display flag is set.
  if (LayoutLetters(arg) > 1) {
    Err("Please enter only one display option, 'A', 'p' or 't'\n");
    return kOptionsError;
  }
  for (const char* p = arg; *p; ++p) {
    // 'x' is taken here, ahead of the letter table, and is accepted only as the start of the whole
    // word.
    if (*p == 'x') {
      if (!IsSelfTest(p)) {
        Err("I did not understand display parameter\n\n");
        return RefuseWithUsage('d');
      }
      rc->format_test = 1;
      p += kSelfTestLen - 1;
      continue;
    }
    const sub_letter* row = FindSubLetter(kDisplayLetters, *p);
    if (!row) {
      Err("I did not understand your display parameter '%c'\n\n", *p);
      return RefuseWithUsage('d');
    }
    SetSubLetter(rc, *row);
    p = DisplayLetterRest(rc, p);
  }
  return 0;
}

// Letters are applied from left to right, and those before an unknown one have already taken
// effect when it is refused.
int OptVerbose(run_context* rc, option_scan*, const char* arg) {
  for (const char* p = arg; *p; ++p) {
    const sub_letter* row = FindSubLetter(kVerboseLetters, *p);
    if (!row) {
      Err("Unrecognised verbose option '%c'\n", *p);
      return RefuseWithUsage('v');
    }
    SetSubLetter(rc, *row);
    if (*p == 's' || *p == 't') {
      const char* end;
      std::int32_t every = LeadingDigits(p + 1, &end);
      // A number is stored only when digits follow the letter, so a bare 's' or 't' keeps the
      // current interval. In "s100t5" the first pass stores 100 and leaves p on the last '0'; the
      // next reads 't' and stores 5.
      if (end != p + 1) (*p == 's' ? rc->status_every_msgs : rc->status_every_secs) = every;
      p = end - 1;
    } else if (*p == '!') {
      Err("sizeof(MQLONG) '%d'\n", static_cast<int>(sizeof(MQLONG)));
      Err("sizeof(char *) '%d'\n", static_cast<int>(sizeof(char*)));
    }
  }
  return 0;
}

// Letters are looked for anywhere; other characters are ignored.
int OptDiagnostics(run_context* rc, option_scan*, const char* arg) {
  // Walks the table rather than the argument, so flags are set in table order and repeated letters
  // change nothing.
  for (const sub_letter& row : kDiagnosticLetters.rows)
    if (std::strchr(arg, row.letter)) SetSubLetter(rc, row);
  // The time display reads rc->now, which must be set before the options are scanned.
  if (std::strchr(arg, 'T')) ShowTimeExamples(rc);
  return 0;
}
