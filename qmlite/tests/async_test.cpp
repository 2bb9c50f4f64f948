// MQCB and MQCTL as IBM MQ documents them: message consumers of one
// connection are called one at a time, on a thread of the queue manager's
// (MQOP_START) or the caller's (MQOP_START_WAIT); MQOP_STOP works from a
// consumer too; syncpoint work done in a consumer is the connection's.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "qmlite/admin/control.h"
#include "qmlite/tests/qm_fixture.h"

namespace qmtest {
namespace {

using namespace std::chrono_literals;

// One call of a consumer, as it saw it.
struct Seen {
  MQLONG type, reason, hobj, data_len;
  std::string data;
  MQLONG backout;
  std::thread::id thread;
  MQPTR connection_area;
};

// The callback area of the test consumers: what they saw, and what the test
// wants done inside the call.
struct Recorder {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<Seen> seen;
  std::function<void(MQHCONN, MQCBC&, const Seen&)> action;

  // Returns a copy, so a test can go through the calls while consumers may still be adding to
  // them.
  std::vector<Seen> Calls() {
    std::lock_guard lock(mu);
    return seen;
  }
  // Waits (at most 10 s) until `pred` holds for the calls so far.
  bool WaitFor(const std::function<bool(const std::vector<Seen>&)>& pred) {
    // `pred` runs with `mu` held, so it must work on the vector it is given and not call Calls()
    // or WaitFor() on the same recorder.
    std::unique_lock lock(mu);
    return cv.wait_for(lock, 10s, [&] { return pred(seen); });
  }
};

// The one callback behind all the registrations; it finds its Recorder through CallbackArea.
void Consume(MQHCONN h, PMQVOID md, PMQVOID, PMQVOID buffer, PMQCBC cbc) {
  auto* r = static_cast<Recorder*>(cbc->CallbackArea);
  Seen s{cbc->CallType,
         cbc->Reason,
         cbc->Hobj,
         cbc->DataLength,
         {},
         static_cast<MQMD*>(md)->BackoutCount,
         std::this_thread::get_id(),
         cbc->ConnectionArea};
  if (cbc->CallType != MQCBCT_EVENT_CALL)
    s.data.assign(static_cast<const char*>(buffer), static_cast<size_t>(cbc->DataLength));
  // The action runs before the call is recorded and without the lock. When WaitFor sees a call,
  // that call's action has therefore finished, including any MQCTL or MQCB it made.
  if (r->action) r->action(h, *cbc, s);
  std::lock_guard lock(r->mu);
  r->seen.push_back(s);
  r->cv.notify_all();
}

// The descriptor stores a plain pointer, so the recorder has to outlive the consumption that uses
// it.
MQCBD Descriptor(Recorder* r) {
  MQCBD cbd = MQCBD_DEFAULT;
  cbd.CallbackFunction = reinterpret_cast<MQPTR>(&Consume);
  cbd.CallbackArea = r;
  return cbd;
}

// MQGMO_WAIT is added to whatever options are given. With the default interval of 0 an empty queue
// is reported without delay; MQWI_UNLIMITED keeps that event from coming at all.
Reply Register(MQHCONN h, MQHOBJ q, Recorder* r, MQLONG gmo_options = MQGMO_NO_SYNCPOINT,
               MQLONG wait_ms = 0) {
  MQCBD cbd = Descriptor(r);
  MQMD md = MQMD_DEFAULT;
  MQGMO gmo = MQGMO_DEFAULT;
  gmo.Options = gmo_options | MQGMO_WAIT;
  gmo.WaitInterval = wait_ms;
  Reply rep;
  MQCB(h, MQOP_REGISTER, &cbd, q, &md, &gmo, &rep.cc, &rep.rc);
  return rep;
}

Reply Deregister(MQHCONN h, MQHOBJ q) {
  MQCBD cbd = MQCBD_DEFAULT;
  Reply rep;
  MQCB(h, MQOP_DEREGISTER, &cbd, q, nullptr, nullptr, &rep.cc, &rep.rc);
  return rep;
}

Reply Control(MQHCONN h, MQLONG op, MQPTR area = nullptr) {
  MQCTLO ctlo = MQCTLO_DEFAULT;
  ctlo.ConnectionArea = area;
  Reply rep;
  MQCTL(h, op, &ctlo, &rep.cc, &rep.rc);
  return rep;
}

// The messages delivered for one handle, in call order. Event calls are left out, so the result
// can be compared directly with what was put.
std::vector<std::string> Data(const std::vector<Seen>& calls, MQHOBJ q) {
  std::vector<std::string> out;
  for (const Seen& s : calls)
    if (s.hobj == q && s.type != MQCBCT_EVENT_CALL) out.push_back(s.data);
  return out;
}

size_t Events(const std::vector<Seen>& calls, MQHOBJ q, MQLONG reason) {
  size_t n = 0;
  // Each comparison adds 0 or 1, so this counts the calls for which all three conditions hold.
  for (const Seen& s : calls)
    n += s.hobj == q && s.type == MQCBCT_EVENT_CALL && s.reason == reason;
  return n;
}

// One connection with two open queues. Each handle is open for input, browse and output, so a test
// can put, consume and browse through the same one.
class AsyncTest : public QmTest {
protected:
  void SetUp() override {
    QmTest::SetUp();
    Mqsc("DEFINE QLOCAL(Q1)\nDEFINE QLOCAL(Q2)");
    ASSERT_EQ(Connect(h_).rc, MQRC_NONE);
    for (auto* q : {&q1_, &q2_})
      ASSERT_EQ(
          Open(h_, q == &q1_ ? "Q1" : "Q2", MQOO_INPUT_SHARED | MQOO_BROWSE | MQOO_OUTPUT, *q).rc,
          MQRC_NONE);
  }
  void TearDown() override {
    // Needs a usable h_, so a test that disconnects must connect again before it ends. The
    // connection goes before the base fixture is torn down.
    Disconnect(h_);
    QmTest::TearDown();
  }
  void PutAll(MQHOBJ q, std::initializer_list<const char*> msgs) {
    // A failed ASSERT here leaves only this helper; the calling test is marked as failed but goes
    // on.
    for (const char* m : msgs)
      ASSERT_EQ(Put(h_, q, m).rc, MQRC_NONE);
  }
  MQHCONN h_;
  MQHOBJ q1_, q2_;
  Recorder rec_;
};

// Each consumer deregisters itself when its queue is empty; START_WAIT then
// returns with 2446 (MQRC_NO_CALLBACKS_ACTIVE), as IBM MQ documents.
TEST_F(AsyncTest, StartWaitDrainsTwoQueuesUntilNoConsumerIsLeft) {
  PutAll(q1_, {"a1", "a2", "a3"});
  PutAll(q2_, {"b1", "b2"});
  rec_.action = [](MQHCONN h, MQCBC& cbc, const Seen&) {
    if (cbc.CallType == MQCBCT_EVENT_CALL && cbc.Reason == MQRC_NO_MSG_AVAILABLE) {
      EXPECT_EQ(Deregister(h, cbc.Hobj).rc, MQRC_NONE);
    }
  };
  ASSERT_EQ(Register(h_, q1_, &rec_).rc, MQRC_NONE);
  ASSERT_EQ(Register(h_, q2_, &rec_).rc, MQRC_NONE);
  // Blocks until both consumers have removed themselves, each from inside its own event call.
  const Reply r = Control(h_, MQOP_START_WAIT);
  EXPECT_EQ(r.cc, MQCC_FAILED);
  EXPECT_EQ(r.rc, MQRC_NO_CALLBACKS_ACTIVE);
  const auto calls = rec_.Calls();
  EXPECT_EQ(Data(calls, q1_), (std::vector<std::string>{"a1", "a2", "a3"}));
  EXPECT_EQ(Data(calls, q2_), (std::vector<std::string>{"b1", "b2"}));
  EXPECT_EQ(Events(calls, q1_, MQRC_NO_MSG_AVAILABLE), 1u);
  EXPECT_EQ(Events(calls, q2_, MQRC_NO_MSG_AVAILABLE), 1u);
  for (const Seen& s : calls) {
    EXPECT_EQ(s.thread, std::this_thread::get_id()); // START_WAIT runs them on this thread
    if (s.type != MQCBCT_EVENT_CALL) {
      // The default registration is a destructive get, so messages arrive as removed and both
      // depths below are 0.
      EXPECT_EQ(s.type, MQCBCT_MSG_REMOVED);
      EXPECT_EQ(s.data_len, 2);
    }
  }
  EXPECT_EQ(InquireInt(h_, "Q1", MQIA_CURRENT_Q_DEPTH), 0);
  EXPECT_EQ(InquireInt(h_, "Q2", MQIA_CURRENT_Q_DEPTH), 0);
}

// With nothing registered the call must return at once instead of blocking, with the same reason
// as when the last consumer leaves.
TEST_F(AsyncTest, StartWaitWithoutConsumersFailsWith2446) {
  const Reply r = Control(h_, MQOP_START_WAIT);
  EXPECT_EQ(r.cc, MQCC_FAILED);
  EXPECT_EQ(r.rc, MQRC_NO_CALLBACKS_ACTIVE);
}

// MQOP_START: consumers run on another thread, for messages put after the
// start too; meanwhile the connection refuses other threads' calls (2500).
TEST_F(AsyncTest, StartDispatchesOnItsOwnThreadUntilStopped) {
  PutAll(q1_, {"a1"});
  ASSERT_EQ(Register(h_, q1_, &rec_).rc, MQRC_NONE);
  ASSERT_EQ(Register(h_, q2_, &rec_).rc, MQRC_NONE);
  ASSERT_EQ(Control(h_, MQOP_START).rc, MQRC_NONE);
  // b1 has to come through a second connection, because h_ refuses calls from this thread once it
  // is started.
  MQHCONN other;
  MQHOBJ oq;
  ASSERT_EQ(Connect(other).rc, MQRC_NONE);
  ASSERT_EQ(Open(other, "Q2", MQOO_OUTPUT, oq).rc, MQRC_NONE);
  ASSERT_EQ(Put(other, oq, "b1").rc, MQRC_NONE);
  // Waits for the messages and not for a total, since empty-queue events may arrive among them.
  ASSERT_TRUE(rec_.WaitFor([this](const std::vector<Seen>& c) {
    return Data(c, q1_).size() == 1 && Data(c, q2_).size() == 1;
  }));
  std::string data;
  // Refused before it reaches the queue. After the stop the same call gets as far as finding Q1
  // empty, because the consumer has taken a1.
  EXPECT_EQ(Get(h_, q1_, data).rc, MQRC_HCONN_ASYNC_ACTIVE);
  EXPECT_EQ(Control(h_, MQOP_STOP).rc, MQRC_NONE);
  EXPECT_EQ(Get(h_, q1_, data).rc, MQRC_NO_MSG_AVAILABLE); // usable again
  for (const Seen& s : rec_.Calls())
    EXPECT_NE(s.thread, std::this_thread::get_id());
  EXPECT_EQ(Data(rec_.Calls(), q2_), std::vector<std::string>{"b1"});
  Disconnect(other);
}

// MQOP_STOP inside a consumer takes effect when it returns: no further
// call, START_WAIT completes, the rest of the messages stay.
TEST_F(AsyncTest, StopFromAConsumerEndsStartWait) {
  PutAll(q1_, {"m1", "m2", "m3", "m4", "m5"});
  rec_.action = [](MQHCONN h, MQCBC&, const Seen& s) {
    if (s.data == "m2") {
      EXPECT_EQ(Control(h, MQOP_STOP).rc, MQRC_NONE);
    }
  };
  ASSERT_EQ(Register(h_, q1_, &rec_).rc, MQRC_NONE);
  const Reply r = Control(h_, MQOP_START_WAIT);
  // Ending through a stop is a success, unlike running out of consumers: the one on Q1 is still
  // registered.
  EXPECT_EQ(r.cc, MQCC_OK);
  EXPECT_EQ(Data(rec_.Calls(), q1_), (std::vector<std::string>{"m1", "m2"}));
  // m1 and m2 were consumed, and m3 to m5 remain.
  EXPECT_EQ(InquireInt(h_, "Q1", MQIA_CURRENT_Q_DEPTH), 3);
}

// A stop from a consumer under MQOP_START; the main thread's own stop
// afterwards also succeeds, and a new start goes on where it stopped.
TEST_F(AsyncTest, StopFromAConsumerUnderStartThenStartAgain) {
  PutAll(q1_, {"m1", "m2", "m3"});
  rec_.action = [](MQHCONN h, MQCBC&, const Seen& s) {
    if (s.data == "m1") {
      EXPECT_EQ(Control(h, MQOP_STOP).rc, MQRC_NONE);
    }
  };
  ASSERT_EQ(Register(h_, q1_, &rec_).rc, MQRC_NONE);
  ASSERT_EQ(Control(h_, MQOP_START).rc, MQRC_NONE);
  // The action runs before recording, so once one call is visible the consumer's own stop has
  // already returned.
  ASSERT_TRUE(rec_.WaitFor([](const std::vector<Seen>& c) { return c.size() == 1; }));
  EXPECT_EQ(Control(h_, MQOP_STOP).rc, MQRC_NONE);
  EXPECT_EQ(rec_.Calls().size(), 1u);
  // Cleared only after the stop, because the consumer thread reads `action` without a lock.
  rec_.action = nullptr;
  ASSERT_EQ(Control(h_, MQOP_START).rc, MQRC_NONE);
  // The empty-queue event can only follow m3, so waiting for it ensures the remaining messages are
  // recorded before they are compared.
  EXPECT_TRUE(rec_.WaitFor(
      [this](const std::vector<Seen>& c) { return Events(c, q1_, MQRC_NO_MSG_AVAILABLE) == 1; }));
  EXPECT_EQ(Control(h_, MQOP_STOP).rc, MQRC_NONE);
  EXPECT_EQ(Data(rec_.Calls(), q1_), (std::vector<std::string>{"m1", "m2", "m3"}));
}

TEST_F(AsyncTest, ConsumerDeregisteredInItsCallIsNotCalledAgain) {
  PutAll(q1_, {"a1", "a2", "a3"});
  PutAll(q2_, {"b1", "b2", "b3"});
  rec_.action = [this](MQHCONN h, MQCBC& cbc, const Seen& s) {
    // The Q1 consumer leaves after its first message. The Q2 consumer leaves when its queue is
    // empty, which lets START_WAIT end.
    if (s.data == "a1" || cbc.Reason == MQRC_NO_MSG_AVAILABLE) {
      EXPECT_EQ(Deregister(h, cbc.Hobj).rc, MQRC_NONE);
    }
    if (s.data == "a1") {
      // A second deregistration within the same call already fails, so the first took effect at
      // once and not on return.
      EXPECT_EQ(Deregister(h, q1_).rc, MQRC_CALLBACK_NOT_REGISTERED);
    }
  };
  ASSERT_EQ(Register(h_, q1_, &rec_).rc, MQRC_NONE);
  ASSERT_EQ(Register(h_, q2_, &rec_).rc, MQRC_NONE);
  EXPECT_EQ(Control(h_, MQOP_START_WAIT).rc, MQRC_NO_CALLBACKS_ACTIVE);
  const auto calls = rec_.Calls();
  EXPECT_EQ(Data(calls, q1_), std::vector<std::string>{"a1"});
  EXPECT_EQ(Data(calls, q2_), (std::vector<std::string>{"b1", "b2", "b3"}));
  // a2 and a3 were never taken.
  EXPECT_EQ(InquireInt(h_, "Q1", MQIA_CURRENT_Q_DEPTH), 2);
}

// Consumers of one connection are called one at a time, also while other
// connections keep putting.
TEST_F(AsyncTest, ConsumersOfOneConnectionNeverRunAtOnce) {
  constexpr int kEach = 40;
  // `inside` counts the callbacks in progress and `most` keeps its peak. Two overlapping calls
  // would raise the peak to 2.
  std::atomic<int> inside{0}, most{0};
  rec_.action = [&](MQHCONN, MQCBC&, const Seen&) {
    most = std::max(most.load(), ++inside);
    // Keeps each call open long enough for an overlapping one to be noticed.
    std::this_thread::sleep_for(1ms);
    --inside;
  };
  // The unlimited wait rules out empty-queue events, so the number of calls is exactly the number
  // of messages, 2 * 40 = 80.
  ASSERT_EQ(Register(h_, q1_, &rec_, MQGMO_NO_SYNCPOINT, MQWI_UNLIMITED).rc, MQRC_NONE);
  ASSERT_EQ(Register(h_, q2_, &rec_, MQGMO_NO_SYNCPOINT, MQWI_UNLIMITED).rc, MQRC_NONE);
  ASSERT_EQ(Control(h_, MQOP_START).rc, MQRC_NONE);
  std::vector<std::thread> putters;
  for (const char* name : {"Q1", "Q2"})
    putters.emplace_back([name] {
      // Each putter has its own connection, since h_ is busy with its consumers.
      MQHCONN p;
      MQHOBJ q;
      ASSERT_EQ(Connect(p).rc, MQRC_NONE);
      ASSERT_EQ(Open(p, name, MQOO_OUTPUT, q).rc, MQRC_NONE);
      for (int i = 0; i < kEach; ++i)
        ASSERT_EQ(Put(p, q, name + std::to_string(i)).rc, MQRC_NONE);
      Disconnect(p);
    });
  for (auto& t : putters)
    t.join();
  EXPECT_TRUE(rec_.WaitFor(
      [](const std::vector<Seen>& c) { return c.size() == static_cast<size_t>(2 * kEach); }));
  // The action refers to locals of this test, so consumption has to end before they go out of
  // scope.
  EXPECT_EQ(Control(h_, MQOP_STOP).rc, MQRC_NONE);
  EXPECT_EQ(most.load(), 1);
}

// Work under syncpoint in a consumer belongs to the connection's unit:
// MQCMIT there keeps it, MQBACK there undoes what came after.
TEST_F(AsyncTest, SyncpointWorkInAConsumerIsCommittedAndBackedOutThere) {
  PutAll(q1_, {"m1", "m2", "m3"});
  rec_.action = [this](MQHCONN h, MQCBC& cbc, const Seen& s) {
    if (cbc.CallType == MQCBCT_EVENT_CALL) return;
    // The copy joins the same unit of work as the message being consumed. The commit at m2 keeps
    // both copies and removes m1 and m2; the backout at m3 drops its copy and puts m3 back on Q1.
    EXPECT_EQ(Put(h, q2_, "copy " + s.data, MQPMO_SYNCPOINT).rc, MQRC_NONE);
    if (s.data == "m2") {
      EXPECT_EQ(Commit(h).rc, MQRC_NONE);
    }
    if (s.data == "m3") {
      EXPECT_EQ(Backout(h).rc, MQRC_NONE);
      // Without the stop, m3 would be delivered again after the backout.
      EXPECT_EQ(Control(h, MQOP_STOP).rc, MQRC_NONE);
    }
  };
  ASSERT_EQ(Register(h_, q1_, &rec_, MQGMO_SYNCPOINT).rc, MQRC_NONE);
  EXPECT_EQ(Control(h_, MQOP_START_WAIT).rc, MQRC_NONE);
  MQMD md = MQMD_DEFAULT;
  std::string data;
  ASSERT_EQ(Get(h_, q1_, data, MQGMO_NO_SYNCPOINT, &md).rc, MQRC_NONE);
  EXPECT_EQ(data, "m3");
  // The one backout in the consumer is counted on the message that came back.
  EXPECT_EQ(md.BackoutCount, 1);
  EXPECT_EQ(Drain(h_, "Q2"), (std::vector<std::string>{"copy m1", "copy m2"}));
  EXPECT_EQ(InquireInt(h_, "Q1", MQIA_CURRENT_Q_DEPTH), 0);
}

// A queue found empty is told once (an event call with 2033), and again
// only after a message has come; a wait interval delays the event.
TEST_F(AsyncTest, EmptyQueueIsReportedOnceAfterTheWaitInterval) {
  ASSERT_EQ(Register(h_, q1_, &rec_, MQGMO_NO_SYNCPOINT, 300).rc, MQRC_NONE);
  // Taken before the start, so the measured time covers the whole 300 ms interval. The bound of
  // 250 ms leaves some room for timer precision.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(Control(h_, MQOP_START).rc, MQRC_NONE);
  ASSERT_TRUE(rec_.WaitFor([](const std::vector<Seen>& c) { return !c.empty(); }));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
  // Longer than two more intervals of 300 ms, so an event that repeated would show up as a second
  // call.
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(rec_.Calls().size(), 1u);
  MQHCONN other;
  MQHOBJ oq;
  ASSERT_EQ(Connect(other).rc, MQRC_NONE);
  ASSERT_EQ(Open(other, "Q1", MQOO_OUTPUT, oq).rc, MQRC_NONE);
  ASSERT_EQ(Put(other, oq, "late").rc, MQRC_NONE);
  // The message makes the consumer report an empty queue again, which gives three calls in all:
  // event, "late", event.
  EXPECT_TRUE(rec_.WaitFor(
      [this](const std::vector<Seen>& c) { return Events(c, q1_, MQRC_NO_MSG_AVAILABLE) == 2; }));
  EXPECT_EQ(Control(h_, MQOP_STOP).rc, MQRC_NONE);
  const auto calls = rec_.Calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1].data, "late");
  EXPECT_EQ(calls[0].type, MQCBCT_EVENT_CALL);
  Disconnect(other);
}

