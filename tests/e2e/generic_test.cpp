// Generic unload and load, and the queue size summary, against qmlite and
// its command server. Each test starts the command server with
// `qmlite strmqcsv`; while qmlite has none (the command fails), the tests
// are skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e_util.h"

namespace {

namespace fs = std::filesystem;

// Exit statuses as POSIX keeps them: the status & 0xFF.
constexpr int kExitDeclined = 2100 & 0xFF;
// 2033 is 0x7F1, so the status seen is 241.
constexpr int kExitNoReply = 2033 & 0xFF;

// A name with '/', which a file name writes as '!'.
const char* const kSlashQueue = "DEFINE QLOCAL('C/D')\n";
// B is left empty by the tests. SYSTEM.X stands for the queues that are unloaded but not loaded,
// and the alias and the model are there to show that an unload writes no file for them.
const char* const kQueues = "DEFINE QLOCAL(A)\n"
                            "DEFINE QLOCAL(B)\n"
                            "DEFINE QLOCAL(SYSTEM.X)\n"
                            "DEFINE QALIAS(AL) TARGET(A)\n"
                            "DEFINE QMODEL(MOD)\n";

// Reports put the queue name in a column of 48 characters, so "A" is followed by 47 blanks. The
// name must not be longer than 48, or the unsigned subtraction wraps round.
std::string Padded(const std::string& name) { return name + std::string(48 - name.size(), ' '); }

// A queue manager QM1 with the queues of kQueues, and a directory for the
// files.
class QueueAdminE2e : public testing::Test {
protected:
  // GoogleTest builds a new fixture object for each test, so every test has its own home. It is
  // removed when the object is destroyed, after TearDown has ended the queue managers living in
  // it.
  e2e::qm_env env;
  // Stays empty until the last steps of SetUp; the helpers below build their paths from it.
  std::string dir;

