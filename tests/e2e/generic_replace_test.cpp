// A generic unload over a directory that holds an earlier backup replaces
// a queue's files only by complete ones: killed at any moment, every old
// file is still its old bytes or a complete new file of its queue, and an
// old file the new run does not write goes only once its queue's new files
// are in place.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "e2e_util.h"

namespace {

namespace fs = std::filesystem;
using std::string;
using std::vector;

using file_set = std::map<string, string>; // name -> bytes, hidden files left out

file_set ReadDir(const string& dir) {
  file_set files;
  for (const auto& e : fs::directory_iterator(dir)) {
    string name = e.path().filename();
    if (name[0] != '.') files[name] = e2e::ReadFile(e.path());
  }
  return files;
}

void WriteDir(const string& dir, const file_set& files) {
  fs::remove_all(dir);
  fs::create_directory(dir);
  for (const auto& [name, text] : files)
    e2e::WriteFile(dir + "/" + name, text);
}

vector<string> Payloads(int first, int last) {
  vector<string> p;
  for (int i = first; i <= last; ++i)
    p.push_back(rel::Payload(i));
  return p;
}

class GenericReplace : public testing::Test {
protected:
  e2e::qm_env qm;
  string dir;

  void SetUp() override {
    if (!e2e::QmliteBuilt()) GTEST_SKIP() << "qmlite is not built";
    ASSERT_EQ(qm.MakeQmgr("QM1", "DEFINE QLOCAL(Q1) MAXDEPTH(100000)\n"
                                 "DEFINE QLOCAL(Q2) MAXDEPTH(100000)\n")
                  .status,
              0);
    if (qm.Qmlite({"strmqcsv", "QM1"}).status != 0) GTEST_SKIP() << "no command server";
    dir = qm.File("bk");
    fs::create_directory(dir);
  }
  void TearDown() override {
    qm.Qmlite({"endmqcsv", "QM1"});
    qm.Qmlite({"endmqm", "-i", "QM1"});
  }
  vector<string> Unload(const string& limit) const {
    return {e2e::TroveBin(), "-m", "QM1", "-i*", "-F" + dir + "/*", "-L", limit};
  }
  // q1 and q2 messages put on Q1 and Q2, then unloaded with limit: the
  // files of that backup.
  file_set Backup(int q1, int q2, const string& limit) const {
    EXPECT_EQ(rel::PutNumbered(qm, "QM1", "Q1", 1, q1).status, 0);
    EXPECT_EQ(rel::PutNumbered(qm, "QM1", "Q2", 1, q2).status, 0);
    e2e::run_result r = e2e::Run(Unload(limit), qm.Options());
    EXPECT_EQ(r.status, 0) << e2e::Describe(r);
    return ReadDir(dir);
  }
  bool Whole(const string& name) const {
    return qm.Trove({"-f" + dir + "/" + name, "-K"}).status == 0;
  }
};

TEST_F(GenericReplace, AKilledUnloadLeavesEachOldFileOrAWholeNewOne) {
  // The old backup: Q1 in three files of 700, 700 and 600 messages, Q2 in one.
  const file_set old = Backup(2000, 300, "m700");
  ASSERT_EQ(old.size(), 4u);
  // The new one: Q1 in two files of 2500 and 500, Q2 changed; Q1$3 is no
  // longer written.
  ASSERT_EQ(rel::PutNumbered(qm, "QM1", "Q1", 2001, 1000).status, 0);
  ASSERT_EQ(rel::PutNumbered(qm, "QM1", "Q2", 301, 100).status, 0);
  const std::map<string, vector<string>> fresh = {{"Q1$1.trv", Payloads(1, 2500)},
                                                  {"Q1$2.trv", Payloads(2501, 3000)},
                                                  {"Q2.trv", Payloads(1, 400)}};
  auto started = std::chrono::steady_clock::now();
  e2e::run_result r = e2e::Run(Unload("m2500"), qm.Options());
  ASSERT_EQ(r.status, 0) << e2e::Describe(r);
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - started)
                  .count();
  for (const auto& [name, payloads] : fresh)
    ASSERT_EQ(rel::FilePayloads(e2e::ReadFile(dir + "/" + name)), payloads) << name;

