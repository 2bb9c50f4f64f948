// MQSC as runmqsc reads it: continuation, quoting and folding, short
// forms, and the answers of the queue commands.
#include <sstream>

#include "qmlite/admin/mqsc_exec.h"
#include "qmlite/core/home.h"
#include "qmlite/tests/qm_fixture.h"

namespace qmtest {
namespace {

// Each text carries exactly one parameter. Short forms become full keywords (def, ql, TARGQ),
// unquoted names are folded to upper case, quoted text keeps its case, and a doubled quote becomes
// one. The name is empty for QMGR, and so is the value of a keyword without parentheses.
TEST(MqscParse, CommandsFromText) {
  struct Case {
    const char* text;
    const char *verb, *objtype, *name, *param, *value;
  } const cases[] = {
      {"DEFINE QLOCAL(Q1) MAXDEPTH(10)", "DEFINE", "QLOCAL", "Q1", "MAXDEPTH", "10"},
      {"def ql(q1) descr('Mixed Case')", "DEFINE", "QLOCAL", "Q1", "DESCR", "Mixed Case"},
      {"DIS Q(*) CURDEPTH", "DISPLAY", "QUEUE", "*", "CURDEPTH", ""},
      {"ALTER QMGR CMDLEVEL(700)", "ALTER", "QMGR", "", "CMDLEVEL", "700"},
      {"DEFINE QA(A) TARGQ(B)", "DEFINE", "QALIAS", "A", "TARGET", "B"},
      {"DEFINE QLOCAL(Q1) DESCR('it''s')", "DEFINE", "QLOCAL", "Q1", "DESCR", "it's"},
  };
  for (const auto& c : cases) {
    // A new command for each case, so that parameters of an earlier one cannot add to the count
    // checked below.
    qmlite::MqscCommand cmd;
    std::string error;
    ASSERT_TRUE(qmlite::ParseMqsc(c.text, cmd, error)) << c.text << ": " << error;
    EXPECT_EQ(cmd.verb, c.verb) << c.text;
    EXPECT_EQ(cmd.objtype, c.objtype) << c.text;
    EXPECT_EQ(cmd.name, c.name) << c.text;
    // An ASSERT, because the lines after it read params[0].
    ASSERT_EQ(cmd.params.size(), 1u) << c.text;
    EXPECT_EQ(cmd.params[0].keyword, c.param) << c.text;
    EXPECT_EQ(cmd.params[0].Value(), c.value) << c.text;
  }
  // In turn: a parenthesis left open, a quote left open, and a text that does not begin with a
  // verb.
  for (const char* bad : {"DEFINE QLOCAL(Q1", "DEFINE QLOCAL(Q1) DESCR('open)", "(X)"}) {
    qmlite::MqscCommand cmd;
    std::string error;
    EXPECT_FALSE(qmlite::ParseMqsc(bad, cmd, error)) << bad;
  }
}

TEST(MqscParse, ContinuationAndComments) {
  // A trailing + joins the next line from its first nonblank character, a trailing - joins it with
  // its leading blanks. So 'a - followed by two blanks and b' gives three blanks between a and b:
  // one before the minus and two from the next line. The comment and the empty line produce no
  // command.
  std::istringstream in("* a comment\n"
                        "\n"
                        "DEFINE QLOCAL(Q1) +\n"
                        "       MAXDEPTH(10)\n"
                        "DEFINE QLOCAL(Q2) DESCR('a -\n"
                        "  b')\n");
  std::string text;
  ASSERT_TRUE(qmlite::ReadMqscCommand(in, text));
  EXPECT_EQ(text, "DEFINE QLOCAL(Q1) MAXDEPTH(10)");
  ASSERT_TRUE(qmlite::ReadMqscCommand(in, text));
  EXPECT_EQ(text, "DEFINE QLOCAL(Q2) DESCR('a   b')");
  // False marks the end of the input, not an error in a command.
  EXPECT_FALSE(qmlite::ReadMqscCommand(in, text));
}

class MqscExec : public QmTest {
protected:
  // Runs one command against QM1 with a store opened and closed for this call, so a test can mix
  // it with connections of its own. A text that does not parse fails the test here; a result with
  // ok false therefore stands for a command that was understood but refused.
  qmlite::MqscResult Run(const std::string& text) {
    qmlite::Store s;
    // EXPECT rather than ASSERT, since an ASSERT can be used only in a function returning void.
    EXPECT_EQ(qmlite::OpenQmgr("QM1", s), MQRC_NONE);
    qmlite::MqscCommand cmd;
    std::string error;
    EXPECT_TRUE(qmlite::ParseMqsc(text, cmd, error)) << error;
    qmlite::MqscResult r = qmlite::ExecMqsc(s, cmd);
    qmlite::StoreClose(s);
    return r;
  }
  // The text must lie within a single line of the answer. That is what lets the table below check
  // two attributes and the blanks between them as one string.
  static bool Has(const qmlite::MqscResult& r, const std::string& text) {
    for (const auto& line : r.lines)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
};

// The rows run in order on one queue manager and build on each other. Q1 is created, a second
// DEFINE is refused, and REPLACE sets the depth of 20 that DISPLAY shows later; T1 keeps its
// trigger attributes until ALTER changes them. A row put in the middle can change the answers of
// those after it.
TEST_F(MqscExec, QueueCommandOutcomes) {
  struct Case {
    // A std::string, not a pointer, because the T2 row builds its text at run time: 65 characters
    // of trigger data, one more than the 64 allowed.
    std::string command;
    bool ok;
    const char* answer;
  } const cases[] = {
      {"DEFINE QLOCAL(Q1) MAXDEPTH(10)", true, "AMQ8006I"},
      {"DEFINE QLOCAL(Q1)", false, "AMQ8150E"},
      {"DEFINE QLOCAL(Q1) MAXDEPTH(20) REPLACE", true, "AMQ8006I"},
      {"DEFINE QLOCAL(Q9) TARGET(X)", false, "AMQ8405E"},    // not an attribute of QLOCAL
      {"DEFINE QLOCAL(Q9) MAXDEPTH(-1)", false, "AMQ8405E"}, // out of range
      {"DEFINE QMODEL(M1) DEFTYPE(PERMDYN)", true, "AMQ8006I"},
      {"DEFINE QALIAS(A1) TARGET(Q1)", true, "AMQ8006I"},
      {"DEFINE QREMOTE(R1) RNAME(Q) RQMNAME(QM9) XMITQ(XQ)", true, "AMQ8006I"},
      {"DEFINE QLOCAL('C/D')", true, "AMQ8006I"}, // '/' is allowed in object names
      {"DEFINE QLOCAL('C D')", false, "AMQ8405E"},
      {"ALTER QLOCAL(Q1) GET(DISABLED)", true, "AMQ8008I"},
      {"ALTER QLOCAL(NOSUCH) GET(DISABLED)", false, "AMQ8147E"},
      {"ALTER QALIAS(Q1) PUT(DISABLED)", false, "AMQ8147E"}, // Q1 is not an alias
      {"DISPLAY QLOCAL(Q1) MAXDEPTH GET", true, "MAXDEPTH(20)"},
      {"DISPLAY QLOCAL(Q1) MAXDEPTH GET", true, "GET(DISABLED)"},
      {"DISPLAY QALIAS(A1) TARGET", true, "TARGET(Q1)"},
      {"DISPLAY QUEUE(*) TYPE(QREMOTE) RQMNAME", true, "RQMNAME(QM9)"},
      {"DISPLAY QLOCAL(NOSUCH*)", false, "AMQ8147E"},
      {"DEFINE QLOCAL(T1) TRIGGER TRIGTYPE(DEPTH) TRIGDPTH(5) TRIGMPRI(3) TRIGDATA('a b') "
       "INITQ(IQ) PROCESS(P1)",
       true, "AMQ8006I"},
      {"DISPLAY QLOCAL(T1) TRIGGER TRIGTYPE TRIGDPTH", true,
       "   TRIGGER                                 TRIGTYPE(DEPTH)"},
      {"DISPLAY QLOCAL(T1) TRIGMPRI TRIGDATA INITQ PROCESS", true,
       "   TRIGMPRI(3)                             TRIGDATA(a b)"},
      {"DISPLAY QLOCAL(T1) INITQ PROCESS", true,
       "   INITQ(IQ)                               PROCESS(P1)"},
      {"ALTER QLOCAL(T1) NOTRIGGER TRIGTYPE(EVERY)", true, "AMQ8008I"},
      {"DISPLAY QLOCAL(T1) TRIGGER TRIGTYPE", true,
       "   NOTRIGGER                               TRIGTYPE(EVERY)"},
      {"DEFINE QMODEL(M2) TRIGGER", true, "AMQ8006I"},
      {"ALTER QLOCAL(T1) TRIGGER(YES)", false, "AMQ8405E"},
      {"ALTER QLOCAL(T1) TRIGTYPE(SOMETIMES)", false, "AMQ8405E"},
      {"ALTER QLOCAL(T1) TRIGMPRI(10)", false, "AMQ8405E"},
      {"ALTER QLOCAL(T1) TRIGDPTH(0)", false, "AMQ8405E"},
      {"DEFINE QALIAS(A2) TARGET(T1) TRIGGER", false, "AMQ8405E"},
      {"DEFINE QLOCAL(T2) TRIGDATA('" + std::string(65, 'x') + "')", false, "AMQ8405E"},
      {"CLEAR QLOCAL(Q1)", true, "AMQ8022I"},
      {"DELETE QALIAS(A1)", true, "AMQ8007I"},
      {"DELETE QLOCAL(Q1)", true, "AMQ8007I"},
      {"DISPLAY QLOCAL(Q1)", false, "AMQ8147E"},
  };
  // A mismatch does not stop the loop, so one failed DEFINE may also show up as failures in later
  // rows that need its queue.
  for (const auto& c : cases) {
    const qmlite::MqscResult r = Run(c.command);
    // The flag and the message are checked apart, because a refused command also answers with
    // lines.
    EXPECT_EQ(r.ok, c.ok) << c.command;
    EXPECT_TRUE(Has(r, c.answer)) << c.command << " answered "
                                  << (r.lines.empty() ? "nothing" : r.lines[0]);
  }
}

TEST_F(MqscExec, DeleteRefusesAQueueWithMessagesUnlessPurged) {
  Mqsc("DEFINE QLOCAL(Q1)");
  MQHCONN h;
  MQHOBJ q;
  ASSERT_EQ(Connect(h).rc, MQRC_NONE);
  ASSERT_EQ(Open(h, "Q1", MQOO_OUTPUT, q).rc, MQRC_NONE);
  ASSERT_EQ(Put(h, q, "x").rc, MQRC_NONE);
  // PURGE disposes of messages but does not override an open handle, even one that is open for
  // output only.
  EXPECT_TRUE(Has(Run("DELETE QLOCAL(Q1) PURGE"), "AMQ8148E")); // open by this program
  // With the handle gone, the message is the one remaining obstacle, so the next refusal has a
  // different number. The connection itself stays and does not prevent the delete.
  Close(h, q);
  EXPECT_TRUE(Has(Run("DISPLAY QLOCAL(*) CURDEPTH"), "CURDEPTH(1)"));
  EXPECT_TRUE(Has(Run("DELETE QLOCAL(Q1)"), "AMQ8143E"));
  EXPECT_TRUE(Has(Run("DELETE QLOCAL(Q1) PURGE"), "AMQ8007I"));
  Disconnect(h);
}

TEST_F(MqscExec, DefaultsComeFromTheSystemDefaultQueue) {
  // The commands depend on their order. NEWQ takes 123 from the default queue because the ALTER
  // comes before it, and COPY takes its attributes from NEWQ except BOTHRESH, which is given
  // explicitly.
  Mqsc("ALTER QLOCAL(SYSTEM.DEFAULT.LOCAL.QUEUE) MAXDEPTH(123)\nDEFINE QLOCAL(NEWQ)\n"
       "DEFINE QLOCAL(COPY) LIKE(NEWQ) BOTHRESH(4)");
  MQHCONN h;
  ASSERT_EQ(Connect(h).rc, MQRC_NONE);
  EXPECT_EQ(InquireInt(h, "NEWQ", MQIA_MAX_Q_DEPTH), 123);
  EXPECT_EQ(InquireInt(h, "COPY", MQIA_MAX_Q_DEPTH), 123);
  EXPECT_EQ(InquireInt(h, "COPY", MQIA_BACKOUT_THRESHOLD), 4);
  Disconnect(h);
}

} // namespace
} // namespace qmtest

#include <fstream>

#include "qmlite/core/qmgr_attrs.h"

namespace qmtest {
namespace {

// docs/qmlite.md lists every attribute of the two tables.
TEST(MqscDocs, EveryAttributeIsDocumented) {
  std::ifstream in(QMLITE_DOCS);
  // Stops with the path if the document cannot be read; otherwise each attribute would be reported
  // as missing.
  ASSERT_TRUE(in) << QMLITE_DOCS;
  // The parentheses around the first argument are needed: without them this line would declare a
  // function instead of a string.
  const std::string doc((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A queue attribute has to start a table cell, and more text may follow it in that cell. A queue
  // manager attribute, in the next loop, must fill its cell alone.
  for (const auto& a : qmlite::QueueAttrs())
    EXPECT_NE(doc.find(std::string("| ") + a.keyword), std::string::npos) << a.keyword;
  for (const auto& a : qmlite::QmgrAttrs())
    EXPECT_NE(doc.find(std::string("| ") + a.keyword + " |"), std::string::npos) << a.keyword;
}

} // namespace
} // namespace qmtest
