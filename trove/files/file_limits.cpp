/*
 * Turns one -L argument into a limit in the run context. ParseLimits checks the leading letter,
 * then hands the rest to ParseMeasured for a letter listed in kMeasured, or to ParseMessageCount
 * otherwise. A refusal is printed and leaves that limit as it was.
 */
#include "files/file_limits.h"

#include <cctype>
#include <cstdint>

#include "ground/option_letters.h"
#include "ground/run_context.h"
#include "runtime/format.h"
#include "runtime/option_text.h"
#include "runtime/out.h"

namespace {

// -La and -Ls: a number and a one-letter unit.
struct measured_limit {
  char letter;
  const char* what; // the limit's name in the unit message
  const UnitRow* units;
  // Lets one parser store either limit, through a pointer to the member it fills.
  std::int64_t run_context::*field;
};

constexpr measured_limit kMeasured[] = {
    {'a', "age", TimeUnitsSec, &run_context::limit_age},
    {'s', "size", ByteUnits, &run_context::limit_size},
};

// Reads "<number><unit>" as sscanf's "%d%2s" would: blanks may come before
// either part; a unit of two characters is refused.
bool ParseMeasured(run_context* rc, const measured_limit& kind, const char* value) {
  const char* p;
  std::int64_t number = LeadingInt(value, &p);
  if (p == value) {
    Err("Unrecognised -L%c parameter '%s'\n", kind.letter, value);
    return false;
  }
  while (std::isspace(static_cast<unsigned char>(*p)))
    ++p;
  int unit_len = 0;
  // Counting stops at two, enough to tell a single letter from a longer unit: "5 xy" gives 2 and
  // is refused below.
  while (unit_len < 2 && p[unit_len] && !std::isspace(static_cast<unsigned char>(p[unit_len])))
    ++unit_len;
  if (unit_len == 0) {
    Err("Please specify the units for -L%c parameter '%s'\n", kind.letter, value);
    return false;
  }
  if (unit_len > 1) {
    Err("Unrecognised -L%c parameter '%s'\n", kind.letter, value);
    return false;
  }
  if (number < 1) {
    Err("Invalid -L%c parameter '%s'\n", kind.letter, value);
    return false;
  }
  // A factor of 0 means the letter is not in this limit's unit table.
  if (std::int64_t factor = UnitFactor(kind.units, *p)) {
    rc->*kind.field = number * factor;
    return true;
  }
  Err("Unrecognised -L%c file %s unit '%c'\n", kind.letter, kind.what, *p);
  return false;
}

bool ParseMessageCount(run_context* rc, const char* value) {
  std::int32_t count = LeadingInt(value);
  if (count <= 0) {
    Err("Invalid -Lm parameter '%s'\n", value);
    return false;
  }
  rc->limit_msgs = count;
  return true;
}

} // namespace

int ParseLimits(run_context* rc, const char* arg) {
  // Only the first call clears, so later -L arguments add to the limits already set.
  if (!rc->limits_active) {
    rc->limits_active = 1;
    rc->limit_msgs = 0;
    rc->limit_size = 0;
    rc->limit_age = 0;
  }
  if (!FindSubLetter(kLimitLetters, arg[0])) {
    Err("Unrecognised -L parameter '%s'\n", arg);
    return 0;
  }
  // The letter is already known to be valid, so one without a row here is the message count.
  for (const measured_limit& kind : kMeasured)
    if (arg[0] == kind.letter) return ParseMeasured(rc, kind, arg + 1) ? 1 : 0;
  return ParseMessageCount(rc, arg + 1) ? 1 : 0;
}
