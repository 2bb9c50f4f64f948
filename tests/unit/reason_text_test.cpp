#include "mq/reason_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

namespace {

// One reason code and the description expected for it; an empty text means the code is unknown.
struct CodeCase {
  int code;
  const char* text;
};

// Takes a pointer and a count because the tables differ in length. The failure message adds the
// code, since every row fails at the same source line.
void ExpectTexts(const CodeCase* cases, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    // Compares characters, not addresses, and a null result does not equal "". An unknown code
    // must therefore give an empty string.
    EXPECT_STREQ(ReasonText(cases[i].code), cases[i].text) << "code " << cases[i].code;
  }
}

// Descriptions users see for the reasons the program itself produces or meets.
TEST(ReasonText, HandWrittenDescriptions) {
  // The match is exact, so capitals count as well: "Channel Not Available" and "QMgr not
  // available" are both fixed as they stand. The last four rows are feedback values rather than
  // reasons, found through the same lookup.
  constexpr CodeCase cases[] = {
      {0, "OK"},
      {2002, "Already connected"},
      {2003, "Backed out"},
      {2009, "Connection broken"},
      {2012, "Environment error"},
      {2016, "Get inhibited"},
      {2018, "Hconn error"},
      {2019, "Hobj error"},
      {2024, "Syncpoint limit reached"},
      {2030, "Message to big for queue"},
      {2031, "Message to big for qmgr"},
      {2033, "No message available"},
      {2034, "No message under cursor"},
      {2035, "Not authorized"},
      {2042, "Object in use"},
      {2046, "Options error"},
      {2051, "Put inhibited"},
      {2053, "Queue full"},
      {2058, "QMgr name error"},
      {2059, "QMgr not available"},
      {2063, "Security error"},
      {2071, "Storage not available"},
      {2079, "Truncated message accepted"},
      {2080, "Truncated message failed"},
      {2085, "Unknown object name"},
      {2087, "Unknown remote QMgr"},
      {2098, "Context not available"},
      {2102, "Resource problem"},
      {2110, "Format error"},
      {2119, "Not converted"},
      {2139, "MQCNO Error"},
      {2142, "Header error"},
      {2161, "QMgr quiescing"},
      {2195, "Unexpected error"},
      {2208, "File system error"},
      {2242, "Incomplete Message"},
      {2298, "Function not supported"},
      {2537, "Channel Not Available"},
      {2538, "Host Not Available"},
      {3008, "Command failed"},
      {33844, "Repository not available"},
      {258, "Expiration"},
      {259, "Confirm on Arrival"},
      {260, "Confirm on Delivery"},
      {271, "Transmission Q Message Error"},
  };
  ExpectTexts(cases, std::size(cases));
}

// Values with two constant names, or fixed texts: the first row is shown.
TEST(ReasonText, FirstRowWinsForSharedValues) {
  constexpr CodeCase cases[] = {
      {2120, "Converted message to big"}, // not MQRC_TRUNCATED
      {2192, "Pageset full"},             // not MQRC_STORAGE_MEDIUM_FULL
      {2603, "Outbound SNI not valid"},
      {3029, "Mode value error"}, // not MQRCCF_QUIESCE_VALUE_ERROR
      {3250, "Listener status not found"},
      {3345, "Address error"}, // not MQRCCF_IPADDR_ERROR
      {3353, "SSL/TLS Suite B error"},
      {6104, "Attribute Locked"},
      {6119, "Inconsistent Format"},
      {6129, "Reference Error"},
  };
  ExpectTexts(cases, std::size(cases));
}

// Feedback codes outside the 256-413 range have their texts too.
TEST(ReasonText, FeedbackTableOnlyCodes) {
  // These codes show that a miss in the reason table goes on to the feedback table before the
  // lookup gives up.
  constexpr CodeCase cases[] = {
      {501, "Publications on request"}, {502, "Subscriber is publisher"},
      {503, "Message scope mismatch"},  {504, "Selector mismatch"},
      {505, "Not a GROUPUR message"},
  };
  ExpectTexts(cases, std::size(cases));
}

TEST(ReasonText, UnknownCodeIsEmpty) {
  // 257 and 2015 sit directly before the known codes 258 and 2016, so a lookup that settles for
  // the nearest entry fails here. The others are far below or above the known values, one of them
  // negative.
  constexpr CodeCase cases[] = {{1, ""}, {-1, ""}, {2015, ""}, {257, ""}, {999999, ""}};
  ExpectTexts(cases, std::size(cases));
}

