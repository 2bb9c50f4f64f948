// Selection options (-r -T -z -P -g -G -H and the search strings), the
// EBCDIC table, and the selection summary.
#include <cstring>

#include "frame/ebcdic.h"
#include "frame/selection.h"
#include "mq/reason_text.h"
#include "runtime_test_support.h"
#include "scan_support.h"

namespace {

using Args = std::vector<std::string>;
// The exit code expected when an option is refused.
constexpr int kOptionsError = 2046;
constexpr std::int64_t kNow = 1419508800; // Thu 25 Dec 2014 12:00:00 UTC

// Adds to the scan fixture a check for command lines that must be refused: the scan stops, the
// exit code is kOptionsError, and the message is the whole of standard error once the banner is
// removed.
class SelectionTest : public ScanTest {
protected:
  // Arguments that are refused → their text on standard error.
  void ExpectRefused(const std::vector<std::pair<Args, std::string>>& cases) {
    for (const auto& [args, message] : cases) {
      // Scan starts from a fresh context, so "only once" refusals come from options within the
      // same list, not from an earlier case.
      scan_outcome r = Scan(args);
      EXPECT_EQ(r.go_on, 0) << args.back();
      EXPECT_EQ(r.exit_code, kOptionsError) << args.back();
      EXPECT_EQ(r.err, message) << args.back();
    }
  }
};

// Uses the stored length, so zero bytes inside a search string survive the comparison.
std::string Bytes(const search_string& s) { return std::string(s.text, s.len); }

struct range_case {
  const char* arg;
  // A first of 0 means no start was given, and a last of 0 no end.
  std::int32_t first;
  std::int32_t last;
};

// With '#' the second number is a count: 3#2 is two messages from 3, so 3 to 4, and #10 is the
// first ten. A reversed 9..4 is stored as typed and turned round later by PrintSelection. A number
// too large for 32 bits is capped at 2147483647.
TEST_F(SelectionTest, RangeForms) {
  const range_case cases[] = {
      {"5", 5, 5},   {"5..", 5, 0},  {"..9", 0, 9},  {"#10", 0, 10},
      {"3#2", 3, 4}, {"9..4", 9, 4}, {"3..7", 3, 7}, {"99999999999", 2147483647, 2147483647},
  };
  for (const range_case& c : cases) {
    ASSERT_EQ(Scan({"-r", c.arg}).go_on, 1) << c.arg;
    EXPECT_EQ(rc()->range_first, c.first) << c.arg;
    EXPECT_EQ(rc()->range_last, c.last) << c.arg;
    EXPECT_TRUE(rc()->opts & SELECTING);
  }
  std::vector<std::pair<Args, std::string>> refused;
  // Trailing text, one dot and three dots are each refused, rather than read as far as they make
  // sense.
  for (const char* bad : {"5x", "5.", "5#x", "..9a", "x", "5...6"})
    refused.push_back(
        {{"-r", bad}, std::string("Invalid message range parameter '") + bad + "'\n"});
  ExpectRefused(refused);
}

// The part before the comma is the older-than age and the part after it the younger-than age. Each
// reads from the right as minutes, hours, days: 1:2:3 is 86400 + 7200 + 180 = 93780 seconds, and 4
// is 240.
TEST_F(SelectionTest, AgesInMinutesHoursAndDays) {
  const std::pair<const char*, std::pair<int, int>> cases[] = {
      {"60", {3600, 0}},     {",30", {0, 1800}},  {"120,60", {7200, 3600}},
      {"1:0:0", {86400, 0}}, {"2:30", {9000, 0}}, {"1:2:3,4", {93780, 240}},
  };
  for (const auto& [arg, ages] : cases) {
    ASSERT_EQ(Scan({"-T", arg}).go_on, 1) << arg;
    EXPECT_EQ(rc()->older_age_secs, ages.first) << arg;
    EXPECT_EQ(rc()->younger_age_secs, ages.second) << arg;
    EXPECT_TRUE(rc()->opts & SELECTING);
  }
  // Each age may be given once across separate -T options. In the second case the new older-than
  // part is no clash; the repeated younger-than part is.
  ExpectRefused({{{"-T60", "-T30"}, "You can only specify the 'older than' age once\n"},
                 {{"-T,5", "-T1,6"}, "You can only specify the 'younger than' age once\n"}});
}

// After -T, 'f' sets the younger-than time and 't' the older-than time; a following 'u' reads the
// stamp as UTC instead of local time.
TEST_F(SelectionTest, TimeStampsInLocalTimeAndUtc) {
  ScopedEnv tz("TZ", "UTC");
  // Missing parts are filled in: a date alone means midnight, 12 hours before kNow, and a time
  // alone takes the day of the context's clock, so 09:30 is 9000 seconds before noon.
  const std::pair<const char*, std::int64_t> from[] = {
      {"f25/12/2014_12:00", kNow},     {"fu25/12/2014_12:00:30", kNow + 30},
      {"f25/12/2014_13", kNow + 3600}, {"f25/12/2014", kNow - 12 * 3600},
      {"f09:30", kNow - 9000},         {"fu12:00:01", kNow + 1},
  };
  for (const auto& [arg, t] : from) {
    ASSERT_EQ(Scan({std::string("-T") + arg}).go_on, 1) << arg;
    EXPECT_EQ(rc()->younger_than_time, t) << arg;
  }
  ASSERT_EQ(Scan({"-Tt26/12/2014"}).go_on, 1);
  EXPECT_EQ(rc()->older_than_time, kNow + 12 * 3600);

  // The zone is five hours behind UTC, so noon there is 17:00 UTC and the local reading is 18000
  // seconds later. Being declared last, it is undone first, which leaves the earlier override to
  // restore the original value.
  ScopedEnv est("TZ", "EST5");
  ASSERT_EQ(Scan({"-Tf25/12/2014_12:00"}).go_on, 1);
  std::int64_t local = rc()->younger_than_time;
  ASSERT_EQ(Scan({"-Tfu25/12/2014_12:00"}).go_on, 1);
  EXPECT_EQ(local - rc()->younger_than_time, 5 * 3600) << "the local offset from UTC";

  // Day and month need two digits and the year four, 1960 is refused, and a lone "12" is not taken
  // as an hour. The message quotes the stamp without its 'f', 't' or 'u'.
  ExpectRefused(
      {{{"-Tf25/12/14"}, "Unrecognised time format '25/12/14'\n"},
       {{"-Tfu1/1/2014"}, "Unrecognised time format '1/1/2014'\n"},
       {{"-Tf01/01/1960"}, "Unrecognised time format '01/01/1960'\n"},
       {{"-Tf12"}, "Unrecognised time format '12'\n"},
       {{"-Tf25/12/2014_12:00:000"}, "Unrecognised time format '25/12/2014_12:00:000'\n"},
       {{"-Tf"}, "Unrecognised time format ''\n"},
       {{"-Tf25/12/2014", "-Tf26/12/2014"}, "You can only specify the 'younger than' time once\n"},
       {{"-Tt25/12/2014", "-Tt26/12/2014"}, "You can only specify the 'older than' time once\n"}});
}

// Each side of the comma is a sum of numbers with units, in either case: 1m 512k is 1048576 +
// 524288 = 1572864, the same as 1.5m. A side not given stays at -1. 2g is one more than 32 bits
// signed can hold and is capped, and an unknown unit, as in "5 x", makes that term 0.
TEST_F(SelectionTest, SizeBoundsAreSumsOfUnits) {
  const std::pair<const char*, std::pair<int, int>> cases[] = {
      {"1k,1m", {1024, 1048576}}, {",100", {-1, 100}},        {"10k", {10240, -1}},
      {"1.5m", {1572864, -1}},    {"1m 512k", {1572864, -1}}, {"100", {100, -1}},
      {"2g", {2147483647, -1}},   {"5 x", {0, -1}},           {"10kb", {10240, -1}},
      {"1K,2 B", {1024, 2}},
  };
  for (const auto& [arg, bounds] : cases) {
    ASSERT_EQ(Scan({"-z", arg}).go_on, 1) << arg;
    EXPECT_EQ(rc()->size_atleast, bounds.first) << arg;
    EXPECT_EQ(rc()->size_below, bounds.second) << arg;
  }
  ExpectRefused(
      {{{"-z", "1k", "-z", "2k"}, "You can only specify the 'larger than' message size once\n"},
       {{"-z", ",1", "-z", ",2"}, "You can only specify the 'less than' message size once\n"}});
}

// Minimum, then maximum, with -1 for a bound not given. A lone number sets the minimum only. "-5"
// is taken as the value of -P and not as another option.
TEST_F(SelectionTest, PriorityBounds) {
  const std::pair<const char*, std::pair<int, int>> cases[] = {
      {"3,7", {3, 7}}, {",7", {-1, 7}}, {"4", {4, -1}}, {"-5", {-5, -1}}, {"4,", {4, -1}},
  };
  for (const auto& [arg, bounds] : cases) {
    ASSERT_EQ(Scan({"-P", arg}).go_on, 1) << arg;
    EXPECT_EQ(rc()->prio_min, bounds.first) << arg;
    EXPECT_EQ(rc()->prio_max, bounds.second) << arg;
    EXPECT_TRUE(rc()->opts & SELECTING);
  }
}

// Ids given as text are padded to 24 bytes with blanks, ids given in hex with zero bytes; longer
// input is cut at 24.
TEST_F(SelectionTest, IdsAsTextOrHex) {
  // Hex reading stops at the first character that is not a digit, so 41zz42 leaves just the byte
  // 0x41.
  ASSERT_EQ(Scan({"-gmABC", "-gc" + std::string(30, 'c'), "-gxg41zz42"}).go_on, 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rc()->sel_msgid), 24),
            "ABC" + std::string(21, ' '));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rc()->sel_correlid), 24), std::string(24, 'c'));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rc()->sel_groupid), 24),
            "A" + std::string(23, '\0'));
  // SELECTING is part of the mask but not of the expected value: ids alone must not set it.
  EXPECT_EQ(rc()->opts & (BY_MSGID | BY_CORRELID | BY_GROUPID | SELECTING),
            BY_MSGID | BY_CORRELID | BY_GROUPID);
  // An odd digit at the end is dropped, so 41424 gives the two bytes "AB".
  ASSERT_EQ(Scan({"-gxm414243", "-gxc41424"}).go_on, 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rc()->sel_msgid), 24),
            "ABC" + std::string(21, '\0'));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rc()->sel_correlid), 24),
            "AB" + std::string(22, '\0'));
  // Sixty digits are 30 bytes, six more than the field holds.
  ASSERT_EQ(Scan({"-gxm" + std::string(60, 'F')}).go_on, 1) << "at most 24 bytes";
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rc()->sel_msgid), 24), std::string(24, '\xFF'));
  ExpectRefused({{{"-gq"}, "Unrecognised 'g' flag 'q', please specify 'm',c','g' or 'x'\n"},
                 {{"-gxq"}, "Unrecognised 'g' flag 'q', please specify 'm','c' or 'g'\n"}});
}

