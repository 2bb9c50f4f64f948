// Units, durations, put times and wildcard matching.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/format.h"
#include "runtime_test_support.h"

// Results end in a space, so that units can follow each other. One unit is printed with at most
// one decimal, and a zero decimal is dropped: 1300 / 1024 = 1.269 gives 1.3, or 1.27 with
// UNITS_TWO_DECIMALS. UNITS_SEVERAL splits instead: 90061 seconds are 86400 + 3600 + 60 + 1. The
// sign stands once, before the first unit. INT64_MIN is in the table because its positive value
// does not fit the type.
TEST(FormatUnits, Table) {
  struct Case {
    std::int64_t value;
    const UnitRow* table;
    int flags;
    const char* expected;
  };
  constexpr int kSeveralShort = UNITS_SEVERAL | UNITS_SHORT;
  const Case cases[] = {
      {2048, ByteUnits, 0, "2 KBs "},
      {1536, ByteUnits, 0, "1.5 KBs "},
      {1, ByteUnits, 0, "1 byte "},
      {0, ByteUnits, 0, "0 bytes "},
      {-5, ByteUnits, 0, "-5 bytes "},
      {2097152, ByteUnits, 0, "2 MBs "},
      {1300, ByteUnits, 0, "1.3 KBs "},
      {1300, ByteUnits, UNITS_TWO_DECIMALS, "1.27 KBs "},
      {1536, ByteUnits, UNITS_PLUS, "+1.5 KBs "},
      {0, ByteUnits, UNITS_PLUS, "+0 bytes "},
      {-1536, ByteUnits, UNITS_PLUS, "-1.5 KBs "},
      {INT64_MIN, ByteUnits, 0, "-8589934592 GBs "},
      {2048, MegabyteUnits, 0, "2 GBs "},
      {3, MegabyteUnits, UNITS_SHORT, "3 MBs "},
      {60480000, TimeUnitsCs, UNITS_SHORT, "1 Week "},
      {366000, TimeUnitsCs, kSeveralShort, "1 Hr 1 Min "},
      {1234, TimeUnitsCs, kSeveralShort | UNITS_LAST_DECIMALS, "12.34 Secs "},
      {0, TimeUnitsCs, kSeveralShort, "0 Secs "},
      {90061, TimeUnitsSec, UNITS_SEVERAL, "1 Day 1 Hour 1 Minute 1 Second "},
      {172800, TimeUnitsSec, UNITS_SEVERAL, "2 Days "},
      {-90, TimeUnitsSec, kSeveralShort, "-1 Min 30 Secs "},
      {90, TimeUnitsSec, kSeveralShort | UNITS_PLUS, "+1 Min 30 Secs "},
      {5, TimeUnitsSec, UNITS_SEVERAL | UNITS_LAST_DECIMALS, "5.00 Seconds "},
  };
  for (const Case& c : cases) {
    char buf[100];
    EXPECT_STREQ(FormatUnits(c.value, buf, c.table, c.flags), c.expected)
        << c.value << " flags " << c.flags;
  }
}

