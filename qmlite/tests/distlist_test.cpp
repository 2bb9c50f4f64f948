// Distribution lists: MQOD version 2 object records with response records,
// MQPMO version 2 put-message records, MQRC_MULTIPLE_REASONS (2136) with a
// reason per destination.
#include <cstring>

#include "qmlite/tests/qm_fixture.h"

namespace qmtest {
namespace {

// Opens several queues as one distribution list and checks the overall reason, the destination
// counts and the response record of each queue. OpenList builds the object records and opens the
// list; the tests then put once or twice through the single handle and read the individual queues
// to see where copies landed. D2 has room for one message, which lets a second put fail at one
// destination while the others succeed.
class DistListTest : public QmTest {
protected:
  void SetUp() override {
    QmTest::SetUp();
    Mqsc("DEFINE QLOCAL(D1)\nDEFINE QLOCAL(D2) MAXDEPTH(1)\nDEFINE QLOCAL(D3)");
    ASSERT_EQ(Connect(h_).rc, MQRC_NONE);
  }
  void TearDown() override {
    Disconnect(h_);
    QmTest::TearDown();
  }
  // Opens a list of the queues named; `resp` receives one record each.
  Reply OpenList(const std::vector<std::string>& names, MQHOBJ& obj, std::vector<MQRR>& resp,
                 MQOD& od) {
    // The records live in the fixture because the MQOD handed back to the test still points at
    // them. A second OpenList call replaces them.
    recs_.assign(names.size(), MQOR{});
    for (size_t i = 0; i < names.size(); ++i) {
      // Blanks the whole record, both the queue name and the queue manager name, before the name
      // is copied in without a terminator. A name must fit the 48-character field.
      std::memset(&recs_[i], ' ', sizeof recs_[i]);
      std::memcpy(recs_[i].ObjectName, names[i].data(), names[i].size());
    }
    // Starting from -1 means a record that was not written cannot pass for MQRC_NONE, which is 0.
    resp.assign(names.size(), MQRR{-1, -1});
    od = MQOD_DEFAULT;
    // The record count and the record pointers are version 2 fields, so a version 1 descriptor
    // would describe a single queue.
    od.Version = MQOD_VERSION_2;
    od.RecsPresent = static_cast<MQLONG>(names.size());
    od.ObjectRecPtr = recs_.data();
    od.ResponseRecPtr = resp.data();
    Reply r;
    MQOPEN(h_, &od, MQOO_OUTPUT, &obj, &r.cc, &r.rc);
    return r;
  }
  MQHCONN h_;
  std::vector<MQOR> recs_;
};

TEST_F(DistListTest, OpenReportsEachUnknownDestination) {
  MQHOBJ list;
  std::vector<MQRR> resp;
  MQOD od;
  const Reply r = OpenList({"D1", "NOSUCH", "D3"}, list, resp, od);
  EXPECT_EQ(r.cc, MQCC_WARNING);
  EXPECT_EQ(r.rc, MQRC_MULTIPLE_REASONS);
  EXPECT_EQ(od.KnownDestCount, 2);
  EXPECT_EQ(od.InvalidDestCount, 1);
  EXPECT_EQ(resp[0].Reason, MQRC_NONE);
  EXPECT_EQ(resp[1].CompCode, MQCC_FAILED);
  EXPECT_EQ(resp[1].Reason, MQRC_UNKNOWN_OBJECT_NAME);
  EXPECT_EQ(resp[2].Reason, MQRC_NONE);
  // The put reaches the destinations that opened.
  MQMD md = MQMD_DEFAULT;
  MQPMO pmo = MQPMO_DEFAULT;
  MQLONG cc, rc;
  MQPUT(h_, list, &md, &pmo, 4, const_cast<char*>("copy"), &cc, &rc);
  // The destination that failed to open still counts against the put, so the warning comes back
  // although D1 and D3 both get their copy.
  EXPECT_EQ(rc, MQRC_MULTIPLE_REASONS);
  EXPECT_EQ(Drain(h_, "D1"), std::vector<std::string>{"copy"});
  EXPECT_EQ(Drain(h_, "D3"), std::vector<std::string>{"copy"});
}

// When no destination opens, the call fails outright instead of warning. As both have the same
// reason, that reason is returned in place of MQRC_MULTIPLE_REASONS.
TEST_F(DistListTest, AllDestinationsUnknownFailsTheOpen) {
  MQHOBJ list;
  std::vector<MQRR> resp;
  MQOD od;
  const Reply r = OpenList({"NO1", "NO2"}, list, resp, od);
  EXPECT_EQ(r.cc, MQCC_FAILED);
  EXPECT_EQ(r.rc, MQRC_UNKNOWN_OBJECT_NAME);
  EXPECT_EQ(list, MQHO_UNUSABLE_HOBJ);
}

TEST_F(DistListTest, PutGivesEachDestinationItsRecordAndReason) {
  MQHOBJ list;
  std::vector<MQRR> open_resp;
  MQOD od;
  ASSERT_EQ(OpenList({"D1", "D2", "D3"}, list, open_resp, od).rc, MQRC_NONE);
  // Put-message records holding a CorrelId each.
  MQBYTE24 correl[3];
  std::memset(correl, 0, sizeof correl);
  // Gives the three destinations identifiers starting with A, B and C, with nulls after the first
  // byte.
  for (int i = 0; i < 3; ++i)
    correl[i][0] = static_cast<MQBYTE>('A' + i);
  std::vector<MQRR> resp(3, MQRR{-1, -1});
  for (int round = 0; round < 2; ++round) {
    MQMD md = MQMD_DEFAULT;
    MQPMO pmo = MQPMO_DEFAULT;
    pmo.Version = MQPMO_VERSION_2;
    pmo.RecsPresent = 3;
    // Tells the queue manager what a put-message record consists of. With the CorrelId flag alone,
    // a record is just 24 bytes, which is why a plain array of MQBYTE24 can serve as the records.
    pmo.PutMsgRecFields = MQPMRF_CORREL_ID;
    pmo.PutMsgRecPtr = correl;
    pmo.ResponseRecPtr = resp.data();
    MQLONG cc, rc;
    MQPUT(h_, list, &md, &pmo, 3, const_cast<char*>("msg"), &cc, &rc);
    if (round == 0) {
      ASSERT_EQ(rc, MQRC_NONE);
      EXPECT_EQ(pmo.KnownDestCount, 3);
      continue;
    }
    // D2 holds one message at most: the second put fails there only.
    EXPECT_EQ(cc, MQCC_WARNING);
    EXPECT_EQ(rc, MQRC_MULTIPLE_REASONS);
    EXPECT_EQ(pmo.KnownDestCount, 2);
    EXPECT_EQ(pmo.InvalidDestCount, 1);
    EXPECT_EQ(resp[0].Reason, MQRC_NONE);
    EXPECT_EQ(resp[1].CompCode, MQCC_FAILED);
    EXPECT_EQ(resp[1].Reason, MQRC_Q_FULL);
    EXPECT_EQ(resp[2].Reason, MQRC_NONE);
  }
  MQHOBJ d3;
  ASSERT_EQ(Open(h_, "D3", MQOO_INPUT_SHARED, d3).rc, MQRC_NONE);
  MQMD got = MQMD_DEFAULT;
  std::string data;
  ASSERT_EQ(Get(h_, d3, data, MQGMO_NO_SYNCPOINT, &got).rc, MQRC_NONE);
  // D3 is the third destination, so its record begins with 'A' + 2, which is 'C'.
  EXPECT_EQ(got.CorrelId[0], 'C');
  EXPECT_EQ(Drain(h_, "D2").size(), 1u);
}

} // namespace
} // namespace qmtest