TEST_F(SelectionTest, DeadLetterFilters) {
  // Inversion alone names no criterion, so SELECTING stays off until a reason or target is given.
  ASSERT_EQ(Scan({"-Gi:"}).go_on, 1);
  EXPECT_EQ(rc()->opts2 & DLQ_INVERT, DLQ_INVERT);
  EXPECT_FALSE(rc()->opts & SELECTING);
  // The slash splits the target: the queue manager mask comes before it, the queue mask after.
  ASSERT_EQ(Scan({"-Gr:2053", "-Gt:QM*/Q.*"}).go_on, 1);
  EXPECT_EQ(rc()->dlq_reason, 2053);
  EXPECT_STREQ(rc()->dlq_qmgr_mask, "QM*");
  EXPECT_STREQ(rc()->dlq_queue_mask, "Q.*");
  EXPECT_EQ(rc()->dlq_qmgr_mask_len, 3);
  EXPECT_EQ(rc()->dlq_queue_mask_len, 3);
  EXPECT_EQ(rc()->opts2 & (DLQ_REASON | DLQ_TARGET), DLQ_REASON | DLQ_TARGET);
  EXPECT_TRUE(rc()->opts & SELECTING);

  // The later -i shows that the scan really carried on after the warning.
  scan_outcome r = Scan({"-Gx:1", "-iQ1"});
  EXPECT_EQ(r.go_on, 1) << "an unknown filter is ignored";
  EXPECT_EQ(r.err, "Unrecognised 'G' flag 'x'\n");
  EXPECT_NE(rc()->in_list, nullptr);
  // A target without a slash is a queue name, and 49 characters is one over the limit.
  ExpectRefused({{{"-Gr2053"}, "':' missing as second character in parameter '-G r2053'\n"},
                 {{"-Gt:" + std::string(49, 'Q')},
                  "The Queue name '" + std::string(49, 'Q') + "' is too long.\n"}});
}

