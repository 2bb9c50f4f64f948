// A full file system under a move and under a browse: how much of the
// backed-out batch reached the file before the space ran out varies, so
// the file is checked by rules (nothing lost, damaged or doubled; the
// report's completed counts are what left the queue), not as one expected
// output. The other faults met during a move are data in tests/cases.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cstring>
#include <string>
#include <vector>

#include "e2e_util.h"

namespace {

// A 64 KiB file system in qm's directory, unmounted at the end: its mount
// point, or empty when this machine cannot mount one.
struct small_fs {
  std::string dir;
  explicit small_fs(const e2e::qm_env& qm) {
    std::string at = qm.File("small");
    std::filesystem::create_directory(at);
    if (mount("tmpfs", at.c_str(), "tmpfs", 0, "size=64k") == 0) dir = at;
  }
  ~small_fs() {
    if (!dir.empty()) umount2(dir.c_str(), MNT_DETACH);
  }
  small_fs(const small_fs&) = delete;
  small_fs& operator=(const small_fs&) = delete;
};

// The count of a totals line after "Operation rolled back", or -1.
int Completed(const std::string& err, const std::string& label) {
  std::size_t at = err.find("Operation rolled back, completed operations as follows:");
  return at == std::string::npos ? -1 : rel::ReportedMessages(err.substr(at), label);
}

// Batches of 20 commit until the 64 KiB are used up: the open batch is
// backed out; the file may also hold part of it.
TEST(FullFileSystem, AMoveEndsWithItsReasonAndLosesNothing) {
  e2e::qm_env qm;
  small_fs small(qm);
  if (small.dir.empty()) GTEST_SKIP() << "no tmpfs mount here";
  constexpr int kTotal = 500;
  ASSERT_EQ(qm.MakeQmgr("QM1", "DEFINE QLOCAL(Q1)\n").status, 0);
  ASSERT_EQ(rel::PutNumbered(qm, "QM1", "Q1", 1, kTotal).status, 0);
  e2e::run_result r = qm.Trove({"-m", "QM1", "-IQ1", "-f" + small.dir + "/out.trv", "-t", "20"});
  EXPECT_EQ(r.status, e2e::ExitStatus(2102)) << e2e::Describe(r);
  EXPECT_NE(r.err.find("to file '" + small.dir + "/out.trv'"), std::string::npos) << r.err;
  rel::tally t{kTotal, {}};
  t.Add(rel::QueuePayloads(qm, "QM1", "Q1"));
  t.Add(rel::FilePayloads(e2e::ReadFile(small.dir + "/out.trv")));
  EXPECT_EQ(t.Missing(), 0);
  EXPECT_EQ(t.Foreign(), 0);
  EXPECT_EQ(t.DuplicatesWithin(0) + t.DuplicatesWithin(1), 0);
  int done = kTotal - t.Count(0); // committed: no longer on the source
  EXPECT_GT(done, 0) << "some batches fit";
  EXPECT_EQ(Completed(r.err, "Read   "), done) << r.err;
  EXPECT_EQ(Completed(r.err, "Written"), done) << r.err;
}

// A browse writes outside any unit of work, so nothing flushes the file
// before the end of the run: the last data that do not fit must still fail
// it, and the queue keeps every message.
TEST(FullFileSystem, ABrowseWhoseLastDataDoNotFitFails) {
  e2e::qm_env qm;
  small_fs fs(qm);
  if (fs.dir.empty()) GTEST_SKIP() << "no tmpfs mount here";
  const std::string& small = fs.dir;
  ASSERT_EQ(qm.MakeQmgr("QM1", "DEFINE QLOCAL(Q1)\n").status, 0);
  ASSERT_EQ(rel::PutNumbered(qm, "QM1", "Q1", 1, 300).status, 0);
  e2e::run_result r = qm.Trove({"-m", "QM1", "-iQ1", "-F" + small + "/out.trv"});
  EXPECT_EQ(r.status, e2e::ExitStatus(2102)) << e2e::Describe(r);
  EXPECT_NE(r.err.find("Error flushing data to file '" + small + "/out.trv'RC(28)"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(rel::QueuePayloads(qm, "QM1", "Q1").size(), 300u);
}

} // namespace
