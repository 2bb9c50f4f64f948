// The command server as IBM MQ documents it: PCF requests on
// SYSTEM.ADMIN.COMMAND.QUEUE answered on their ReplyToQ, one response per
// object with MQCFC_LAST on the last, errors in the response's CompCode
// and Reason, nothing answered while the command server is stopped.
#include <cstring>

#include "qmlite/admin/control.h"
#include "qmlite/cmdserver/server.h"
#include "qmlite/core/home.h"
#include "qmlite/core/store.h"
#include "qmlite/tests/pcf_support.h"
#include "qmlite/tests/qm_fixture.h"

namespace qmtest {
namespace {

// Blank-fills a name to the width of a fixed MQ field, which is how names come back in replies:
// Padded("APP.A") is 5 characters and 43 blanks. The name must not be longer than n, because n -
// s.size() is unsigned and would wrap to a huge count.
std::string Padded(const std::string& s, size_t n = 48) {
  return s + std::string(n - s.size(), ' ');
}

// Runs one queue manager with a started command server and one connection that acts as the
// administrator's program. A test builds a PcfRequest, Send puts it on the command queue, and
// Replies empties this fixture's reply queue and parses what it finds; Ask does both. Since
// Replies does not wait, the tests rely on the answers being there as soon as the call that
// triggers them returns: the put, the commit or the server start.
class CmdServerTest : public QmTest {
protected:
  // The order matters: the base class sets up the queue manager first, and reply_name_ must be
  // filled before RequestMd can name a reply queue. A failed ASSERT here keeps the test body from
  // running.
  void SetUp() override {
    QmTest::SetUp();
    Mqsc("DEFINE QLOCAL(APP.A)\nDEFINE QLOCAL(APP.B)\nDEFINE QALIAS(APP.AL) TARGET(APP.A)\n"
         "DEFINE QLOCAL(OTHER)");
    Server(true);
    ASSERT_EQ(Connect(h_).rc, MQRC_NONE);
    MQOD od = MQOD_DEFAULT;
    qmlite::SetField(od.ObjectName, 48, "SYSTEM.DEFAULT.MODEL.QUEUE");
    // Opening a model queue creates a dynamic queue. The asterisk asks the queue manager to
    // complete the name, so parallel or repeated opens do not collide.
    std::memcpy(od.DynamicQName, "AMQ.*", 5);
    Reply r;
    MQOPEN(h_, &od, MQOO_INPUT_SHARED, &reply_, &r.cc, &r.rc);
    ASSERT_EQ(r.rc, MQRC_NONE);
    // MQOPEN has replaced the model's name in ObjectName with the generated one, so it can be read
    // only after the open.
    reply_name_ = Trimmed(od.ObjectName, 48);
  }
  // Undoes SetUp in reverse order. Disconnecting also closes reply_, and with it the temporary
  // reply queue goes away.
  void TearDown() override {
    Disconnect(h_);
    QmTest::TearDown();
  }
  // Switches the command server through a store handle of its own, not through h_, so a test can
  // call it at any point while connected. A failed ASSERT leaves only this function, not the test
  // that called it.
  static void Server(bool running) {
    qmlite::Store s;
    ASSERT_EQ(qmlite::OpenQmgr("QM1", s), MQRC_NONE);
    ASSERT_EQ(qmlite::SetCommandServer(s, running), MQRC_NONE);
  }
  // Gives each request a fresh descriptor that asks for an answer on the fixture's reply queue.
  // Tests that need another format, report option, user or reply queue change the copy and pass it
  // to Send.
  MQMD RequestMd() const {
    MQMD md = MQMD_DEFAULT;
    md.MsgType = MQMT_REQUEST;
    std::memcpy(md.Format, MQFMT_ADMIN, 8);
    qmlite::SetField(md.ReplyToQ, 48, reply_name_);
    return md;
  }
  // Puts the request with MQPUT1 and returns what is on the reply queue
  // when the put has returned.
  Reply Send(const PcfRequest& req, MQLONG pmo_options = MQPMO_NO_SYNCPOINT, MQMD* md = nullptr) {
    MQMD own = RequestMd();
    MQOD od = MQOD_DEFAULT;
    qmlite::SetField(od.ObjectName, 48, qmlite::kCommandQueue);
    MQPMO pmo = MQPMO_DEFAULT;
    pmo.Options = pmo_options;
    Reply r;
    // A caller's own descriptor is used in place, so the MsgId that MQPUT1 generates is visible to
    // that caller afterwards. The returned Reply holds only the put's completion and reason codes;
    // an error found by the command server shows up in Replies instead.
    MQPUT1(h_, &od, md ? md : &own, &pmo, static_cast<MQLONG>(req.bytes.size()),
           const_cast<unsigned char*>(req.bytes.data()), &r.cc, &r.rc);
    return r;
  }
  // Removes the messages as it reads them, so the next request starts with an empty reply queue.
  // The loop ends at the first get that does not succeed, normally because no message is left.
  // When mds is given, its entries match the returned replies by index.
  std::vector<PcfReply> Replies(std::vector<MQMD>* mds = nullptr) {
    std::vector<PcfReply> out;
    std::string data;
    MQMD md = MQMD_DEFAULT;
    while (Get(h_, reply_, data, MQGMO_NO_SYNCPOINT, &md).rc == MQRC_NONE) {
      out.push_back(WalkReply(data));
      if (mds) mds->push_back(md);
      // MQGET fills in the MsgId and CorrelId of the message it returned and by default matches on
      // them next time. Without this reset the second get would look for the first reply again and
      // miss the rest.
      md = MQMD_DEFAULT;
    }
    return out;
  }
  std::vector<PcfReply> Ask(const PcfRequest& req) {
    // EXPECT rather than ASSERT, because ASSERT can be used only in functions that return void.
    EXPECT_EQ(Send(req).rc, MQRC_NONE);
    return Replies();
  }
  MQHCONN h_;
  MQHOBJ reply_;
  std::string reply_name_;
};

// Restricts the inquiry to local queues and to four attributes. The name may be exact or generic,
// such as "APP.*".
PcfRequest NamesRequest(const std::string& name) {
  PcfRequest req(MQCMD_INQUIRE_Q, MQCFT_COMMAND, MQCFH_VERSION_2);
  req.Str(MQCA_Q_NAME, name)
      .Int(MQIA_Q_TYPE, MQQT_LOCAL)
      .List(MQIACF_Q_ATTRS, {MQCA_Q_NAME, MQIA_Q_TYPE, MQIA_CURRENT_Q_DEPTH, MQIA_DEFINITION_TYPE});
  return req;
}

// Two messages on APP.A and none on APP.B give depths 2 and 0, so a response that mixed up the
// queues would be noticed.
TEST_F(CmdServerTest, InquireQueueAnswersEachMatchingQueueAndMarksTheLast) {
  MQHOBJ a;
  ASSERT_EQ(Open(h_, "APP.A", MQOO_OUTPUT, a).rc, MQRC_NONE);
  ASSERT_EQ(Put(h_, a, "one").rc, MQRC_NONE);
  ASSERT_EQ(Put(h_, a, "two").rc, MQRC_NONE);
  const std::vector<PcfReply> r = Ask(NamesRequest("APP.*"));
  ASSERT_EQ(r.size(), 2u); // the alias is not a local queue
  const char* names[] = {"APP.A", "APP.B"};
  const MQLONG depths[] = {2, 0};
  for (size_t i = 0; i < r.size(); ++i) {
    EXPECT_TRUE(r[i].well_formed) << i;
    EXPECT_EQ(r[i].type, MQCFT_RESPONSE);
    // An MQCFH is nine MQLONG fields of 4 bytes, hence 36.
    EXPECT_EQ(r[i].length, 36);
    EXPECT_EQ(r[i].command, MQCMD_INQUIRE_Q);
    // Sequence numbers start at 1 while i starts at 0: the two responses carry 1 with NOT_LAST and
    // 2 with LAST.
    EXPECT_EQ(r[i].seq, static_cast<MQLONG>(i + 1));
    EXPECT_EQ(r[i].control, i + 1 == r.size() ? MQCFC_LAST : MQCFC_NOT_LAST);
    EXPECT_EQ(r[i].cc, MQCC_OK);
    EXPECT_EQ(r[i].reason, MQRC_NONE);
    ASSERT_GE(r[i].order.size(), 2u);
    EXPECT_EQ(r[i].order[0], MQCA_Q_NAME); // QName and QType always come first
    EXPECT_EQ(r[i].order[1], MQIA_Q_TYPE);
    EXPECT_EQ(r[i].strings.at(MQCA_Q_NAME), Padded(names[i]));
    EXPECT_EQ(r[i].ints.at(MQIA_Q_TYPE), MQQT_LOCAL);
    EXPECT_EQ(r[i].ints.at(MQIA_CURRENT_Q_DEPTH), depths[i]);
    EXPECT_EQ(r[i].ints.at(MQIA_DEFINITION_TYPE), MQQDT_PREDEFINED);
  }
}

TEST_F(CmdServerTest, AttributesNotOfTheQueueTypeAreLeftOut) {
  PcfRequest req(MQCMD_INQUIRE_Q);
  req.Str(MQCA_Q_NAME, "APP.AL"); // no type: all; no attribute list: all
  const std::vector<PcfReply> r = Ask(req);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].control, MQCFC_LAST);
  EXPECT_EQ(r[0].ints.at(MQIA_Q_TYPE), MQQT_ALIAS);
  EXPECT_EQ(r[0].strings.at(MQCA_BASE_Q_NAME), Padded("APP.A"));
  // Absence is checked with count, since at would throw for a missing key. An alias holds no
  // messages, so it has neither a depth nor a maximum depth.
  EXPECT_EQ(r[0].ints.count(MQIA_CURRENT_Q_DEPTH), 0u);
  EXPECT_EQ(r[0].ints.count(MQIA_MAX_Q_DEPTH), 0u);
  EXPECT_EQ(r[0].ints.at(MQIA_INHIBIT_PUT), MQQA_PUT_ALLOWED);
}