// A second -H replaces the first. TearDown frees the copy with CSFreeMem, so it has to come from
// CSGetMem.
TEST_F(SelectionTest, SelectorIsCopied) {
  ASSERT_EQ(Scan({"-H", "old", "-H", "colour = 'red'"}).go_on, 1);
  ASSERT_NE(rc()->sql_selector, nullptr);
  EXPECT_STREQ(rc()->sql_selector, "colour = 'red'");
  EXPECT_TRUE(rc()->opts & SELECTING);
}

TEST_F(SelectionTest, SelectorWithoutMemoryIsAClean2071) {
  // Arms the first allocation of the scan to fail. It is disarmed before the checks so that a
  // failure left unused can't hit a later allocation.
  CSFailAllocAfter(1);
  scan_outcome r = Scan({"-H", "x = 1"});
  CSFailAllocAfter(0);
  EXPECT_EQ(r.go_on, 0);
  EXPECT_EQ(r.exit_code, 2071);
  EXPECT_EQ(r.err, "Can not allocate memory for the SQL92 selector.\n");
}

// Each list: its option, the refusal of a fourth string and of a text one
// character over the limit.
struct search_case {
  char letter;
  // Pointer to the member of run_context that holds this option's list, so one loop can test all
  // six lists.
  search_string (run_context::*list)[MAX_SEARCH_STRINGS];
  const char* fourth;
  // Counted in characters as typed: 198 hex digits make 99 bytes, the same capacity as the text
  // lists.
  int limit;
  const char* too_long;
  // Null for the text options; the test also uses it to tell the hex lists from the others.
  const char* not_hex;
};