// Browsing consumers see MQCBCT_MSG_NOT_REMOVED and leave the messages;
// one may take the message it was given with MQGMO_MSG_UNDER_CURSOR.
TEST_F(AsyncTest, BrowsingConsumerTakesMessagesUnderTheCursor) {
  PutAll(q1_, {"keep", "take", "keep"});
  rec_.action = [](MQHCONN h, MQCBC& cbc, const Seen& s) {
    if (cbc.Reason == MQRC_NO_MSG_AVAILABLE) {
      EXPECT_EQ(Deregister(h, cbc.Hobj).rc, MQRC_NONE);
    }
    std::string data;
    // For the event call `data` is empty, so this branch runs only for the message just browsed.
    // The get uses the same handle because the browse cursor belongs to it.
    if (s.data == "take") {
      EXPECT_EQ(Get(h, cbc.Hobj, data, MQGMO_MSG_UNDER_CURSOR | MQGMO_NO_SYNCPOINT).rc, MQRC_NONE);
    }
  };
  ASSERT_EQ(Register(h_, q1_, &rec_, MQGMO_BROWSE_NEXT | MQGMO_NO_SYNCPOINT).rc, MQRC_NONE);
  EXPECT_EQ(Control(h_, MQOP_START_WAIT).rc, MQRC_NO_CALLBACKS_ACTIVE);
  const auto calls = rec_.Calls();
  EXPECT_EQ(Data(calls, q1_), (std::vector<std::string>{"keep", "take", "keep"}));
  for (const Seen& s : calls)
    if (s.type != MQCBCT_EVENT_CALL) {
      EXPECT_EQ(s.type, MQCBCT_MSG_NOT_REMOVED);
    }
  // Browsing returned all three messages, but only the one taken under the cursor has left the
  // queue.
  EXPECT_EQ(Drain(h_, "Q1"), (std::vector<std::string>{"keep", "keep"}));
}