// Inquires on the fixture's own reply queue by its full name. It matches the local queue type
// although it was made from a model.
TEST_F(CmdServerTest, TemporaryDynamicQueuesShowTheirDefinitionType) {
  const std::vector<PcfReply> r = Ask(NamesRequest(reply_name_));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].ints.at(MQIA_DEFINITION_TYPE), MQQDT_TEMPORARY_DYNAMIC);
}

// A request changed in one place, and the error its single response carries.
struct BadRequest {
  // Names the case in failure messages, as the loop below runs all cases through the same checks.
  const char* what;
  PcfRequest req;
  MQLONG reason, parameter; // parameter 0: none reported
  MQLONG command;           // as the response echoes it
};

// In the Header calls the first number is the index of an MQCFH field counted from 0: 1 is
// StrucLength, 2 Version, 5 Control and 8 ParameterCount. Header(8, 2) thus claims two parameters
// where none follow. The MQCFIN case is wrong because that structure is four MQLONGs, 16 bytes,
// and not 20.
TEST_F(CmdServerTest, ErrorsComeAsOneFailedResponse) {
  const BadRequest cases[] = {
      {"queue type 99", PcfRequest(MQCMD_INQUIRE_Q).Str(MQCA_Q_NAME, "*").Int(MQIA_Q_TYPE, 99),
       MQRCCF_Q_TYPE_ERROR, MQIA_Q_TYPE, MQCMD_INQUIRE_Q},
      {"no such queue", NamesRequest("NOSUCH"), MQRC_UNKNOWN_OBJECT_NAME, 0, MQCMD_INQUIRE_Q},
      {"no queue matches", NamesRequest("NONE.*"), MQRC_UNKNOWN_OBJECT_NAME, 0, MQCMD_INQUIRE_Q},
      {"queue name missing", PcfRequest(MQCMD_INQUIRE_Q).Int(MQIA_Q_TYPE, MQQT_LOCAL),
       MQRCCF_PARM_COUNT_TOO_SMALL, MQCA_Q_NAME, MQCMD_INQUIRE_Q},
      {"queue name twice", PcfRequest(MQCMD_INQUIRE_Q).Str(MQCA_Q_NAME, "A").Str(MQCA_Q_NAME, "B"),
       MQRCCF_CFST_DUPLICATE_PARM, MQCA_Q_NAME, MQCMD_INQUIRE_Q},
      {"unknown integer parameter",
       PcfRequest(MQCMD_INQUIRE_Q).Str(MQCA_Q_NAME, "*").Int(MQIA_MAX_Q_DEPTH, 5),
       MQRCCF_CFIN_PARM_ID_ERROR, MQIA_MAX_Q_DEPTH, MQCMD_INQUIRE_Q},
      {"attribute outside the selector ranges",
       PcfRequest(MQCMD_INQUIRE_Q).Str(MQCA_Q_NAME, "*").List(MQIACF_Q_ATTRS, {MQCA_Q_NAME, 5000}),
       MQRCCF_ATTR_VALUE_ERROR, MQIACF_Q_ATTRS, MQCMD_INQUIRE_Q},
      {"MQCFIN of 20 bytes",
       PcfRequest(MQCMD_INQUIRE_Q).Int(MQIA_Q_TYPE, MQQT_LOCAL, 20).Str(MQCA_Q_NAME, "*"),
       MQRCCF_CFIN_LENGTH_ERROR, MQIA_Q_TYPE, MQCMD_INQUIRE_Q},
      {"unknown command", PcfRequest(9999).Str(MQCA_Q_NAME, "*"), MQRCCF_CFH_COMMAND_ERROR, 0,
       9999},
      {"MQCFH length 40", PcfRequest(MQCMD_INQUIRE_Q).Header(1, 40), MQRCCF_CFH_LENGTH_ERROR, 0,
       MQCMD_INQUIRE_Q},
      {"MQCFH version 4", PcfRequest(MQCMD_INQUIRE_Q).Header(2, 4), MQRCCF_CFH_VERSION_ERROR, 0,
       MQCMD_INQUIRE_Q},
      {"not the last message of a request", PcfRequest(MQCMD_INQUIRE_Q).Header(5, MQCFC_NOT_LAST),
       MQRCCF_CFH_CONTROL_ERROR, 0, MQCMD_INQUIRE_Q},
      {"extended form on a UNIX queue manager",
       PcfRequest(MQCMD_INQUIRE_Q, MQCFT_COMMAND_XR, MQCFH_VERSION_3).Str(MQCA_Q_NAME, "*"),
       MQRCCF_CFH_TYPE_ERROR, 0, MQCMD_INQUIRE_Q},
      {"more parameters counted than sent", PcfRequest(MQCMD_INQUIRE_Q).Header(8, 2),
       MQRCCF_MSG_LENGTH_ERROR, 0, MQCMD_INQUIRE_Q},
  };
  for (const BadRequest& c : cases) {
    const std::vector<PcfReply> r = Ask(c.req);
    ASSERT_EQ(r.size(), 1u) << c.what;
    EXPECT_TRUE(r[0].well_formed) << c.what;
    EXPECT_EQ(r[0].type, MQCFT_RESPONSE) << c.what;
    EXPECT_EQ(r[0].command, c.command) << c.what;
    EXPECT_EQ(r[0].control, MQCFC_LAST) << c.what;
    EXPECT_EQ(r[0].cc, MQCC_FAILED) << c.what;
    EXPECT_EQ(r[0].reason, c.reason) << c.what;
    // A response without a parameter id counts as 0, so the cases listed with 0 also fail if an id
    // is reported unexpectedly.
    const auto param = r[0].ints.find(MQIACF_PARAMETER_ID);
    EXPECT_EQ(param == r[0].ints.end() ? 0 : param->second, c.parameter) << c.what;
  }
}