// For each list, fills the three places, then tries a fourth string, a string one character too
// long and, for hex, an invalid digit.
TEST_F(SelectionTest, SearchListsHoldThreeStringsEach) {
  const search_case cases[] = {
      {'s', &run_context::ascii_search, "Sorry, you can only specify 3 ASCII search strings\n", 99,
       "Sorry the search string is limited to 99 characters\n", nullptr},
      {'S', &run_context::ascii_not_search,
       "Sorry, you can only specify 3 ASCII 'not' search strings\n", 99,
       "Sorry the search string is limited to 99 characters\n", nullptr},
      {'e', &run_context::ebcdic_search, "Sorry, you can only specify 3 Ebcdic search strings\n",
       99, "Sorry the search string is limited to 99 characters\n", nullptr},
      {'E', &run_context::ebcdic_not_search,
       "Sorry, you can only specify 3 Ebcdic 'not' search strings\n", 99,
       "Sorry the search string is limited to 99 characters\n", nullptr},
      {'x', &run_context::hex_search, "Sorry, you can only specify 3 Hex search strings\n", 198,
       "Sorry the hex search string is limited to 198 characters\n",
       "Sorry the hex search string does not appear to be hex\n"},
      {'X', &run_context::hex_not_search,
       "Sorry, you can only specify 3 Hex 'not' search strings\n", 198,
       "Sorry the search string is limited to 198 characters\n",
       "Sorry the negative hex search string does not appear to be hex\n"},
  };
  for (const search_case& c : cases) {
    std::string opt = std::string("-") + c.letter;
    // The character '4' is valid both as text and as a hex digit, so one string serves both kinds.
    std::string at_limit(c.limit, '4');
    ASSERT_EQ(Scan({opt, "41", opt, "4243", opt, at_limit}).go_on, 1) << c.letter;
    const search_string* list = rc()->*c.list;
    // "41" is one byte as hex but two characters as text; the third string comes to 99 bytes
    // either way.
    EXPECT_EQ(list[0].len, c.not_hex ? 1u : 2u) << c.letter;
    EXPECT_EQ(list[1].len, c.not_hex ? 2u : 4u) << c.letter;
    EXPECT_EQ(list[2].len, 99u) << c.letter;
    EXPECT_TRUE(rc()->opts & SELECTING);
    scan_outcome r = Scan({opt, "41", opt, "42", opt, "43", opt, "44"});
    EXPECT_EQ(r.exit_code, kOptionsError);
    EXPECT_EQ(r.err, c.fourth) << c.letter;
    r = Scan({opt, at_limit + "4"});
    EXPECT_EQ(r.exit_code, kOptionsError);
    EXPECT_EQ(r.err, c.too_long) << c.letter;
    if (c.not_hex) {
      r = Scan({opt, "41G2"});
      EXPECT_EQ(r.exit_code, kOptionsError);
      EXPECT_EQ(r.err, c.not_hex) << c.letter;
    }
  }
}

