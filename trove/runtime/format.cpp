// Sizes and durations with units, durations in words, MQMD put times.
#include "runtime/format.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>

// Divisors in hundredths of a second: 100 is a second, 60480000 a week of 604800 seconds.
const UnitRow TimeUnitsCs[] = {
    {60480000, "Week", "Week", 0}, {8640000, "Day", "Day", 0}, {360000, "Hour", "Hr", 0},
    {6000, "Minute", "Min", 0},    {100, "Second", "Sec", 0},  {0, nullptr, nullptr, 0},
};
// Output file ages (-La) take h, m and s.
const UnitRow TimeUnitsSec[] = {
    {604800, "Week", "Week", 0}, {86400, "Day", "Day", 0},  {3600, "Hour", "Hr", 'h'},
    {60, "Minute", "Min", 'm'},  {1, "Second", "Sec", 's'}, {0, nullptr, nullptr, 0},
};
// Sizes on the command line (-Ls, -z) take g, m, k and b.
const UnitRow ByteUnits[] = {
    {1073741824, "GB", "GB", 'g'}, {1048576, "MB", "MB", 'm'}, {1024, "KB", "KB", 'k'},
    {1, "byte", "byte", 'b'},      {0, nullptr, nullptr, 0},
};
// Divisors in megabytes: 1024 is a gigabyte, so a value in bytes must not be given with this
// table.
const UnitRow MegabyteUnits[] = {
    {1073741824, "PB", "PB", 0}, {1048576, "TB", "TB", 0}, {1024, "GB", "GB", 0},
    {1, "MB", "MB", 0},          {0, nullptr, nullptr, 0},
};

std::int64_t UnitFactor(const UnitRow* table, char letter) {
  const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
  for (const UnitRow* row = table; row->divisor != 0; ++row)
    if (row->letter != 0 && row->letter == lower) return row->divisor;
  return 0;
}

namespace {

// The caller's buffer for FormatUnits or FormatDuration must have this many bytes, since neither
// is told its size.
constexpr std::size_t kUnitsRoom = 100;

// A buffer of kUnitsRoom bytes being filled; the texts here never come near
// its end, but a longer one would be cut, not overrun.
struct TextOut {
  char* buf;
  std::size_t len;
};

[[gnu::format(printf, 2, 3)]] void Add(TextOut& out, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(out.buf + out.len, kUnitsRoom - out.len, fmt, ap);
  va_end(ap);
  // vsnprintf returns the length the whole text needed, which can exceed the room. Holding len at
  // 99 leaves it on the terminator and keeps the room passed next time at 1 or more.
  if (n > 0) out.len = std::min(out.len + static_cast<std::size_t>(n), kUnitsRoom - 1);
}

const char* UnitName(const UnitRow& row, int flags, bool plural_s, char* scratch) {
  const char* name = (flags & UNITS_SHORT) && row.short_name ? row.short_name : row.long_name;
  if (!plural_s) return name;
  std::snprintf(scratch, 32, "%ss", name);
  return scratch;
}

const UnitRow* LastRow(const UnitRow* table) {
  while (table[1].divisor != 0)
    ++table;
  return table;
}

// Picks the largest unit not above value and shows it as one number: 1536 with ByteUnits stops at
// 1024 and gives "1.5 KBs ", 2048 a whole "2 KBs ". The text ends with a space.
void SingleUnit(TextOut& out, std::uint64_t value, const UnitRow* table, int flags) {
  const UnitRow* row = table;
  while (row->divisor != 0 && static_cast<std::uint64_t>(row->divisor) > value)
    ++row;
  // A value below the smallest divisor still needs a unit: 50 with TimeUnitsCs gives 0.5 of a
  // second. Without this the division would be by the end row's 0.
  if (row->divisor == 0) row = LastRow(table);
  double ratio = static_cast<double>(value) / static_cast<double>(row->divisor);
  char name[32];
  Add(out,
      ratio == std::floor(ratio)     ? "%.0f %s "
      : (flags & UNITS_TWO_DECIMALS) ? "%.2f %s "
                                     : "%.1f %s ",
      ratio, UnitName(*row, flags, ratio != 1.0, name));
}

// Takes the value apart from the largest unit down, passing on the remainder: 3661 with
// TimeUnitsSec gives "1 Hour 1 Minute 1 Second ".
void SeveralUnits(TextOut& out, std::uint64_t value, const UnitRow* table, int flags) {
  const UnitRow* last = LastRow(table);
  for (const UnitRow* row = table; row <= last; ++row) {
    auto divisor = static_cast<std::uint64_t>(row->divisor);
    if (divisor > value && row != last) continue;
    std::uint64_t quotient = value / divisor;
    char name[32];
    const char* unit = UnitName(*row, flags, quotient != 1, name);
    // The last unit can show what it cannot divide: 250 with TimeUnitsCs prints "2.50 Seconds "
    // with the flag, "2 Seconds " without it.
    if (row == last && (flags & UNITS_LAST_DECIMALS))
      Add(out, "%.2f %s ", static_cast<double>(value) / static_cast<double>(divisor), unit);
    else
      Add(out, "%" PRIu64 " %s ", quotient, unit);
    value -= quotient * divisor;
    // Nothing is left, so 7200 seconds ends as "2 Hours "; going on would add "0 Seconds " from
    // the last row.
    if (value == 0) break;
  }
}

} // namespace