// The connection area of MQCTLO reaches every consumer; what a consumer
// leaves in MQCBC.ConnectionArea is what the next call gets.
TEST_F(AsyncTest, ConnectionAreaPassesFromCallToCall) {
  PutAll(q1_, {"m1", "m2"});
  int first = 0, second = 0;
  rec_.action = [&](MQHCONN h, MQCBC& cbc, const Seen&) {
    // Set after Consume has noted the area it was given, so the first call still shows &first and
    // the later ones show &second.
    cbc.ConnectionArea = &second;
    if (cbc.Reason == MQRC_NO_MSG_AVAILABLE) {
      EXPECT_EQ(Deregister(h, cbc.Hobj).rc, MQRC_NONE);
    }
  };
  ASSERT_EQ(Register(h_, q1_, &rec_).rc, MQRC_NONE);
  EXPECT_EQ(Control(h_, MQOP_START_WAIT, &first).rc, MQRC_NO_CALLBACKS_ACTIVE);
  const auto calls = rec_.Calls();
  // m1, m2 and the empty-queue event; the area is passed on to event calls as well.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].connection_area, &first);
  EXPECT_EQ(calls[1].connection_area, &second);
  EXPECT_EQ(calls[2].connection_area, &second);
}

// MQCBD_FULL_MSG_LENGTH: the whole message, however long.
TEST_F(AsyncTest, FullMessageLengthDeliversLargeMessagesWhole) {
  const std::string big(200000, 'x');
  ASSERT_EQ(Put(h_, q1_, big).rc, MQRC_NONE);
  rec_.action = [](MQHCONN h, MQCBC& cbc, const Seen&) {
    if (cbc.Reason == MQRC_NO_MSG_AVAILABLE) {
      EXPECT_EQ(Deregister(h, cbc.Hobj).rc, MQRC_NONE);
    }
  };
  // The descriptor keeps the default maximum length, so nothing here limits the 200000 bytes.
  ASSERT_EQ(Register(h_, q1_, &rec_).rc, MQRC_NONE);
  EXPECT_EQ(Control(h_, MQOP_START_WAIT).rc, MQRC_NO_CALLBACKS_ACTIVE);
  const auto calls = rec_.Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0].data_len, 200000);
  EXPECT_EQ(calls[0].data, big);
}