// The command-line unit letters: either case, only the letters each table
// names, and a parsed unit prints back as one of itself.
TEST(UnitFactor, LettersOfEachTable) {
  // The same letter depends on the table: m is 1048576 for bytes and 60 for seconds. TimeUnitsSec
  // can print days and weeks, yet d and w are not accepted as letters. A factor of 0 means that
  // the letter is unknown.
  struct Case {
    const UnitRow* table;
    char letter;
    std::int64_t factor;
    const char* printed; // FormatUnits of the factor, short names
  };
  const Case cases[] = {
      {ByteUnits, 'b', 1, "1 byte "},        {ByteUnits, 'B', 1, "1 byte "},
      {ByteUnits, 'k', 1024, "1 KB "},       {ByteUnits, 'K', 1024, "1 KB "},
      {ByteUnits, 'm', 1048576, "1 MB "},    {ByteUnits, 'M', 1048576, "1 MB "},
      {ByteUnits, 'g', 1073741824, "1 GB "}, {ByteUnits, 'G', 1073741824, "1 GB "},
      {ByteUnits, 's', 0, nullptr},          {ByteUnits, 'h', 0, nullptr},
      {ByteUnits, 't', 0, nullptr},          {ByteUnits, '\0', 0, nullptr},
      {TimeUnitsSec, 's', 1, "1 Sec "},      {TimeUnitsSec, 'S', 1, "1 Sec "},
      {TimeUnitsSec, 'm', 60, "1 Min "},     {TimeUnitsSec, 'M', 60, "1 Min "},
      {TimeUnitsSec, 'h', 3600, "1 Hr "},    {TimeUnitsSec, 'H', 3600, "1 Hr "},
      {TimeUnitsSec, 'd', 0, nullptr},       {TimeUnitsSec, 'w', 0, nullptr},
      {TimeUnitsSec, 'k', 0, nullptr},       {TimeUnitsSec, '\0', 0, nullptr},
      {TimeUnitsCs, 's', 0, nullptr},        {MegabyteUnits, 'm', 0, nullptr},
  };
  for (const Case& c : cases) {
    const std::int64_t factor = UnitFactor(c.table, c.letter);
    EXPECT_EQ(factor, c.factor) << c.letter;
    // An unknown letter has no printed form, and its expected text is a null pointer.
    if (factor == 0) continue;
    char buf[100];
    EXPECT_STREQ(FormatUnits(factor, buf, c.table, UNITS_SEVERAL | UNITS_SHORT), c.printed)
        << c.letter;
  }
}

// Units with a count of zero are left out, except that 0 itself gives "0 seconds". A year is 365
// days and there are no months, so INT32_MAX is 68 years, and the 3035647 seconds left are 5 weeks
// and 11647 seconds. Unlike in FormatUnits, each part of a negative duration carries its own sign.
TEST(FormatDuration, Table) {
  struct Case {
    std::int32_t seconds;
    const char* expected;
  };
  const Case cases[] = {
      {3661, "1 hour 1 minute 1 second"},
      {0, "0 seconds"},
      {31536000, "1 year"},
      {1, "1 second"},
      {120, "2 minutes"},
      {694861, "1 week 1 day 1 hour 1 minute 1 second"},
      {63072002, "2 years 2 seconds"},
      {-3661, "-1 hours -1 minutes -1 seconds"}, // only +1 is singular
      {INT32_MAX, "68 years 5 weeks 3 hours 14 minutes 7 seconds"},
  };
  for (const Case& c : cases) {
    char buf[100];
    EXPECT_STREQ(FormatDuration(buf, c.seconds), c.expected) << c.seconds;
  }
}

TEST(FormatPutTime, UtcAndLocalInAZoneWithDaylightSaving) {
  // A zone written out as a rule needs no zone database: five hours behind UTC, with daylight time
  // from the second Sunday in March to the first Sunday in November.
  ScopedEnv tz("TZ", "EST5EDT,M3.2.0,M11.1.0");
  constexpr std::time_t kJan10 = 1736522599; // 2025-01-10 15:23:19 UTC
  constexpr std::time_t kJul10 = 1752160999; // 2025-07-10 15:23:19 UTC
  EXPECT_EQ(PutTimeUtc("20250110", "15231900"), kJan10);
  // The last two digits are hundredths of a second and are dropped, so 99 gives the same second as
  // 00.
  EXPECT_EQ(PutTimeUtc("20250710", "15231999"), kJul10);
  // Here the digits are wall clock time in the zone, so 15:23:19 in winter is 20:23:19 UTC, five
  // hours later than the same digits read as UTC. In July the difference is four.
  EXPECT_EQ(PutTimeLocal("20250110", "15231900"), kJan10 + 5 * 3600); // EST
  EXPECT_EQ(PutTimeLocal("20250710", "15231900"), kJul10 + 4 * 3600); // EDT

  // The MQMD fields are not terminated: only 8 characters are read.
  const char md[] = "2025011015231900ApplOrigin";
  EXPECT_EQ(PutTimeUtc(md, md + 8), kJan10);

  // Missing, blank or short fields and anything but digits give -1. The leading space in the last
  // time matters, since a lenient number parser would skip it.
  const char* bad[][2] = {{nullptr, "15231900"},   {"20250110", nullptr}, {"        ", "15231900"},
                          {"2025011", "15231900"}, {"20250110", "1523"},  {"2025-1-1", "15231900"},
                          {"20250110", " 5231900"}};
  for (auto& b : bad) {
    EXPECT_EQ(PutTimeUtc(b[0], b[1]), -1)
        << (b[0] ? b[0] : "null") << " " << (b[1] ? b[1] : "null");
    EXPECT_EQ(PutTimeLocal(b[0], b[1]), -1);
  }
}

