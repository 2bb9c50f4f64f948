// Opening the input queues and the destinations against a scripted queue
// manager: the open options, the inquiry, the retries and the reports.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "fakes/fake_verbs.h"
#include "ground/run_context.h"
#include "mq/open_queues.h"

namespace {

using fake::g_qm;

class OpenQueues : public testing::Test {
protected:
  // The context keeps a pointer to this table, so the table has to live as long as the context is
  // in use.
  MqVerbs verbs = fake::Table();
  std::unique_ptr<run_context> owner = std::make_unique<run_context>();
  run_context* rc = owner.get();

  void SetUp() override {
    // The scripted queue manager is a global shared by the tests. Without the reset, answers and
    // recorded calls of an earlier test would leak into this one.
    g_qm.Reset();
    InitRunContext(rc);
    rc->qm[0].mqi = &verbs;
    rc->qm[0].hconn = 10;
    std::strcpy(rc->qm[0].qmgr_name, "QM1");
  }
  void TearDown() override {
    fake::FreeList(rc->in_list);
    fake::FreeList(rc->out_list);
  }
  // Opens the input queues with stderr captured into *err.
  int OpenInput(const std::vector<std::string>& names, std::string* err) {
    // A test may open several times, so the list of the previous call is released before the new
    // one takes its place.
    fake::FreeList(rc->in_list);
    rc->in_list = fake::NewList(names);
    testing::internal::CaptureStderr();
    int status = OpenInputQueues(rc);
    *err = testing::internal::GetCapturedStderr();
    return status;
  }
  int OpenOutput(std::string* err) {
    // The capture covers just the open, so *err holds the reports of this call alone. The caller
    // sets out_queue or out_list beforehand.
    testing::internal::CaptureStderr();
    int status = OpenDestinations(rc);
    *err = testing::internal::GetCapturedStderr();
    return status;
  }
};

// The two option words of the program and the MQOPEN options they must lead to.
struct input_case {
  std::uint32_t opts;
  std::uint32_t opts2;
  MQLONG options;
};

TEST_F(OpenQueues, InputOpenOptions) {
  const std::uint32_t pass = CONTEXT_PASS_ALL;
  // MQOO_INQUIRE is asked for unless NO_BACKOUT_REQUEUE is set. The 12 of the second row is
  // MQOO_BROWSE (8) plus MQOO_INPUT_EXCLUSIVE (4). A selecting get opens for browse as well,
  // because it looks at a message before it removes it, while PURGE drops the browse again.
  const input_case cases[] = {
      {0, 0, MQOO_BROWSE | MQOO_INQUIRE},
      {0, EXCLUSIVE | NO_BACKOUT_REQUEUE, 12},
      {SELECTING, NO_BACKOUT_REQUEUE, MQOO_BROWSE}, // a browse selects while reading
      {GET, 0, MQOO_INPUT_SHARED | MQOO_INQUIRE},
      {GET, EXCLUSIVE, MQOO_INPUT_EXCLUSIVE | MQOO_INQUIRE},
      {GET | SELECTING, NO_BACKOUT_REQUEUE, MQOO_INPUT_SHARED | MQOO_BROWSE},
      {GET | SELECTING | PURGE, NO_BACKOUT_REQUEUE, MQOO_INPUT_SHARED},
      {GET | pass, NO_BACKOUT_REQUEUE, MQOO_INPUT_SHARED | MQOO_SAVE_ALL_CONTEXT},
  };
  for (const input_case& c : cases) {
    // The reset also restarts the numbering of the handles, which is why each row expects 101.
    g_qm.Reset();
    rc->opts = c.opts;
    rc->opts2 = c.opts2;
    std::string err;
    ASSERT_EQ(OpenInput({"Q1"}, &err), 0) << err;
    const fake::call* open = g_qm.Calls("MQOPEN")[0];
    EXPECT_EQ(open->options, c.options) << c.opts << " " << c.opts2;
    EXPECT_EQ(open->od.Version, 1);
    EXPECT_EQ(rc->in_list->handles[0].hobj, 101); // the handle the fake gave
    // -1 marks the backout queue as not open; opening the input does not open it.
    EXPECT_EQ(rc->in_list->handles[0].backout_hobj, -1);
    // The inquiry goes with the MQOO_INQUIRE option: one call when backout requeueing is on, none
    // when it is off.
    EXPECT_EQ(g_qm.Calls("MQINQ").size(), (c.opts2 & NO_BACKOUT_REQUEUE) ? 0u : 1u);
  }
}

TEST_F(OpenQueues, SelectionStringAndContextRefusal) {
  char selector[] = "Root.MQMD.Priority > 3";
  rc->sql_selector = selector;
  rc->opts = GET;
  std::string err;
  ASSERT_EQ(OpenInput({"Q1"}, &err), 0);
  const MQOD& od = g_qm.Calls("MQOPEN")[0]->od;
  EXPECT_EQ(od.Version, 4);
  // The descriptor points at the caller's own string, so that string has to stay alive until the
  // open is done. The selection string needs descriptor version 4.
  EXPECT_EQ(od.SelectionString.VSPtr, selector);
  EXPECT_EQ(od.SelectionString.VSLength, 22);

  g_qm.Reset();
  // The context of a message can be passed on only from a queue opened for input. The combination
  // is refused before any MQI call is made.
  rc->opts = CONTEXT_PASS_IDENTITY; // browsing
  EXPECT_EQ(OpenInput({"Q1"}, &err), MQRC_CONTEXT_NOT_AVAILABLE);
  EXPECT_EQ(err, "To pass context you must GET the source message not browse\n");
  EXPECT_TRUE(g_qm.calls.empty());
}

TEST_F(OpenQueues, BackoutAttributesFromTheInquiry) {
  rc->opts = GET;
  // Queue names are 48 characters, padded with blanks: 3 + 45 here. The all-blank name of the
  // second answer stands for a queue without a backout queue.
  std::string boq = "BOQ" + std::string(45, ' ');
  g_qm.Answer("MQINQ", {MQCC_OK, 0, -1, {}, {3, 5000, 4194304}, boq});
  g_qm.Answer("MQINQ", {MQCC_OK, 0, -1, {}, {5, 10, 100}, std::string(48, ' ')});
  std::string err;
  ASSERT_EQ(OpenInput({"Q1", "Q2"}, &err), 0) << err;
  const queue_handle* h = rc->in_list->handles;
  EXPECT_EQ(std::string(h[0].queue_name, 2), "Q1");
  // The padding is kept in the stored name, so the fourth character is a blank and not a
  // terminator.
  EXPECT_EQ(std::string(h[0].backout_queue, 4), "BOQ ");
  EXPECT_EQ(h[0].backout_threshold, 3);
  EXPECT_EQ(h[0].max_depth, 5000);
  EXPECT_EQ(h[0].max_msg_len, 4194304);
  // The inquiry answered 5, but a threshold is of no use without a queue to move the message to,
  // so it is set to 0.
  EXPECT_EQ(h[1].backout_threshold, 0); // no requeue queue named
  const fake::call* inq = g_qm.Calls("MQINQ")[0];
  // The first selector asks for the backout queue name and the other three for integers. The
  // integers come back in that order: threshold, depth, message length. Reordering the selectors
  // would put the values in the wrong fields.
  EXPECT_EQ(inq->selectors, (std::vector<MQLONG>{2019, 22, 15, 13}));
  EXPECT_EQ(err, "");
}

TEST_F(OpenQueues, NotAuthorisedToInquireDisablesRequeueing) {
  rc->opts = GET;
  // One scripted refusal is enough: it meets the first open of Q1, and the later opens succeed.
  // The three opens are Q1 with inquire, Q1 without it, and Q2 without it.
  g_qm.Answer("MQOPEN", {MQCC_FAILED, MQRC_NOT_AUTHORIZED});
  std::string err;
  ASSERT_EQ(OpenInput({"Q1", "Q2"}, &err), 0);
  EXPECT_EQ(err, "Cannot open queue 'Q1' for inquire. Backout requeue processing is disabled, "
                 "TROVE will continue.\n");
  auto opens = g_qm.Calls("MQOPEN");
  ASSERT_EQ(opens.size(), 3u);
  EXPECT_EQ(opens[0]->options, MQOO_INPUT_SHARED | MQOO_INQUIRE);
  EXPECT_EQ(opens[1]->options, MQOO_INPUT_SHARED);
  EXPECT_EQ(opens[2]->options, MQOO_INPUT_SHARED); // and for the following queues
  EXPECT_TRUE(g_qm.Calls("MQINQ").empty());
  EXPECT_TRUE(rc->opts2 & NO_BACKOUT_REQUEUE);

  g_qm.Reset();
  // NO_BACKOUT_REQUEUE is still set from the first half, so there is no inquire option left to
  // drop. The failure is returned and reported with the names of the queue manager and the queue.
  g_qm.Answer("MQOPEN", {MQCC_FAILED, MQRC_UNKNOWN_OBJECT_NAME});
  EXPECT_EQ(OpenInput({"NOQ"}, &err), MQRC_UNKNOWN_OBJECT_NAME);
  EXPECT_EQ(err, "MQOPEN on object 'QM1/NOQ' returned 2085 Unknown object name.\n");
}

TEST_F(OpenQueues, SingleDestinationAndContextOptions) {
  std::strcpy(rc->out_queue, "Q2");
  std::strcpy(rc->out_qmgr, "QMX");
  std::string err;
  ASSERT_EQ(OpenOutput(&err), 0);
  const fake::call* open = g_qm.Calls("MQOPEN")[0];
  // No context flag is set, and the open then asks for the right to set all context.
  EXPECT_EQ(open->options, MQOO_OUTPUT | MQOO_SET_ALL_CONTEXT);
  EXPECT_STREQ(open->od.ObjectName, "Q2");
  EXPECT_STREQ(open->od.ObjectQMgrName, "QMX");
  EXPECT_STREQ(open->od.DynamicQName, "AMQ.*");
  EXPECT_EQ(rc->out_hobj, 101);

  g_qm.Reset();
  // Two context modes at once contradict each other, so the open is refused before the queue
  // manager is called.
  rc->opts = CONTEXT_SET_ALL | CONTEXT_NONE;
  EXPECT_EQ(OpenOutput(&err), MQRC_OPTIONS_ERROR);
  EXPECT_EQ(err, ""); // the entry shows the usage of -C
  EXPECT_TRUE(g_qm.calls.empty());
}

TEST_F(OpenQueues, DistributionListReportsEachFailedDestination) {
  rc->out_list = fake::NewList({"Q1", "NOQ", "Q3"});
  std::strcpy(rc->out_queue, "Q1");
  g_qm.Answer("MQOPEN", {MQCC_WARNING,
                         MQRC_MULTIPLE_REASONS,
                         -1,
                         {{MQCC_OK, 0}, {MQCC_FAILED, MQRC_UNKNOWN_OBJECT_NAME}, {MQCC_OK, 0}}});
  rc->verbose = VERBOSE_DESTINATIONS;
  std::string err;
  // The call as a whole gives MQRC_MULTIPLE_REASONS, which says little. The status returned is
  // that of the failed destination, taken from its response record.
  EXPECT_EQ(OpenOutput(&err), MQRC_UNKNOWN_OBJECT_NAME);
  EXPECT_EQ(err, "Output Destinations : Q1\n"
                 "                    : NOQ\n"
                 "                    : Q3\n\n"
                 "MQOPEN on object 'NOQ' returned 2085 Unknown object name.\n");
  const MQOD& od = g_qm.Calls("MQOPEN")[0]->od;
  EXPECT_EQ(od.Version, 2);
  EXPECT_EQ(od.RecsPresent, 3);
  // The object records are the entries of the list itself, not a copy, so the list must not be
  // moved or freed during the call.
  EXPECT_EQ(od.ObjectRecPtr, rc->out_list->entries);
}

TEST_F(OpenQueues, IndividualDestinationsAreAllOpened) {
  rc->out_list = fake::NewList({"Q1", "NOQ", "Q3"});
  rc->opts2 = INDIVIDUAL_QUEUES;
  // Two answers for three queues: the third open is not scripted and succeeds. A failure in the
  // middle does not keep the following queues from being opened.
  g_qm.Answer("MQOPEN", {MQCC_OK, 0});
  g_qm.Answer("MQOPEN", {MQCC_FAILED, MQRC_UNKNOWN_OBJECT_NAME});
  std::string err;
  EXPECT_EQ(OpenOutput(&err), MQRC_UNKNOWN_OBJECT_NAME);
  EXPECT_EQ(err, "MQOPEN on object 'NOQ' returned 2085 Unknown object name.\n");
  ASSERT_EQ(g_qm.Calls("MQOPEN").size(), 3u);
  EXPECT_EQ(rc->out_list->handles[0].hobj, 101);
  EXPECT_EQ(rc->out_list->handles[1].hobj, -1);
  // The fake hands out a number only for an open that succeeds, so Q3 gets 102 although it is the
  // third call. The shared out_hobj stays at -1, as each queue has a handle of its own.
  EXPECT_EQ(rc->out_list->handles[2].hobj, 102);
  EXPECT_EQ(rc->out_hobj, -1);
}

TEST_F(OpenQueues, FollowingTheTargetDepthOpensTheResolvedQueue) {
  std::strcpy(rc->out_queue, "QA");
  // This rate makes the program follow the depth of the target queue. QA may be an alias, so the
  // first open asks for the resolved name, and the second one opens that queue for inquiry.
  rc->rate = -1;
  g_qm.Answer("MQOPEN", {MQCC_OK, 0, -1, {}, {}, "QL" + std::string(46, ' ')});
  std::string err;
  ASSERT_EQ(OpenOutput(&err), 0);
  auto opens = g_qm.Calls("MQOPEN");
  ASSERT_EQ(opens.size(), 2u);
  EXPECT_EQ(opens[0]->options, MQOO_OUTPUT | MQOO_SET_ALL_CONTEXT | MQOO_RESOLVE_NAMES);
  EXPECT_EQ(opens[0]->od.Version, 3);
  EXPECT_EQ(opens[1]->options, MQOO_INQUIRE);
  // The answer was padded to 48 characters (2 + 46); the blanks are cut off before the name is
  // used and printed.
  EXPECT_STREQ(opens[1]->od.ObjectName, "QL");
  EXPECT_EQ(rc->depth_hobj, 102);
  EXPECT_EQ(err, "Monitoring depth of queue 'QL'\n\n");
}

TEST_F(OpenQueues, DestinationListing) {
  std::string err;
  std::strcpy(rc->out_queue, "Q9");
  testing::internal::CaptureStderr();
  PrintDestinations(rc);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Output Destination : Q9\n\n");
  rc->out_list = fake::NewList({"QONE"});
  testing::internal::CaptureStderr();
  PrintDestinations(rc);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Output Destination : QONE\n\n");
  // The used count decides, not the presence of a list: an empty list prints nothing, even though
  // out_queue still holds Q9.
  rc->out_list->used = 0;
  testing::internal::CaptureStderr();
  PrintDestinations(rc);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

} // namespace
