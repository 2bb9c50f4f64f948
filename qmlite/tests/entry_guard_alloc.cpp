// Exceptions never leave an exported verb. The binary replaces the global
// operator new so that one chosen allocation fails: every allocation of a
// verb is made to fail in turn, and each call must end as success or as
// MQCC_FAILED with 2071, and the queue must then hold exactly the messages
// the calls reported as put and not yet got. Its own binary, so the other
// tests keep the ordinary allocator.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "qm_fixture.h"
#include "qmlite/cmdserver/server.h"
#include "qmlite/core/entry_guard.h"
#include "qmlite/core/home.h"
#include "qmlite/core/store.h"
#include "qmlite/tests/pcf_support.h"

namespace {

// 0: off. n > 0: the allocation that brings it to 0 fails; later ones succeed.
std::atomic<long> g_fail_in{0};

} // namespace

void* operator new(std::size_t size) {
  if (g_fail_in.load(std::memory_order_relaxed) > 0 && g_fail_in.fetch_sub(1) == 1)
    throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
// The nothrow forms are not made to fail (their callers go on without the
// memory), but must come from the same heap as the deletes below.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return ::operator new(size, tag);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using namespace qmtest;

// Runs call with its nth allocation failing. True when that allocation was
// reached: n has not yet gone past what the call allocates.
template <class F> bool WithFailure(long n, F call) {
  g_fail_in = n;
  call();
  bool reached = g_fail_in.exchange(0) == 0;
  return reached;
}

// A call under an injected failure ends either way, never otherwise.
// `also`: another failure the verb may give (a connection refused when the
// store cannot be opened).
::testing::AssertionResult CleanEnd(const Reply& r, long n, MQLONG also = MQRC_NONE) {
  if ((r.cc == MQCC_OK && r.rc == MQRC_NONE) ||
      (r.cc == MQCC_FAILED && r.rc == MQRC_STORAGE_NOT_AVAILABLE) ||
      (r.cc == MQCC_FAILED && also != MQRC_NONE && r.rc == also))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "allocation " << n << " failing gave cc " << r.cc << " reason " << r.rc;
}

constexpr long kMostAllocations = 10000; // a verb that never stops allocating fails the test

class EntryGuard : public OneQueueTest {
protected:
  Reply PutText(const std::string& text, MQLONG options) {
    MQMD md = MQMD_DEFAULT;
    MQPMO pmo = MQPMO_DEFAULT;
    pmo.Options = options;
    Reply r;
    MQPUT(h_, q_, &md, &pmo, static_cast<MQLONG>(text.size()), const_cast<char*>(text.data()),
          &r.cc, &r.rc);
    return r;
  }
  // buf is allocated before the call, so that only the verb's own
  // allocations are counted.
  Reply GetText(std::string& buf, MQLONG options, MQLONG* len) {
    MQMD md = MQMD_DEFAULT;
    MQGMO gmo = MQGMO_DEFAULT;
    gmo.Options = options;
    Reply r;
    MQGET(h_, q_, &md, &gmo, static_cast<MQLONG>(buf.size()), buf.data(), len, &r.cc, &r.rc);
    return r;
  }
};

TEST_F(EntryGuard, APutWhoseAllocationFailsPutsNothing) {
  for (MQLONG options : {MQPMO_NO_SYNCPOINT, MQPMO_SYNCPOINT}) {
    std::vector<std::string> put;
    long n = 1;
    for (bool reached = true; reached; ++n) {
      ASSERT_LT(n, kMostAllocations);
      const std::string text = "message " + std::to_string(n);
      Reply r;
      reached = WithFailure(n, [&] { r = PutText(text, options); });
      ASSERT_TRUE(CleanEnd(r, n));
      ASSERT_TRUE(reached || r.cc == MQCC_OK) << "failed with no failure injected at " << n;
      if (r.cc == MQCC_OK) put.push_back(text);
    }
    EXPECT_GT(n, 2) << "a put allocates";
    EXPECT_LT(put.size(), static_cast<size_t>(n - 1)) << "some injected failure reached the caller";
    if (options == MQPMO_SYNCPOINT) {
      ASSERT_EQ(Commit(h_).rc, MQRC_NONE);
    }
    EXPECT_EQ(Drain(h_, "Q1"), put) << "options " << options;
  }
}

TEST_F(EntryGuard, AGetWhoseAllocationFailsLeavesTheMessage) {
  constexpr int kMessages = 400;
  for (int i = 0; i < kMessages; ++i)
    ASSERT_EQ(Put(h_, q_, "m" + std::to_string(i)).rc, MQRC_NONE);
  for (MQLONG options : {MQGMO_NO_SYNCPOINT, MQGMO_SYNCPOINT}) {
    std::vector<std::string> got;
    std::string buf(100, '\0');
    long n = 1;
    for (bool reached = true; reached; ++n) {
      ASSERT_LT(n, kMostAllocations);
      MQLONG len = 0;
      Reply r;
      reached = WithFailure(n, [&] { r = GetText(buf, options, &len); });
      ASSERT_TRUE(CleanEnd(r, n));
      ASSERT_TRUE(reached || r.cc == MQCC_OK) << "failed with no failure injected at " << n;
      if (r.cc == MQCC_OK) got.push_back(buf.substr(0, static_cast<size_t>(len)));
    }
    EXPECT_GT(n, 2) << "a get allocates";
    if (options == MQGMO_SYNCPOINT) {
      ASSERT_EQ(Commit(h_).rc, MQRC_NONE);
    }
    std::vector<std::string> all = got;
    for (const std::string& rest : Drain(h_, "Q1"))
      all.push_back(rest);
    std::vector<std::string> expected;
    for (int i = 0; i < kMessages; ++i)
      expected.push_back("m" + std::to_string(i));
    EXPECT_EQ(all, expected) << "options " << options << ": every message once, in order";
    for (const std::string& m : expected)
      ASSERT_EQ(Put(h_, q_, m).rc, MQRC_NONE);
  }
}

// A failed commit leaves the unit for MQBACK; a reported commit is durable.
TEST_F(EntryGuard, ACommitWhoseAllocationFailsCanBeBackedOut) {
  std::vector<std::string> committed;
  long n = 1;
  for (bool reached = true; reached; ++n) {
    ASSERT_LT(n, kMostAllocations);
    const std::string text = "unit " + std::to_string(n);
    ASSERT_EQ(Put(h_, q_, text, MQPMO_SYNCPOINT).rc, MQRC_NONE);
    Reply r;
    reached = WithFailure(n, [&] { r = Commit(h_); });
    ASSERT_TRUE(CleanEnd(r, n));
    if (r.cc == MQCC_OK)
      committed.push_back(text);
    else
      ASSERT_EQ(Backout(h_).rc, MQRC_NONE) << "at " << n;
  }
  EXPECT_EQ(Drain(h_, "Q1"), committed);
}

TEST_F(EntryGuard, ConnectOpenAndCloseEndCleanly) {
  long n = 1;
  for (bool reached = true; reached; ++n) {
    ASSERT_LT(n, kMostAllocations);
    MQHCONN h = MQHC_UNUSABLE_HCONN;
    MQHOBJ obj = MQHO_UNUSABLE_HOBJ;
    Reply conn, open, close;
    reached = WithFailure(n, [&] {
      // A separate thread's connection would share this thread's handle.
      MQCNO cno = MQCNO_DEFAULT;
      cno.Options = MQCNO_HANDLE_SHARE_BLOCK;
      char name[48] = "QM1";
      MQCONNX(name, &cno, &h, &conn.cc, &conn.rc);
      if (conn.cc != MQCC_OK) return;
      MQOD od = MQOD_DEFAULT;
      std::memcpy(od.ObjectName, "Q1", 3);
      MQOPEN(h, &od, MQOO_INPUT_SHARED, &obj, &open.cc, &open.rc);
      if (open.cc == MQCC_OK) MQCLOSE(h, &obj, MQCO_NONE, &close.cc, &close.rc);
    });
    ASSERT_TRUE(CleanEnd(conn, n, MQRC_Q_MGR_NOT_AVAILABLE));
    if (conn.cc != MQCC_OK) {
      EXPECT_EQ(h, MQHC_UNUSABLE_HCONN) << "at " << n;
      continue;
    }
    ASSERT_TRUE(CleanEnd(open, n));
    if (open.cc == MQCC_OK) {
      ASSERT_TRUE(CleanEnd(close, n));
    }
    Disconnect(h);
  }
  EXPECT_GT(n, 2);
  // The queue manager still serves the fixture's connection.
  ASSERT_EQ(Put(h_, q_, "after").rc, MQRC_NONE);
  EXPECT_EQ(Drain(h_, "Q1"), std::vector<std::string>{"after"});
}

// Messages of some pages each, so that gets leave free pages behind and
// the commits that give space back are among the calls the failures meet.
std::string Large(int i) {
  std::string text = "large " + std::to_string(i) + " ";
  text.resize(4000, static_cast<char>('a' + i % 26));
  return text;
}

// Puts Large(from) ... Large(from + count - 1); their numbers.
std::vector<int> PutLarge(MQHCONN h, MQHOBJ q, int from, int count) {
  std::vector<int> put;
  for (int i = from; i < from + count; ++i) {
    EXPECT_EQ(Put(h, q, Large(i)).rc, MQRC_NONE);
    put.push_back(i);
  }
  return put;
}

// The number of the Large() text `text` is, whole; -1 for anything else.
int LargeNumber(const std::string& text) {
  int i = -1;
  return std::sscanf(text.c_str(), "large %d ", &i) == 1 && text == Large(i) ? i : -1;
}

// Each failure position meets every phase of the store's cycle of 16
// commits, on a queue being drained (so its pages come free): a get
// reported as failed left its message, one reported as done delivered it.
TEST_F(EntryGuard, AGetOfLargeMessagesWhoseAllocationFailsLeavesTheMessage) {
  constexpr int kPhases = 64, kMessages = 200;
  const std::vector<int> put = PutLarge(h_, q_, 0, kMessages);
  std::vector<int> got;
  std::string buf(5000, '\0');
  long n = 1;
  for (bool reached = true; reached; ++n) {
    ASSERT_LT(n, kMostAllocations);
    reached = false;
    for (int phase = 0; phase < kPhases; ++phase) {
      MQLONG len = 0;
      Reply r;
      reached = WithFailure(n, [&] { r = GetText(buf, MQGMO_NO_SYNCPOINT, &len); }) || reached;
      ASSERT_TRUE(CleanEnd(r, n));
      if (r.cc == MQCC_OK) got.push_back(LargeNumber(buf.substr(0, static_cast<size_t>(len))));
    }
  }
  EXPECT_GT(n, 2) << "a get allocates";
  ASSERT_LT(got.size(), static_cast<size_t>(kMessages)) << "the queue was never empty";
  for (const std::string& rest : Drain(h_, "Q1"))
    got.push_back(LargeNumber(rest));
  EXPECT_EQ(got, put) << "every message once, whole, in order";
}

// What an asynchronous consumer was given, kept in storage of its own: an
// allocation the consumer made could fail too, and that loss would be its own.
struct Taken {
  static constexpr int kMost = 100000;
  int count = 0;
  int index[kMost];
  bool whole = true; // every message was the one its index names, in full
  bool stop_failed = false;
};

void TakeLarge(MQHCONN h, PMQVOID, PMQVOID, PMQVOID buffer, PMQCBC cbc) {
  auto* t = static_cast<Taken*>(cbc->CallbackArea);
  if (cbc->CallType == MQCBCT_EVENT_CALL) {
    if (cbc->Reason != MQRC_NO_MSG_AVAILABLE) return;
    // The queue is empty: end MQOP_START_WAIT. A stop whose own allocation
    // failed is tried again, or the loop would wait for ever.
    MQCTLO ctlo = MQCTLO_DEFAULT;
    MQLONG cc = MQCC_FAILED, rc = MQRC_NONE;
    for (int tries = 0; cc != MQCC_OK && tries < 3; ++tries)
      MQCTL(h, MQOP_STOP, &ctlo, &cc, &rc);
    t->stop_failed = t->stop_failed || cc != MQCC_OK;
    return;
  }
  const char* text = static_cast<const char*>(buffer);
  int i = 0;
  if (std::sscanf(text, "large %d ", &i) != 1 || t->count == Taken::kMost) {
    t->whole = false;
    return;
  }
  // Compared without making the expected text, which would allocate.
  char pad = static_cast<char>('a' + i % 26);
  const size_t head = static_cast<size_t>(std::snprintf(nullptr, 0, "large %d ", i));
  bool same = cbc->DataLength == 4000;
  for (size_t at = head; same && at < 4000; ++at)
    same = text[at] == pad;
  t->whole = t->whole && same;
  t->index[t->count++] = i;
}

// MQOP_START_WAIT without syncpoint: whichever allocation of the dispatch
// fails, each message is either still on the queue or was handed to the
// consumer, once and whole.
TEST_F(EntryGuard, ADispatchWhoseAllocationFailsLosesNoMessage) {
  auto taken = std::make_unique<Taken>();
  MQCBD cbd = MQCBD_DEFAULT;
  cbd.CallbackFunction = reinterpret_cast<MQPTR>(&TakeLarge);
  cbd.CallbackArea = taken.get();
  MQMD md = MQMD_DEFAULT;
  MQGMO gmo = MQGMO_DEFAULT;
  gmo.Options = MQGMO_NO_SYNCPOINT;
  Reply reg;
  MQCB(h_, MQOP_REGISTER, &cbd, q_, &md, &gmo, &reg.cc, &reg.rc);
  ASSERT_EQ(reg.rc, MQRC_NONE);
  constexpr int kMessages = 40;
  std::vector<int> put;
  int next = 0;
  long n = 1;
  for (bool reached = true; reached; ++n) {
    ASSERT_LT(n, kMostAllocations);
    put = PutLarge(h_, q_, next, kMessages);
    next += kMessages;
    // Started again after each failure while the failures leave it room
    // to take a message; done when a whole drain allocates fewer than n.
    bool again = true;
    for (int call = 0; again; ++call) {
      const int before = taken->count;
      Reply r;
      again = WithFailure(n, [&] {
        MQCTLO ctlo = MQCTLO_DEFAULT;
        MQCTL(h_, MQOP_START_WAIT, &ctlo, &r.cc, &r.rc);
      });
      if (call == 0) reached = again;
      again = again && taken->count != before;
      ASSERT_TRUE(CleanEnd(r, n));
      ASSERT_FALSE(taken->stop_failed) << "at " << n;
    }
    std::vector<int> all(taken->index, taken->index + taken->count);
    for (const std::string& rest : Drain(h_, "Q1"))
      all.push_back(LargeNumber(rest));
    ASSERT_TRUE(taken->whole) << "at " << n;
    ASSERT_EQ(all, put) << "allocation " << n << " failing: every message once, in order";
    taken->count = 0;
  }
  EXPECT_GT(n, 2) << "a dispatch allocates";
}

// A request put to the command queue is answered right after the put's
// commit (outside syncpoint) or the MQCMIT of its unit. A failure while
// answering must not make a put or commit that was committed look failed
// (the caller would send it again): each request reported as made
// available gets exactly one reply, one reported as failed none.
TEST_F(EntryGuard, AnAnswerWhoseAllocationFailsLeavesTheCallsOutcomeTrue) {
  {
    qmlite::Store s;
    ASSERT_EQ(qmlite::OpenQmgr("QM1", s), MQRC_NONE);
    ASSERT_EQ(qmlite::SetCommandServer(s, true), MQRC_NONE);
  }
  MQHOBJ cmdq = MQHO_UNUSABLE_HOBJ;
  ASSERT_EQ(Open(h_, qmlite::kCommandQueue, MQOO_OUTPUT, cmdq).rc, MQRC_NONE);
  PcfRequest req(MQCMD_INQUIRE_Q, MQCFT_COMMAND, MQCFH_VERSION_2);
  req.Str(MQCA_Q_NAME, "Q1").List(MQIACF_Q_ATTRS, {MQCA_Q_NAME});
  auto send = [&](MQLONG options) {
    MQMD md = MQMD_DEFAULT;
    md.MsgType = MQMT_REQUEST;
    std::memcpy(md.Format, MQFMT_ADMIN, 8);
    qmlite::SetField(md.ReplyToQ, 48, "Q1");
    MQPMO pmo = MQPMO_DEFAULT;
    pmo.Options = options;
    Reply r;
    MQPUT(h_, cmdq, &md, &pmo, static_cast<MQLONG>(req.bytes.size()), req.bytes.data(), &r.cc,
          &r.rc);
    return r;
  };
  for (const MQLONG options : {MQPMO_NO_SYNCPOINT, MQPMO_SYNCPOINT}) {
    size_t done = 0;
    long n = 1;
    for (bool reached = true; reached; ++n) {
      ASSERT_LT(n, kMostAllocations);
      Reply r;
      if (options == MQPMO_NO_SYNCPOINT) {
        reached = WithFailure(n, [&] { r = send(options); });
      } else {
        ASSERT_EQ(send(options).rc, MQRC_NONE);
        reached = WithFailure(n, [&] { r = Commit(h_); });
        if (r.cc != MQCC_OK) {
          ASSERT_EQ(Backout(h_).rc, MQRC_NONE) << "at " << n;
        }
      }
      ASSERT_TRUE(CleanEnd(r, n));
      done += r.cc == MQCC_OK;
    }
    EXPECT_GT(n, 2) << "an answered request allocates";
    ASSERT_EQ(send(MQPMO_NO_SYNCPOINT).rc, MQRC_NONE); // answers any request left waiting
    ++done;
    EXPECT_EQ(Drain(h_, "Q1").size(), done) << "options " << options;
    EXPECT_EQ(InquireInt(h_, qmlite::kCommandQueue, MQIA_CURRENT_Q_DEPTH), 0);
  }
  Close(h_, cmdq);
}

// What reaches the handler decides the reason; anything else is 2195.
TEST(CaughtInEntry, TurnsEachExceptionIntoAFailedReason) {
  struct thrown_case {
    void (*raise)();
    MQLONG reason;
  };
  const thrown_case cases[] = {
      {[] { throw std::bad_alloc(); }, MQRC_STORAGE_NOT_AVAILABLE},
      {[] { throw std::bad_array_new_length(); }, MQRC_STORAGE_NOT_AVAILABLE},
      {[] { throw std::runtime_error("x"); }, MQRC_UNEXPECTED_ERROR},
      {[] { throw std::out_of_range("x"); }, MQRC_UNEXPECTED_ERROR},
      {[] { throw 7; }, MQRC_UNEXPECTED_ERROR},
  };
  for (const thrown_case& c : cases) {
    MQLONG cc = MQCC_OK, reason = MQRC_NONE;
    try {
      c.raise();
    } catch (...) {
      qmlite::CaughtInEntry(&cc, &reason);
      qmlite::CaughtInEntry(nullptr, nullptr); // a caller without the fields is spared
    }
    EXPECT_EQ(cc, MQCC_FAILED);
    EXPECT_EQ(reason, c.reason);
  }
}

} // namespace