// The body is a valid PCF request and only the descriptor's Format is changed, so the error can
// come from nothing but the format.
TEST_F(CmdServerTest, AMessageThatIsNotPcfIsAnsweredWithAFormatError) {
  MQMD md = RequestMd();
  std::memcpy(md.Format, MQFMT_STRING, 8);
  ASSERT_EQ(Send(NamesRequest("*"), MQPMO_NO_SYNCPOINT, &md).rc, MQRC_NONE);
  const std::vector<PcfReply> r = Replies();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].reason, MQRCCF_MD_FORMAT_ERROR);
  EXPECT_EQ(r[0].cc, MQCC_FAILED);
}

TEST_F(CmdServerTest, RepliesCorrelateWithTheRequest) {
  // Without report options the reply gets a new MsgId and carries the request's MsgId as its
  // CorrelId. The two PASS options copy the request's own ids instead, each independently of the
  // other.
  struct Case {
    MQLONG report;
    bool correl_is_request_msgid, msgid_is_request_msgid;
  } const cases[] = {
      {MQRO_NONE, true, false},
      {MQRO_PASS_CORREL_ID, false, false},
      {MQRO_PASS_MSG_ID | MQRO_PASS_CORREL_ID, false, true},
  };
  for (const Case& c : cases) {
    MQMD md = RequestMd();
    md.Report = c.report;
    // The text is exactly 24 characters, the size of CorrelId, so it fills the field and no
    // terminating NUL is copied.
    std::memcpy(md.CorrelId, "request correlation id!!", 24);
    ASSERT_EQ(Send(NamesRequest("OTHER"), MQPMO_NO_SYNCPOINT, &md).rc, MQRC_NONE);
    std::vector<MQMD> mds;
    ASSERT_EQ(Replies(&mds).size(), 1u);
    const MQMD& got = mds[0];
    EXPECT_EQ(got.MsgType, MQMT_REPLY);
    EXPECT_EQ(std::memcmp(got.Format, MQFMT_ADMIN, 8), 0);
    EXPECT_EQ(got.Persistence, MQPER_NOT_PERSISTENT); // as the request
    // md.MsgId is the id that MQPUT1 stored there during Send, which is why the request's
    // descriptor is passed by address.
    EXPECT_EQ(std::memcmp(got.CorrelId, c.correl_is_request_msgid ? md.MsgId : md.CorrelId, 24), 0)
        << c.report;
    EXPECT_EQ(std::memcmp(got.MsgId, md.MsgId, 24) == 0, c.msgid_is_request_msgid) << c.report;
  }
}