char* FormatUnits(std::int64_t value, char* buffer, const UnitRow* table, int flags) {
  TextOut out{buffer, 0};
  buffer[0] = '\0';
  // The magnitude in unsigned arithmetic, so that INT64_MIN has one too.
  std::uint64_t magnitude = static_cast<std::uint64_t>(value);
  if (value < 0) {
    magnitude = 0 - magnitude;
    Add(out, "-");
  } else if (flags & UNITS_PLUS) {
    Add(out, "+");
  }
  if (flags & UNITS_SEVERAL)
    SeveralUnits(out, magnitude, table, flags);
  else
    SingleUnit(out, magnitude, table, flags);
  return buffer;
}

char* FormatDuration(char* buffer, std::int32_t seconds) {
  struct Part {
    std::int32_t size;
    const char* name;
  };
  static constexpr Part kParts[] = {{31536000, "year"}, {604800, "week"}, {86400, "day"},
                                    {3600, "hour"},     {60, "minute"},   {1, "second"}};
  TextOut out{buffer, 0};
  buffer[0] = '\0';
  std::int32_t rest = seconds;
  for (const Part& part : kParts) {
    std::int32_t n = rest / part.size;
    rest -= n * part.size;
    bool last = part.size == 1;
    // Zero parts are left out, except that 0 seconds in all prints "0 seconds" rather than an
    // empty text.
    if (n == 0 && !(last && out.len == 0)) continue;
    Add(out, "%s%d %s%s", out.len == 0 ? "" : " ", n, part.name, n == 1 ? "" : "s");
  }
  return buffer;
}

namespace {

// Reads count decimal digits; false at anything else (a terminator too).
bool ReadDigits(const char* text, int count, int* value) {
  *value = 0;
  for (int i = 0; i < count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    *value = *value * 10 + (text[i] - '0');
  }
  return true;
}

// The put date "YYYYMMDD" and time "HHMMSShh" as a calendar time; the
// hundredths are ignored.
bool ReadPutTime(const char* date, const char* time, std::tm* tm) {
  *tm = {};
  int year, month;
  if (date == nullptr || time == nullptr) return false;
  // The tests run left to right and stop at the first non-digit, so a text cut short is not read
  // beyond its terminator.
  if (!ReadDigits(date, 4, &year) || !ReadDigits(date + 4, 2, &month) ||
      !ReadDigits(date + 6, 2, &tm->tm_mday) || !ReadDigits(time, 2, &tm->tm_hour) ||
      !ReadDigits(time + 2, 2, &tm->tm_min) || !ReadDigits(time + 4, 2, &tm->tm_sec))
    return false;
  // std::tm counts years from 1900 and months from 0: "20240315" becomes 124, 2 and 15.
  tm->tm_year = year - 1900;
  tm->tm_mon = month - 1;
  return true;
}

} // namespace

std::time_t PutTimeUtc(const char* put_date, const char* put_time) {
  std::tm tm;
  if (!ReadPutTime(put_date, put_time, &tm)) return -1;
  tm.tm_isdst = 0;
  // timegm reads the fields as UTC, whatever the process's time zone; mktime in PutTimeLocal goes
  // by that zone.
  return timegm(&tm);
}

std::time_t PutTimeLocal(const char* put_date, const char* put_time) {
  std::tm tm;
  if (!ReadPutTime(put_date, put_time, &tm)) return -1;
  tm.tm_isdst = -1; // the library decides about daylight saving
  return std::mktime(&tm);
}