// Text is kept as typed, hex is turned into bytes and EBCDIC strings are translated during the
// scan, so matching can compare raw bytes. The odd last digit of 4142F is dropped.
TEST_F(SelectionTest, SearchStringsAreStoredAsTheyAreMatched) {
  ASSERT_EQ(Scan({"-s", "abc", "-x", "4142F", "-X", "00ff", "-e", "AZaz09 [", "-E",
                  "]^`\n\r\x9C\xDD\xE9"})
                .go_on,
            1);
  EXPECT_EQ(Bytes(rc()->ascii_search[0]), "abc");
  // The stored text is terminated as well as counted.
  EXPECT_EQ(rc()->ascii_search[0].text[3], '\0');
  EXPECT_EQ(Bytes(rc()->hex_search[0]), "AB");
  EXPECT_EQ(Bytes(rc()->hex_not_search[0]), std::string("\x00\xff", 2));
  EXPECT_EQ(Bytes(rc()->ebcdic_search[0]), "\xC1\xE9\x81\xA9\xF0\xF9\x40\xAD");
  // '^', the backquote and 0xE9 have no code of their own and become 0x4B, the EBCDIC full stop,
  // so such a search string would also match a real full stop.
  EXPECT_EQ(Bytes(rc()->ebcdic_not_search[0]), "\xBD\x4B\x4B\x15\x0D\x5B\x6A\x4B");
}

TEST(EbcdicTable, FollowsCodePage037WithItsOwnExceptions) {
  const std::pair<char, std::uint8_t> printable[] = {
      {' ', 0x40},  {'!', 0x5A}, {'$', 0x5B}, {'.', 0x4B}, {'0', 0xF0}, {'A', 0xC1}, {'J', 0xD1},
      {'S', 0xE2},  {'a', 0x81}, {'j', 0x91}, {'s', 0xA2}, {'|', 0x4F}, {'~', 0xA1}, {'{', 0xC0},
      {'\\', 0xE0}, {'[', 0xAD}, {']', 0xBD}, {'^', 0x4B}, {'`', 0x4B},
  };
  for (auto [c, e] : printable)
    EXPECT_EQ(AsciiToEbcdic[static_cast<unsigned char>(c)], e) << c;
  // Counts how much of the table falls back to the full stop: 160 of 256 entries. An entry added
  // or lost elsewhere in the table changes this number.
  int dots = 0;
  for (int b = 0; b < 256; ++b)
    dots += AsciiToEbcdic[b] == 0x4B;
  // 256 - 95 printable - LF CR 0x9C 0xDD, plus '.', '^' and '`'.
  EXPECT_EQ(dots, 256 - 95 - 4 + 3);
  for (int c = 0x20; c <= 0x7E; ++c) {
    // Both translate to 0x4B, which translates back to '.', so they can't survive the round trip.
    if (c == '^' || c == '`') continue;
    EXPECT_EQ(EbcdicToAscii[AsciiToEbcdic[c]], c) << static_cast<char>(c);
  }
  EXPECT_EQ(EbcdicToAscii[0x4B], '.');
  EXPECT_EQ(EbcdicToAscii[0x15], '\n');
  EXPECT_EQ(EbcdicToAscii[0xFF], '.') << "a byte nothing translates to";
}

