// A generic unload over a directory of earlier files whose Nth write finds
// the disk full, for each N in turn, plain and compressed: a queue whose
// file failed keeps its old file byte for byte and says so, every other
// queue's file is whole, and the run ends with the failure's reason (a
// backup that missed a queue is not a success). Skipped while qmlite has
// no command server.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "e2e_util.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWriteFailed = 2102 & 0xFF;

std::map<std::string, std::string> ReadDir(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(dir))
    files[e.path().filename().string()] = e2e::ReadFile(e.path().string());
  return files;
}

TEST(GenericFault, AFullDiskKeepsTheQueuesOldFileAndFailsTheRun) {
  if (!e2e::QmliteBuilt()) GTEST_SKIP() << "qmlite is not built";
  e2e::qm_env qm;
  ASSERT_EQ(qm.MakeQmgr("QM1", "DEFINE QLOCAL(A)\nDEFINE QLOCAL(B)\n").status, 0);
  if (qm.Qmlite({"strmqcsv", "QM1"}).status != 0) GTEST_SKIP() << "no command server";
  ASSERT_EQ(rel::PutNumbered(qm, "QM1", "A", 1, 3000).status, 0);
  ASSERT_EQ(rel::PutNumbered(qm, "QM1", "B", 3001, 3000).status, 0);
  int failed_runs = 0;
  for (const char* type : {".trv", ".trv.zst"}) {
    const std::string dir = qm.File(std::string("backup") + type), pattern = dir + "/*" + type;
    fs::create_directory(dir);
    e2e::run_result r = qm.Trove({"-m", "QM1", "-i*", "-F" + pattern, "-q"});
    ASSERT_EQ(r.status, 0) << e2e::Describe(r);
    for (int n = 1; n <= 12; ++n) {
      SCOPED_TRACE(std::string(type) + " write " + std::to_string(n));
      const auto old = ReadDir(dir); // as the run before left them
      ASSERT_EQ(old.size(), 2u);
      r = qm.Trove({"-m", "QM1", "-i*", "-F" + pattern},
                   qm.Options("", {"TROVE_FAULT=write:" + std::to_string(n) + ":ENOSPC"}));
      const auto now = ReadDir(dir);
      EXPECT_EQ(now.size(), 2u) << "no file beside the old ones is left";
      int kept = 0;
      for (const char* q : {"A", "B"}) {
        const std::string name = std::string(q) + type;
        const bool left = r.err.find("The files of queue '" + std::string(q) +
                                     "' were left as they were.") != std::string::npos;
        kept += left;
        if (left) {
          EXPECT_TRUE(now.at(name) == old.at(name)) << name << " changed";
        } else {
          e2e::run_result k = qm.Trove({"-K", "-f" + dir + "/" + name});
          EXPECT_EQ(k.status, 0) << name << "\n" << e2e::Describe(k);
        }
      }
      EXPECT_EQ(r.status, kept ? kWriteFailed : 0) << e2e::Describe(r);
      failed_runs += kept != 0;
    }
  }
  EXPECT_GT(failed_runs, 2) << "the faults never met a file";
  EXPECT_EQ(qm.Depth("QM1", "A"), 3000);
  EXPECT_EQ(qm.Depth("QM1", "B"), 3000);
  qm.Qmlite({"endmqcsv", "QM1"});
  qm.Qmlite({"endmqm", "-i", "QM1"});
}

} // namespace
