// Selection strings (MQOD version 4) as IBM MQ documents its message
// selector syntax: which messages each selector selects, for browse and
// get, and the selectors that do not parse (2459).
#include <cstring>

#include "qmlite/core/home.h"
#include "qmlite/tests/headers_fixture.h"
#include "qmlite/tests/qm_fixture.h"

namespace qmtest {
namespace {

// The messages every case chooses from, in queue order (priority first).
struct Sample {
  // Two characters in every sample, and last in the message data, so the tests can recover it by
  // taking the final two characters.
  const char* name;
  MQLONG priority;
  bool persistent;
  const char* usr; // the usr folder's elements; none: no MQRFH2
  // Shorter than the 24-byte field; PutSample copies just these characters and the default
  // descriptor leaves the rest zero.
  const char* correl_id;
};

// Priorities 7, 5, 3 and 0 fall in array order, so browsing gives m2, m4, m1, m3. m4 has no
// properties at all, which makes it the test for missing values, and m3 carries an opt that is
// explicitly null.
constexpr Sample kSamples[] = {
    {"m2", 7, false,
     "<color>blue</color><size dt='i4'>12</size><price dt='r8'>10.0</price>"
     "<name>a_b%c</name>",
     ""},
    {"m4", 5, false, nullptr, "CORR1"},
    {"m1", 3, true,
     "<color>red</color><size dt='i4'>5</size><price dt='r8'>2.5</price>"
     "<flag dt='boolean'>1</flag>",
     ""},
    {"m3", 0, false, "<color>green</color><size dt='i4'>-3</size><opt xsi:nil='true'/>", ""},
};

class SelectTest : public QmTest {
protected:
  void SetUp() override {
    QmTest::SetUp();
    Mqsc("DEFINE QLOCAL(Q1)");
    ASSERT_EQ(Connect(h_).rc, MQRC_NONE);
    MQHOBJ q;
    ASSERT_EQ(Open(h_, "Q1", MQOO_OUTPUT, q).rc, MQRC_NONE);
    for (const Sample& s : kSamples)
      PutSample(q, s);
    Close(h_, q);
  }
  void TearDown() override {
    Disconnect(h_);
    QmTest::TearDown();
  }
  void PutSample(MQHOBJ q, const Sample& s) {
    MQMD md = MQMD_DEFAULT;
    md.Priority = s.priority;
    md.Persistence = s.persistent ? MQPER_PERSISTENT : MQPER_NOT_PERSISTENT;
    md.CodedCharSetId = 1208;
    std::memcpy(md.CorrelId, s.correl_id, std::strlen(s.correl_id));
    // The format has to agree with the data built below, since it tells the queue manager whether
    // an MQRFH2 with properties comes first.
    std::memcpy(md.Format, s.usr ? MQFMT_RF_HEADER_2 : MQFMT_STRING, 8);
    const std::string data =
        s.usr ? Rfh2({std::string("<usr>") + s.usr + "</usr>"}, s.name) : s.name;
    ASSERT_EQ(Put(h_, q, data, MQPMO_NO_SYNCPOINT, &md).rc, MQRC_NONE);
  }
  Reply OpenSelecting(const std::string& selector, MQLONG options, MQHOBJ& q) {
    MQOD od = MQOD_DEFAULT;
    od.Version = MQOD_VERSION_4;
    qmlite::SetField(od.ObjectName, sizeof od.ObjectName, "Q1");
    // The string is passed by address and explicit length, so it needs no terminator. The caller's
    // string must stay alive during the open.
    od.SelectionString.VSPtr = const_cast<char*>(selector.data());
    od.SelectionString.VSLength = static_cast<MQLONG>(selector.size());
    Reply r;
    MQOPEN(h_, &od, options, &q, &r.cc, &r.rc);
    return r;
  }
  // The names (message data after any MQRFH2) of what `options` gets
  // through a handle selecting with `selector`.
  std::vector<std::string> Selected(const std::string& selector, MQLONG first, MQLONG next) {
    MQHOBJ q;
    EXPECT_EQ(OpenSelecting(selector, MQOO_BROWSE | MQOO_INPUT_SHARED, q).rc, MQRC_NONE)
        << selector;
    std::vector<std::string> names;
    std::string data;
    // The first get uses `first` and later ones `next`: browsing starts at the head and then moves
    // on, whereas 0 for both removes messages until none match.
    for (MQLONG o = first; Get(h_, q, data, o | MQGMO_NO_SYNCPOINT).rc == MQRC_NONE; o = next)
      names.push_back(data.substr(data.size() - 2));
    Close(h_, q);
    return names;
  }
  MQHCONN h_;
};

using Names = std::vector<std::string>;

TEST_F(SelectTest, EachSelectorSelectsItsMessages) {
  // A message is selected only when its selector is true; false and unknown both leave it out.
  // Sizes 12, 5 and -3 against "NOT BETWEEN 0 AND 10" give m2 and m3, while m4 has no size and
  // stays unknown. Expected names are in queue order, not the order in which the selector mentions
  // values.
  const struct {
    std::string selector;
    Names selected;
  } cases[] = {
      {"color = 'red'", {"m1"}},
      {"color <> 'red'", {"m2", "m3"}},    // m4 has no color: UNKNOWN
      {"NOT color = 'red'", {"m2", "m3"}}, // NOT UNKNOWN is UNKNOWN
      {"usr.color = 'blue'", {"m2"}},
      {"size > 4", {"m2", "m1"}},
      {"size = 5.0", {"m1"}},
      {"7E-1 < price", {"m2", "m1"}},
      {"size BETWEEN 0 AND 10", {"m1"}},
      {"size NOT BETWEEN 0 AND 10", {"m2", "m3"}},
      {"color IN ('red', 'green')", {"m1", "m3"}},
      {"color NOT IN ('red', 'green')", {"m2"}},
      {"color LIKE '_ed'", {"m1"}},
      {"color NOT LIKE 'b%'", {"m1", "m3"}},
      {"name LIKE 'a\\_b\\%c' ESCAPE '\\'", {"m2"}},
      {"name LIKE 'a\\_bx' ESCAPE '\\'", {}},
      {"color IS NULL", {"m4"}},
      {"color IS NOT NULL", {"m2", "m1", "m3"}},
      {"opt IS NULL", {"m2", "m4", "m1", "m3"}},
      {"flag", {"m1"}},
      {"flag = TRUE", {"m1"}},
      {"NOT flag", {}},
      {"price * 2 > 6", {"m2"}},
      {"size + 1 = 6", {"m1"}},
      {"-size = 3", {"m3"}},
      {"size > 4 AND color = 'blue'", {"m2"}},
      {"size < 0 OR color = 'red'", {"m1", "m3"}},
      {"(size > 4 OR size < 0) AND NOT color = 'blue'", {"m1", "m3"}},
      {"color = 5", {}},
      {"missing = 1", {}},
      {"missing IS NULL", {"m2", "m4", "m1", "m3"}},
      {"JMSPriority > 4", {"m2", "m4"}},
      {"Root.MQMD.Priority = 0", {"m3"}},
      {"JMSDeliveryMode = 'PERSISTENT'", {"m1"}},
      // JMS names a byte id "ID:" and 48 lower-case hex digits.
      {"JMSCorrelationID = 'ID:434f525231" + std::string(38, '0') + "'", {"m4"}},
      {"JMSCorrelationID = 'ID:434F525231" + std::string(38, '0') + "'", {}},
      {"JMSCorrelationID = 'CORR1'", {}},
      {"JMSCorrelationID IS NULL", {"m2", "m1", "m3"}},
      {"Root.MQMD.Format = 'MQSTR'", {"m4"}},
      {"Root.MQMD.Persistence = 1 AND JMSPriority = 3", {"m1"}},
  };
  // Browsing leaves the messages in place, so all cases run against the same four samples.
  for (const auto& c : cases) {
    EXPECT_EQ(Selected(c.selector, MQGMO_BROWSE_FIRST, MQGMO_BROWSE_NEXT), c.selected)
        << c.selector;
  }
}

TEST_F(SelectTest, DestructiveGetTakesOnlySelectedMessages) {
  // Sizes 12 and 5 match and are removed. m3 has -3 and m4 has no size, so both remain, still in
  // priority order.
  EXPECT_EQ(Selected("size > 0", 0, 0), (Names{"m2", "m1"}));
  Names left;
  for (const std::string& d : Drain(h_, "Q1"))
    left.push_back(d.substr(d.size() - 2));
  EXPECT_EQ(left, (Names{"m4", "m3"}));
}

TEST_F(SelectTest, SelectorsThatDoNotParseFailTheOpen) {
  // Some of these are well-formed but have wrong types, such as a number compared with a string
  // literal. "color = 5" is not among them, because a property's type is known only from the
  // message: it opens and selects nothing.
  const char* bad[] = {
      "color =",
      "color = 'red",
      "= 'red'",
      "color == 'red'",
      "color >< 'red'",
      "color IN ()",
      "color IN (1, 2)",
      "5 IN ('a')",
      "color LIKE 5",
      "color LIKE 'a' ESCAPE 'ab'",
      "size BETWEEN 1",
      "size BETWEEN 'a' AND 'b'",
      "color IS 5",
      "color IS NOT",
      "AND",
      "5",
      "'abc'",
      "size + 1",
      "size + 'a' > 1",
      "size > 'a'",
      "'a' = 1",
      "TRUE = 1",
      "NOT 5",
      "color = 'a' AND 3",
      "color = NULL",
      "(size > 1",
      "size > 1)",
      "color = 'red' color",
      "1a = 1",
      "size > 1E",
      "size > .",
      "color = 'red' ; DROP",
  };
  for (const char* selector : bad) {
    // Starts from a value that is not the expected one, so the check below proves that the failed
    // open set the handle.
    MQHOBJ q = 77;
    const Reply r = OpenSelecting(selector, MQOO_BROWSE, q);
    EXPECT_EQ(r.rc, MQRC_SELECTOR_SYNTAX_ERROR) << selector;
    EXPECT_EQ(r.cc, MQCC_FAILED) << selector;
    EXPECT_EQ(q, MQHO_UNUSABLE_HOBJ) << selector;
  }
}

// The selection string may be given by offset and NUL-terminated; a blank
// one selects everything; before MQOD version 4 it is not looked at.
TEST_F(SelectTest, SelectionStringFormsOfMqchrv) {
  // Keeping the text in one struct with the MQOD gives it a fixed distance from the descriptor's
  // start, which is what VSOffset measures.
  struct WithString {
    MQOD od = MQOD_DEFAULT;
    char text[32] = "size < 0";
  } w;
  w.od.Version = MQOD_VERSION_4;
  qmlite::SetField(w.od.ObjectName, sizeof w.od.ObjectName, "Q1");
  w.od.SelectionString.VSOffset = static_cast<MQLONG>(offsetof(WithString, text));
  // The length is then found from the terminating null, so the cases can use texts of different
  // lengths without changing this field.
  w.od.SelectionString.VSLength = MQVS_NULL_TERMINATED;
  const struct {
    MQLONG version;
    const char* text;
    size_t count;
  } cases[] = {
      {MQOD_VERSION_4, "size < 0", 1}, {MQOD_VERSION_4, "   ", 4}, {MQOD_VERSION_3, "size < 0", 4}};
  // "size < 0" matches m3 alone, giving 1. The blank string and the version 3 descriptor apply no
  // selection, giving all 4, although the latter still has the text filled in.
  for (const auto& c : cases) {
    // A text must fit in 32 bytes with its null.
    std::strcpy(w.text, c.text);
    w.od.Version = c.version;
    MQHOBJ q;
    Reply r;
    MQOPEN(h_, &w.od, MQOO_BROWSE, &q, &r.cc, &r.rc);
    ASSERT_EQ(r.rc, MQRC_NONE) << c.text;
    size_t n = 0;
    std::string data;
    for (MQLONG o = MQGMO_BROWSE_FIRST; Get(h_, q, data, o).rc == MQRC_NONE; o = MQGMO_BROWSE_NEXT)
      ++n;
    EXPECT_EQ(n, c.count) << c.text << " version " << c.version;
    Close(h_, q);
  }
}

} // namespace
} // namespace qmtest