// The summary, every line in its order.
TEST_F(SelectionTest, SummaryListsEveryCriterionInOrder) {
  // The summary prints the put times as local time, so the zone has to be fixed for the expected
  // text.
  ScopedEnv tz("TZ", "UTC");
  ASSERT_EQ(Scan({"-r",
                  "9..4",
                  "-H",
                  "colour = 'red'",
                  "-z",
                  "1k,1m",
                  "-P",
                  "2,7",
                  "-gmABC",
                  "-gxc01",
                  "-gxgFF",
                  "-Tf25/12/2014_10:00",
                  "-Tt25/12/2014_11:00",
                  "-Gt:QM*/Q.*",
                  "-Gr:2053",
                  "-s",
                  "abc",
                  "-S",
                  "zz",
                  "-e",
                  "EB",
                  "-E",
                  "NE",
                  "-x",
                  "4142",
                  "-X",
                  "ff",
                  "-s",
                  "def"})
                .go_on,
            1);
  std::string err = Capture(2, [&] { PrintSelection(rc()); });
  // The text id "ABC" is shown as hex with its 21 padding blanks, 48 digits in all. The two hex
  // ids are one byte followed by 23 zero bytes, hence the 46 zeros.
  std::string ids = "414243";
  for (int i = 0; i < 21; ++i)
    ids += "20";
  // The order is that of the summary and not of the command line: "def", given last, appears next
  // to "abc".
  EXPECT_EQ(err, "Message selection active:\n"
                 "  Message indexes 4 -> 9.\n"
                 "  Messages matching selector 'colour = 'red''\n"
                 "  Message size greater or equal to 1 KB \n"
                 "  Message size less than 1 MB \n"
                 "  Message priority greater or equal to 2\n"
                 "  Message priority less than or equal to 7\n"
                 "  Message Identifier 0x'" +
                     ids +
                     "'\n"
                     "  Correlation Identifier 0x'01" +
                     std::string(46, '0') +
                     "'\n"
                     "  Group Identifier 0x'FF" +
                     std::string(46, '0') +
                     "'\n"
                     "  Put after  Thu Dec 25 10:00:00 2014\n"
                     "  Put before Thu Dec 25 11:00:00 2014\n"
                     "  Messages targeted to QM*/Q.*\n"
                     "  Messages with DLQ Reason 2053 " +
                     std::string(ReasonText(2053)) +
                     "\n"
                     "  Containing the ASCII string 'abc'\n"
                     "  Containing the ASCII string 'def'\n"
                     "  Not containing the ASCII string 'zz'\n"
                     "  Containing the EBCDIC string 'EB'\n"
                     "  Not containing the EBCDIC string 'NE'\n"
                     "  Containing the HEX string 0x'4142'\n"
                     "  Not containing the HEX string 0x'FF'\n"
                     "\n");
  // PrintSelection not only prints but also puts the reversed 9..4 in order inside the context.
  EXPECT_EQ(rc()->range_first, 4);
  EXPECT_EQ(rc()->range_last, 9);
}