TEST_F(AsyncTest, DisconnectFromAnotherThreadStopsConsumptionFirst) {
  // The consumer waits without limit on an empty queue, so the disconnect must interrupt that
  // wait; if it did not, this test would hang.
  ASSERT_EQ(Register(h_, q1_, &rec_, MQGMO_NO_SYNCPOINT, MQWI_UNLIMITED).rc, MQRC_NONE);
  ASSERT_EQ(Control(h_, MQOP_START).rc, MQRC_NONE);
  Disconnect(h_);
  ASSERT_EQ(Connect(h_).rc, MQRC_NONE); // for TearDown
}

TEST_F(AsyncTest, CloseDeregistersTheHandlesConsumer) {
  ASSERT_EQ(Register(h_, q2_, &rec_).rc, MQRC_NONE);
  Close(h_, q2_);
  // If the closed handle's consumer were still registered, START_WAIT would not find the
  // connection without consumers.
  EXPECT_EQ(Control(h_, MQOP_START_WAIT).rc, MQRC_NO_CALLBACKS_ACTIVE);
  EXPECT_TRUE(rec_.Calls().empty());
}

// A quiescing queue manager (endmqm -c) is told to the event handler and
// to consumers that asked for MQGMO_FAIL_IF_QUIESCING, once each; those
// consumers are suspended, so START_WAIT ends when no other is left.
TEST_F(AsyncTest, QuiescingIsToldToTheEventHandlerAndFailIfQuiescingConsumers) {
  // A separate recorder, so the event handler's calls are not mixed with those of the Q1 consumer.
  Recorder events;
  MQCBD handler = Descriptor(&events);
  handler.CallbackType = MQCBT_EVENT_HANDLER;
  Reply r;
  // An event handler belongs to the connection and not to a queue, so it is registered with no
  // object handle, message descriptor or get options.
  MQCB(h_, MQOP_REGISTER, &handler, MQHO_NONE, nullptr, nullptr, &r.cc, &r.rc);
  ASSERT_EQ(r.rc, MQRC_NONE);
  ASSERT_EQ(
      Register(h_, q1_, &rec_, MQGMO_NO_SYNCPOINT | MQGMO_FAIL_IF_QUIESCING, MQWI_UNLIMITED).rc,
      MQRC_NONE);
  // START_WAIT holds this thread, so the queue manager is ended from another one. The delay gives
  // consumption time to begin.
  std::thread end([this] {
    std::this_thread::sleep_for(200ms);
    std::string msg;
    EXPECT_EQ(qmlite::EndQmgr("QM1", qmlite::EndMode::Controlled, msg), qmlite::kExitOk) << msg;
  });
  EXPECT_EQ(Control(h_, MQOP_START_WAIT).rc, MQRC_NO_CALLBACKS_ACTIVE);
  end.join();
  const auto calls = rec_.Calls();
  // With an unlimited wait no empty-queue event can come, so the quiescing event is the only call.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].type, MQCBCT_EVENT_CALL);
  EXPECT_EQ(calls[0].reason, MQRC_Q_MGR_QUIESCING);
  EXPECT_EQ(Events(events.Calls(), MQHO_NONE, MQRC_Q_MGR_QUIESCING), 1u);
}

