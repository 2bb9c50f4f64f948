// The sub-letter tables of the letters options: well formed, and the only
// grammar the handlers accept.
#include <set>
#include <string>

#include "frame/option_table.h"
#include "frame/usage_table.h"
#include "ground/option_letters.h"
#include "scan_support.h"

namespace {

using OptionLettersTest = ScanTest;

TEST(OptionLetterTable, EachLetterOnceWithHelpAndAnOptionOfItsOwn) {
  std::set<char> options;
  for (const sub_letter_group* group : kSubLetterGroups) {
    ASSERT_NE(FindOption(group->option), nullptr) << group->option;
    EXPECT_TRUE(options.insert(group->option).second) << "-" << group->option << " twice";
    std::set<char> seen;
    for (const sub_letter& row : group->rows) {
      const std::string help = row.help ? row.help : "";
      EXPECT_TRUE(seen.insert(row.letter).second)
          << "-" << group->option << " letter repeats: " << row.letter;
      // Only a row whose tail names what follows may go without help.
      EXPECT_FALSE(help.empty() && row.tail[0] == '\0')
          << "-" << group->option << row.letter << " has no help";
      // Usage lines are printf formats without arguments.
      EXPECT_EQ(help.find('%'), std::string::npos) << help;
      EXPECT_EQ(std::string(row.tail).find('%'), std::string::npos) << row.tail;
      EXPECT_EQ(row.word == nullptr, row.bit == 0) << "-" << group->option << row.letter;
    }
  }
}

// Each listed row is one line under its option in the usage table, in
// table order, and no other line of that option names a sub-letter the
// table lacks.
TEST(OptionLetterTable, ListedRowsAreTheUsageLinesOfTheirOption) {
  for (const sub_letter_group* group : kSubLetterGroups) {
    std::string listed, shown;
    for (const sub_letter& row : group->rows)
      if (row.listed) listed += row.letter;
    for (const usage_row& row : UsageTable) {
      if (row.key != group->option || IsUsageHeading(row)) continue;
      bool colon = false;
      shown += UsageSubLetter(row.text, &colon);
      EXPECT_NE(std::string(row.text).find(FindSubLetter(*group, shown.back())->help),
                std::string::npos)
          << row.text;
    }
    EXPECT_EQ(shown, listed) << "-" << group->option;
  }
}

// What follows a table letter in a probe: a tail that is a word ("xtest")
// is written out, a letter written with a ':' gets one and a value, a limit
// gets a number and a unit, hex (-gx) the id letter; other placeholders and
// optional parts are left away.
std::string ProbeTail(char option, const sub_letter& row) {
  if (option == 'A' && row.letter == 't') return ":REPLY";
  if (option == 'g' && row.letter == 'x') return "m";
  if (ColonFollows(row)) return ":AB";
  if (option == 'L') return "1m";
  return std::isalpha(static_cast<unsigned char>(row.tail[0])) ? row.tail : "";
}

// Every printable character after each option of the tables but -V:
// accepted exactly when the table has it, and then its bit is set. ':' and
// '?' are argument forms of the scanner, not sub-letters.
TEST_F(OptionLettersTest, HandlersAcceptExactlyTheTableLetters) {
  int accepted = 0;
  for (const sub_letter_group* group : kSubLetterGroups) {
    if (group->option == 'V') continue; // any text; the letters are searched for
    for (char c = '!'; c <= '~'; ++c) {
      if (c == ':' || c == '?') continue;
      const sub_letter* row = FindSubLetter(*group, c);
      std::string arg = std::string("-") + group->option + c;
      if (row) arg += ProbeTail(group->option, *row);
      scan_outcome r = Scan({arg});
      EXPECT_EQ(r.go_on, row ? 1 : 0) << arg << r.err;
      if (!row) {
        EXPECT_EQ(r.exit_code, 2046) << arg;
        continue;
      }
      ++accepted;
      if (row->word) {
        EXPECT_EQ(rc()->*row->word & row->bit, row->bit) << arg;
      }
    }
  }
  // 6 attribute, 7 context, 17 display, 4 get-by-id, 3 dead-letter, 3 limit, 12 delimited,
  // 8 general, 6 verbose letters
  EXPECT_EQ(accepted, 66);
}

TEST_F(OptionLettersTest, DiagnosticLettersAreFoundAnywhere) {
  ASSERT_EQ(Scan({"-V", "x-m.v"}).go_on, 1);
  EXPECT_EQ(rc()->debug, DEBUG_MEMORY | DEBUG_WORD_SIZE);
}

} // namespace
