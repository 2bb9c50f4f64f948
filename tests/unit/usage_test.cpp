#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "frame/usage.h"
#include "frame/usage_table.h"

namespace {

constexpr const char* kOptionString =
    "a:A:b:c:C:d:D:e:E:f:F:g:G:hH:i:I:l:j:kKL:m:n:o:O:pP:qr:R:s:S:$:t:T:u:U:v:V:w:x:X:z:?:";
constexpr const char* kHeadingPrefix = "        [-";
constexpr const char* kMore = "More <Press Enter>...\n";
constexpr const char* kHelpPrompt = "Help - Enter topic:\n";

using RowRanges = std::vector<std::pair<int, int>>; // 1-based, inclusive

// The printed form of the table rows in ranges ("%%" prints as '%').
std::string Rows(const RowRanges& ranges) {
  std::string text;
  for (auto [first, last] : ranges)
    for (int row = first; row <= last; ++row)
      text += UsageTable[row - 1].text;
  return std::regex_replace(text, std::regex("%%"), "%");
}

bool StartsWith(const char* text, const std::string& prefix) {
  return std::strncmp(text, prefix.c_str(), prefix.size()) == 0;
}

class UsageTest : public ::testing::Test {
protected:
  void SetUp() override { Open(); }
  void TearDown() override {
    Close();
    g_console = {24, 0, 0, 0, 0, stderr, stdin};
  }
  // Fresh streams and a fresh console, for each case of a table.
  void Reset() {
    Close();
    Open();
  }
  void Open() {
    out_ = std::tmpfile();
    in_ = std::tmpfile();
    ASSERT_NE(out_, nullptr);
    ASSERT_NE(in_, nullptr);
    g_console = {500, 0, 0, 0, 0, out_, in_};
  }
  void Close() {
    if (out_ != nullptr) std::fclose(out_);
    if (in_ != nullptr) std::fclose(in_);
    out_ = in_ = nullptr;
  }
  void Input(const char* text) {
    std::fputs(text, in_);
    std::rewind(in_);
  }
  // Starts on a page of page_lines lines with the banner already shown.
  void OnPage(int page_lines, int lines_on_page) {
    g_console.page_lines = page_lines;
    g_console.lines_on_page = lines_on_page;
    g_console.banner_shown = 1;
  }
  std::string Output() {
    std::fflush(out_);
    std::rewind(out_);
    std::string text;
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, out_)) > 0;)
      text.append(chunk, n);
    return text;
  }
  // The output after a banner of the expected form; fails when it is missing.
  std::string AfterBanner() {
    static const std::regex banner(
        "TROVE for IBM MQ\n"
        "  Version V9\\.1\\.1 Build date:[A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4}\n"
        "\n");
    const std::string out = Output();
    std::smatch m;
    if (!std::regex_search(out, m, banner, std::regex_constants::match_continuous)) {
      ADD_FAILURE() << "no banner in:\n" << out;
      return out;
    }
    return m.suffix();
  }
  std::FILE* out_ = nullptr;
  std::FILE* in_ = nullptr;
};

TEST_F(UsageTest, TableHas137Rows) { EXPECT_EQ(UsageTable.size(), 137u); }

TEST_F(UsageTest, EveryKeyIsAnOptionLetter) {
  for (const usage_row& row : UsageTable) {
    if (row.key == 0) continue;
    EXPECT_NE(row.key, ':') << row.text;
    EXPECT_NE(std::strchr(kOptionString, row.key), nullptr) << row.text;
  }
}

// -V (bitness) and -? have no rows; every other option letter has.
TEST_F(UsageTest, OptionLettersWithRows) {
  for (const char* p = kOptionString; *p != '\0'; ++p) {
    if (*p == ':') continue;
    bool has_rows = false;
    for (const usage_row& row : UsageTable)
      has_rows |= row.key == *p;
    EXPECT_EQ(has_rows, std::strchr("V?", *p) == nullptr) << "-" << *p;
  }
}

// Each option's rows are one run that opens with its own "[-<letter>" heading,
// and no other row looks like a heading.
TEST_F(UsageTest, EachOptionIsOneRunUnderItsHeading) {
  std::string seen;
  char last_key = 0;
  for (const usage_row& row : UsageTable) {
    const bool opens_run = row.key != 0 && row.key != last_key;
    if (opens_run) {
      EXPECT_EQ(seen.find(row.key), std::string::npos) << "-" << row.key << " split";
      seen += row.key;
    }
    EXPECT_EQ(StartsWith(row.text, std::string(kHeadingPrefix) + row.key), opens_run) << row.text;
    EXPECT_EQ(StartsWith(row.text, kHeadingPrefix), opens_run) << row.text;
    last_key = row.key;
  }
}

TEST_F(UsageTest, BannerOnceAndNeverWhenQuiet) {
  ShowBanner();
  ShowBanner();
  EXPECT_EQ(AfterBanner(), "");
  EXPECT_EQ(g_console.lines_on_page, 3);

  Reset();
  g_console.quiet = 1;
  ShowBanner();
  EXPECT_EQ(Output(), "");
  EXPECT_EQ(g_console.lines_on_page, 0);
}

// The brief usage: the title, each option's heading, the empty line and the
// examples, that is the rows without key and the heading rows.
TEST_F(UsageTest, BriefUsage) {
  std::string expected;
  for (const usage_row& row : UsageTable)
    if (row.key == 0 || StartsWith(row.text, kHeadingPrefix)) expected += row.text;
  ShowUsage(0);
  EXPECT_EQ(AfterBanner(), expected);
}

