// Shared formatting of sizes, durations and put times, and wildcard matching
// of names. No state.
#pragma once

#include <cstdint>
#include <ctime>

// One unit of a table, largest first: what it is worth, how it prints, and
// the letter that names it on the command line (0: not accepted there).
struct UnitRow {
  std::int64_t divisor; // 0 ends the table
  const char* long_name;
  const char* short_name;
  char letter; // lower case; either case is accepted
};

extern const UnitRow TimeUnitsCs[];
extern const UnitRow TimeUnitsSec[];
extern const UnitRow ByteUnits[];
extern const UnitRow MegabyteUnits[];

// FormatUnits flags.
inline constexpr int UNITS_SEVERAL = 1;
inline constexpr int UNITS_SHORT = 2;
inline constexpr int UNITS_PLUS = 4;
inline constexpr int UNITS_TWO_DECIMALS = 8;
inline constexpr int UNITS_LAST_DECIMALS = 16;

// What the unit letter (either case) of table is worth; 0 when the table
// has no such letter.
std::int64_t UnitFactor(const UnitRow* table, char letter);
// Writes value with its units into buffer (room for 100 characters is ample);
// returns buffer.
char* FormatUnits(std::int64_t value, char* buffer, const UnitRow* table, int flags);
// Seconds as English words ("1 hour 1 minute 1 second"); returns buffer.
char* FormatDuration(char* buffer, std::int32_t seconds);

// MQMD PutDate (8 chars) and PutTime (8 chars) as seconds since 1970, or -1.
std::time_t PutTimeUtc(const char* put_date, const char* put_time);
std::time_t PutTimeLocal(const char* put_date, const char* put_time);

// 1 when text matches pattern ('*' any run, '?' any one character), else 0.
int WildcardMatch(const char* text, int text_len, const char* pattern, int pattern_len);
int WildcardMatchNoCase(const char* text, int text_len, const char* pattern, int pattern_len);