// Both functions return 1 or 0 and must match the whole text, so "ABC" fails against "A*B". A star
// may stand for nothing, a question mark needs exactly one character. In "ABCBC" against "*BC" the
// star has to move past the first BC to reach the end.
TEST(FormatWildcard, Table) {
  struct Case {
    std::string_view text;
    std::string_view pattern;
    int exact;   // WildcardMatch
    int no_case; // WildcardMatchNoCase
  };
  const Case cases[] = {
      {"QUEUE.A", "QUEUE.*", 1, 1},
      {"QUEUE.A", "Q?EUE.A", 1, 1},
      {"queue.a", "QUEUE.*", 0, 1},
      {"QUEUE.A", "queue.?", 0, 1},
      {"", "*", 1, 1},
      {"ANY.THING", "*", 1, 1},
      {"AB", "AB*", 1, 1},
      {"AB", "AB**", 1, 0}, // the one difference between the two
      {"", "**", 1, 0},
      {"", "", 1, 1},
      {"A", "", 0, 0},
      {"", "A", 0, 0},
      {"", "?", 0, 0},
      {"AB", "???", 0, 0},
      {"ABC", "??", 0, 0},
      {"ABC", "A*C", 1, 1},
      {"ABC", "A**C", 1, 1},
      {"ABC", "A*B", 0, 0},
      {"ABCBC", "*BC", 1, 1},
      {"ABCBD", "*BC", 0, 0},
      {"SYSTEM.DEFAULT.LOCAL.QUEUE", "SYSTEM.*.QUEUE", 1, 1},
      {"SYSTEM.DEFAULT.LOCAL.QUEUE", "*.*.*.*", 1, 1},
      {"SYSTEM.QUEUE", "*.*.*", 0, 0},
      {"A*B", "A*", 1, 1}, // a '*' in the text does not disarm the pattern's
      {"A*B", "A*C", 0, 0},
  };
  for (const Case& c : cases) {
    // A string_view need not be terminated, so the lengths go along with the pointers.
    int tl = static_cast<int>(c.text.size());
    int pl = static_cast<int>(c.pattern.size());
    EXPECT_EQ(WildcardMatch(c.text.data(), tl, c.pattern.data(), pl), c.exact)
        << c.text << " ~ " << c.pattern;
    EXPECT_EQ(WildcardMatchNoCase(c.text.data(), tl, c.pattern.data(), pl), c.no_case)
        << c.text << " ~ " << c.pattern << " (no case)";
  }
  // Lengths bound both texts; nothing past them is read.
  EXPECT_EQ(WildcardMatch("QUEUE.AXYZ", 7, "QUEUE.A*B", 7), 1);
  // The pattern is cut to "QUEUE.*", so the B is not asked for. In the next check the text is one
  // character longer than its pattern, "QUEUE.AX", and does not match.
  EXPECT_EQ(WildcardMatch("QUEUE.AXYZ", 7, "QUEUE.*B", 7), 1);
  EXPECT_EQ(WildcardMatch("QUEUE.AXYZ", 8, "QUEUE.A", 7), 0);
}
