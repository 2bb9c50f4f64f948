// MQGET by MsgId, CorrelId and GroupId: which messages match and in which
// order, whatever index finds them, and a database made before the indexes.
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "qmlite/tests/qm_fixture.h"

namespace qmtest {
namespace {

// The pointers are borrowed, not copied. The tests pass string literals, which outlive the struct.
struct Ids {
  const char *msgid, *correlid, *groupid; // "" is none: 24 zero bytes
};

// Copies the characters without their terminator, so the rest of each 24-byte field keeps the
// zeros of MQMD_DEFAULT; md must therefore start fresh and an id must fit in 24 bytes. GroupId
// lies in the version-2 part of MQMD, hence the version set first.
void SetIds(MQMD& md, const Ids& ids) {
  md.Version = MQMD_VERSION_2;
  std::memcpy(md.MsgId, ids.msgid, std::strlen(ids.msgid));
  std::memcpy(md.CorrelId, ids.correlid, std::strlen(ids.correlid));
  std::memcpy(md.GroupId, ids.groupid, std::strlen(ids.groupid));
}

// One MQGET with version-2 match options; the data, or "" with *rc set.
std::string GetMatching(MQHCONN h, MQHOBJ q, MQLONG options, MQLONG match, const Ids& ids,
                        MQLONG* rc) {
  // A new descriptor for each call, because MQGET writes the ids of the message it found back into
  // it. A reused one would make the next browse look for those ids instead.
  MQMD md = MQMD_DEFAULT;
  SetIds(md, ids);
  MQGMO gmo = MQGMO_DEFAULT;
  gmo.Version = MQGMO_VERSION_2;
  gmo.Options = options;
  gmo.MatchOptions = match;
  char buf[64];
  MQLONG len = 0, cc;
  MQGET(h, q, &md, &gmo, sizeof buf, buf, &len, &cc, rc);
  // A message longer than buf gives a truncation reason, not MQRC_NONE, so len is within buf
  // whenever the data is copied.
  return *rc == MQRC_NONE ? std::string(buf, static_cast<size_t>(len)) : std::string();
}

// Browse-first then browse-next with the same match, to the first 2033.
std::vector<std::string> BrowseMatching(MQHCONN h, MQHOBJ q, MQLONG match, const Ids& ids) {
  std::vector<std::string> seen;
  MQLONG rc = MQRC_NONE;
  // Browse-first starts at the head of the queue whatever an earlier browse left in the cursor;
  // browse-next then moves on from there. The loop ends on whatever reason comes first, and the
  // check after it tells the end of the queue from a real error.
  for (MQLONG o = MQGMO_BROWSE_FIRST;; o = MQGMO_BROWSE_NEXT) {
    std::string data = GetMatching(h, q, o, match, ids, &rc);
    if (rc != MQRC_NONE) break;
    seen.push_back(data);
  }
  EXPECT_EQ(rc, MQRC_NO_MSG_AVAILABLE);
  return seen;
}

struct Stored {
  std::string data;
  MQLONG priority;
  Ids ids;
};

// The test's own model of matching, against which the queue manager is compared. An id counts only
// if its option is set in match: with all three options, {"B", "Y", ""} selects m5 and m11 of the
// first test, whatever their group.
bool Matches(const Stored& m, MQLONG match, const Ids& want) {
  auto same = [](const char* have, const char* given) {
    return *given == 0 || std::strcmp(have, given) == 0; // none matches any
  };
  return (!(match & MQMO_MATCH_MSG_ID) || same(m.ids.msgid, want.msgid)) &&
         (!(match & MQMO_MATCH_CORREL_ID) || same(m.ids.correlid, want.correlid)) &&
         (!(match & MQMO_MATCH_GROUP_ID) || same(m.ids.groupid, want.groupid));
}

class MatchTest : public QmTest {
protected:
  void SetUp() override {
    QmTest::SetUp();
    // The queues must exist before the open of Q1 below. One handle serves for putting, getting
    // and browsing, so the tests share its browse cursor.
    Mqsc("DEFINE QLOCAL(Q1)\nDEFINE QLOCAL(Q2)");
    ASSERT_EQ(Connect(h_).rc, MQRC_NONE);
    ASSERT_EQ(Open(h_, "Q1", MQOO_OUTPUT | MQOO_INPUT_SHARED | MQOO_BROWSE, q_).rc, MQRC_NONE);
  }
  void TearDown() override {
    Disconnect(h_);
    QmTest::TearDown();
  }
  // Puts outside syncpoint unless told otherwise, so the message can be seen at once. A failed
  // ASSERT here leaves this helper but not the calling test.
  void PutStored(MQHCONN h, MQHOBJ q, const Stored& m, MQLONG pmo = MQPMO_NO_SYNCPOINT) {
    MQMD md = MQMD_DEFAULT;
    md.Priority = m.priority;
    SetIds(md, m.ids);
    ASSERT_EQ(Put(h, q, m.data, pmo, &md).rc, MQRC_NONE);
  }
  MQHCONN h_;
  MQHOBJ q_;
};

// No empty entry here: a put with an all-zero MsgId has one generated by the queue manager, and
// the expected ids would no longer be known.
const char* const kMsgIds[] = {"A", "B"};
const char* const kCorrelIds[] = {"", "X", "Y"};
const char* const kGroupIds[] = {"", "G"};

// Twelve messages over four priorities whose ids repeat in different
// combinations; the same ids on another queue, and uncommitted puts with
// them, must never show.
TEST_F(MatchTest, EveryCombinationFindsTheMatchesInQueueOrder) {
  std::vector<Stored> stored;
  // For i = 5 this gives priority 35 % 4 = 3 and ids B, Y and none. Group G falls to m0, m4 and
  // m8, which all have priority 0.
  for (int i = 0; i < 12; ++i)
    stored.push_back({"m" + std::to_string(i),
                      (i * 7) % 4,
                      {kMsgIds[i % 2], kCorrelIds[i % 3], kGroupIds[i % 4 == 0]}});
  for (const Stored& m : stored)
    PutStored(h_, q_, m);
  MQHOBJ q2;
  ASSERT_EQ(Open(h_, "Q2", MQOO_OUTPUT, q2).rc, MQRC_NONE);
  for (const Stored& m : stored)
    PutStored(h_, q2, {"other " + m.data, m.priority, m.ids});
  MQHCONN other;
  MQHOBJ oq;
  ASSERT_EQ(Connect(other).rc, MQRC_NONE);
  ASSERT_EQ(Open(other, "Q1", MQOO_OUTPUT, oq).rc, MQRC_NONE);
  // Priority 9 would put this message ahead of the others if it leaked. Its unit of work has to
  // stay open through all the checks, so this connection ends at the bottom of the test.
  PutStored(other, oq, {"uncommitted", 9, {"A", "X", "G"}}, MQPMO_SYNCPOINT);

  // Queue order is highest priority first and arrival order within a priority. The stable sort
  // keeps the latter: m1, m5, m9, then m2, m6, m10, then m3, m7, m11, then m0, m4, m8.
  std::vector<Stored> order = stored;
  std::stable_sort(order.begin(), order.end(),
                   [](const Stored& a, const Stored& b) { return a.priority > b.priority; });
  // The third entry asks for B with G, which no message has together, as B has odd numbers and G
  // multiples of four. The last entry has ids that are nowhere on the queue.
  const Ids wanted[] = {{"A", "X", "G"}, {"B", "Y", ""}, {"B", "", "G"}, {"C", "Z", "H"}};
  int nonempty = 0;
  for (MQLONG match = 0; match < 8; ++match)
    for (const Ids& w : wanted) {
      // The three bits of the counter stand for the three options, so 0 to 7 covers each subset.
      // With 0 the ids are ignored and the whole queue is expected.
      const MQLONG options = (match & 1 ? MQMO_MATCH_MSG_ID : 0) |
                             (match & 2 ? MQMO_MATCH_CORREL_ID : 0) |
                             (match & 4 ? MQMO_MATCH_GROUP_ID : 0);
      std::vector<std::string> expect;
      for (const Stored& m : order)
        if (Matches(m, options, w)) expect.push_back(m.data);
      // Counts a case if it selects some messages but not all of them. With this table 17 of the
      // 32 cases do.
      nonempty += !expect.empty() && expect.size() < order.size();
      SCOPED_TRACE(testing::Message() << "match " << options << " ids " << w.msgid << "/"
                                      << w.correlid << "/" << w.groupid);
      EXPECT_EQ(BrowseMatching(h_, q_, options, w), expect);
    }
  EXPECT_GT(nonempty, 10); // the table selects, not only all or nothing

  // Destructive gets under syncpoint hide what they took from the next
  // search; a backout brings it back in its place.
  const Ids a_x{"A", "X", ""};
  const MQLONG both = MQMO_MATCH_MSG_ID | MQMO_MATCH_CORREL_ID;
  // A with X is on m4 and m10. m10 has priority 2 and m4 priority 0, so the later put comes first
  // in this list.
  const std::vector<std::string> all = BrowseMatching(h_, q_, both, a_x);
  ASSERT_EQ(all.size(), 2u);
  MQLONG rc;
  EXPECT_EQ(GetMatching(h_, q_, MQGMO_SYNCPOINT, both, a_x, &rc), all[0]);
  EXPECT_EQ(BrowseMatching(h_, q_, both, a_x), std::vector<std::string>{all[1]});
  ASSERT_EQ(Backout(h_).rc, MQRC_NONE);
  EXPECT_EQ(BrowseMatching(h_, q_, both, a_x), all);

  // The message under a matching browse cursor is the one got.
  EXPECT_EQ(GetMatching(h_, q_, MQGMO_BROWSE_FIRST, both, a_x, &rc), all[0]);
  EXPECT_EQ(GetMatching(h_, q_, MQGMO_BROWSE_NEXT, both, a_x, &rc), all[1]);
  // Looks again at the message the cursor is on, without moving the cursor or removing the
  // message, so the get that follows still finds it. No ids are needed, as the cursor already
  // names the message.
  EXPECT_EQ(GetMatching(h_, q_, MQGMO_BROWSE_MSG_UNDER_CURSOR, MQMO_NONE, {"", "", ""}, &rc),
            all[1]);
  EXPECT_EQ(GetMatching(h_, q_, MQGMO_MSG_UNDER_CURSOR | MQGMO_NO_SYNCPOINT, MQMO_NONE,
                        {"", "", ""}, &rc),
            all[1]);
  EXPECT_EQ(BrowseMatching(h_, q_, both, a_x), std::vector<std::string>{all[0]});
  Disconnect(other);
}

std::vector<std::string> IndexNames(const std::string& db_path) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(db_path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  // Sorting by name lets callers compare with a fixed list, whatever order the indexes were
  // created in. If the prepare fails, st stays null, the loop does not run and the list is empty.
  sqlite3_prepare_v2(db,
                     "SELECT name FROM sqlite_master WHERE type='index' AND tbl_name='msgs'"
                     " ORDER BY name",
                     -1, &st, nullptr);
  std::vector<std::string> names;
  while (sqlite3_step(st) == SQLITE_ROW)
    names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  // The statement has to be finalized first, since sqlite3_close refuses to close a connection
  // that still has one.
  sqlite3_finalize(st);
  sqlite3_close(db);
  return names;
}

// A database from before the id indexes: its messages are found by id
// once it is opened again, in the same order.
TEST_F(MatchTest, AnOlderDatabaseGainsTheIndexesOnOpen) {
  // Odd numbers get id B and priority 5, even ones id A and priority 1, so the search for B must
  // give m1, m3 and m5.
  for (int i = 0; i < 6; ++i)
    PutStored(h_, q_, {"m" + std::to_string(i), i % 2 ? 5 : 1, {kMsgIds[i % 2], "", ""}});
  // The connection ends before the file is changed, so that the Connect and Open further down meet
  // the database without its id indexes.
  Disconnect(h_);
  const std::string path = home_ + "/QM1/qm.db";
  ASSERT_TRUE(std::filesystem::exists(path));
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "DROP INDEX msgs_msgid; DROP INDEX msgs_correlid; DROP INDEX msgs_groupid",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  EXPECT_EQ(IndexNames(path), std::vector<std::string>{"msgs_order"});

  ASSERT_EQ(Connect(h_).rc, MQRC_NONE);
  ASSERT_EQ(Open(h_, "Q1", MQOO_INPUT_SHARED | MQOO_BROWSE, q_).rc, MQRC_NONE);
  EXPECT_EQ(IndexNames(path), (std::vector<std::string>{"msgs_correlid", "msgs_groupid",
                                                        "msgs_msgid", "msgs_order"}));
  EXPECT_EQ(BrowseMatching(h_, q_, MQMO_MATCH_MSG_ID, {"B", "", ""}),
            (std::vector<std::string>{"m1", "m3", "m5"}));
  MQLONG rc;
  // An id that no message has must yield no message, not the first one on the queue. The returned
  // data is ignored, as rc carries the answer.
  GetMatching(h_, q_, MQGMO_NO_SYNCPOINT, MQMO_MATCH_MSG_ID, {"C", "", ""}, &rc);
  EXPECT_EQ(rc, MQRC_NO_MSG_AVAILABLE);
}

} // namespace
} // namespace qmtest
