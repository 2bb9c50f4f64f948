// Multi-queue consumption against a scripted queue manager: registration,
// the consumer's bookkeeping of empty and active queues, the unit of work,
// the stop after a failure, and the main thread's timers. The test plays
// the library's dispatcher: it calls the consumer from inside MQCTL.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/consume.h"
#include "engine/consume_shared.h"
#include "fakes/fake_verbs.h"
#include "files/file_marks.h"
#include "ground/run_context.h"
#include "mq/mq_library.h"
#include "os_file_test_support.h"
#include "runtime/clock.h"
#include "runtime/cs.h"

namespace {

using fake::g_qm;

// Fixture of the consumption tests: one run context reading two queues, with two queue managers it
// can be connected to. A test scripts the answers of the global g_qm, then either runs
// ConsumeQueues with an on_ctl hook that delivers calls, or calls the consumer directly, and
// afterwards compares the recorded verbs and the context's fields. Since g_qm is shared by the
// whole program, each test starts by resetting it.
class Consume : public testing::Test {
protected:
  MqVerbs verbs = fake::Table();
  std::unique_ptr<run_context> owner = std::make_unique<run_context>();
  run_context* rc = owner.get();
  MQMD md = MQMD_DEFAULT;
  char data[6] = "hello";

  // Also called by hand in tests that loop over cases. It puts a new list into rc->in_list without
  // freeing the one already there, so such a test must free the old list or run TearDown first.
  void SetUp() override {
    g_qm.Reset();
    InitRunContext(rc);
    for (int i = 0; i < 2; ++i) {
      rc->qm[i].mqi = &verbs;
      // Handle 10 belongs to QM1 and 11 to QM2, which lets a test read from a recorded call which
      // connection it went to. The queues likewise get the object handles 501 and 502.
      rc->qm[i].hconn = 10 + i;
      std::strcpy(rc->qm[i].qmgr_name, i ? "QM2" : "QM1");
    }
    rc->opts |= GET;
    rc->in_list = fake::NewList({"Q1", "Q2"});
    rc->in_list->handles = static_cast<queue_handle*>(CSGetMem(2 * sizeof(queue_handle)));
    // The bookkeeping tests count from here: active and empty_reported of both queues must start
    // at 0.
    std::memset(rc->in_list->handles, 0, 2 * sizeof(queue_handle));
    for (int i = 0; i < 2; ++i) {
      queue_handle* q = Queue(i);
      q->hobj = 501 + i;
      q->backout_hobj = -1;
      q->queue_name[0] = 'Q';
      q->queue_name[1] = static_cast<char>('1' + i);
    }
    rc->last_msg_time = WallSecs();
  }
  void TearDown() override {
    OsFileClose(rc->out_fp);
    fake::FreeList(rc->in_list);
    ReleaseFileMarks(rc);
    ReleaseConsumeState(rc);
  }
  queue_handle* Queue(int i) { return &rc->in_list->handles[i]; }
  // A consumer call as the library makes it.
  void Call(int queue, MQLONG type, MQLONG cc = MQCC_OK, MQLONG reason = MQRC_NONE) {
    MQCBC cbc{};
    cbc.CallType = type;
    cbc.Hobj = Queue(queue)->hobj;
    // The consumer finds its queue through CallbackArea and the run through ConnectionArea, the
    // same two pointers that OneConsumerPerQueueThenStartWait expects to be registered.
    cbc.CallbackArea = Queue(queue);
    cbc.ConnectionArea = rc;
    cbc.CompCode = cc;
    cbc.Reason = reason;
    // The length of "hello" without its terminating zero.
    cbc.DataLength = 5;
    MQGMO gmo = MQGMO_DEFAULT;
    ConsumerCallback(rc->qm[rc->in_qm].hconn, &md, &gmo, data, &cbc);
  }
  void Message(int queue) { Call(queue, MQCBCT_MSG_REMOVED); }
  // An empty queue is not a call type of its own: it arrives as an event call with a warning and
  // reason 2033, and the consumer has to tell it from other events by the reason.
  void Empty(int queue) { Call(queue, MQCBCT_EVENT_CALL, MQCC_WARNING, MQRC_NO_MSG_AVAILABLE); }
  // The output is a queue whose puts fail with reason.
  void FailingOutput(MQLONG reason) {
    std::strcpy(rc->out_queue, "OUT");
    rc->out_hobj = 300;
    // Work under syncpoint is what makes a failure lead to MQBACK; a test that leaves this flag
    // alone and calls the consumer directly sees no backout.
    rc->use_syncpoint = 1;
    g_qm.Answer("MQPUT", {MQCC_FAILED, reason});
  }
  // The fake keeps the operation code of MQCB and MQCTL in options, so this gives the order of
  // starts and stops.
  std::vector<MQLONG> Operations(const std::string& verb) const {
    std::vector<MQLONG> ops;
    for (const fake::call* c : g_qm.Calls(verb))
      ops.push_back(c->options);
    return ops;
  }
  // The connections in call order, which shows not just who was backed out but which side came
  // first.
  std::vector<MQHCONN> Connections(const std::string& verb) const {
    std::vector<MQHCONN> h;
    for (const fake::call* c : g_qm.Calls(verb))
      h.push_back(c->hconn);
    return h;
  }
  // On MQCTL START or START_WAIT: both queues report empty.
  void DrainOnStart() {
    g_qm.on_ctl = [this](MQLONG op) {
      // The calls are made inside the verb, before it returns. Stops are left out, so the queues
      // report empty once for each start, and a restarted run reports them a second time.
      if (op == MQOP_START || op == MQOP_START_WAIT) {
        Empty(0);
        Empty(1);
      }
    };
  }
};

TEST_F(Consume, LibraryWithoutMqcb) {
  // The verb can be absent in two ways: the table holds the binding's stub, or it holds a null
  // pointer. The loop below fills the first entry, the second stays null, and the assertion after
  // it keeps a changed binding name from silently testing null twice.
  void (*missing[2])() = {nullptr, nullptr};
  for (const verb_binding& b : kVerbBindings)
    if (std::strcmp(b.name, "MQCB") == 0) missing[0] = b.stub;
  ASSERT_NE(missing[0], nullptr);
  for (auto entry : missing) {
    g_qm.Reset();
    // Cleared in each round, so that the flag found set afterwards comes from this run.
    rc->opts &= ~QUIET;
    verbs.MQCB = reinterpret_cast<PMQ_CB_CALL>(entry);
    EXPECT_EQ(ConsumeQueues(rc), MQRC_FUNCTION_NOT_SUPPORTED);
    EXPECT_STREQ(rc->msg_text,
                 "Consuming from multiple queues requires MQCB support in your MQ installation");
    EXPECT_TRUE(rc->opts & QUIET);
    EXPECT_EQ(g_qm.Verbs(), "");
  }
}

TEST_F(Consume, OneConsumerPerQueueThenStartWait) {
  // Reason 2446 is the normal end here: MQCTL reports a failure because no consumer is left, yet
  // the run returns 0 without a message.
  g_qm.Answer("MQCTL", {MQCC_FAILED, MQRC_NO_CALLBACKS_ACTIVE});
  EXPECT_EQ(ConsumeQueues(rc), 0);
  EXPECT_STREQ(rc->msg_text, "");
  EXPECT_EQ(g_qm.Verbs(), "MQCB MQCB MQCTL");
  auto regs = g_qm.Calls("MQCB");
  for (int i = 0; i < 2; ++i) {
    const fake::call* c = regs[static_cast<std::size_t>(i)];
    EXPECT_EQ(c->hconn, 10);
    EXPECT_EQ(c->options, MQOP_REGISTER);
    EXPECT_EQ(c->hobj, 501 + i);
    EXPECT_EQ(c->cbd.Version, MQCBD_VERSION_1);
    EXPECT_EQ(c->cbd.CallbackType, MQCBT_MESSAGE_CONSUMER);
    EXPECT_EQ(c->cbd.Options, MQCBDO_NONE);
    EXPECT_EQ(c->cbd.CallbackArea, Queue(i));
    EXPECT_EQ(c->cbd.CallbackFunction, reinterpret_cast<MQPTR>(&ConsumerCallback));
    EXPECT_EQ(c->cbd.MaxMsgLength, MQCBD_FULL_MSG_LENGTH);
    EXPECT_EQ(c->gmo.WaitInterval, 0);
    EXPECT_EQ(c->md.Version, MQMD_VERSION_2);
  }
  const fake::call* ctl = g_qm.Calls("MQCTL")[0];
  EXPECT_EQ(ctl->options, MQOP_START_WAIT);
  EXPECT_EQ(ctl->ctlo.Version, MQCTLO_VERSION_1);
  EXPECT_EQ(ctl->ctlo.Options, MQCTLO_NONE);
  EXPECT_EQ(ctl->ctlo.ConnectionArea, rc);
  EXPECT_EQ(rc->cur_msg, &rc->msg_desc);
}

TEST_F(Consume, GetOptionsOfTheConsumers) {
  constexpr MQLONG RFH2 = MQGMO_PROPERTIES_FORCE_MQRFH2, WAIT = MQGMO_WAIT;
  struct gmo_case {
    std::uint32_t opts, opts2;
    std::int32_t txn_limit;
    MQLONG options;
  };
  // A limit of 200 or -1 reads under syncpoint, 0 does not. Without GET, or with SELECTING, the
  // consumers browse, and then even a limit of 200 gives no syncpoint. NO_FORCE_RFH2 takes away
  // just the property option, and CONVERT adds just the conversion.
  const gmo_case cases[] = {
      {GET, 0, 200, RFH2 | WAIT | MQGMO_SYNCPOINT},
      {GET, 0, 0, RFH2 | WAIT | MQGMO_NO_SYNCPOINT},
      {0, 0, 200, RFH2 | WAIT | MQGMO_BROWSE_NEXT | MQGMO_NO_SYNCPOINT},
      {GET | SELECTING, 0, 200, RFH2 | WAIT | MQGMO_BROWSE_NEXT | MQGMO_NO_SYNCPOINT},
      {GET, NO_FORCE_RFH2, -1, WAIT | MQGMO_SYNCPOINT},
      {GET | CONVERT, 0, 200, RFH2 | WAIT | MQGMO_SYNCPOINT | MQGMO_CONVERT},
  };
  // Set for all cases, so the rows without CONVERT also prove that the two values are ignored
  // unless conversion is asked for.
  rc->conv_ccsid = 1208;
  rc->conv_encoding = 273;
  for (const gmo_case& c : cases) {
    g_qm.Reset();
    rc->opts = c.opts;
    rc->opts2 = c.opts2;
    rc->txn_limit = c.txn_limit;
    ConsumeQueues(rc);
    const fake::call* reg = g_qm.Calls("MQCB").at(0);
    EXPECT_EQ(reg->gmo.Options, c.options) << std::hex << c.opts << " " << c.opts2;
    EXPECT_EQ(reg->md.CodedCharSetId, (c.opts & CONVERT) ? 1208 : MQCCSI_Q_MGR);
    EXPECT_EQ(reg->md.Encoding, (c.opts & CONVERT) ? 273 : MQENC_NATIVE);
  }
}

TEST_F(Consume, IdentifiersToMatch) {
  rc->opts |= BY_CORRELID | BY_GROUPID;
  // Two different fill bytes, so that identifiers copied into each other's field would be noticed.
  std::memset(rc->sel_correlid, 0xC1, sizeof rc->sel_correlid);
  std::memset(rc->sel_groupid, 0x47, sizeof rc->sel_groupid);
  ConsumeQueues(rc);
  const fake::call* reg = g_qm.Calls("MQCB").at(0);
  EXPECT_EQ(std::memcmp(reg->md.CorrelId, rc->sel_correlid, 24), 0);
  EXPECT_EQ(std::memcmp(reg->md.GroupId, rc->sel_groupid, 24), 0);
  EXPECT_EQ(reg->md.MsgId[0], 0);
  EXPECT_EQ(reg->gmo.MatchOptions, MQMO_MATCH_MSG_ID | MQMO_MATCH_CORREL_ID | MQMO_MATCH_GROUP_ID);
  // MatchOptions belongs to the MQGMO from version 2 on; with a version 1 structure the queue
  // manager would not look at it.
  EXPECT_GE(reg->gmo.Version, MQGMO_VERSION_2);
}

TEST_F(Consume, RegistrationFailureEndsTheRunQuietly) {
  // Answers are used in order: the first queue registers and the second fails, so the message must
  // name Q2. The recorded verbs end there, with neither a start nor a deregistration of Q1.
  g_qm.Answer("MQCB", {MQCC_OK, MQRC_NONE});
  g_qm.Answer("MQCB", {MQCC_FAILED, MQRC_HOBJ_ERROR});
  EXPECT_EQ(ConsumeQueues(rc), MQRC_HOBJ_ERROR);
  EXPECT_STREQ(rc->msg_text, "MQCB(REGISTER)(QM1/Q2) failed RC(2019) Hobj error");
  EXPECT_TRUE(rc->opts & QUIET);
  EXPECT_EQ(g_qm.Verbs(), "MQCB MQCB");
}

TEST_F(Consume, HowStartWaitEnds) {
  struct end_case {
    MQLONG cc, reason;
    int status;
    const char* text;
  };
  const end_case cases[] = {
      {MQCC_FAILED, MQRC_NO_CALLBACKS_ACTIVE, 0, ""}, // the last consumer went
      {MQCC_OK, MQRC_NONE, 0, ""},                    // stopped by a consumer
      {MQCC_FAILED, MQRC_CONNECTION_BROKEN, MQRC_CONNECTION_BROKEN,
       "MQCTL(START_WAIT)(QM1) failed RC(2009) Connection broken"},
  };
  for (const end_case& c : cases) {
    g_qm.Reset();
    rc->msg_text[0] = '\0';
    g_qm.Answer("MQCTL", {c.cc, c.reason});
    EXPECT_EQ(ConsumeQueues(rc), c.status) << c.reason;
    EXPECT_STREQ(rc->msg_text, c.text);
  }
}

TEST_F(Consume, TraceLines) {
  rc->verbose = VERBOSE_API;
  // The hook runs while START_WAIT is still in progress, so the deregistrations are traced between
  // its two lines. The line marked > is written before the call and can show only 0; the one
  // marked < carries the real result, 2446.
  DrainOnStart();
  g_qm.Answer("MQCTL", {MQCC_FAILED, MQRC_NO_CALLBACKS_ACTIVE});
  testing::internal::CaptureStderr();
  EXPECT_EQ(ConsumeQueues(rc), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "MQCB(REGISTER) on object 'QM1/Q1' returned 0 OK.\n"
            "MQCB(REGISTER) on object 'QM1/Q2' returned 0 OK.\n"
            "MQCTL(START_WAIT) > on qmgr 'QM1' returned 0 OK.\n"
            "MQCB(DEREGISTER) on object 'QM1/Q1' returned 0 OK.\n"
            "MQCB(DEREGISTER) on object 'QM1/Q2' returned 0 OK.\n"
            "MQCTL(START_WAIT) < on qmgr 'QM1' returned 2446 No callbacks active.\n");
}

// Empty and active marks through a run of calls with a wait interval: the
// consumers stay registered.
TEST_F(Consume, EmptyAndActiveBookkeeping) {
  struct step {
    int queue;
    bool message; // else the queue reports empty
    int empty_count, active_count;
  };
  // Three messages make both queues active (0, 2). Q1 and then Q2 running empty gives (1, 1) and
  // (2, 0), and a repeated report from Q1 changes nothing. A later message makes Q1 active again,
  // but the empty count stays at 2: it counts queues that were empty at least once, not those
  // empty now.
  const step steps[] = {
      {0, true, 0, 1},  {0, true, 0, 1},  {1, true, 0, 2},
      {0, false, 1, 1}, {1, false, 2, 0}, {0, false, 2, 0}, // counted once only
      {0, true, 2, 1},  {0, false, 2, 0},
  };
  rc->wait_secs = 5;
  for (const step& s : steps) {
    s.message ? Message(s.queue) : Empty(s.queue);
    EXPECT_EQ(rc->in_list->empty_count, s.empty_count);
    EXPECT_EQ(rc->in_list->active_count, s.active_count);
    EXPECT_EQ(Queue(s.queue)->active, s.message ? 1 : 0);
    if (!s.message) {
      EXPECT_EQ(Queue(s.queue)->empty_reported, 1);
    }
  }
  EXPECT_EQ(rc->msgs_read, 4);
  EXPECT_EQ(rc->msg_number, 4);
  EXPECT_EQ(rc->stop_flag, 0);
  EXPECT_EQ(g_qm.Verbs(), "");
}

// Without a wait interval a queue's consumer goes when the queue is empty.
TEST_F(Consume, EmptyQueueDeregistersWithoutAWaitInterval) {
  Message(0);
  Empty(1);
  Empty(0);
  std::vector<MQHOBJ> deregistered;
  for (const fake::call* c : g_qm.Calls("MQCB")) {
    EXPECT_EQ(c->options, MQOP_DEREGISTER);
    EXPECT_EQ(c->hconn, 10);
    deregistered.push_back(c->hobj);
  }
  // The order is that in which the queues ran empty, not that of the list.
  EXPECT_EQ(deregistered, (std::vector<MQHOBJ>{502, 501}));
  // Even with the last consumer gone the consumer asks for no stop: START_WAIT ends by itself with
  // 2446.
  EXPECT_EQ(rc->stop_flag, 0);
}

TEST_F(Consume, EmptyQueueCommitsOnceNoQueueIsActive) {
  struct commit_case {
    std::int32_t txn_count, txn_limit;
    bool other_active;
    bool commits;
  };
  // In the last row the message on Q2 leaves one queue active when Q1 reports empty, so the commit
  // waits and the count stays 3. In the first row no queue is active, and the commit brings the
  // count from 3 to 0.
  const commit_case cases[] = {
      {3, 200, false, true},
      {0, 200, false, false}, // nothing uncommitted
      {3, -1, false, false},  // one unit for the whole run
      {3, 200, true, false},  // the other queue is still delivering
  };
  rc->use_syncpoint = 1;
  rc->wait_secs = 5;
  for (const commit_case& c : cases) {
    g_qm.Reset();
    // The cases share one context, so the marks left by an earlier case are cleared by hand.
    rc->in_list->active_count = 0;
    Queue(0)->active = Queue(1)->active = 0;
    if (c.other_active) Message(1);
    // Set after the message above, so that whatever that message did to the count is overwritten.
    rc->txn_count = c.txn_count;
    rc->txn_limit = c.txn_limit;
    Empty(0);
    EXPECT_EQ(g_qm.Calls("MQCMIT").size(), c.commits ? 1u : 0u) << c.txn_count << c.other_active;
    EXPECT_EQ(rc->txn_count, c.commits ? 0 : c.txn_count);
  }
}

TEST_F(Consume, EmptyQueueWritesPendingFileData) {
  rc->out_fp = ScratchOutput();
  ASSERT_NE(rc->out_fp, nullptr);
  OsFileWrite(rc->out_fp, "data", 4);
  rc->out_dirty = 1;
  rc->wait_secs = 5;
  Empty(0);
  EXPECT_EQ(rc->out_dirty, 0);
  EXPECT_EQ(rc->stop_flag, 0);
}

TEST_F(Consume, FailedFlushStopsWithBackout) {
  // On Linux this device opens normally but refuses data with error 28, no space left, so the
  // failure shows up at the flush and not at the open.
  rc->out_fp = OsFileOpen("/dev/full", "w");
  if (rc->out_fp == nullptr) GTEST_SKIP() << "no /dev/full";
  std::strcpy(rc->cur_out_file, "out.trv");
  OsFileWrite(rc->out_fp, "data", 4);
  rc->out_dirty = 1;
  rc->use_syncpoint = 1;
  rc->wait_secs = 5;
  Empty(0);
  EXPECT_STREQ(rc->msg_text, "Error flushing data to file 'out.trv'RC(28)");
  // The callback returns nothing to its caller; the failure is left here, and it is the value with
  // which a run of ConsumeQueues ends.
  EXPECT_EQ(rc->consume.status, MQRC_RESOURCE_PROBLEM);
  EXPECT_EQ(g_qm.Verbs(), "MQBACK MQCTL");
  EXPECT_EQ(Operations("MQCTL"), std::vector<MQLONG>{MQOP_STOP});
}

// A put that fails inside the consumer backs the unit out, the output side
// first, stops consumption and ends the run with the put's reason.
TEST_F(Consume, FailureInTheConsumerBacksOutAndStops) {
  struct backout_case {
    std::int32_t out_qm;
    std::uint32_t get;
    std::vector<MQHCONN> backed_out;
  };
  // With input and output both on connection 10 a single MQBACK covers them. With the output on 11
  // the order is 11, then 10.
  const backout_case cases[] = {
      {0, GET, {10}}, {1, GET, {11, 10}}, {1, 0, {11}}, // browsing: the input side holds nothing
  };
  fake::FreeList(rc->in_list); // each case sets up its own
  for (const backout_case& c : cases) {
    SetUp();
    rc->out_qm = c.out_qm;
    rc->opts = (rc->opts & ~GET) | c.get;
    FailingOutput(MQRC_Q_FULL);
    g_qm.on_ctl = [this](MQLONG op) {
      // The consumer issues MQCTL STOP from inside this hook, which enters the hook again; without
      // the condition that stop would deliver another message.
      if (op == MQOP_START_WAIT) Message(0);
    };
    EXPECT_EQ(ConsumeQueues(rc), MQRC_Q_FULL);
    EXPECT_STREQ(rc->msg_text, "MQPUT(OUT) failed RC(2053) Queue full");
    EXPECT_EQ(Connections("MQBACK"), c.backed_out);
    EXPECT_EQ(Operations("MQCTL"), (std::vector<MQLONG>{MQOP_START_WAIT, MQOP_STOP}));
    EXPECT_EQ(rc->rolled_back, 1);
    EXPECT_EQ(rc->txn_count, 0);
    EXPECT_EQ(rc->stop_flag, 1);
    // The call passed in the fixture's md, which belongs to the caller; after the run the context
    // must point to its own descriptor.
    EXPECT_EQ(rc->cur_msg, &rc->msg_desc);
    fake::FreeList(rc->in_list);
  }
  // Each list was freed in its round; TearDown would otherwise free the last one again.
  rc->in_list = nullptr;
}

TEST_F(Consume, EventsOtherThanEmpty) {
  struct event_case {
    MQLONG cc, reason;
    const char* text;
    std::string verbs; // after the event
  };
  const event_case cases[] = {
      {MQCC_FAILED, MQRC_CONNECTION_BROKEN,
       "MQCB(CALLBACK)(QM1/Q1) failed RC(2009) Connection broken", "MQBACK MQCTL"},
      // A warning ends consumption too, without a backout; the queue's
      // consumer goes as at its end.
      {MQCC_WARNING, MQRC_CONNECTION_QUIESCING, "", "MQCB MQCTL"},
  };
  fake::FreeList(rc->in_list); // each case sets up its own
  for (const event_case& c : cases) {
    SetUp();
    rc->use_syncpoint = 1;
    Call(0, MQCBCT_EVENT_CALL, c.cc, c.reason);
    EXPECT_STREQ(rc->msg_text, c.text);
    EXPECT_EQ(g_qm.Verbs(), c.verbs);
    EXPECT_EQ(rc->stop_flag, 1);
    // A warning leaves the status at 0, so it ends consumption without making the run a failure.
    EXPECT_EQ(rc->consume.status, c.cc == MQCC_FAILED ? c.reason : 0);
    fake::FreeList(rc->in_list);
  }
  rc->in_list = nullptr;
}

TEST_F(Consume, OtherCallTypesDoNothing) {
  for (MQLONG type : {MQCBCT_START_CALL, MQCBCT_STOP_CALL, MQCBCT_REGISTER_CALL,
                      MQCBCT_DEREGISTER_CALL, MQCBCT_MC_EVENT_CALL}) {
    rc->stop_flag = 1; // not even a pending stop is acted on
    Call(0, type);
  }
  EXPECT_EQ(g_qm.Verbs(), "");
  EXPECT_EQ(rc->msgs_read, 0);
}

TEST_F(Consume, FailedDeregistrationEndsTheRun) {
  // With no wait interval the empty report leads to a deregistration, and its failure is handled
  // like any other: backout first, then the stop.
  g_qm.Answer("MQCB", {MQCC_FAILED, MQRC_HCONN_ERROR});
  rc->use_syncpoint = 1;
  Empty(1);
  EXPECT_STREQ(rc->msg_text, "MQCB(DEREGISTER)(QM1/Q2) failed RC(2018) Hconn error");
  EXPECT_EQ(rc->consume.status, MQRC_HCONN_ERROR);
  EXPECT_EQ(g_qm.Verbs(), "MQCB MQBACK MQCTL");
}

// A stop that keeps failing is given up after a fixed number of attempts
// in the whole run, however many calls still come.
TEST_F(Consume, FailedStopsAreBounded) {
  // More failures than the attempts expected below, so that no stop succeeds and the count of
  // MQCTL calls shows the limit itself.
  for (int i = 0; i < 10; ++i)
    g_qm.Answer("MQCTL", {MQCC_FAILED, MQRC_CONNECTION_BROKEN});
  rc->wait_secs = 5;
  Call(0, MQCBCT_EVENT_CALL, MQCC_WARNING, MQRC_CONNECTION_QUIESCING); // stops, no failure
  EXPECT_STREQ(rc->msg_text, "MQCTL(STOP)(QM1) failed RC(2009) Connection broken");
  Message(1);
  Empty(0);
  EXPECT_EQ(g_qm.Calls("MQCTL").size(), static_cast<std::size_t>(consume::kStopAttempts));
  // A failed stop leaves its text behind but does not turn the run into a failed one.
  EXPECT_EQ(rc->consume.status, 0);
}

TEST_F(Consume, TimeLeft) {
  // Taken once, while the functions under test read the clock themselves. The bounds therefore
  // allow for the second changing in between: 10 seconds with the last message 4 seconds ago gives
  // 6, or 5 after a tick.
  const std::int64_t now = WallSecs();
  struct wait_case {
    std::int32_t wait_secs;
    std::int64_t last_msg_ago;
    int empty_count;
    std::int64_t low, high; // bounds of WaitLeft
  };
  // A negative interval means no limit and gives 3600. In the fourth row 10 - 20 would be -10, but
  // only one of the two queues has been empty, so 5 is returned; with both empty the -10 comes
  // back as it is, not raised to 0.
  const wait_case waits[] = {
      {-1, 100, 0, 3600, 3600}, {10, 0, 0, 9, 10},
      {10, 4, 2, 5, 6},         {10, 20, 1, 5, 5}, // a queue not yet seen empty: 5 more seconds
      {10, 20, 2, -11, -9},                        // every queue seen empty: the interval is over
      {10, 10, 2, -1, 0},
  };
  for (const wait_case& c : waits) {
    rc->wait_secs = c.wait_secs;
    rc->last_msg_time = now - c.last_msg_ago;
    rc->in_list->empty_count = c.empty_count;
    std::int64_t left = WaitLeft(rc);
    EXPECT_GE(left, c.low) << c.wait_secs << " " << c.last_msg_ago << " " << c.empty_count;
    EXPECT_LE(left, c.high) << c.wait_secs << " " << c.last_msg_ago << " " << c.empty_count;
  }
  struct age_case {
    bool open;
    std::int64_t limit_age, opened_ago;
    std::int64_t low, high;
  };
  // Without an open file or without an age limit the answer is 3600. Otherwise it is the limit
  // less the age, 10 - 3 = 7, and it goes negative once the file is overdue, 2 - 5 = -3.
  const age_case ages[] = {
      {false, 10, 0, 3600, 3600},
      {true, 0, 0, 3600, 3600},
      {true, 10, 3, 6, 7},
      {true, 2, 5, -4, -3},
  };
  os_file* open_file = ScratchOutput();
  for (const age_case& c : ages) {
    rc->out_fp = c.open ? open_file : nullptr;
    rc->limit_age = c.limit_age;
    rc->out_file_open_time = now - c.opened_ago;
    std::int64_t left = FileAgeLeft(rc);
    EXPECT_GE(left, c.low) << c.limit_age << " " << c.opened_ago;
    EXPECT_LE(left, c.high) << c.limit_age << " " << c.opened_ago;
  }
  // Taken out of the context before the close, because TearDown closes whatever out_fp still
  // holds.
  rc->out_fp = nullptr;
  OsFileClose(open_file);
}

// --- With a wait interval: START, the main thread's wait, STOP ----------

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST_F(Consume, WaitIntervalEndsAfterEveryQueueWasEmpty) {
  rc->wait_secs = 1;
  // Both queues must have been empty for the run to end after its one second; a queue not yet seen
  // empty would be given more time.
  DrainOnStart();
  EXPECT_EQ(ConsumeQueues(rc), 0);
  EXPECT_EQ(Operations("MQCTL"), (std::vector<MQLONG>{MQOP_START, MQOP_STOP}));
  EXPECT_EQ(g_qm.Calls("MQCB").size(), 2u) << "consumers stay registered";
  // Shows that the run did not end before the interval was over.
  EXPECT_LE(rc->last_msg_time + rc->wait_secs, WallSecs());
}

TEST_F(Consume, ConsumerStopWakesTheMainThread) {
  rc->wait_secs = 60;
  FailingOutput(MQRC_Q_FULL);
  g_qm.on_ctl = [this](MQLONG op) {
    // The message is handled inside MQCTL START, before the main thread begins to wait, so the
    // wake-up has to be remembered until then or the run would last the full 60 seconds.
    if (op == MQOP_START) Message(1);
  };
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ConsumeQueues(rc), MQRC_Q_FULL);
  EXPECT_LT(SecondsSince(start), 30.0) << "woken, not timed out";
  // The first stop is the consumer's own, the second the main thread's after it woke up. The
  // backout is not repeated.
  EXPECT_EQ(Operations("MQCTL"), (std::vector<MQLONG>{MQOP_START, MQOP_STOP, MQOP_STOP}));
  EXPECT_EQ(g_qm.Calls("MQBACK").size(), 1u);
}