// The state of consumption, seen from a thread that is not the consumers':
// while started its calls get 2500; a stopped connection refuses RESUME
// (2534), a suspended one takes it (and is started by it).
enum class Ctl { Stopped, Started, Suspended };

Ctl Probe(MQHCONN h, MQHOBJ q) {
  std::string data;
  if (Get(h, q, data).rc == MQRC_HCONN_ASYNC_ACTIVE) return Ctl::Started;
  return Control(h, MQOP_RESUME).rc == MQRC_OPERATION_NOT_ALLOWED ? Ctl::Stopped : Ctl::Suspended;
}

const char* Name(Ctl s) {
  return s == Ctl::Stopped ? "stopped" : s == Ctl::Started ? "started" : "suspended";
}

// Every cell of IBM MQ's MQCTL state table: the reason each operation gets
// in each state, and the state it leaves.  START_WAIT on a stopped
// connection runs the consumer here, which stops it again.
TEST_F(AsyncTest, ControlFollowsTheStateTableCellByCell) {
  rec_.action = [](MQHCONN h, MQCBC& cbc, const Seen&) {
    if (cbc.CallType != MQCBCT_EVENT_CALL) {
      EXPECT_EQ(Control(h, MQOP_STOP).rc, MQRC_NONE);
    }
  };
  ASSERT_EQ(Register(h_, q1_, &rec_, MQGMO_NO_SYNCPOINT, MQWI_UNLIMITED).rc, MQRC_NONE);
  constexpr MQLONG kNo = MQRC_OPERATION_NOT_ALLOWED;
  struct Cell {
    Ctl from;
    MQLONG op;
    MQLONG reason;
    Ctl to;
  } cells[] = {
      {Ctl::Stopped, MQOP_START, MQRC_NONE, Ctl::Started},
      {Ctl::Started, MQOP_START, MQRC_NONE, Ctl::Started},
      {Ctl::Suspended, MQOP_START, kNo, Ctl::Suspended},
      {Ctl::Stopped, MQOP_START_WAIT, MQRC_NONE, Ctl::Stopped},
      {Ctl::Started, MQOP_START_WAIT, kNo, Ctl::Started},
      {Ctl::Suspended, MQOP_START_WAIT, kNo, Ctl::Suspended},
      {Ctl::Stopped, MQOP_STOP, MQRC_NONE, Ctl::Stopped},
      {Ctl::Started, MQOP_STOP, MQRC_NONE, Ctl::Stopped},
      {Ctl::Suspended, MQOP_STOP, MQRC_NONE, Ctl::Stopped},
      {Ctl::Stopped, MQOP_SUSPEND, kNo, Ctl::Stopped},
      {Ctl::Started, MQOP_SUSPEND, MQRC_NONE, Ctl::Suspended},
      {Ctl::Suspended, MQOP_SUSPEND, MQRC_NONE, Ctl::Suspended},
      {Ctl::Stopped, MQOP_RESUME, kNo, Ctl::Stopped},
      {Ctl::Started, MQOP_RESUME, MQRC_NONE, Ctl::Started},
      {Ctl::Suspended, MQOP_RESUME, MQRC_NONE, Ctl::Started},
  };
  for (const Cell& cell : cells) {
    const std::string what = std::to_string(cell.op) + " when " + Name(cell.from);
    if (cell.from != Ctl::Stopped) {
      ASSERT_EQ(Control(h_, MQOP_START).rc, MQRC_NONE) << what;
    }
    if (cell.from == Ctl::Suspended) {
      ASSERT_EQ(Control(h_, MQOP_SUSPEND).rc, MQRC_NONE) << what;
    }
    if (cell.op == MQOP_START_WAIT && cell.from == Ctl::Stopped) PutAll(q1_, {"one"});
    const Reply r = Control(h_, cell.op);
    EXPECT_EQ(r.rc, cell.reason) << what;
    EXPECT_EQ(r.cc, cell.reason == MQRC_NONE ? MQCC_OK : MQCC_FAILED) << what;
    EXPECT_STREQ(Name(Probe(h_, q2_)), Name(cell.to)) << what;
    ASSERT_EQ(Control(h_, MQOP_STOP).rc, MQRC_NONE) << what;
  }
  EXPECT_EQ(Data(rec_.Calls(), q1_), std::vector<std::string>{"one"});
}