TEST_F(CmdServerTest, ZosQueueManagerAnswersTheExtendedForm) {
  Mqsc("ALTER QMGR PLATFORM(ZOS)");
  PcfRequest req(MQCMD_INQUIRE_Q, MQCFT_COMMAND_XR, MQCFH_VERSION_3);
  req.Str(MQCA_Q_NAME, "APP.*")
      .Int(MQIA_Q_TYPE, MQQT_LOCAL)
      .List(MQIACF_Q_ATTRS, {MQIA_CURRENT_Q_DEPTH});
  const std::vector<PcfReply> r = Ask(req);
  // APP.A and APP.B give one item each, and the alias is excluded by type. The summary at index 2
  // closes the set and is the only one marked last, so it carries no queue name.
  ASSERT_EQ(r.size(), 3u); // two items, then the summary
  for (size_t i = 0; i < r.size(); ++i) {
    const bool last = i == 2;
    EXPECT_TRUE(r[i].well_formed);
    EXPECT_EQ(r[i].type, last ? MQCFT_XR_SUMMARY : MQCFT_XR_ITEM);
    EXPECT_EQ(r[i].version, MQCFH_VERSION_3);
    EXPECT_EQ(r[i].control, last ? MQCFC_LAST : MQCFC_NOT_LAST);
    EXPECT_EQ(r[i].byte_strings.at(MQBACF_RESPONSE_ID).size(), 24u);
    EXPECT_EQ(r[i].strings.at(MQCACF_RESPONSE_Q_MGR_NAME), Padded("QM1"));
    EXPECT_EQ(r[i].strings.count(MQCA_Q_NAME), last ? 0u : 1u);
  }
  EXPECT_EQ(r[0].ints.at(MQIA_QSG_DISP), MQQSGD_Q_MGR);
  EXPECT_EQ(r[1].strings.at(MQCA_Q_NAME), Padded("APP.B"));
  // The standard form is not accepted there.
  const std::vector<PcfReply> plain = Ask(NamesRequest("APP.*"));
  ASSERT_EQ(plain.size(), 1u);
  // Even a refused request is answered in the extended form: a lone summary that holds the error.
  EXPECT_EQ(plain[0].type, MQCFT_XR_SUMMARY);
  EXPECT_EQ(plain[0].reason, MQRCCF_CFH_TYPE_ERROR);
}