TEST_F(UsageTest, RowsOfOneOption) {
  const struct {
    char letter;
    RowRanges rows;
  } cases[] = {
      {'C', {{14, 21}}}, {'d', {{22, 38}}}, {'D', {{39, 42}}}, {'$', {{122, 122}}}, {'V', {}},
  };
  for (const auto& c : cases) {
    Reset();
    ShowUsage(c.letter);
    EXPECT_EQ(AfterBanner(), Rows(c.rows)) << "-" << c.letter;
  }
}

TEST_F(UsageTest, DoublePercentPrintsOnce) {
  ShowUsage('D');
  const std::string out = AfterBanner();
  EXPECT_NE(out.find("          r[time%] relative delay\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("%%"), std::string::npos) << out;
}

const RowRanges kQueueRows = {{5, 11},  {22, 38},   {52, 55},   {58, 59},   {68, 68},
                              {82, 90}, {105, 108}, {122, 122}, {126, 132}, {134, 134}};

TEST_F(UsageTest, TopicRows) {
  const struct {
    const char* topic;
    RowRanges rows;
  } cases[] = {
      // matches inside -A, -d, -G, -O and -T bring their option's rows;
      // -i, -I and -o are single rows; examples stand alone
      {"queue", kQueueRows},
      {"QUEUE", kQueueRows},
      {"QuEuE", kQueueRows},
      {"Binary", {{2, 4}}},             // the rows before the match, none after
      {"Pass all context", {{14, 21}}}, // before and after
      {"Quiet", {{93, 93}}},
      {"Examples", {{124, 124}}},                // a row without key alone
      {"trove", {{1, 1}, {69, 81}, {126, 137}}}, // title, -n, every example, man
      {"", {{1, 137}}},                          // every row once
  };
  for (const auto& c : cases) {
    Reset();
    ShowTopic(c.topic);
    EXPECT_EQ(AfterBanner(), Rows(c.rows)) << "topic '" << c.topic << "'";
  }
}

TEST_F(UsageTest, TopicNotFound) {
  ShowTopic("xyz");
  EXPECT_EQ(AfterBanner(), "Options relating to 'xyz' not found\n");
  EXPECT_EQ(g_console.lines_on_page, 4);
}

TEST_F(UsageTest, HelpOnTopicThenPrompt) {
  InteractiveHelp("queue");
  EXPECT_EQ(AfterBanner(), Rows(kQueueRows) + kHelpPrompt);
}

TEST_F(UsageTest, HelpLoopShowsEachTopicUntilEmptyLine) {
  Input("binary\nQuiet\n\nxyz\n");
  InteractiveHelp(nullptr);
  EXPECT_EQ(AfterBanner(),
            kHelpPrompt + Rows({{2, 4}}) + kHelpPrompt + Rows({{93, 93}}) + kHelpPrompt);
}

TEST_F(UsageTest, PlusRowPrintsBlankThenRest) {
  EXPECT_EQ(PageLine("+abc %% d\n"), 0);
  EXPECT_EQ(Output(), " abc % d\n");
  EXPECT_EQ(g_console.lines_on_page, 1);
}

// A page of 10 lines takes 7 rows before "More"; end of input and an empty
// answer both go on, an answer holding '?' switches to interactive help,
// one starting with 'q' ends the display.
TEST_F(UsageTest, PagerPromptsAfterPageLinesLessThree) {
  const std::string all = Rows({{22, 28}}) + kMore + Rows({{29, 35}}) + kMore + Rows({{36, 38}});
  const struct {
    const char* answers;
    std::string output;
  } cases[] = {
      {"", all},
      {"\n\n", all},
      {"?\n", Rows({{22, 28}}) + kMore + kHelpPrompt},
      {"\nx?y\n", Rows({{22, 28}}) + kMore + Rows({{29, 35}}) + kMore + kHelpPrompt},
      {"q\n", Rows({{22, 28}}) + kMore},
      {"\nQuit?\n", Rows({{22, 28}}) + kMore + Rows({{29, 35}}) + kMore},
  };
  for (const auto& c : cases) {
    Reset();
    OnPage(10, 0);
    Input(c.answers);
    ShowUsage('d');
    EXPECT_EQ(Output(), c.output) << "answers '" << c.answers << "'";
  }
}

TEST_F(UsageTest, QuestionAtPromptStopsTopicSearch) {
  g_console.page_lines = 10;
  Input("?\n");
  ShowTopic("queue");
  EXPECT_EQ(AfterBanner(), Rows({{5, 8}}) + kMore);
}

// The help loop asks "More" first at a full page, and reads the topic
// without its own prompt after a '?' answer; each topic starts a new page.
TEST_F(UsageTest, HelpLoopPaging) {
  const struct {
    int lines_on_page;
    const char* input;
    std::string output;
  } cases[] = {
      {7, "?\nxyz\n\n", std::string(kMore) + "Options relating to 'xyz' not found\n" + kHelpPrompt},
      {7, "\n", std::string(kMore) + kHelpPrompt},
      {7, "q\nbinary\n", kMore},                                        // no topic is asked for
      {5, "queue\nq\nbinary\n", kHelpPrompt + Rows({{5, 11}}) + kMore}, // ends the loop
      {6, "binary\n", kHelpPrompt + Rows({{2, 4}}) + kHelpPrompt},
  };
  for (const auto& c : cases) {
    Reset();
    OnPage(10, c.lines_on_page);
    Input(c.input);
    InteractiveHelp(nullptr);
    EXPECT_EQ(Output(), c.output) << "input '" << c.input << "'";
  }
}

} // namespace
