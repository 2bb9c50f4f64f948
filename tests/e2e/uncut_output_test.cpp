// A destructive unload under syncpoint into an output that can not be cut
// back (a FIFO, standard output on a pipe), whose unit of work is backed
// out when gets are disabled on the source from beside the run. The FIFO
// takes no message of the backed-out unit: what its buffer held of it is
// dropped. Standard output may have passed them on already: the run says
// so whenever it holds messages that are back on the queue.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "e2e_util.h"

namespace {

constexpr int kTotal = 40;

class UncutOutput : public testing::Test {
protected:
  e2e::qm_env qm;

  void SetUp() override {
    if (!e2e::QmliteBuilt()) GTEST_SKIP() << "qmlite is not built";
    e2e::run_result r = qm.MakeQmgr("QM1", "DEFINE QLOCAL(Q1)\n");
    ASSERT_EQ(r.status, 0) << e2e::Describe(r);
    ASSERT_EQ(rel::PutNumbered(qm, "QM1", "Q1", 1, kTotal).status, 0);
  }

  // Units of 7 messages, 100 ms apart: gets are disabled once 10 are gone,
  // in the middle of the second unit.
  e2e::run_result UnloadInhibited(const std::string& output) {
    std::thread inhibit([this] {
      for (int i = 0; i < 2000 && qm.Depth("QM1", "Q1") > kTotal - 10; ++i)
        rel::Sleep(5);
      qm.Qmlite({"runmqsc", "QM1"}, "ALTER QLOCAL(Q1) GET(DISABLED)\n");
    });
    e2e::run_result r = qm.Trove({"-m", "QM1", "-IQ1", output, "-t7", "-D100"});
    inhibit.join();
    qm.Qmlite({"runmqsc", "QM1"}, "ALTER QLOCAL(Q1) GET(ENABLED)\n");
    return r;
  }

  static std::vector<std::string> Numbered() {
    std::vector<std::string> all;
    for (int i = 1; i <= kTotal; ++i)
      all.push_back(rel::Payload(i));
    return all;
  }
};

const char kWarning[] = "Warning: file 'stdout' could not be cut back to its last commit: it may "
                        "hold messages that were backed out onto the queue\n";

TEST_F(UncutOutput, AFifoTakesOnlyTheCommittedMessages) {
  std::string fifo = qm.File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string read;
  std::thread reader([&] {
    int fd = open(fifo.c_str(), O_RDONLY);
    char buf[4096];
    for (ssize_t n; fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0;)
      read.append(buf, static_cast<std::size_t>(n));
    if (fd >= 0) close(fd);
  });
  e2e::run_result r = UnloadInhibited("-F" + fifo);
  reader.join();
  EXPECT_EQ(r.status, e2e::ExitStatus(2016)) << e2e::Describe(r);
  EXPECT_EQ(e2e::Count(r.err, "Warning"), 0) << r.err;
  // In order: the committed units through the FIFO, the rest on the queue.
  std::vector<std::string> all = rel::FilePayloads(read);
  EXPECT_EQ(all.size() % 7, 0u) << "whole units only";
  for (std::string& p : rel::QueuePayloads(qm, "QM1", "Q1"))
    all.push_back(p);
  EXPECT_EQ(all, Numbered()) << e2e::Describe(r);
}

TEST_F(UncutOutput, StandardOutputOnAPipeWarnsOfWhatItMayHold) {
  e2e::run_result r = UnloadInhibited("-fstdout");
  EXPECT_EQ(r.status, e2e::ExitStatus(2016)) << e2e::Describe(r);
  rel::tally t{kTotal, {}};
  t.Add(rel::QueuePayloads(qm, "QM1", "Q1"));
  t.Add(rel::FilePayloads(r.out));
  EXPECT_EQ(t.Missing(), 0);
  EXPECT_EQ(t.DuplicatesWithin(0) + t.DuplicatesWithin(1), 0);
  // The backed-out messages written before the failure are at both ends.
  int both = t.Shared(0, 1);
  EXPECT_GT(both, 0) << e2e::Describe(r);
  EXPECT_LT(both, 7);
  EXPECT_EQ(e2e::Count(r.err, kWarning), 1) << r.err;
}

} // namespace