// Generated descriptions: name without prefix, sentence case, MQ spellings.
TEST(ReasonText, DescriptionsFromConstantNames) {
  constexpr CodeCase cases[] = {
      {2001, "Alias base queue type error"}, // Q -> queue
      {2162, "QMgr stopping"},               // Q_MGR -> QMgr
      {4034, "Remote QMgr unavailable"},     // QM -> QMgr
      {2091, "Xmit queue type error"},
      {2026, "MQMD error"}, // structure name
      {3001, "MQCFH type error"},
      {2393, "SSL initialization error"}, // acronym
      {2190, "Converted string too big"},
      {262, "Channel completed"}, // feedback rows of the reason table
      {275, "PAN"},
  };
  ExpectTexts(cases, std::size(cases));
}

// What PrintApiResult writes to a stream, read back from a temporary file.
std::string Printed(const char* verb, const char* qmgr, const char* object, int reason) {
  std::FILE* out = std::tmpfile();
  if (out == nullptr) return "<no tmpfile>";
  PrintApiResult(verb, qmgr, object, reason, out);
  std::rewind(out);
  std::string text;
  for (int ch; (ch = std::fgetc(out)) != EOF;)
    text += static_cast<char>(ch);
  std::fclose(out);
  return text;
}

// Arguments of one call and the full line expected, newline included. A null qmgr or object stands
// for a name the caller does not have.
struct LineCase {
  const char* verb;
  const char* qmgr;
  const char* object;
  int reason;
  const char* line;
};

TEST(PrintApiResult, LineForms) {
  constexpr LineCase cases[] = {
      {"MQCONN", "QM1", nullptr, 2059, "MQCONN on qmgr 'QM1' returned 2059 QMgr not available.\n"},
      {"MQOPEN", "QM1", "Q1", 2085,
       "MQOPEN on object 'QM1/Q1' returned 2085 Unknown object name.\n"},
      {"MQOPEN(INQUIRE)", nullptr, "Q1", 0, "MQOPEN(INQUIRE) on object 'Q1' returned 0 OK.\n"},
      {"MQCMIT", "QM1", "", 0, "MQCMIT on qmgr 'QM1' returned 0 OK.\n"},
      {"MQBACK", nullptr, nullptr, 2009, "MQBACK returned 2009 Connection broken.\n"},
      {"MQGET", "QM1", "Q1", 1, "MQGET on object 'QM1/Q1' returned 1.\n"},
      {"MQCONN", "QM1     ", nullptr, 2059,
       "MQCONN on qmgr 'QM1' returned 2059 QMgr not available.\n"},
      {"MQCONN", " QM1", " Q1", 2059, "MQCONN returned 2059 QMgr not available.\n"},
      {"MQCB(REGISTER)", "QM1", "A B", 2120,
       "MQCB(REGISTER) on object 'QM1/A' returned 2120 Converted message to big.\n"},
      {"MQPUT", "QM%s", "Q%d%n%%", 504,
       "MQPUT on object 'QM%s/Q%d%n%%' returned 504 Selector mismatch.\n"},
  };
  for (const LineCase& c : cases) {
    EXPECT_EQ(Printed(c.verb, c.qmgr, c.object, c.reason), c.line) << c.verb;
  }
}

// MQ name fields are 48 characters with no terminator when full.
TEST(PrintApiResult, NamesCutAt48Characters) {
  struct {
    char qmgr[48];
    char qmgr_tail[4];
    char queue[48];
    char queue_tail[4];
  } fields;
  std::memset(fields.qmgr, 'M', sizeof fields.qmgr);
  std::memcpy(fields.qmgr_tail, "XYZ", 4);
  std::memset(fields.queue, 'Q', sizeof fields.queue);
  std::memcpy(fields.queue_tail, "XYZ", 4);
  const std::string qmgr(48, 'M');
  const std::string queue(48, 'Q');
  EXPECT_EQ(Printed("MQCONN", fields.qmgr, nullptr, 0),
            "MQCONN on qmgr '" + qmgr + "' returned 0 OK.\n");
  EXPECT_EQ(Printed("MQOPEN", fields.qmgr, fields.queue, 0),
            "MQOPEN on object '" + qmgr + "/" + queue + "' returned 0 OK.\n");
}

struct TextCase {
  const char* text;
  const char* line;
};

// The description is passed in, so code 7 needs no table entry. A full stop is added only when the
// text lacks one, and null or empty text also drops the space before it. Percent signs pass
// through unchanged.
TEST(ApiResultLine, TextEndings) {
  constexpr TextCase cases[] = {
      {"Ends here.", "MQPUT on qmgr 'QM1' returned 7 Ends here.\n"},
      {"No stop", "MQPUT on qmgr 'QM1' returned 7 No stop.\n"},
      {"", "MQPUT on qmgr 'QM1' returned 7.\n"},
      {nullptr, "MQPUT on qmgr 'QM1' returned 7.\n"},
      {"100% %s done", "MQPUT on qmgr 'QM1' returned 7 100% %s done.\n"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(ApiResultLine("MQPUT", "QM1", nullptr, 7, c.text), c.line);
  }
}

} // namespace