TEST_F(SelectionTest, SummaryOfAgesAndTraceLines) {
  ScopedEnv tz("TZ", "UTC");
  // Sets the ages and the times that belong to them by hand, since the summary shows both; an age
  // of 0 clears its time as well. The times count back from kNow, so 3600 gives 11:00 and 1800
  // gives 11:30.
  auto summary = [&](std::int32_t younger_age, std::int32_t older_age) {
    rc()->younger_age_secs = younger_age;
    rc()->older_age_secs = older_age;
    rc()->younger_than_time = younger_age ? kNow - younger_age : 0;
    rc()->older_than_time = older_age ? kNow - older_age : 0;
    return Capture(2, [&] { PrintSelection(rc()); });
  };
  // Provides a fresh context that is already selecting; the ages it scans are overwritten by the
  // lambda.
  Scan({"-T", "30,60"});
  EXPECT_EQ(summary(3600, 1800), "Message selection active:\n"
                                 "  Younger than (1 hour) Thu Dec 25 11:00:00 2014\n"
                                 "  Older   than (30 minutes) Thu Dec 25 11:30:00 2014\n\n");
  // The wide gap in "Older   than" lines it up under "Younger than" and appears when both ages are
  // shown; alone it has one blank.
  EXPECT_EQ(summary(0, 1800), "Message selection active:\n"
                              "  Older than (30 minutes) Thu Dec 25 11:30:00 2014\n\n");
  // With -Vt the summary also gives the raw times: 1419501600 is 7200 seconds before the current
  // time, the figure in brackets.
  Scan({"-Vt", "-Gi:", "-Tf25/12/2014_10:00"});
  EXPECT_EQ(Capture(2, [&] { PrintSelection(rc()); }), "Current Time:1419508800\n"
                                                       "Inverse Message selection active:\n"
                                                       "  Put after  Thu Dec 25 10:00:00 2014\n"
                                                       "  Put after  1419501600 (7200)\n");
}

struct summary_range_case {
  Args args;
  // The index line expected right after the heading; empty when no such line may appear.
  std::string line;
  // The range as PrintSelection leaves it, which can differ from what the scan stored.
  std::int32_t first;
  std::int32_t last;
};

// The wording follows the range as it was scanned. "..5" is stored as 0 to 5 and printed as "up to
// 5", and only then does the first index become 1; changed earlier, it would look like an ordinary
// range from 1 to 5.
TEST_F(SelectionTest, SummaryRangeLineIsChosenBeforeNormalising) {
  const summary_range_case cases[] = {
      {{"-r", "..5"}, "  Message index up to 5.\n", 1, 5},
      {{"-r", "5"}, "  Message index 5 only.\n", 5, 5},
      {{"-r", "9..4"}, "  Message indexes 4 -> 9.\n", 4, 9},
      {{"-r", "7.."}, "  Message indexes 7 onwards.\n", 7, 0},
      {{"-P", "1"}, "", 0, 0},
      {{"-q", "-r", "..5"}, "", 1, 5},
      {{"-Gt:Q.*"}, "  Messages targeted to Q.*\n", 0, 0},
      {{"-Gt:"}, "  Messages targeted to /\n", 0, 0},
  };
  for (const summary_range_case& c : cases) {
    Scan(c.args);
    std::string err = Capture(2, [&] { PrintSelection(rc()); });
    // Under -q nothing is printed, yet the range is still put in order, as the expected 1 to 5
    // shows. Skipping the whole function when quiet would break that.
    bool quiet = rc()->opts & QUIET;
    EXPECT_EQ(err.empty(), quiet) << c.args.back();
    EXPECT_EQ(rc()->range_first, c.first) << c.args.back();
    EXPECT_EQ(rc()->range_last, c.last) << c.args.back();
    if (quiet) continue;
    // Position just after the heading; comparing with it checks the place of the line as well as
    // its presence.
    std::size_t second_line = err.find('\n') + 1;
    if (c.line.empty()) {
      // The shortened text covers both wordings, "index" and "indexes".
      EXPECT_EQ(err.find("  Message ind"), std::string::npos) << err;
    } else {
      EXPECT_EQ(err.find(c.line), second_line) << err;
    }
  }
}

} // namespace
