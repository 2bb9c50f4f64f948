// Reads and writes of message files that fail, scripted through the file
// layer (TROVE_FAULT): a destructive unload whose Nth write finds the disk
// full loses no message and leaves an existing output file as it was; a
// load whose Nth read fails backs out and puts nothing twice; interrupted
// and short reads and writes change no byte; the directory of a new or
// replaced file is synced before the run reports success; a read from a
// FIFO whose writer goes silent ends when a stop is asked for.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e_util.h"

namespace {

namespace fs = std::filesystem;
using std::string;
using std::vector;

constexpr int kMessages = 3000; // a file of about 2 MB: several writes of the writer thread

class FileFaults : public testing::Test {
protected:
  e2e::qm_env qm;

  void SetUp() override {
    if (!e2e::QmliteBuilt()) GTEST_SKIP() << "qmlite is not built";
    ASSERT_EQ(qm.MakeQmgr("QM1", "DEFINE QLOCAL(Q1) MAXDEPTH(100000)\n"
                                 "DEFINE QLOCAL(Q2) MAXDEPTH(100000)\n")
                  .status,
              0);
  }
  void TearDown() override { qm.Qmlite({"endmqm", "-i", "QM1"}); }

  void Refill(const string& queue) const {
    ASSERT_EQ(qm.Qmlite({"runmqsc", "QM1"}, "CLEAR QLOCAL(" + queue + ")\n").status, 0);
    if (queue == "Q1") {
      ASSERT_EQ(rel::PutNumbered(qm, "QM1", "Q1", 1, kMessages).status, 0);
    }
  }
  e2e::run_result Trove(const vector<string>& args, const string& fault) const {
    return qm.Trove(args, qm.Options("", {"TROVE_FAULT=" + fault}));
  }
  // The payloads of every file beside path that a failed run set aside.
  vector<string> SetAside(const string& path) const {
    vector<string> payloads;
    string prefix = "." + fs::path(path).filename().string() + ".";
    for (const auto& e : fs::directory_iterator(fs::path(path).parent_path()))
      if (e.path().filename().string().rfind(prefix, 0) == 0)
        for (const string& p : rel::FilePayloads(e2e::ReadFile(e.path())))
          payloads.push_back(p);
    return payloads;
  }
};

// Every write in turn finds the disk full, in one unit of work and in
// several: each message is on the queue or in the file, none twice on the
// queue, and in one unit the queue is whole, or empty when the write that
// failed came after the commit (the file's end line). An existing output
// file keeps its bytes.
TEST_F(FileFaults, ADestructiveUnloadOnAFullDiskLosesNothing) {
  const string old_file = "* an earlier backup, to be kept when the run fails\n";
  for (const char* batch : {"-t100000", "-t250"})
    for (bool existing : {false, true}) {
      int failed = 0;
      for (int nth = 1; nth <= 12; ++nth) {
        SCOPED_TRACE(string(batch) + (existing ? " over a file" : " new file") + " write " +
                     std::to_string(nth));
        Refill("Q1");
        const string out = qm.File(string("out") + std::to_string(nth) + batch + ".trv");
        if (existing) e2e::WriteFile(out, old_file);
        e2e::run_result r = Trove({"-m", "QM1", "-IQ1", "-F" + out, batch},
                                  "write:" + std::to_string(nth) + ":ENOSPC");
        if (r.status == 0) break; // the run needs fewer writes
        ++failed;
        EXPECT_TRUE(r.err.find("Can not write to file") != string::npos ||
                    r.err.find("Error flushing data to file '" + out + "'RC(28)") != string::npos)
            << e2e::Describe(r);
        rel::tally t;
        t.total = kMessages;
        t.Add(rel::QueuePayloads(qm, "QM1", "Q1"));
        vector<string> written = existing ? SetAside(out) : rel::FilePayloads(e2e::ReadFile(out));
        t.Add(written);
        EXPECT_EQ(t.Missing(), 0);
        EXPECT_EQ(t.Foreign(), 0);
        EXPECT_EQ(t.DuplicatesWithin(0), 0);
        if (string(batch) == "-t100000") {
          EXPECT_TRUE(t.Count(0) == kMessages || t.Count(1) == kMessages)
              << "one unit: on the queue " << t.Count(0) << ", in the file " << t.Count(1);
        }
        if (existing) {
          EXPECT_EQ(e2e::ReadFile(out), old_file) << "the old file keeps its bytes";
        }
      }
      EXPECT_GE(failed, 2) << batch << " " << existing << ": the faults were not met";
    }
}

// The Nth read of the file fails: the run says so and, in one unit of
// work, puts nothing; in several, each message at most once, in order.
TEST_F(FileFaults, ALoadThatMeetsAReadErrorBacksOut) {
  Refill("Q1");
  const string file = qm.File("all.trv");
  ASSERT_EQ(qm.Trove({"-m", "QM1", "-iQ1", "-F" + file}).status, 0);
  for (const char* batch : {"-t100000", "-t250"})
    for (int nth : {2, 5, 20}) { // the first read, of the magic bytes, fails the open
      SCOPED_TRACE(string(batch) + " read " + std::to_string(nth));
      Refill("Q2");
      e2e::run_result r =
          Trove({"-m", "QM1", "-oQ2", "-f" + file, batch}, "read:" + std::to_string(nth) + ":EIO");
      EXPECT_NE(r.status, 0) << e2e::Describe(r);
      EXPECT_NE(r.err.find("Error reading line"), string::npos) << e2e::Describe(r);
      EXPECT_NE(r.err.find("RC(5)"), string::npos) << e2e::Describe(r);
      vector<string> loaded = rel::QueuePayloads(qm, "QM1", "Q2");
      if (string(batch) == "-t100000") {
        EXPECT_TRUE(loaded.empty()) << loaded.size();
      }
      EXPECT_LT(loaded.size(), static_cast<std::size_t>(kMessages));
      for (std::size_t i = 0; i < loaded.size(); ++i)
        ASSERT_EQ(loaded[i], rel::Payload(static_cast<int>(i) + 1)) << "a prefix, each once";
    }
}

// Writes and reads interrupted (EINTR) or cut short by the descriptor are
// taken up again: the files and the queue are the same as without.
TEST_F(FileFaults, InterruptedAndShortTransfersChangeNoByte) {
  Refill("Q1");
  const string plain = qm.File("plain.trv");
  ASSERT_EQ(qm.Trove({"-m", "QM1", "-iQ1", "-F" + plain}).status, 0);
  const string want = e2e::FileBody(e2e::ReadFile(plain));
  ASSERT_EQ(rel::FilePayloads(want).size(), static_cast<std::size_t>(kMessages));
  for (const char* fault : {"write:2+:EINTR", "write:1+:short", "write:3+:short"}) {
    const string out = qm.File(string("faulted") + fault[6] + ".trv");
    e2e::run_result r = Trove({"-m", "QM1", "-iQ1", "-F" + out}, fault);
    ASSERT_EQ(r.status, 0) << fault << "\n" << e2e::Describe(r);
    EXPECT_TRUE(e2e::FileBody(e2e::ReadFile(out)) == want) << fault;
  }
  vector<string> all;
  for (int i = 1; i <= kMessages; ++i)
    all.push_back(rel::Payload(i));
  for (const char* fault : {"read:2+:EINTR", "read:1+:short", "read:3+:EAGAIN"}) {
    Refill("Q2");
    e2e::run_result r = Trove({"-m", "QM1", "-oQ2", "-f" + plain}, fault);
    ASSERT_EQ(r.status, 0) << fault << "\n" << e2e::Describe(r);
    EXPECT_TRUE(rel::QueuePayloads(qm, "QM1", "Q2") == all) << fault;
  }
}

// The fsyncs a run makes, failed in turn: a browse's new file has only its
// directory synced; a file replaced has its data synced, then, after the
// rename, its directory. A failed sync fails the run.
TEST_F(FileFaults, TheDirectoryOfANewOrReplacedFileIsSynced) {
  Refill("Q1");
  const string out = qm.File("synced.trv");
  const struct {
    bool existing;
    const char* fault;
    const char* text; // empty: the run succeeds
  } cases[] = {
      {false, "fsync:1:EIO", "Error syncing the directory of file '@'RC(5)"},
      {false, "fsync:2:EIO", ""},
      {true, "fsync:1:EIO", "Error flushing data to file '@'RC(5)"},
      {true, "fsync:2:EIO", "Error syncing the directory of file '@'RC(5)"},
      {true, "fsync:3:EIO", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(string(c.fault) + (c.existing ? " over a file" : " new file"));
    fs::remove(out);
    if (c.existing) e2e::WriteFile(out, "old\n");
    e2e::run_result r = Trove({"-m", "QM1", "-iQ1", "-F" + out}, c.fault);
    string text = c.text;
    if (std::size_t at = text.find('@'); at != string::npos) text.replace(at, 1, out);
    if (text.empty()) {
      EXPECT_EQ(r.status, 0) << e2e::Describe(r);
      EXPECT_EQ(rel::FilePayloads(e2e::ReadFile(out)).size(), static_cast<std::size_t>(kMessages));
    } else {
      EXPECT_NE(r.status, 0) << e2e::Describe(r);
      EXPECT_NE(r.err.find(text), string::npos) << e2e::Describe(r);
    }
  }
}

// A load from a FIFO whose writer sent half a file and then says nothing,
// holding it open: SIGTERM ends the wait in the read, the run ends as
// interrupted, and no part of the message cut off is put.
TEST_F(FileFaults, AStopEndsAReadFromASilentFifo) {
  Refill("Q1");
  const string file = qm.File("all.trv");
  ASSERT_EQ(qm.Trove({"-m", "QM1", "-iQ1", "-F" + file}).status, 0);
  const string text = e2e::ReadFile(file);
  const string fifo = qm.File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  rel::child c = rel::Start({e2e::TroveBin(), "-m", "QM1", "-f" + fifo, "-oQ2"}, qm.Options(),
                            qm.File("silent"));
  ASSERT_GT(c.pid, 0);
  int w = open(fifo.c_str(), O_WRONLY); // once trove has opened it to read
  ASSERT_GE(w, 0);
  const std::size_t half = text.size() / 2;
  ASSERT_EQ(write(w, text.data(), half), static_cast<ssize_t>(half));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  kill(c.pid, SIGTERM);
  e2e::run_result r = rel::Finish(&c, 30); // killed at the bound: the read went on waiting
  close(w);
  EXPECT_EQ(r.status, 143) << e2e::Describe(r);
  EXPECT_NE(r.err.find("Interrupted while reading line"), string::npos) << e2e::Describe(r);
  vector<string> loaded = rel::QueuePayloads(qm, "QM1", "Q2");
  EXPECT_LT(loaded.size(), static_cast<std::size_t>(kMessages) / 2);
  for (std::size_t i = 0; i < loaded.size(); ++i)
    ASSERT_EQ(loaded[i], rel::Payload(static_cast<int>(i) + 1)) << "whole messages, in order";
}

} // namespace