// The same operations from inside a consumer, under START and START_WAIT:
// the consumer's connection is started, and its SUSPEND or STOP takes
// effect when it returns (the other thread is then let in, not refused).
TEST_F(AsyncTest, ControlFromInsideAConsumer) {
  constexpr MQLONG kNo = MQRC_OPERATION_NOT_ALLOWED;
  struct Case {
    MQLONG op;
    MQLONG reason;
    Ctl after_start; // the state once the consumer under START returned
  } cases[] = {
      {MQOP_START, MQRC_NONE, Ctl::Started},  {MQOP_START_WAIT, kNo, Ctl::Started},
      {MQOP_STOP, MQRC_NONE, Ctl::Stopped},   {MQOP_SUSPEND, MQRC_NONE, Ctl::Suspended},
      {MQOP_RESUME, MQRC_NONE, Ctl::Started},
  };
  for (const Case& c : cases) {
    for (const MQLONG mode : {MQOP_START, MQOP_START_WAIT}) {
      const std::string what = std::to_string(c.op) + " under " + std::to_string(mode);
      Recorder rec;
      std::atomic<MQLONG> got{-1};
      rec.action = [&, mode](MQHCONN h, MQCBC& cbc, const Seen&) {
        if (cbc.CallType == MQCBCT_EVENT_CALL) return;
        got = Control(h, c.op).rc;
        // START_WAIT returns on a stop or suspension only.
        if (mode == MQOP_START_WAIT && c.op != MQOP_STOP && c.op != MQOP_SUSPEND) {
          EXPECT_EQ(Control(h, MQOP_STOP).rc, MQRC_NONE);
        }
      };
      ASSERT_EQ(Register(h_, q1_, &rec, MQGMO_NO_SYNCPOINT, MQWI_UNLIMITED).rc, MQRC_NONE);
      PutAll(q1_, {"m"});
      EXPECT_EQ(Control(h_, mode).rc, MQRC_NONE) << what;
      ASSERT_TRUE(rec.WaitFor([](const std::vector<Seen>& s) { return !s.empty(); })) << what;
      EXPECT_EQ(got.load(), c.reason) << what;
      const Ctl expected = mode == MQOP_START     ? c.after_start
                           : c.op == MQOP_SUSPEND ? Ctl::Suspended
                                                  : Ctl::Stopped;
      EXPECT_STREQ(Name(Probe(h_, q2_)), Name(expected)) << what;
      ASSERT_EQ(Control(h_, MQOP_STOP).rc, MQRC_NONE) << what;
      ASSERT_EQ(Deregister(h_, q1_).rc, MQRC_NONE) << what;
      EXPECT_EQ(Data(rec.Calls(), q1_), std::vector<std::string>{"m"}) << what;
    }
  }
}