  std::mt19937 rng(20270102);
  int replaced = 0, kept = 0;
  for (int k = 0; k < 12; ++k) {
    WriteDir(dir, old);
    rel::child c = rel::Start(Unload("m2500"), qm.Options(), qm.File("kill" + std::to_string(k)));
    rel::Sleep(static_cast<int>(rng() % static_cast<unsigned>(took + 1)));
    kill(c.pid, SIGKILL);
    rel::Finish(&c);
    const file_set now = ReadDir(dir);
    for (const auto& [name, text] : old) {
      auto it = now.find(name);
      if (name == "Q1$3.trv") { // goes only after both new files of Q1 are in place
        if (it == now.end()) {
          EXPECT_NE(now.at("Q1$1.trv"), old.at("Q1$1.trv")) << "kill " << k;
          EXPECT_NE(now.at("Q1$2.trv"), old.at("Q1$2.trv")) << "kill " << k;
        } else {
          EXPECT_EQ(it->second, text) << "kill " << k;
        }
        continue;
      }
      ASSERT_NE(it, now.end()) << "kill " << k << ": " << name << " is gone";
      if (it->second == text) {
        ++kept;
        continue;
      }
      ++replaced;
      EXPECT_TRUE(Whole(name)) << "kill " << k << ": " << name;
      EXPECT_EQ(rel::FilePayloads(it->second), fresh.at(name)) << "kill " << k << ": " << name;
    }
    for (const auto& [name, text] : now)
      EXPECT_TRUE(old.count(name)) << "kill " << k << ": a file of no queue, " << name;
  }
  std::printf("generic replace: %d old files kept, %d replaced whole over 12 kills\n", kept,
              replaced);
}

// A run that fails or is stopped on a queue keeps that queue's old files;
// a finished run leaves exactly the files it wrote.
TEST_F(GenericReplace, AStoppedQueueKeepsItsOldFilesAndAWholeRunReplacesThem) {
  const file_set old = Backup(40000, 10, "m30000");
  ASSERT_EQ(old.size(), 3u); // Q1$1, Q1$2, Q2
  ASSERT_EQ(rel::PutNumbered(qm, "QM1", "Q2", 11, 5).status, 0);

  rel::child c = rel::Start(Unload("m100000"), qm.Options(), qm.File("stop"));
  e2e::run_result r;
  // Stopped while Q1's file is being written: its first messages are out.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool writing = false;
  while (!writing && std::chrono::steady_clock::now() < deadline) {
    for (const auto& e : fs::directory_iterator(dir))
      writing |= string(e.path().filename()).rfind(".Q1.trv.", 0) == 0 && fs::file_size(e) > 0;
    if (!writing) rel::Sleep(1);
  }
  ASSERT_TRUE(writing);
  kill(c.pid, SIGTERM);
  r = rel::Finish(&c);
  EXPECT_EQ(r.status, 128 + SIGTERM) << e2e::Describe(r);
  EXPECT_NE(r.err.find("The files of queue 'Q1' were left as they were."), string::npos) << r.err;
  EXPECT_EQ(ReadDir(dir), old);
  vector<string> hidden;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string()[0] == '.') hidden.push_back(e.path().filename());
  EXPECT_TRUE(hidden.empty()) << hidden.front();

  r = e2e::Run(Unload("m100000"), qm.Options());
  ASSERT_EQ(r.status, 0) << e2e::Describe(r);
  file_set now = ReadDir(dir);
  vector<string> names;
  for (const auto& [name, text] : now)
    names.push_back(name);
  EXPECT_EQ(names, (vector<string>{"Q1.trv", "Q2.trv"}));
  EXPECT_EQ(rel::FilePayloads(now["Q1.trv"]), Payloads(1, 40000));
  EXPECT_EQ(rel::FilePayloads(now["Q2.trv"]), Payloads(1, 15));
}

} // namespace
