// The man page against the usage table: the two places that describe the
// options must name the same letters. Every option of the table has an entry
// in OPTIONS of docs/trove.1, every sub-letter of its rows a tagged item in
// that entry, and the man page documents no option the program lacks.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "frame/usage_table.h"

#ifndef TROVE_MANPAGE_PATH
#error "TROVE_MANPAGE_PATH names docs/trove.1 (set in tests/CMakeLists.txt)"
#endif

namespace {

// Options the program takes that the usage table leaves out on purpose.
const std::set<char> kUnlistedOptions = {'V', '?'};

std::vector<std::string> ReadLines(const char* path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// Drops font escapes (\fB, \fI, \fR, \fP) and "\&", turns "\-" into '-' and
// "\e" into '\'.
std::string Unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i];
      continue;
    }
    char next = text[++i];
    if (next == 'f')
      ++i;
    else if (next == '-')
      out += '-';
    else if (next == 'e')
      out += '\\';
    else if (next != '&')
      out += std::string("\\") + next;
  }
  return out;
}

// The text of a tag line as a reader sees it. A font macro (".B", ".BI",
// ".BR" and the like) joins its arguments, each a quoted string or a word;
// a line without a macro stands as it is.
std::string TagText(const std::string& line) {
  if (line.empty() || line[0] != '.') return Unescape(line);
  std::size_t pos = line.find(' ');
  std::string joined;
  while (pos != std::string::npos && pos < line.size()) {
    pos = line.find_first_not_of(' ', pos);
    if (pos == std::string::npos) break;
    std::size_t end;
    if (line[pos] == '"') {
      end = line.find('"', pos + 1);
      joined += line.substr(pos + 1, end == std::string::npos ? end : end - pos - 1);
      pos = end == std::string::npos ? end : end + 1;
    } else {
      end = line.find(' ', pos);
      joined += line.substr(pos, end == std::string::npos ? end : end - pos);
      pos = end;
    }
  }
  return Unescape(joined);
}

// One option entry of the man page: its letter and the tags inside it.
struct man_entry {
  std::vector<std::string> tags;
};

// Reads the OPTIONS section: a ".TP" whose tag is "-X" (X one character,
// followed by nothing or a blank) starts the entry of X; every other tag up
// to the next entry belongs to it.
std::map<char, man_entry> ManOptions(const std::vector<std::string>& lines) {
  std::map<char, man_entry> entries;
  bool in_options = false;
  char current = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.rfind(".SH", 0) == 0) {
      in_options = line == ".SH OPTIONS";
      current = 0;
      continue;
    }
    if (!in_options || line != ".TP" || i + 1 >= lines.size()) continue;
    std::string tag = TagText(lines[i + 1]);
    if (tag.size() >= 2 && tag[0] == '-' && (tag.size() == 2 || tag[2] == ' ')) {
      current = tag[1];
      entries[current];
    } else if (current != 0) {
      entries[current].tags.push_back(tag);
    }
  }
  return entries;
}

char SubLetter(const char* text) {
  bool colon = false;
  return UsageSubLetter(text, &colon);
}

class ManPageTest : public ::testing::Test {
protected:
  void SetUp() override {
    lines_ = ReadLines(TROVE_MANPAGE_PATH);
    ASSERT_FALSE(lines_.empty()) << "cannot read " << TROVE_MANPAGE_PATH;
    entries_ = ManOptions(lines_);
  }
  std::vector<std::string> lines_;
  std::map<char, man_entry> entries_;
};

TEST_F(ManPageTest, EveryOptionOfTheUsageTableHasAnEntry) {
  for (const usage_row& row : UsageTable) {
    if (row.key == 0) continue;
    EXPECT_TRUE(entries_.count(row.key)) << "-" << row.key << " is not in OPTIONS of trove.1";
  }
}

TEST_F(ManPageTest, EverySubLetterHasATaggedItemInItsOption) {
  int checked = 0;
  for (const usage_row& row : UsageTable) {
    if (row.key == 0 || IsUsageHeading(row)) continue;
    char sub = SubLetter(row.text);
    if (sub == 0) continue;
    ++checked;
    auto entry = entries_.find(row.key);
    if (entry == entries_.end()) continue; // reported by the test above
    bool found = false;
    for (const std::string& tag : entry->second.tags)
      found = found || (!tag.empty() && tag[0] == sub);
    std::string text = row.text;
    text.erase(text.find_last_not_of(" \n") + 1);
    EXPECT_TRUE(found) << "-" << row.key << " " << sub << " (usage row \"" << text
                       << "\") has no tagged item in trove.1";
  }
  EXPECT_GE(checked, 60); // the walk really saw the sub-letters (70 today)
}

TEST_F(ManPageTest, DocumentsNoOptionTheUsageTableLacks) {
  std::set<char> keys(kUnlistedOptions);
  for (const usage_row& row : UsageTable)
    keys.insert(row.key);
  for (const auto& [letter, entry] : entries_) {
    EXPECT_TRUE(keys.count(letter))
        << "trove.1 documents -" << letter << ", which the usage table does not have";
  }
}

TEST(ManPageReader, SubLettersOfTypicalRows) {
  EXPECT_EQ(SubLetter("            c:<CCSID>\n"), 'c');
  EXPECT_EQ(SubLetter("           x..y Message x to message y\n"), 'x');
  EXPECT_EQ(SubLetter("            s[-]      Display queue summary\n"), 's');
  EXPECT_EQ(SubLetter("           ! Allow message delimiters to be the same\n"), '!');
  EXPECT_EQ(SubLetter("           Message Rate in Msg/Sec or *\n"), 0);
  EXPECT_EQ(SubLetter("            [>= Size][,][< Size]\n"), 0);
  EXPECT_EQ(SubLetter("            a<Age>(s|m|h)    Maximum file age\n"), 'a');
  bool colon = false;
  EXPECT_EQ(UsageSubLetter("           B:Don't check for matching brackets\n", &colon), 'B');
  EXPECT_FALSE(colon);
  EXPECT_EQ(UsageSubLetter("           d:<Message Delimiters>\n", &colon), 'd');
  EXPECT_TRUE(colon);
  EXPECT_EQ(UsageSubLetter("            i:                            Invert Filter\n", &colon),
            'i');
  EXPECT_TRUE(colon);
  EXPECT_EQ(UsageSubLetter("           x..y Message x to message y\n", &colon), 'x');
  EXPECT_FALSE(colon);
  EXPECT_TRUE(IsUsageHeading({'C', "        [-C [A][I][a][i][d][n] Context]\n"}));
  EXPECT_FALSE(IsUsageHeading({'G', "            t:[<Qm Mask>/]<Queue Mask>    Target Queue\n"}));
  EXPECT_FALSE(IsUsageHeading({'P', "            [>= Priority][,][<= Priority]\n"}));
  EXPECT_EQ(TagText(".BI \\-d \" letters\""), "-d letters");
  EXPECT_EQ(TagText(".BR s [\\fImessages\\fR]"), "s[messages]");
  EXPECT_EQ(TagText(".BR \\-? \" [\\fItopic\\fR]\""), "-? [topic]");
}

} // namespace