// Asks for the two file sizes of one queue. The name may have at most 48 characters, because the
// padding length is unsigned. The server has to drop the NULs to find the queue, and its response
// pads the name with blanks.
PcfRequest StatusRequest(const std::string& name) {
  PcfRequest req(MQCMD_INQUIRE_Q_STATUS);
  // A name field as a program keeps it: padded to 48 with NULs.
  req.Str(MQCA_Q_NAME, name + std::string(48 - name.size(), '\0'))
      .Int(MQIACF_Q_STATUS_TYPE, MQIACF_Q_STATUS)
      .List(MQIACF_Q_STATUS_ATTRS, {MQIACF_CUR_Q_FILE_SIZE, MQIACF_CUR_MAX_FILE_SIZE});
  return req;
}

// The queue file sizes are megabytes, rounded up.
TEST_F(CmdServerTest, QueueStatusGivesTheFileSizesInMegabytes) {
  Mqsc("DEFINE QLOCAL(BIG) MAXMSGL(4194304)\nALTER QLOCAL(APP.B) MAXFSIZE(500)");
  MQHOBJ big;
  ASSERT_EQ(Open(h_, "BIG", MQOO_OUTPUT, big).rc, MQRC_NONE);
  // Three messages of 614,400 bytes make 1,843,200, which is above 1,048,576 and below 2,097,152,
  // so the size is reported as 2.
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(Put(h_, big, std::string(600 * 1024, 'x')).rc, MQRC_NONE);
  MQHOBJ a;
  ASSERT_EQ(Open(h_, "APP.A", MQOO_OUTPUT, a).rc, MQRC_NONE);
  // Five bytes are enough to make the size 1, while APP.B, which stays empty, reports 0.
  ASSERT_EQ(Put(h_, a, "small").rc, MQRC_NONE);
  struct Case {
    const char* queue;
    MQLONG size, max;
  } const cases[] = {
      {"BIG", 2, 2088960}, // 1.8 MB of data; MAXFSIZE(DEFAULT)
      {"APP.A", 1, 2088960},
      {"APP.B", 0, 500},
  };
  for (const Case& c : cases) {
    const std::vector<PcfReply> r = Ask(StatusRequest(c.queue));
    ASSERT_EQ(r.size(), 1u) << c.queue;
    EXPECT_EQ(r[0].command, MQCMD_INQUIRE_Q_STATUS);
    EXPECT_EQ(r[0].reason, MQRC_NONE) << c.queue;
    EXPECT_EQ(r[0].strings.at(MQCA_Q_NAME), Padded(c.queue));
    EXPECT_EQ(r[0].ints.at(MQIACF_Q_STATUS_TYPE), MQIACF_Q_STATUS);
    EXPECT_EQ(r[0].ints.at(MQIACF_CUR_Q_FILE_SIZE), c.size) << c.queue;
    EXPECT_EQ(r[0].ints.at(MQIACF_CUR_MAX_FILE_SIZE), c.max) << c.queue;
  }
  // An alias has no queue file of its own, so the status inquiry is refused instead of being
  // passed on to its target APP.A.
  const std::vector<PcfReply> alias = Ask(StatusRequest("APP.AL"));
  ASSERT_EQ(alias.size(), 1u);
  EXPECT_EQ(alias[0].reason, MQRCCF_Q_WRONG_TYPE);
}

