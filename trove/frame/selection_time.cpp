// Time selection -T: ages, or from and to time stamps; and the local time
// text of the selection summary.
#include <cstring>
#include <ctime>
#include <limits>

#include "frame/option_handlers.h"
#include "frame/selection.h"
#include "runtime/option_text.h"
#include "runtime/out.h"

namespace {

constexpr int kOptionsError = MQRC_OPTIONS_ERROR;
// The length of the longest pattern, "99/99/9999_99:99:99"; a longer text is refused before any
// form is tried.
constexpr std::size_t kMaxStamp = 19;

// The accepted time stamps: '9' is one digit, anything else is literal.
struct stamp_form {
  const char* pattern;
  bool has_date;  // dd/mm/yyyy first; without it the date is today's
  int time_parts; // hours, minutes, seconds given
};

// No two patterns have the same length, so at most one can match a text and their order does not
// matter.
constexpr stamp_form kStampForms[] = {
    {"99/99/9999_99:99:99", true, 3}, {"99/99/9999_99:99", true, 2}, {"99/99/9999_99", true, 1},
    {"99/99/9999", true, 0},          {"99:99:99", false, 3},        {"99:99", false, 2},
};

// The two bounds a time stamp can set.
struct stamp_bound {
  char letter;
  std::int64_t run_context::*field;
  const char* name;
};

constexpr stamp_bound kBounds[] = {
    {'f', &run_context::younger_than_time, "younger than"},
    {'t', &run_context::older_than_time, "older than"},
};

bool Matches(const char* text, const char* pattern) {
  // With the lengths known to be equal, the loop can stop at the pattern's end alone.
  if (std::strlen(text) != std::strlen(pattern)) return false;
  for (; *pattern; ++text, ++pattern) {
    bool digit = *text >= '0' && *text <= '9';
    if (*pattern == '9' ? !digit : *text != *pattern) return false;
  }
  return true;
}

int Two(const char* p) { return (p[0] - '0') * 10 + (p[1] - '0'); }

// The calendar fields of a stamp of the given form.
std::tm StampFields(const char* text, const stamp_form& form, std::int64_t now) {
  std::tm tm{};
  const char* time = text;
  if (form.has_date) {
    tm.tm_mday = Two(text);
    // std::tm counts months from 0 and years from 1900, so "05/03/2024" gives tm_mon 2 and tm_year
    // 20 * 100 + 24 - 1900 = 124.
    tm.tm_mon = Two(text + 3) - 1;
    tm.tm_year = Two(text + 6) * 100 + Two(text + 8) - 1900;
    // Steps over the ten characters of the date and the '_'. For a date alone this is past the
    // terminator, but time_parts is 0 then, so nothing is read through it.
    time = text + 11;
  } else {
    std::time_t today = static_cast<std::time_t>(now);
    std::tm local{};
    localtime_r(&today, &local);
    tm.tm_mday = local.tm_mday;
    tm.tm_mon = local.tm_mon;
    tm.tm_year = local.tm_year;
  }
  // Parts not given stay 0, so "05/03/2024_13" means 13:00:00.
  if (form.time_parts >= 1) tm.tm_hour = Two(time);
  if (form.time_parts >= 2) tm.tm_min = Two(time + 3);
  if (form.time_parts >= 3) tm.tm_sec = Two(time + 6);
  return tm;
}

// Seconds since 1970 of the stamp, or -1 when it is not one.
std::int64_t StampTime(const char* text, bool utc, std::int64_t now) {
  if (std::strlen(text) > kMaxStamp) return -1;
  for (const stamp_form& form : kStampForms) {
    if (!Matches(text, form.pattern)) continue;
    std::tm tm = StampFields(text, form, now);
    // -1 leaves it to mktime to work out whether daylight saving applies at that time; UTC has
    // none.
    tm.tm_isdst = utc ? 0 : -1;
    std::time_t t = utc ? timegm(&tm) : std::mktime(&tm);
    return t < 0 ? -1 : static_cast<std::int64_t>(t);
  }
  return -1;
}

int SetStamp(run_context* rc, const stamp_bound& bound, const char* text) {
  // 0 stands for a bound not yet set.
  if (rc->*bound.field != 0) {
    Err("You can only specify the '%s' time once\n", bound.name);
    return kOptionsError;
  }
  bool utc = *text == 'u';
  if (utc) ++text;
  std::int64_t t = StampTime(text, utc, rc->now);
  if (t < 0) {
    Err("Unrecognised time format '%s'\n", text);
    return kOptionsError;
  }
  rc->*bound.field = t;
  return 0;
}

// "[[DD:]HH:]MM" in seconds.
std::int32_t AgeSeconds(const char* text) {
  std::int64_t parts[3] = {0, 0, 0};
  int n = 0;
  for (const char* p = text;; ++p) {
    parts[n++] = LeadingDigits(p, &p);
    if (n == 3 || *p != ':') break;
  }
  // The parts are stored from the left, but the units count from the right, so the last one read
  // is the minutes. "1:2:30" gives (2 + 1 * 24) * 60 + 30 = 1590 minutes, or 95400 seconds.
  std::int64_t minutes = parts[n - 1];
  std::int64_t hours = n >= 2 ? parts[n - 2] : 0;
  std::int64_t days = n == 3 ? parts[0] : 0;
  std::int64_t secs = ((hours + days * 24) * 60 + minutes) * 60;
  // The sum is formed in 64 bits and capped, so that a huge age does not wrap when it is narrowed
  // to 32 bits.
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(secs > kMax ? kMax : secs);
}

bool SetAge(std::int32_t* age, const char* name, const char* text, bool given) {
  if (!given) return true;
  if (*age != 0) {
    Err("You can only specify the '%s' age once\n", name);
    return false;
  }
  *age = AgeSeconds(text);
  return true;
}

} // namespace

// The older-than age comes before the comma and the younger-than age after it: "60,1440" selects
// ages between an hour and a day, "1440" sets only the first and ",60" only the second. An empty
// argument sets no limit but still turns SELECTING on.
int OptTime(run_context* rc, option_scan*, const char* arg) {
  rc->opts |= SELECTING;
  for (const stamp_bound& bound : kBounds)
    if (arg[0] == bound.letter) return SetStamp(rc, bound, arg + 1);
  const char* comma = std::strchr(arg, ',');
  bool older_given = arg[0] != '\0' && arg != comma;
  bool younger_given = comma && comma[1] != '\0';
  if (!SetAge(&rc->older_age_secs, "older than", arg, older_given) ||
      !SetAge(&rc->younger_age_secs, "younger than", comma ? comma + 1 : arg, younger_given))
    return kOptionsError;
  return 0;
}

const char* LocalTimeText(std::int64_t t, char* buf, std::size_t size) {
  std::time_t when = static_cast<std::time_t>(t);
  std::tm local{};
  // strftime returns 0 when the text does not fit; the caller then gets a bare line end, so the
  // result ends its line either way.
  if (!localtime_r(&when, &local) ||
      std::strftime(buf, size, "%a %b %e %H:%M:%S %Y\n", &local) == 0)
    BufPrintN(buf, size, "%s", "\n");
  return buf;
}