// What MQCB and MQCTL refuse, with IBM MQ's reasons.
TEST_F(AsyncTest, BadRegistrationsAndControlsAreRefused) {
  MQHOBJ out_only;
  ASSERT_EQ(Open(h_, "Q1", MQOO_OUTPUT, out_only).rc, MQRC_NONE);
  // `change` spoils one argument of an otherwise valid MQCB call, so the reason returned can only
  // come from that argument.
  struct Case {
    const char* what;
    std::function<void(MQCBD&, MQLONG&, MQHOBJ&)> change;
    MQLONG reason;
  } cases[] = {
      {"struc id", [](MQCBD& d, MQLONG&, MQHOBJ&) { std::memcpy(d.StrucId, "CBX ", 4); },
       MQRC_CBD_ERROR},
      {"callback type", [](MQCBD& d, MQLONG&, MQHOBJ&) { d.CallbackType = 9; },
       MQRC_CALLBACK_TYPE_ERROR},
      {"call options", [](MQCBD& d, MQLONG&, MQHOBJ&) { d.Options = MQCBDO_START_CALL; },
       MQRC_CBD_OPTIONS_ERROR},
      {"no routine", [](MQCBD& d, MQLONG&, MQHOBJ&) { d.CallbackFunction = nullptr; },
       MQRC_CALLBACK_ROUTINE_ERROR},
      {"max length", [](MQCBD& d, MQLONG&, MQHOBJ&) { d.MaxMsgLength = -2; },
       MQRC_MAX_MSG_LENGTH_ERROR},
      {"operation", [](MQCBD&, MQLONG& op, MQHOBJ&) { op = 3; }, MQRC_OPERATION_ERROR},
      {"object handle", [](MQCBD&, MQLONG&, MQHOBJ& q) { q = 999; }, MQRC_HOBJ_ERROR},
      {"not for input", [&](MQCBD&, MQLONG&, MQHOBJ& q) { q = out_only; }, MQRC_NOT_OPEN_FOR_INPUT},
      {"not registered", [](MQCBD&, MQLONG& op, MQHOBJ&) { op = MQOP_DEREGISTER; },
       MQRC_CALLBACK_NOT_REGISTERED},
  };
  for (const Case& c : cases) {
    // Built afresh for each case, so one case's change does not carry over to the next.
    MQCBD cbd = Descriptor(&rec_);
    MQLONG op = MQOP_REGISTER;
    MQHOBJ q = q1_;
    c.change(cbd, op, q);
    MQMD md = MQMD_DEFAULT;
    MQGMO gmo = MQGMO_DEFAULT;
    Reply r;
    // Called directly because Register always passes MQOP_REGISTER and its own descriptor.
    MQCB(h_, op, &cbd, q, &md, &gmo, &r.cc, &r.rc);
    EXPECT_EQ(r.rc, c.reason) << c.what;
    EXPECT_EQ(r.cc, MQCC_FAILED) << c.what;
  }
  MQCTLO bad = MQCTLO_DEFAULT;
  bad.Version = 2;
  Reply r;
  MQCTL(h_, MQOP_START, &bad, &r.cc, &r.rc);
  EXPECT_EQ(r.rc, MQRC_CTLO_ERROR);
  EXPECT_EQ(Control(h_, 999).rc, MQRC_OPERATION_ERROR);
  EXPECT_EQ(Control(h_ + 100, MQOP_START).rc, MQRC_HCONN_ERROR);
}

} // namespace
} // namespace qmtest