// While it is stopped, requests wait on the command queue; starting it
// answers them.
TEST_F(CmdServerTest, StoppedServerLeavesRequestsUnanswered) {
  Server(false);
  // The put itself succeeds; a stopped server is not an error for the requester.
  ASSERT_EQ(Send(NamesRequest("OTHER")).rc, MQRC_NONE);
  EXPECT_TRUE(Replies().empty());
  EXPECT_EQ(InquireInt(h_, qmlite::kCommandQueue, MQIA_CURRENT_Q_DEPTH), 1);
  Server(true);
  // Nothing is put between the start and this read, so the answer can only belong to the request
  // that was waiting.
  const std::vector<PcfReply> r = Replies();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].strings.at(MQCA_Q_NAME), Padded("OTHER"));
  EXPECT_EQ(InquireInt(h_, qmlite::kCommandQueue, MQIA_CURRENT_Q_DEPTH), 0);
}

// The request's user id is the one whose display authority counts.
TEST_F(CmdServerTest, QueuesTheRequesterMayNotDisplayAreLeftOut) {
  // bob may display APP.A alone. "APP.*" therefore succeeds with one response and silently omits
  // APP.B, while "OTHER" leaves nothing to show and fails as not authorized.
  Mqsc("SET AUTHREC PROFILE('APP.A') OBJTYPE(QUEUE) PRINCIPAL('bob') AUTHADD(DSP)");
  struct Case {
    const char *name, *shown; // the queue the one response names, if any
    MQLONG reason;
  } const cases[] = {{"APP.*", "APP.A", MQRC_NONE}, {"OTHER", "", MQRC_NOT_AUTHORIZED}};
  for (const Case& c : cases) {
    MQMD md = RequestMd();
    qmlite::SetField(md.UserIdentifier, 12, "bob");
    // Without MQPMO_SET_IDENTITY_CONTEXT the queue manager would overwrite UserIdentifier with the
    // user of the connection, and bob would never be checked.
    ASSERT_EQ(Send(NamesRequest(c.name), MQPMO_NO_SYNCPOINT | MQPMO_SET_IDENTITY_CONTEXT, &md).rc,
              MQRC_NONE);
    const std::vector<PcfReply> r = Replies();
    ASSERT_EQ(r.size(), 1u) << c.name;
    EXPECT_EQ(r[0].reason, c.reason) << c.name;
    // The failed response names no queue, which is compared as an empty string.
    const auto name = r[0].strings.find(MQCA_Q_NAME);
    EXPECT_EQ(name == r[0].strings.end() ? "" : Trimmed(name->second.c_str(), 48), c.shown);
  }
}

