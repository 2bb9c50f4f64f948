// The browse listing against published amqsbcg listings (fixtures/amqsbcg,
// copies of listings people published): the same descriptor gives the
// same lines, the same bytes the same dump lines.
#include <cstring>
#include <fstream>
#include <sstream>

#include "qmlite/core/home.h"
#include "qmlite/listing/browse_listing.h"
#include "qmlite/tests/qm_fixture.h"

namespace qmtest {
namespace {

std::vector<std::string> FixtureLines(const std::string& name) {
  std::ifstream in(std::string(QMLITE_FIXTURES) + "/amqsbcg/" + name);
  EXPECT_TRUE(in.good()) << name;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// As published listings lose them: trailing blanks.
std::string Stripped(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

bool IsHexLine(const std::string& l) {
  return l.size() > 9 && l.find_first_not_of("0123456789ABCDEF") == 8 && l[8] == ':';
}

// The bytes of the dump lines (the hex groups from column 10 to 49).
std::vector<unsigned char> DumpBytes(const std::vector<std::string>& lines) {
  std::vector<unsigned char> out;
  for (const std::string& l : lines) {
    if (!IsHexLine(l)) continue;
    std::istringstream groups(l.substr(10, 40));
    for (std::string g; groups >> g;)
      for (size_t i = 0; i + 1 < g.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(g.substr(i, 2), nullptr, 16)));
  }
  return out;
}

void SetBytes(MQBYTE* field, const char* hex) {
  for (size_t i = 0; hex[2 * i]; ++i)
    field[i] = static_cast<MQBYTE>(std::stoi(std::string(hex + 2 * i, 2), nullptr, 16));
}

// The descriptor of listing 07's message, field by field as it shows them.
MQMD Listing07Descriptor() {
  MQMD md = MQMD_DEFAULT;
  md.Version = MQMD_VERSION_2;
  md.Encoding = 273;
  md.CodedCharSetId = 1208;
  std::memcpy(md.Format, "MQHRF2  ", 8);
  md.Priority = 4;
  md.Persistence = 1;
  SetBytes(md.MsgId, "414D5120514D312020202020202020203F8EA85D1EA66A20");
  qmlite::SetField(md.ReplyToQ, 48, "");
  qmlite::SetField(md.ReplyToQMgr, 48, "QM1");
  qmlite::SetField(md.UserIdentifier, 12, "app");
  qmlite::SetField(md.ApplIdentityData, 32, "");
  md.PutApplType = 28;
  qmlite::SetField(md.PutApplName, 28, "cli.ConnectDistributed");
  std::memcpy(md.PutDate, "20191017", 8);
  std::memcpy(md.PutTime, "16024736", 8);
  qmlite::SetField(md.ApplOriginData, 4, "");
  return md;
}

// Listing 07 came from a UTF-8 locale (2 * (6 - 1) blanks more before the
// character column) and lost its first empty line and its trailing
// blanks; the rest is the listing line for line.
TEST(Listing, AMessageListsAsAPublishedVersion9Listing) {
  const std::vector<std::string> published = FixtureLines("07-v9-linux-rfh2-174-bytes.txt");
  const std::vector<unsigned char> data = DumpBytes(published);
  ASSERT_EQ(data.size(), 174u);
  const std::string text =
      qmlite::ListingStart("DEV.QUEUE.1") +
      qmlite::ListingMessage(1, MQCC_OK, MQRC_NONE, Listing07Descriptor(), data.data(), 174, 174) +
      qmlite::ListingEnd();
  ASSERT_EQ(text.substr(0, 1), "\n");
  std::vector<std::string> ours = Split(text.substr(1));
  for (std::string& l : ours)
    l = IsHexLine(l) ? Stripped(l.insert(50, 10, ' ')) : Stripped(l);
  EXPECT_EQ(ours, published);
}

// Listing 04 came from the C locale: its dump lines are the program's
// exactly, a short last line included.
TEST(Listing, DumpLinesInTheCLocale) {
  const std::vector<std::string> published = FixtureLines("04-v7-linux-26-bytes-two-lines.txt");
  const std::vector<unsigned char> data = DumpBytes(published);
  ASSERT_EQ(std::string(data.begin(), data.end()), "I send a message from QMC.");
  std::string expected;
  for (const std::string& l : published)
    if (IsHexLine(l)) expected += l + "\n";
  EXPECT_EQ(qmlite::HexLines(data.data(), 26, 29), expected);
}

// A NUL ends a character field's value, as "%.*s" prints it.
TEST(Listing, AFieldEndsAtItsFirstNul) {
  MQMD md = Listing07Descriptor();
  std::memset(md.ReplyToQ, 0, 48);
  std::memcpy(md.PutApplName, "short\0name", 10);
  const std::string lines = qmlite::DescriptorLines(md);
  EXPECT_NE(lines.find("  ReplyToQ       : ''\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("  PutApplName    : 'short'\n"), std::string::npos) << lines;
}

// An extra blank line comes after the dump line that brings the line
// count to 60: it starts at 29 for the first message, 22 for the others.
TEST(Listing, LongDumpsBreakEverySixtyLines) {
  const std::vector<unsigned char> data(200 * 16, 'x');
  struct Case {
    int counter;
    std::vector<size_t> breaks_after; // hex line numbers from 1
  } const cases[] = {{29, {31, 91, 151}}, {22, {38, 98, 158}}};
  for (const Case& c : cases) {
    const std::vector<std::string> lines =
        Split(qmlite::HexLines(data.data(), static_cast<MQLONG>(data.size()), c.counter));
    std::vector<size_t> breaks;
    size_t hex = 0;
    for (const std::string& l : lines) {
      if (IsHexLine(l))
        ++hex;
      else if (l == " ")
        breaks.push_back(hex);
    }
    EXPECT_EQ(hex, 200u);
    EXPECT_EQ(breaks, c.breaks_after) << c.counter;
  }
}

} // namespace
} // namespace qmtest