  // The order matters: QM1 must be running before CommandServerMissing() is called, because an
  // override may start a server on it. The virtual call reaches the override since SetUp runs
  // after construction. A skip or a failed assertion here keeps the test body from running, but
  // TearDown still runs.
  void SetUp() override {
    if (!e2e::QmliteBuilt()) GTEST_SKIP() << "qmlite is not built";
    ASSERT_EQ(env.MakeQmgr("QM1").status, 0);
    if (std::string why = CommandServerMissing(); !why.empty()) GTEST_SKIP() << why;
    e2e::run_result mqsc = env.Qmlite({"runmqsc", "QM1"}, kQueues);
    ASSERT_EQ(mqsc.status, 0) << e2e::Describe(mqsc);
    dir = env.File("unload");
    // Created even for tests that end up with no files, because Files() iterates over it and would
    // throw if it were absent.
    fs::create_directory(dir);
  }
  // Not every test creates QM2, and the command server may be absent or already ended, so the
  // results of these commands are ignored. The command server goes before its queue manager.
  void TearDown() override {
    for (const char* qm : {"QM1", "QM2"}) {
      env.Qmlite({"endmqcsv", qm});
      env.Qmlite({"endmqm", "-i", qm});
    }
  }
  // Why the tests cannot run; a load needs no command server.
  virtual std::string CommandServerMissing() { return ""; }
  // Each line becomes one message. The assertion leaves only this helper: the test is marked as
  // failed but goes on with its next line.
  void Put(const std::string& queue, const std::string& lines, const char* qm = "QM1") {
    ASSERT_EQ(env.Qmlite({"amqsput", queue, qm}, lines).status, 0) << queue;
  }
  // Returns what amqsget prints, one line for each message, so it can be compared with the text
  // given to Put. The exit status is not looked at.
  std::string Got(const std::string& queue, const char* qm) {
    return env.Qmlite({"amqsget", queue, qm, "-w", "1"}).out;
  }
  // The input holds the answers to the questions the load may ask; with the default empty text a
  // question meets end of input at once.
  e2e::run_result Load(const char* qm, const std::string& input = "") {
    return env.Trove({"-m", qm, "-f" + dir + "/*", "-o*"}, env.Options(input));
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
      names.push_back(e.path().filename());
    // Directory iteration has no set order, and tests compare the names by position. Sorting by
    // character code puts "ABC.trv" before "abc.trv".
    std::sort(names.begin(), names.end());
    return names;
  }
  bool Has(const std::string& file) const { return fs::exists(dir + "/" + file); }
};

// The same with the command server running; skipped while qmlite has none
// (`qmlite strmqcsv` fails).
class GenericE2e : public QueueAdminE2e {
protected:
  // Besides reporting, this starts the command server the tests rely on, so it has to run once QM1
  // is up. An empty text means the server started; any other text becomes the reason for the skip.
  std::string CommandServerMissing() override {
    int status = env.Qmlite({"strmqcsv", "QM1"}).status;
    return status == 0
               ? ""
               : "no command server in qmlite yet (strmqcsv: " + std::to_string(status) + ")";
  }
  // The -i* form takes all queues and so needs the command server to list them. The input answers
  // questions about files already in the directory.
  e2e::run_result Unload(const std::string& input = "") {
    return env.Trove({"-m", "QM1", "-i*", "-f" + dir + "/*"}, env.Options(input));
  }
};

// Six hundred distinct lines of about 3 KB: more than one file of 1 MiB.
std::string ManyLines() {
  // The number runs from 100000 to 100599, so lines are distinct but equally long, and a lost or
  // swapped message shows up in a comparison. Each message has 6 + 3000 = 3006 bytes, in all
  // 1,803,600, against 1,048,576 in 1 MiB.
  std::string lines;
  for (int i = 0; i < 600; ++i)
    lines += std::to_string(100000 + i) + std::string(3000, 'x') + "\n";
  return lines;
}

TEST_F(QueueAdminE2e, LoadsTheFilesOfTheGenericTypeIntoTheirQueues) {
  Put("A", "a1\na2\na3\n");
  Put("SYSTEM.X", "s1\n");
  // The files are written queue by queue with an explicit name, which works without a command
  // server.
  for (const char* q : {"A", "SYSTEM.X"}) {
    e2e::run_result r =
        env.Trove({"-m", "QM1", std::string("-i") + q, "-f" + dir + "/" + q + ".trv"});
    ASSERT_EQ(r.status, 0) << e2e::Describe(r);
  }
  // A copy of A's messages under a type that differs only in case. Queue B exists on QM2, so if
  // the file were wrongly accepted, B would receive three messages.
  fs::copy_file(dir + "/A.trv", dir + "/B.TRV");
  ASSERT_EQ(env.MakeQmgr("QM2", kQueues).status, 0);
  e2e::run_result r = Load("QM2");
  ASSERT_EQ(r.status, 0) << e2e::Describe(r);
  // The whole output is compared, so a row for SYSTEM.X or B would fail the test, as would a total
  // other than 1 queue.
  EXPECT_EQ(r.out, Padded("A") + " 3      Done.\n\nTotal : 1 Queues, 3 Messages\n");
  EXPECT_EQ(Got("A", "QM2"), "a1\na2\na3\n");
  EXPECT_EQ(Got("SYSTEM.X", "QM2"), ""); // a system queue's file is left out
  EXPECT_EQ(Got("B", "QM2"), "");        // and so is another file type

  // With a message already on the target queue, the load has to ask before it adds to it; the "n"
  // below declines.
  Put("A", "in the way\n", "QM2");
  r = Load("QM2", "n\n");
  // 2055 is 0x807, so the status seen is 7, not the one used for other declined runs.
  EXPECT_EQ(r.status, 2055 & 0xFF) << e2e::Describe(r);
  EXPECT_EQ(r.err.substr(r.err.find(Padded("A"))),
            Padded("A") + " Not empty.\n\nThere are potential problems with these queues.\n"
                          "Are you sure you want to continue? ");
}

TEST_F(QueueAdminE2e, AnIndexedRunLoadsInOrderAndAGapIsRefused) {
  std::string lines = ManyLines();
  Put("A", lines);
  // The %n in the name is replaced by the file index, and -Ls1m starts a new file when the size
  // limit is reached.
  e2e::run_result r = env.Trove({"-m", "QM1", "-iA", "-f" + dir + "/A$%n.trv", "-Ls1m"});
  ASSERT_EQ(r.status, 0) << e2e::Describe(r);
  // Three files are needed below: removing the second must leave a gap between two that remain.
  ASSERT_TRUE(Has("A$1.trv") && Has("A$2.trv") && Has("A$3.trv")) << Files().size();
  ASSERT_EQ(env.MakeQmgr("QM2", kQueues).status, 0);
  r = Load("QM2");
  ASSERT_EQ(r.status, 0) << e2e::Describe(r);
  // The files of one index series count as one queue in the report.
  EXPECT_EQ(r.out, Padded("A") + " 600    Done.\n\nTotal : 1 Queues, 600 Messages\n");
  // Equal text proves the order as well as the content: reading the files in another order would
  // change the sequence of numbers.
  EXPECT_EQ(Got("A", "QM2"), lines);

  fs::remove(dir + "/A$2.trv");
  r = Load("QM2");
  EXPECT_EQ(r.status, kExitDeclined) << e2e::Describe(r);
  EXPECT_EQ(r.err.substr(r.err.find("Indexed")),
            "Indexed File '" + dir + "/A$2.trv' appears to be missing\n");
  // Now only index 3 is left. There is no gap between files any more, but the series does not
  // begin at 1, which has its own message naming the file that is there.
  fs::remove(dir + "/A$1.trv");
  r = Load("QM2");
  EXPECT_EQ(r.status, kExitDeclined) << e2e::Describe(r);
  EXPECT_EQ(r.err.substr(r.err.find("Indexed")),
            "Indexed File '" + dir + "/A$3.trv' should start at index 1\n");
}

TEST_F(GenericE2e, UnloadsEachQueueAndReloadsThemIntoAnotherQueueManager) {
  ASSERT_EQ(env.Qmlite({"runmqsc", "QM1"}, kSlashQueue).status, 0);
  Put("A", "a1\na2\na3\n");
  Put("C/D", "c1\nc2\n");
  Put("SYSTEM.X", "s1\n");
  e2e::run_result r = Unload();
  ASSERT_EQ(r.status, 0) << e2e::Describe(r);
  // An unload aligns the count to the right and a load, further down, to the left, so the two
  // reports need different expected texts.
  EXPECT_NE(r.out.find(Padded("A") + "      3  Done.\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(Padded("C/D") + "      2  Done.\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(Padded("SYSTEM.X") + "      1  Done.\n"), std::string::npos) << r.out;
  // System queues are totalled apart: 3 + 2 messages in the two ordinary queues, and the one of
  // SYSTEM.X on the second line.
  EXPECT_NE(r.out.find("\nTotal : 2 Queues, 5 Messages\n plus : 1 System Queues, 1 Messages\n"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(Has("A.trv") && Has("C!D.trv") && Has("SYSTEM.X.trv"));
  // An empty queue, an alias and a model queue leave no file behind.
  for (const char* absent : {"B.trv", "AL.trv", "MOD.trv"})
    EXPECT_FALSE(Has(absent)) << absent;

  // QM2 needs C/D as well, since the load must turn C!D.trv back into that name.
  ASSERT_EQ(env.MakeQmgr("QM2", std::string(kQueues) + kSlashQueue).status, 0);
  r = Load("QM2");
  ASSERT_EQ(r.status, 0) << e2e::Describe(r);
  EXPECT_NE(r.out.find(Padded("A") + " 3      Done.\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(Padded("C/D") + " 2      Done.\n"), std::string::npos) << r.out;
  EXPECT_EQ(Got("A", "QM2"), "a1\na2\na3\n");
  EXPECT_EQ(Got("C/D", "QM2"), "c1\nc2\n");
  EXPECT_EQ(Got("SYSTEM.X", "QM2"), ""); // system queues are not loaded
}

TEST_F(GenericE2e, ASecondUnloadAsksAboutTheFilesThere) {
  Put("A", "a1\n");
  ASSERT_EQ(Unload().status, 0);
  e2e::run_result r = Unload("n\n");
  EXPECT_EQ(r.status, kExitDeclined) << e2e::Describe(r);
  EXPECT_NE(r.err.find(dir + "/A.trv\n\nThese files already exist and will be deleted.\n"
                             "Are you sure you want to continue? "),
            std::string::npos)
      << r.err;

  // This name fits the pattern of the unload but belongs to no queue, so it is asked about
  // separately from A.trv.
  e2e::WriteFile(dir + "/Z.trv", "not ours\n");
  // The "y" agrees to replace the known files, and the second letter decides about Z.trv. The
  // order counts: quitting and continuing both leave Z.trv for the next case, and deleting comes
  // last because it removes it.
  const struct {
    const char* input;
    int status;
    bool z_left;
  } cases[] = {{"y\nq\n", kExitDeclined, true}, {"y\nc\n", 0, true}, {"y\nd\n", 0, false}};
  for (const auto& c : cases) {
    r = Unload(c.input);
    EXPECT_EQ(r.status, c.status) << c.input << e2e::Describe(r);
    EXPECT_NE(r.err.find("What would you like to do? (c)ontinue, (d)elete the files, (q)uit "),
              std::string::npos)
        << r.err;
    EXPECT_EQ(Has("Z.trv"), c.z_left) << c.input;
  }
  // The last run deleted files, so A.trv being there shows that the deletion comes before the new
  // unload and not after it.
  EXPECT_TRUE(Has("A.trv"));
}

TEST_F(GenericE2e, NamesakesOfAnotherCaseRoundTrip) {
  // MQSC folds unquoted names to upper case, so the quotes are what makes the first queue lower
  // case.
  const char* mqsc = "DEFINE QLOCAL('abc')\nDEFINE QLOCAL(ABC)\n";
  ASSERT_EQ(env.Qmlite({"runmqsc", "QM1"}, mqsc).status, 0);
  Put("abc", "lower\n");
  Put("ABC", "upper\n");
  ASSERT_EQ(Unload().status, 0);
  std::vector<std::string> files = Files();
  // Must hold before files[0] and files[1] are read below.
  ASSERT_EQ(files.size(), 2u);
  // Either queue may get the #1 suffix, depending on which is unloaded first. Both lists have the
  // upper case name first because Files() sorts.
  EXPECT_TRUE(files == (std::vector<std::string>{"ABC#1.trv", "abc.trv"}) ||
              files == (std::vector<std::string>{"ABC.trv", "abc#1.trv"}))
      << files[0] << " " << files[1];
  ASSERT_EQ(env.MakeQmgr("QM2", mqsc).status, 0);
  ASSERT_EQ(Load("QM2").status, 0);
  EXPECT_EQ(Got("abc", "QM2"), "lower\n");
  EXPECT_EQ(Got("ABC", "QM2"), "upper\n");
}

TEST_F(GenericE2e, SplitFilesReloadInIndexOrderAndAGapIsRefused) {
  std::string lines = ManyLines();
  Put("A", lines);
  // The pattern has no index insert, yet with a size limit the files get $1, $2 and so on;
  // Unload() passes no limit, so the command is spelled out.
  e2e::run_result r = env.Trove({"-m", "QM1", "-i*", "-f" + dir + "/*", "-Ls1m"}, env.Options());
  ASSERT_EQ(r.status, 0) << e2e::Describe(r);
  EXPECT_FALSE(Has("A.trv"));
  ASSERT_TRUE(Has("A$1.trv") && Has("A$2.trv") && Has("A$3.trv"));

  ASSERT_EQ(env.MakeQmgr("QM2", kQueues).status, 0);
  r = Load("QM2");
  ASSERT_EQ(r.status, 0) << e2e::Describe(r);
  EXPECT_EQ(Got("A", "QM2"), lines);

  fs::remove(dir + "/A$2.trv");
  r = Load("QM2");
  EXPECT_EQ(r.status, kExitDeclined) << e2e::Describe(r);
  EXPECT_NE(r.err.find("Indexed File '" + dir + "/A$2.trv' appears to be missing\n"),
            std::string::npos)
      << r.err;
}

TEST_F(GenericE2e, NoCommandServerNoAnswerAfterTenSeconds) {
  Put("A", "a1\n");
  // SetUp started the server, so ending it must succeed; otherwise the wait measured below would
  // prove nothing.
  ASSERT_EQ(env.Qmlite({"endmqcsv", "QM1"}).status, 0);
  auto start = std::chrono::steady_clock::now();
  e2e::run_result r = Unload();
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(r.status, kExitNoReply) << e2e::Describe(r);
  EXPECT_NE(r.err.find("No response from command server.\n"), std::string::npos) << r.err;
  // Half a second is allowed below the ten expected. There is no upper bound, so a slow machine
  // does not fail the test.
  EXPECT_GE(secs, 9.5);
  EXPECT_TRUE(Files().empty());
}

// The rows of the queue size summary on standard error: 2 messages of a
// queue whose MAXDEPTH is 5000.
void ExpectSummaryRows(const e2e::run_result& r, bool file_rows) {
  EXPECT_NE(r.err.find("Queue Size Summary\n=================="), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\nMessages                    2        5000"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\nMessage Bytes "), std::string::npos) << r.err;
  // Comparing the search result with the flag checks both directions: an unexpected row fails just
  // as a missing one does.
  EXPECT_EQ(r.err.find("\nData Bytes ") != std::string::npos, file_rows) << r.err;
  EXPECT_EQ(r.err.find("\nQueue File Size ") != std::string::npos, file_rows) << r.err;
}

TEST_F(QueueAdminE2e, TheSummaryWithoutQueueStatusShowsTheDepthRowsOnly) {
  Put("A", "a1\na2\n");
  // This fixture starts no command server. With -ds- the run must not try to reach one, so its
  // messages may not mention it.
  e2e::run_result r = env.Trove({"-m", "QM1", "-iA", "-ds-"});
  ASSERT_EQ(r.status, 0) << e2e::Describe(r);
  ExpectSummaryRows(r, false);
  EXPECT_EQ(r.err.find("command server"), std::string::npos) << r.err;

  // Asked, but nobody answers: the summary still comes, without the rows.
  auto start = std::chrono::steady_clock::now();
  // Plain -ds does ask, so the run waits out the ten seconds, reports it, and still ends with
  // status 0.
  r = env.Trove({"-m", "QM1", "-iA", "-ds"});
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(r.status, 0) << e2e::Describe(r);
  EXPECT_NE(r.err.find("No response from command server.\n"), std::string::npos) << r.err;
  EXPECT_GE(secs, 9.5);
  ExpectSummaryRows(r, false);
}

// The same command as in the test above, but this fixture has the command server running, so the
// queue file rows must appear.
TEST_F(GenericE2e, TheSummaryShowsTheQueueFileRows) {
  Put("A", "a1\na2\n");
  e2e::run_result r = env.Trove({"-m", "QM1", "-iA", "-ds"});
  ASSERT_EQ(r.status, 0) << e2e::Describe(r);
  ExpectSummaryRows(r, true);
}

} // namespace