TEST_F(Consume, AgedOutputFileIsClosedWhileStopped) {
  rc->wait_secs = 2; // still running after the stop that closes the file
  rc->out_fp = ScratchOutput();
  ASSERT_NE(rc->out_fp, nullptr);
  rc->limit_age = 1;
  // Ten seconds old against a limit of one, so the file is overdue as soon as the main thread
  // looks at it.
  rc->out_file_open_time = WallSecs() - 10;
  DrainOnStart();
  EXPECT_EQ(ConsumeQueues(rc), 0);
  EXPECT_EQ(rc->out_fp, nullptr);
  // The first stop and the second start enclose the closing of the file; the last stop ends the
  // wait interval.
  EXPECT_EQ(Operations("MQCTL"),
            (std::vector<MQLONG>{MQOP_START, MQOP_STOP, MQOP_START, MQOP_STOP}));
}

TEST_F(Consume, ControlFailuresWithAWaitInterval) {
  struct ctl_case {
    std::vector<fake::answer> answers;
    int status;
    const char* text;
  };
  const ctl_case cases[] = {
      {{{MQCC_FAILED, MQRC_CONNECTION_BROKEN}},
       MQRC_CONNECTION_BROKEN,
       "MQCTL(START)(QM1) failed RC(2009) Connection broken"},
      {{{MQCC_OK, MQRC_NONE}, {MQCC_FAILED, MQRC_HCONN_ERROR}},
       MQRC_HCONN_ERROR,
       "MQCTL(STOP)(QM1) failed RC(2018) Hconn error"},
  };
  fake::FreeList(rc->in_list); // each case sets up its own
  for (const ctl_case& c : cases) {
    SetUp();
    rc->wait_secs = 1;
    DrainOnStart();
    for (const fake::answer& a : c.answers)
      g_qm.Answer("MQCTL", a);
    EXPECT_EQ(ConsumeQueues(rc), c.status);
    EXPECT_STREQ(rc->msg_text, c.text);
    // A failed start is not followed by a stop, and a failed stop by the main thread is not tried
    // again.
    EXPECT_EQ(g_qm.Calls("MQCTL").size(), c.answers.size());
    fake::FreeList(rc->in_list);
    ReleaseConsumeState(rc); // a failed stop keeps the event
  }
  rc->in_list = nullptr;
}

} // namespace

