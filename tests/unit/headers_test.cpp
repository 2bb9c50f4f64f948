// Header stripping (-h): dead-letter and transmission headers, in native
// and in EBCDIC big-endian form, and messages too short to hold them.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/process_message.h"
#include "ground/run_context.h"
#include "mqi/mqi.h"

namespace {

// ASCII text as EBCDIC bytes, for the characters these tests use.
std::string ToEbcdic(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    // The EBCDIC letters lie in three separate runs, so no single offset fits them all. 'P' is the
    // seventh letter from J and becomes 0xD1 + 6 = 0xD7.
    if (c >= 'A' && c <= 'I')
      out += static_cast<char>(0xC1 + (c - 'A'));
    else if (c >= 'J' && c <= 'R')
      out += static_cast<char>(0xD1 + (c - 'J'));
    else if (c >= 'S' && c <= 'Z')
      out += static_cast<char>(0xE2 + (c - 'S'));
    else if (c >= '0' && c <= '9')
      out += static_cast<char>(0xF0 + (c - '0'));
    else if (c == ' ')
      out += '\x40';
    else if (c == '.')
      out += '\x4B';
    else
      ADD_FAILURE() << "no EBCDIC form for " << c;
  }
  // A character without a mapping fails the test and adds no byte, which leaves the result one
  // short.
  return out;
}

// Gives the value whose bytes in memory are big-endian on a little-endian machine: 1 becomes
// 0x01000000. Swapping goes through the unsigned type, so the sign bit is moved like the others.
MQLONG BigEndian(MQLONG v) {
  return static_cast<MQLONG>(__builtin_bswap32(static_cast<std::uint32_t>(v)));
}

// Copies the text without padding or a closing zero. The caller supplies blanks where they matter
// and keeps the text within the field.
void Put(char* field, const std::string& text) { std::memcpy(field, text.data(), text.size()); }

class HeadersTest : public ::testing::Test {
protected:
  std::unique_ptr<run_context> rc = std::make_unique<run_context>();
  // Owns the bytes that msg_data points into, so it must stay unchanged while a test uses the
  // message.
  std::vector<char> data;
  void SetUp() override {
    InitRunContext(rc.get());
    MQMD md = MQMD_DEFAULT;
    // Differs from the version 1 that an embedded descriptor brings, so the transmission header
    // test can see the replacement.
    md.Version = 2;
    *rc->cur_msg = md;
  }
  void Load(const char* format, MQLONG encoding, MQLONG ccsid, std::vector<char> bytes) {
    // Copies exactly eight bytes, so formats are written with their trailing blanks.
    std::memcpy(rc->cur_msg->Format, format, 8);
    rc->cur_msg->Encoding = encoding;
    rc->cur_msg->CodedCharSetId = ccsid;
    data = std::move(bytes);
    // Taken after the move, since the pointer must refer to the buffer that data now holds.
    rc->msg_data = data.data();
    rc->msg_len = static_cast<std::int32_t>(data.size());
  }
  // The descriptor's text fields have a fixed width and no closing zero, so the length has to be
  // given.
  std::string Field(const char* f, std::size_t n) { return std::string(f, n); }
};

// Lays the header out as raw memory with the message text straight after it, the way both stand in
// a message.
std::vector<char> Bytes(const void* p, std::size_t n, const std::string& tail) {
  std::vector<char> v(static_cast<const char*>(p), static_cast<const char*>(p) + n);
  v.insert(v.end(), tail.begin(), tail.end());
  return v;
}

TEST_F(HeadersTest, EbcdicDeadLetterHeaderGivesBackItsFieldsInAscii) {
  MQDLH dlh{};
  Put(dlh.StrucId, ToEbcdic("DLH "));
  dlh.Version = BigEndian(1);
  dlh.Reason = BigEndian(2053);
  // The header's own encoding and code page describe what follows it; those given to Load describe
  // the header itself. Both pairs are 785 and 500 here, but the ones in the header are stored
  // big-endian and must be swapped.
  dlh.Encoding = BigEndian(785);
  dlh.CodedCharSetId = BigEndian(500);
  dlh.PutApplType = BigEndian(2);
  Put(dlh.Format, ToEbcdic("MQSTR   "));
  Put(dlh.PutApplName, ToEbcdic("PAYROLL.BATCH               "));
  Put(dlh.PutDate, ToEbcdic("20250110"));
  Put(dlh.PutTime, ToEbcdic("15231900"));
  Load("MQDEAD  ", 785, 500, Bytes(&dlh, sizeof dlh, "payload"));

  StripHeaders(rc.get());
  const MQMD* md = rc->cur_msg;
  EXPECT_EQ(Field(md->Format, 8), "MQSTR   ");
  EXPECT_EQ(Field(md->PutApplName, 28), "PAYROLL.BATCH               ");
  EXPECT_EQ(Field(md->PutDate, 8), "20250110");
  EXPECT_EQ(Field(md->PutTime, 8), "15231900");
  EXPECT_EQ(md->Encoding, 785);
  EXPECT_EQ(md->CodedCharSetId, 500);
  EXPECT_EQ(md->PutApplType, 2);
  // The payload is still the ASCII text that went in, so conversion stops at the end of the
  // header.
  EXPECT_EQ(std::string(rc->msg_data, static_cast<std::size_t>(rc->msg_len)), "payload");
}