// SCMDSERV decides whether strmqm starts the command server.
TEST_F(CmdServerTest, StrmqmStartsItOnlyWithScmdservQmgr) {
  // The fixture's handle is given up before the queue manager is ended and started again.
  Disconnect(h_);
  // SetUp left the server running, so the MANUAL pass also shows that the running state does not
  // survive a restart by itself.
  for (const char* mode : {"MANUAL", "QMGR"}) {
    Mqsc(std::string("ALTER QMGR SCMDSERV(") + mode + ")");
    std::string msg;
    ASSERT_EQ(qmlite::EndQmgr("QM1", qmlite::EndMode::Immediate, msg), 0) << msg;
    ASSERT_EQ(qmlite::StartQmgr("QM1", msg), 0) << msg;
    qmlite::Store s;
    ASSERT_EQ(qmlite::OpenQmgr("QM1", s), MQRC_NONE);
    EXPECT_EQ(qmlite::CommandServerRunning(s), std::string(mode) == "QMGR") << mode;
  }
  // TearDown disconnects h_, so it needs a valid handle again. The reply queue is not reopened,
  // and reply_ must not be used after this point.
  ASSERT_EQ(Connect(h_).rc, MQRC_NONE);
}

// An uncommitted put is invisible to other readers, the command server included, so there is no
// answer before the commit. Replies reads outside syncpoint and leaves the unit of work untouched.
TEST_F(CmdServerTest, ARequestUnderSyncpointIsAnsweredAtCommit) {
  ASSERT_EQ(Send(NamesRequest("OTHER"), MQPMO_SYNCPOINT).rc, MQRC_NONE);
  EXPECT_TRUE(Replies().empty());
  ASSERT_EQ(Commit(h_).rc, MQRC_NONE);
  EXPECT_EQ(Replies().size(), 1u);
}

TEST_F(CmdServerTest, AReplyThatCannotBeDeliveredGoesToTheDeadLetterQueue) {
  Mqsc("ALTER QMGR DEADQ(SYSTEM.DEAD.LETTER.QUEUE)");
  MQMD md = RequestMd();
  qmlite::SetField(md.ReplyToQ, 48, "NO.SUCH.REPLY.Q");
  ASSERT_EQ(Send(NamesRequest("OTHER"), MQPMO_NO_SYNCPOINT, &md).rc, MQRC_NONE);
  const std::vector<std::string> dead = Drain(h_, "SYSTEM.DEAD.LETTER.QUEUE");
  ASSERT_EQ(dead.size(), 1u);
  // The message must hold at least the dead-letter header and one 36-byte MQCFH, otherwise the
  // memcpy and the substr below would have too little to work on.
  ASSERT_GE(dead[0].size(), sizeof(MQDLH) + 36);
  MQDLH dlh;
  std::memcpy(&dlh, dead[0].data(), sizeof dlh);
  EXPECT_EQ(std::string(dlh.StrucId, 4), "DLH ");
  EXPECT_EQ(dlh.Reason, MQRC_UNKNOWN_OBJECT_NAME);
  EXPECT_EQ(Trimmed(dlh.DestQName, 48), "NO.SUCH.REPLY.Q");
  // The header's Format describes the data behind it, so the undelivered reply can still be
  // recognised as PCF and is parsed from the byte after the header.
  EXPECT_EQ(std::string(dlh.Format, 8), MQFMT_ADMIN);
  EXPECT_EQ(WalkReply(dead[0].substr(sizeof dlh)).strings.at(MQCA_Q_NAME), Padded("OTHER"));
}

} // namespace
} // namespace qmtest