// An exception under the consumer (here from the library's MQCTL STOP, the
// first time only) stays in it: consumption is stopped again, the unit
// backed out, and the run fails with the first failure or with 2195.
TEST_F(Consume, AnExceptionNeverLeavesTheCallback) {
  struct exception_case {
    bool failing_put; // else a quiescing event asks for the stop
    int status;
    const char* text;
    const char* verbs;
  };
  // In the first case the stop throws and is made again; syncpoint is not in use, so no MQBACK
  // appears. In the second the put fails, MQBACK is done and the stop throws, after which both are
  // repeated, and the put's reason 2053 is kept in preference to 2195.
  const exception_case cases[] = {
      {false, MQRC_UNEXPECTED_ERROR, "MQCB(CALLBACK)(QM1/Q1) failed RC(2195) Unexpected error",
       "MQCTL MQCTL"},
      {true, MQRC_Q_FULL, "MQPUT(OUT) failed RC(2053) Queue full",
       "MQPUT MQBACK MQCTL MQBACK MQCTL"},
  };
  for (const exception_case& c : cases) {
    // The first case uses the context that the framework has already set up; the later one needs a
    // fresh context, with the old list and state released first.
    if (&c != cases) {
      TearDown();
      SetUp();
    }
    bool thrown = false;
    g_qm.on_ctl = [&thrown](MQLONG op) {
      // Throws once only, so that the second attempt to stop can succeed.
      if (op == MQOP_STOP && !thrown) {
        thrown = true;
        throw std::runtime_error("stop");
      }
    };
    if (c.failing_put) {
      FailingOutput(MQRC_Q_FULL);
      // In a real run the caller is the MQ library, whose C code cannot be expected to pass a C++
      // exception on, so nothing may escape from the consumer.
      EXPECT_NO_THROW(Message(0));
    } else {
      // With a wait interval the warning does not deregister the queue's consumer, which keeps
      // MQCB out of the expected verbs.
      rc->wait_secs = 5;
      EXPECT_NO_THROW(Call(0, MQCBCT_EVENT_CALL, MQCC_WARNING, MQRC_CONNECTION_QUIESCING));
    }
    EXPECT_TRUE(thrown);
    EXPECT_EQ(rc->stop_flag, 1);
    EXPECT_EQ(rc->consume.status, c.status);
    EXPECT_STREQ(rc->msg_text, c.text);
    EXPECT_EQ(g_qm.Verbs(), c.verbs);
  }
}