TEST_F(HeadersTest, NativeTransmissionHeaderReplacesTheDescriptor) {
  MQXQH xqh{};
  Put(xqh.StrucId, "XQH ");
  xqh.Version = 1;
  MQMD1 inner = MQMD1_DEFAULT;
  Put(inner.Format, "MQSTR   ");
  Put(inner.PutApplName, "SENDER");
  inner.Priority = 7;
  inner.Encoding = 546;
  inner.CodedCharSetId = 819;
  // The structure is copied, so inner has to be complete by now.
  xqh.MsgDesc = inner;
  Load("MQXMIT  ", 546, 819, Bytes(&xqh, sizeof xqh, "body"));

  StripHeaders(rc.get());
  EXPECT_EQ(Field(rc->cur_msg->Format, 8), "MQSTR   ");
  EXPECT_EQ(rc->cur_msg->Priority, 7);
  // The whole descriptor is replaced and not just its format: the embedded one is a version 1
  // structure, and the 2 from SetUp is gone.
  EXPECT_EQ(rc->cur_msg->Version, 1);
  EXPECT_EQ(std::string(rc->msg_data, static_cast<std::size_t>(rc->msg_len)), "body");
}

TEST_F(HeadersTest, DeadLetteredTransmissionLosesBothHeaders) {
  MQXQH xqh{};
  Put(xqh.StrucId, "XQH ");
  MQMD1 inner = MQMD1_DEFAULT;
  Put(inner.Format, "MQSTR   ");
  xqh.MsgDesc = inner;
  MQDLH dlh{};
  Put(dlh.StrucId, "DLH ");
  dlh.Encoding = 546;
  dlh.CodedCharSetId = 819;
  // The format in the dead-letter header announces the transmission header, which is how the strip
  // goes on to a second one. MQSTR in the inner descriptor then ends it.
  Put(dlh.Format, "MQXMIT  ");
  std::vector<char> bytes = Bytes(&dlh, sizeof dlh, "");
  std::vector<char> rest = Bytes(&xqh, sizeof xqh, "end");
  bytes.insert(bytes.end(), rest.begin(), rest.end());
  Load("MQDEAD  ", 546, 819, bytes);

  StripHeaders(rc.get());
  EXPECT_EQ(Field(rc->cur_msg->Format, 8), "MQSTR   ");
  EXPECT_EQ(std::string(rc->msg_data, static_cast<std::size_t>(rc->msg_len)), "end");
}

TEST_F(HeadersTest, MessagesShorterThanTheirHeaderStayAsTheyAre) {
  // A length of 104 ends just where the embedded descriptor of the transmission header would
  // begin, and the sizeof - 1 cases miss a full header by one byte.
  const struct {
    const char* format;
    std::size_t len;
  } cases[] = {{"MQDEAD  ", 0}, {"MQDEAD  ", 12},  {"MQDEAD  ", sizeof(MQDLH) - 1},
               {"MQXMIT  ", 8}, {"MQXMIT  ", 104}, {"MQXMIT  ", sizeof(MQXQH) - 1}};
  for (const auto& c : cases) {
    // Called again by hand, because gtest runs it once per test and each case needs an unchanged
    // descriptor.
    SetUp();
    Load(c.format, 546, 819, std::vector<char>(c.len, 'z'));
    MQMD before = *rc->cur_msg;
    const char* start = rc->msg_data;
    StripHeaders(rc.get());
    EXPECT_EQ(std::memcmp(&before, rc->cur_msg, sizeof before), 0) << c.format << c.len;
    // Neither the start nor the length may move, even where the format promises a header.
    EXPECT_EQ(rc->msg_data, start);
    EXPECT_EQ(rc->msg_len, static_cast<std::int32_t>(c.len));
  }
}

TEST(ConvertMqmd, SwapsIntegersTranslatesTextKeepsIdentifiers) {
  // The other integers keep their native default values, so they come out swapped and are not
  // looked at.
  MQMD md = MQMD_DEFAULT;
  md.Version = BigEndian(1);
  md.Priority = BigEndian(4);
  md.BackoutCount = BigEndian(3);
  Put(md.ReplyToQ, ToEbcdic("REPLY.Q"));
  // 0xC1 is an EBCDIC 'A' and would become 0x41 if the identifier were translated like text.
  std::memset(md.MsgId, 0xC1, sizeof md.MsgId);
  ConvertMqmd(&md, 1, 1);
  EXPECT_EQ(md.Version, 1);
  EXPECT_EQ(md.Priority, 4);
  EXPECT_EQ(md.BackoutCount, 3);
  EXPECT_EQ(std::string(md.ReplyToQ, 7), "REPLY.Q");
  EXPECT_EQ(md.MsgId[0], 0xC1);
}

TEST(IsEbcdicCcsid, ListedCodePagesOnly) {
  // Many entries sit at the edge of a listed range or next to a listed value: 1149 is in and 1150
  // out, 61712 is in and 61713 out. Zero and negative numbers belong to no code page here.
  const struct {
    MQLONG ccsid;
    bool ebcdic;
  } cases[] = {{37, true},     {38, false},   {0, false},    {500, true},   {819, false},
               {833, true},    {838, true},   {839, false},  {1140, true},  {1149, true},
               {1150, false},  {1208, false}, {4369, true},  {4375, false}, {4931, true},
               {4934, true},   {4935, false}, {61696, true}, {61711, true}, {61712, true},
               {61713, false}, {-1, false},   {1047, true},  {1252, false}};
  for (const auto& c : cases)
    EXPECT_EQ(IsEbcdicCcsid(c.ccsid), c.ebcdic) << c.ccsid;
}

} // namespace
