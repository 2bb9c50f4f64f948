// The browse-listing reader over published listings (tests/fixtures/amqsbcg)
// and over damaged variants of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "files/amqsbcg_reader.h"
#include "msgfile_test_support.h"

namespace {

using std::string;

// The path starts from __FILE__ (tests/unit, up to tests, down to fixtures/amqsbcg), so the source
// tree must be present when the test runs. Binary mode keeps line ends as stored. A missing file
// shows up as empty text, which fails the test.
string Fixture(const string& name) {
  std::filesystem::path path =
      std::filesystem::path(__FILE__).parent_path().parent_path() / "fixtures" / "amqsbcg" / name;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  EXPECT_FALSE(s.str().empty()) << path;
  return s.str();
}

// Changes the first occurrence. A pattern that is not found fails the test, or a changed fixture
// would quietly turn a damage case into an undamaged one.
string Replace(string text, const string& from, const string& to) {
  std::size_t at = text.find(from);
  EXPECT_NE(at, string::npos) << from;
  if (at != string::npos) text.replace(at, from.size(), to);
  return text;
}

struct Read {
  MQMD md;
  string data;
};

// messages keeps what was read before a failure, so a test can check both the error and the
// messages ahead of it.
struct Listing {
  int status = 0;
  std::vector<Read> messages;
  string msg_text;
  int stop_flag = 0;
};

// Reads a listing as the transfer loop does: recognise the file, read its
// next line, then messages until the reader sets stop_flag or fails.
Listing ReadListing(const string& text, const char* name = "listing.txt", std::uint32_t opts3 = 0) {
  FileContext f;
  std::strcpy(f.rc->cur_in_file, name);
  f.rc->opts3 |= opts3;
  f.Open(text);
  Listing out;
  int empty = 0, eof = 0;
  out.status = RecogniseInputFile(f.rc, &empty);
  EXPECT_EQ(f.rc->opts & IN_AMQSBCG, IN_AMQSBCG);
  if (out.status == 0 && !empty) out.status = ReadFileLine(f.rc, 1, &eof);
  // The bound of 10 stops the loop should the reader return success without ever raising
  // stop_flag.
  while (out.status == 0 && !f.rc->stop_flag && out.messages.size() < 10) {
    out.status = ReadDescriptorMessage(f.rc);
    // The end of the listing is found by one more call, which returns 0 with stop_flag set and no
    // message; without the second check that call would add a message too many.
    if (out.status == 0 && !f.rc->stop_flag) out.messages.push_back({*f.rc->cur_msg, f.Data()});
  }
  out.msg_text = f.rc->msg_text;
  out.stop_flag = f.rc->stop_flag;
  return out;
}

// Two digits make one byte: "0A1F" sets 0x0A and 0x1F. The string needs an even number of digits,
// since the end is looked for at even positions alone, and must not exceed the field.
void SetHex(MQBYTE* field, const char* hex) {
  for (std::size_t i = 0; hex[2 * i] != '\0'; ++i)
    field[i] = static_cast<MQBYTE>(std::stoi(string(hex + 2 * i, 2), nullptr, 16));
}

TEST(AmqsbcgReader, WholeDescriptorOfAPublishedListing) {
  Listing l = ReadListing(Fixture("01-v7-linux-one-message.txt"));
  ASSERT_EQ(l.status, 0) << l.msg_text;
  ASSERT_EQ(l.messages.size(), 1u);
  MQMD want = ReadDefaults();
  want.Version = 1; // the version 2 fields show only their defaults
  want.Encoding = 546;
  want.CodedCharSetId = 1208;
  std::memcpy(want.Format, "MQSTR   ", 8);
  want.Priority = 0;
  want.Persistence = 0;
  SetHex(want.MsgId, "414D5120716D67723120202020202020ECD0E4500A1F0020");
  SetText(want.ReplyToQ, "");
  SetText(want.ReplyToQMgr, "qmgr1");
  SetText(want.UserIdentifier, "mqm");
  SetHex(want.AccountingToken, "0334393600000000000000000000000000000000000000000000000000000006");
  SetText(want.ApplIdentityData, "");
  want.PutApplType = 6;
  SetText(want.PutApplName, "amqsput");
  std::memcpy(want.PutDate, "20130103", 8);
  std::memcpy(want.PutTime, "01235075", 8);
  SetText(want.ApplOriginData, "");
  // The first check yields a text on failure; the second compares all bytes, including the padding
  // behind names.
  EXPECT_EQ(DescribeDifference(want, l.messages[0].md), "");
  EXPECT_EQ(std::memcmp(&want, &l.messages[0].md, sizeof want), 0);
  EXPECT_EQ(l.messages[0].data, "Hello MQ world!"); // last line: four digits, a blank, two digits
  EXPECT_EQ(l.stop_flag, 1);
}

TEST(AmqsbcgReader, PublishedListings) {
  struct Case {
    const char* file;
    std::vector<string> data; // whole data, or its start and end for long ones
    std::size_t length;
    MQLONG encoding;
    const char* format;
  } cases[] = {
      {"02-v7-linux-two-messages.txt", {"I put in QL.A", "I put in QA.A"}, 13, 546, "MQSTR   "},
      {"03-v7-linux-after-restart.txt", {"I put in QL.A"}, 13, 546, "MQSTR   "},
      {"04-v7-linux-26-bytes-two-lines.txt", {"I send a message from QMC."}, 26, 546, "MQSTR   "},
      {"05-v7-linux-empty-queue.txt", {}, 0, 0, ""},
      {"06-v7-linux-dead-letter-198-bytes.txt",
       {string("DLH \x01\0\0\0", 8), "m QMC."},
       198,
       546,
       "MQDEAD  "},
      {"07-v9-linux-rfh2-174-bytes.txt",
       {string("RFH \0\0\0\x02", 8), " is my message"},
       174,
       273,
       "MQHRF2  "},
      {"09-v9-linux-empty-queue.txt", {}, 0, 0, ""},
  };
  for (const Case& c : cases) {
    Listing l = ReadListing(Fixture(c.file), c.file);
    ASSERT_EQ(l.status, 0) << c.file << ": " << l.msg_text;
    EXPECT_EQ(l.stop_flag, 1) << c.file;
    bool whole = c.data.empty() || c.data[0].size() == c.length;
    ASSERT_EQ(l.messages.size(), whole ? c.data.size() : 1) << c.file;
    for (std::size_t i = 0; i < l.messages.size(); ++i) {
      const Read& m = l.messages[i];
      EXPECT_EQ(m.data.size(), c.length) << c.file;
      if (whole) {
        EXPECT_EQ(m.data, c.data[i]) << c.file;
      } else {
        EXPECT_EQ(m.data.substr(0, c.data[0].size()), c.data[0]) << c.file;
        EXPECT_EQ(m.data.substr(m.data.size() - c.data[1].size()), c.data[1]) << c.file;
      }
      EXPECT_EQ(m.md.Encoding, c.encoding) << c.file;
      EXPECT_EQ(string(m.md.Format, 8), c.format) << c.file;
      EXPECT_EQ(m.md.Version, 1) << c.file;
      EXPECT_EQ(string(m.md.StrucId, 4), "MD  ") << c.file;
    }
  }
}

// Checks fields that differ between the two messages, so a value carried over from the first
// descriptor into the second would show.
TEST(AmqsbcgReader, TwoMessagesKeepTheirOwnDescriptors) {
  Listing l = ReadListing(Fixture("02-v7-linux-two-messages.txt"));
  ASSERT_EQ(l.messages.size(), 2u);
  EXPECT_EQ(l.messages[0].md.Persistence, 1);
  EXPECT_EQ(l.messages[1].md.Persistence, 0);
  EXPECT_EQ(l.messages[0].md.MsgId[20], 0x02);
  EXPECT_EQ(l.messages[1].md.MsgId[20], 0x04);
  EXPECT_EQ(string(l.messages[1].md.PutTime, 8), "14024684");
}

TEST(AmqsbcgReader, AnyVersionTwoFieldAwayFromItsDefaultKeepsVersionTwo) {
  // Unedited, this listing reads as version 1 (the first test), so the single edit in each row is
  // what must bring version 2.
  const string listing = Fixture("01-v7-linux-one-message.txt");
  struct Case {
    const char* from;
    const char* to;
  } cases[] = {
      {"MsgSeqNumber   : '1'", "MsgSeqNumber   : '2'"},
      {"Offset         : '0'", "Offset         : '8'"},
      {"MsgFlags       : '0'", "MsgFlags       : '8'"},
      {"OriginalLength : '-1'", "OriginalLength : '15'"},
      {"GroupId : X'00", "GroupId : X'01"},
  };
  for (const Case& c : cases) {
    Listing l = ReadListing(Replace(listing, c.from, c.to));
    ASSERT_EQ(l.messages.size(), 1u) << c.to << l.msg_text;
    EXPECT_EQ(l.messages[0].md.Version, 2) << c.to;
  }
}

string WithCrLf(const string& lf) {
  string out;
  for (char c : lf) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The LF reading serves as the expectation, its own content being checked by PublishedListings.
// Descriptors are compared byte for byte, so a carriage return left in a padded name would show.
TEST(AmqsbcgReader, CrLfListingReadsLikeLf) {
  for (const char* file : {"02-v7-linux-two-messages.txt", "07-v9-linux-rfh2-174-bytes.txt"}) {
    Listing lf = ReadListing(Fixture(file));
    Listing crlf = ReadListing(WithCrLf(Fixture(file)));
    ASSERT_EQ(crlf.status, 0) << crlf.msg_text;
    ASSERT_EQ(crlf.messages.size(), lf.messages.size()) << file;
    for (std::size_t i = 0; i < lf.messages.size(); ++i) {
      EXPECT_EQ(std::memcmp(&crlf.messages[i].md, &lf.messages[i].md, sizeof(MQMD)), 0) << file;
      EXPECT_EQ(crlf.messages[i].data, lf.messages[i].data) << file;
    }
  }
}

// Lines with a colon that are not dump lines (a property section) are no
// data; a dead-letter header shown as a section would be lost, so such a
// listing is refused.
TEST(AmqsbcgReader, SectionsBetweenDescriptorAndDump) {
  const string listing = Fixture("01-v7-linux-one-message.txt");
  string props = Replace(listing, "****   Message      ****",
                         "****Message properties****\n  Root.usr.n : 12\n  Root.usr.s : 'ab'\n**** "
                         "  Message      ****");
  Listing l = ReadListing(props);
  ASSERT_EQ(l.messages.size(), 1u) << l.msg_text;
  EXPECT_EQ(l.messages[0].data, "Hello MQ world!");

  string dlh = Replace(
      listing, "****   Message      ****",
      "\n****Dead Letter Header****\n\n  StrucId  : 'DLH '  Version : 1\n"
      "  Reason   : 2085 [MQRC_UNKNOWN_OBJECT_NAME]\n  Encoding : 546  CodedCharSetId : 1208\n"
      "****   Message      ****");
  l = ReadListing(dlh);
  EXPECT_EQ(l.status, 2208);
  EXPECT_EQ(l.msg_text, "Unsupported dead letter header section on line 33 of file 'listing.txt'");
}

TEST(AmqsbcgReader, DamagedListings) {
  const string one = Fixture("01-v7-linux-one-message.txt");
  struct Case {
    const char* name;
    string text;
    const char* msg_text;
    // 1 in the two rows whose text ends inside the descriptor section, where the reader met the
    // end of the file; 0 where it stopped at a bad line.
    int stop_flag;
  } cases[] = {
      {"fields elided by the author", Fixture("10-v9-client-two-messages-fields-elided.txt"),
       "Unrecognised attribute '...' on line 16 of file 'listing.txt'", 0},
      {"unknown field name", Replace(one, "BackoutCount", "Backout"),
       "Unrecognised attribute 'Backout' on line 14 of file 'listing.txt'", 0},
      {"field names are case-sensitive", Replace(one, "Priority", "priority"),
       "Unrecognised attribute 'priority' on line 11 of file 'listing.txt'", 0},
      {"hex value without X'", Replace(one, "CorrelId : X'", "CorrelId : '"),
       "Badly formed hex string on line 13 of file 'listing.txt'", 0},
      {"hex value without closing quote", Replace(one, "0A1F0020'", "0A1F0020"),
       "Badly formed hex string on line 12 of file 'listing.txt'", 0},
      {"bad digit in a hex value", Replace(one, "X'414D", "X'414G"),
       "Badly formed HEX string on line 12 of file 'listing.txt'", 0},
      {"bad digit in the dump", Replace(one, "4865 6C6C", "4865 6G6C"),
       "Badly formed HEX string on line 34 of file 'listing.txt'", 0},
      {"odd digits in the dump", Replace(one, "6C64 21 ", "6C64 2 "),
       "Badly formed HEX string on line 34 of file 'listing.txt'", 0},
      {"file ends inside the descriptor", one.substr(0, one.find("  MsgId")),
       "Unexpected end of file on line 11 of file 'listing.txt'", 1},
      {"file ends after the section heading", one.substr(0, one.find("  StrucId")),
       "Unexpected end of file on line 5 of file 'listing.txt'", 1},
      {"section ends after a name", Replace(one, "OriginalLength : '-1'", "OriginalLength :"),
       "Unexpected end of section on line 32 of file 'listing.txt'", 0},
  };
  for (const Case& c : cases) {
    Listing l = ReadListing(c.text);
    EXPECT_EQ(l.status, 2208) << c.name;
    EXPECT_EQ(l.msg_text, c.msg_text) << c.name;
    EXPECT_EQ(l.stop_flag, c.stop_flag) << c.name;
    EXPECT_TRUE(l.messages.empty()) << c.name;
  }
}

// Searching resumes one character past the first match. If from is absent, npos + 1 wraps to 0,
// the second search fails as well, and the expectation reports it.
string ReplaceSecond(const string& text, const string& from, const string& to) {
  std::size_t at = text.find(from, text.find(from) + 1);
  EXPECT_NE(at, string::npos) << from;
  return at == string::npos ? text : text.substr(0, at) + to + text.substr(at + from.size());
}

// A dump that does not hold the whole message its length line announces, or a
// message whose descriptor heading was damaged, would load a different
// message or none at all: refused, after the whole messages before it.
TEST(AmqsbcgReader, DumpNotHoldingTheWholeMessageRefused) {
  const string one = Fixture("01-v7-linux-one-message.txt");
  const string two = Fixture("02-v7-linux-two-messages.txt");
  const string v9 = Fixture("07-v9-linux-rfh2-174-bytes.txt");
  // The counts follow from the cut. Cutting "4865 6C6C 6F20 4D51" before "6F20" leaves 4 bytes of
  // 15. Cutting before "5 bytes" leaves "length - 1", which is refused as malformed and not taken
  // as length 1. With the second MQGET line damaged, the second dump runs on into the first
  // message: 13 + 13 = 26 bytes.
  struct Case {
    const char* name;
    string text;
    std::size_t read; // whole messages read before the refusal
    const char* msg_text;
  } cases[] = {
      {"cut inside a dump line", one.substr(0, one.find("6F20 4D51")), 0,
       "Message data of 4 bytes where its length line gives 15 (the listing is cut short) on "
       "line 34 of file 'listing.txt'"},
      {"cut before the dump", one.substr(0, one.find("00000000:")), 0,
       "Message data of 0 bytes where its length line gives 15 (the listing is cut short) on "
       "line 33 of file 'listing.txt'"},
      {"cut before the length line", one.substr(0, one.find(" length")), 0,
       "Message data without its length line on line 32 of file 'listing.txt'"},
      {"cut inside the length line", one.substr(0, one.find("5 bytes")), 0,
       "Badly formed length line on line 33 of file 'listing.txt'"},
      {"second dump cut short", two.substr(0, two.rfind("7420 696E")), 1,
       "Message data of 4 bytes where its length line gives 13 (the listing is cut short) on "
       "line 65 of file 'listing.txt'"},
      {"dump of a longer message shown in part",
       Replace(v9, "length - 174 of 174 bytes", "length - 174 of 70000 bytes"), 0,
       "Message data of only 174 of the message's 70000 bytes on line 57 of file 'listing.txt'"},
      {"length line says more than the dump holds",
       Replace(one, "length - 15 bytes", "length - 16 bytes"), 0,
       "Message data of 15 bytes where its length line gives 16 (the listing is cut short) on "
       "line 36 of file 'listing.txt'"},
      {"length line missing", Replace(one, " length - 15 bytes\n", ""), 0,
       "Message data without its length line on line 35 of file 'listing.txt'"},
      {"second descriptor heading damaged",
       ReplaceSecond(two, "****Message descriptor****", "***?Message descriptor****"), 1,
       "Message without its descriptor section on line 67 of file 'listing.txt'"},
      {"second MQGET line damaged", ReplaceSecond(two, " MQGET of", "XMQGET of"), 0,
       "Message data of 26 bytes where its length line gives 13 on line 67 of file "
       "'listing.txt'"},
  };
  for (const Case& c : cases) {
    Listing l = ReadListing(c.text);
    EXPECT_EQ(l.status, 2208) << c.name;
    EXPECT_EQ(l.msg_text, c.msg_text) << c.name;
    // Two rows expect 1: there the damage follows the first whole message. The damaged MQGET line
    // expects 0, since the first message itself no longer matches its length.
    EXPECT_EQ(l.messages.size(), c.read) << c.name;
  }
}

// A published listing whose dump shows 384 of its 856 bytes: refused, and
// read as it is with -k.
TEST(AmqsbcgReader, DumpCutShortLoadsOnlyWithK) {
  const char* file = "08-v6-bigendian-dead-letter-cut-short.txt";
  Listing l = ReadListing(Fixture(file), file);
  EXPECT_EQ(l.status, 2208);
  EXPECT_EQ(l.msg_text,
            "Message data of 384 bytes where its length line gives 856 (the listing "
            "is cut short) on line 57 of file '08-v6-bigendian-dead-letter-cut-short.txt'");
  // The same text with the flag of -k set: the length mismatch no longer stops the read, and the
  // data is the 384 bytes shown, not filled up to 856.
  l = ReadListing(Fixture(file), file, MARKS_IGNORE);
  ASSERT_EQ(l.status, 0) << l.msg_text;
  ASSERT_EQ(l.messages.size(), 1u);
  EXPECT_EQ(l.messages[0].data.size(), 384u);
  // The version number 1 is big-endian here, while listing 06 has its low byte first: the dump's
  // bytes are taken as they stand. The explicit length 8 is needed because the literal contains
  // zeros.
  EXPECT_EQ(l.messages[0].data.substr(0, 8), string("DLH \0\0\0\x01", 8));
  EXPECT_EQ(string(l.messages[0].md.Format, 8), "MQDEAD  ");
}

// Listings cut and spliced at random end in messages or in a format error
// naming the file; the sanitizer build watches every buffer.
TEST(AmqsbcgReader, RandomDamageEndsInDataOrAFormatError) {
  // The fixed seed makes the rounds repeatable: mt19937 yields the same sequence on all platforms,
  // and plain remainders avoid the distributions, whose results differ between libraries.
  std::mt19937 rng(1234);
  const string sources[] = {Fixture("07-v9-linux-rfh2-174-bytes.txt"),
                            Fixture("02-v7-linux-two-messages.txt")};
  const string pieces[] = {"'",    ":", " ", "X'",  "****", "\n",
                           "\r\n", "*", "4", " MQ", "\t",   "AccountingToken"};
  for (int round = 0; round < 300; ++round) {
    string text = sources[round % 2];
    for (int edits = 1 + static_cast<int>(rng() % 6); edits > 0; --edits) {
      // Edits start at offset 30, which leaves the opening characters intact so the file is still
      // recognised as a listing. Six erasures remove at most 6 * 39 = 234 characters, so with
      // these fixtures the divisor stays positive.
      std::size_t at = 30 + rng() % (text.size() - 30);
      if (rng() % 2)
        text.erase(at, rng() % 40);
      else
        text.insert(at, pieces[rng() % std::size(pieces)]);
    }
    Listing l = ReadListing(text);
    EXPECT_TRUE(l.status == 0 || l.status == 2208) << l.status << "\n" << text;
    if (l.status != 0) {
      EXPECT_NE(l.msg_text.find("of file 'listing.txt'"), string::npos) << text;
    }
  }
}

TEST(AmqsbcgReader, TokensOfADescriptorLine) {
  FileContext f;
  // Set by hand, as RecogniseInputFile is not called here.
  f.rc->opts = IN_AMQSBCG;
  // The second line has no name and value and must yield no token; the quoted value must keep its
  // inner blank and lose its quotes.
  f.Open("  Report   : 0  MsgType : 8\n  ** Identity Context\n  PutApplName    : 'amq sput'\n****  "
         " Message\n");
  std::vector<string> tokens;
  int eof = 0, end = 0;
  ASSERT_EQ(ReadFileLine(f.rc, 1, &eof), 0);
  // The next call may move tok and tok_end, so each token is copied out at once.
  while (NextDescriptorToken(f.rc, &eof, &end) == 0 && !eof && !end)
    tokens.emplace_back(f.rc->tok, f.rc->tok_end);
  EXPECT_EQ(tokens,
            (std::vector<string>{"Report", "0", "MsgType", "8", "PutApplName", "amq sput"}));
  EXPECT_EQ(end, 1);
  // The section ends on the heading, the fourth line, which stays the current line for the code
  // that reads on from it.
  EXPECT_EQ(f.rc->cur_line, 4);
}

} // namespace
