// Exceptions never leave an exported verb. The binary replaces the global
// operator new so that one chosen allocation fails: every allocation of a
// verb is made to fail in turn, and each call must end as success or as
// MQCC_FAILED with 2071, and the queue must then hold exactly the messages
// the calls reported as put and not yet got. Its own binary, so the other
// tests keep the ordinary allocator.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "qmlite/core/entry_guard.h"
#include "qm_fixture.h"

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
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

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
  return ::testing::AssertionFailure() << "allocation " << n << " failing gave cc " << r.cc
                                       << " reason " << r.rc;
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
  for (int i = 0; i < kMessages; ++i) ASSERT_EQ(Put(h_, q_, "m" + std::to_string(i)).rc, MQRC_NONE);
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
    for (const std::string& rest : Drain(h_, "Q1")) all.push_back(rest);
    std::vector<std::string> expected;
    for (int i = 0; i < kMessages; ++i) expected.push_back("m" + std::to_string(i));
    EXPECT_EQ(all, expected) << "options " << options << ": every message once, in order";
    for (const std::string& m : expected) ASSERT_EQ(Put(h_, q_, m).rc, MQRC_NONE);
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
