// Generic unload and load against a small queue manager whose command
// server answers scripted replies: files per queue, the per-queue lines and
// totals, indexed runs and their reload, namesakes, the questions and their
// answers, and the files a load takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "admin/generic.h"
#include "admin/generic_files.h"
#include "admin_test_support.h"
#include "runtime_test_support.h"

namespace {

namespace fs = std::filesystem;
using admin_test::g_qm;
using admin_test::QueueReply;

// Standard input holds text for the scope; afterwards it is empty.
struct answers {
  // The member dir is built before this body runs, so the file has a directory of its own to live
  // in. Binary mode keeps the text byte for byte.
  explicit answers(const std::string& text) {
    std::string path = dir.File("stdin");
    // The unnamed stream closes at the end of this statement, so the text is on disk before stdin
    // is reopened on it.
    std::ofstream(path, std::ios::binary) << text;
    EXPECT_NE(std::freopen(path.c_str(), "r", stdin), nullptr);
  }
  // This body runs before dir is destroyed, so stdin has left the file by the time its directory
  // goes.
  ~answers() { EXPECT_NE(std::freopen("/dev/null", "r", stdin), nullptr); }
  TempDir dir;
};

// Output lines start with the queue name in a 48-character column, so "A" gets 47 blanks. A name
// longer than 48 would make the unsigned count wrap and the string constructor throw.
std::string Padded(const std::string& name) { return name + std::string(48 - name.size(), ' '); }

class Generic : public testing::Test {
protected:
  admin_test::context ctx;
  run_context* rc = ctx.rc;
  TempDir dir;
  std::string out, err;

  void TearDown() override {
    CSFreeMem(rc->in_list);
    CSFreeMem(rc->out_list);
  }
  std::string Pattern() const { return dir.path + "/*"; }
  // Quiet keeps the progress text off standard error, whatever standard
  // input the test program was started with.
  void Restart() {
    // The lists are freed while their pointers are still at hand in the context. A list must
    // therefore be assigned after Restart, never before it.
    CSFreeMem(rc->in_list);
    CSFreeMem(rc->out_list);
    ctx.Restart();
    rc->opts |= QUIET;
  }
  // The state the option checks leave for -i<names> -f<dir>/*.
  void UnloadRun(const std::vector<std::string>& names = {"*"}) {
    Restart();
    rc->in_list = admin_test::NameList(names);
    std::strcpy(rc->out_file, Pattern().c_str());
    rc->opts |= OUT_FILE_INSERTS;
    rc->opts2 |= GENERIC;
    rc->limits_active = 1;
    rc->limit_msgs = 0;
    // 500 x 1024 x 1024 bytes, far more than these tests put on a queue, so files are split just
    // where a test lowers the limit.
    rc->limit_size = 524288000;
  }
  // -f<dir>/* -o<name>
  void LoadRun(const char* out_queue = "*") {
    Restart();
    std::strcpy(rc->in_file, Pattern().c_str());
    std::strcpy(rc->out_queue, out_queue);
    rc->opts2 |= GENERIC;
  }
  // Runs one operation with input as its standard input and keeps what it printed in out and err,
  // replacing the text of the run before. With the default empty input a question meets end of
  // file at once.
  int Run(int (*op)(run_context*), const std::string& input = "") {
    answers in(input);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int status = op(rc);
    out = testing::internal::GetCapturedStdout();
    err = testing::internal::GetCapturedStderr();
    return status;
  }
  // Subscripting creates a queue that is not there yet, so asking for its data also makes the name
  // known to the fake queue manager. The strings are copies and survive EmptyQueues.
  std::vector<std::string> Data(const std::string& queue) {
    std::vector<std::string> d;
    for (const admin_test::message& m : g_qm.queues[queue])
      d.push_back(m.data);
    return d;
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path))
      names.push_back(e.path().filename());
    // A directory is listed in no fixed order. Sorting is by byte value, which puts upper case
    // before lower case: "ABC#1.trv" comes before "abc.trv".
    std::sort(names.begin(), names.end());
    return names;
  }
  // The default text lets a test tell an untouched file from one that an unload has written again.
  void Touch(const std::string& name, const std::string& text = "old\n") {
    std::ofstream(dir.File(name)) << text;
  }
  // The messages go but the queue names stay, so a following load still finds its targets.
  void EmptyQueues() {
    for (auto& [name, q] : g_qm.queues)
      q.clear();
  }
};

TEST_F(Generic, EachQueueToItsFileAndBack) {
  g_qm.Put("A", "first");
  // The length 8 is given because the text holds a zero byte, where a plain literal would end.
  // Together with the last byte 0xFF it checks that binary data survives the trip.
  g_qm.Put("A", std::string("bin\0ary\xff", 8));
  g_qm.Put("A", "third");
  // Naming the queue is enough to define it without messages.
  g_qm.queues["B"];
  g_qm.Put("C/D", "c1");
  g_qm.Put("C/D", "c2");
  g_qm.Put("SYSTEM.X", "sys");
  // B has depth 0 and gets neither a file nor a line. AMQ.TEMP reports one message but is a
  // temporary dynamic queue, and is passed over as well. In all these tests the last reply alone
  // leaves out the fifth argument, so new replies belong before it with a 0 there.
  g_qm.replies = {QueueReply("A", 3, 1, 1, 0),
                  QueueReply("B", 0, 1, 1, 0),
                  QueueReply("C/D", 2, 1, 1, 0),
                  QueueReply("SYSTEM.X", 1, 1, 1, 0),
                  QueueReply("AL", 0, MQQT_ALIAS, 1, 0),
                  QueueReply("MODEL", 0, MQQT_MODEL, 1, 0),
                  QueueReply("AMQ.TEMP", 1, MQQT_LOCAL, MQQDT_TEMPORARY_DYNAMIC)};
  UnloadRun();
  ASSERT_EQ(Run(GenericUnload), 0) << err;
  // An unload line is the name column, the count right-aligned in seven places and two blanks. A
  // and C/D make up the first total, 3 + 2 = 5, while SYSTEM.X is counted apart.
  EXPECT_EQ(out, Padded("A") + "      3  Done.\n" + Padded("C/D") + "      2  Done.\n" +
                     Padded("SYSTEM.X") + "      1  Done.\n" +
                     "\nTotal : 2 Queues, 5 Messages\n plus : 1 System Queues, 1 Messages\n");
  EXPECT_EQ(err, "");
  // A slash cannot stand in a file name, so C/D is written as C!D and the load turns it back.
  EXPECT_EQ(Files(), (std::vector<std::string>{"A.trv", "C!D.trv", "SYSTEM.X.trv"}));
  EXPECT_EQ(rc->in_list, nullptr); // each transfer read its own queue

  auto a = Data("A"), cd = Data("C/D");
  EmptyQueues();
  LoadRun();
  ASSERT_EQ(Run(GenericLoad), 0) << err;
  // A load line has its count left-aligned, unlike the unload line.
  EXPECT_EQ(out, Padded("A") + " 3      Done.\n" + Padded("C/D") + " 2      Done.\n" +
                     "\nTotal : 2 Queues, 5 Messages\n");
  EXPECT_EQ(Data("A"), a);
  EXPECT_EQ(Data("C/D"), cd);
  EXPECT_TRUE(g_qm.queues["SYSTEM.X"].empty()); // a system queue's file is left out
}

TEST_F(Generic, LargeQueuesAreSplitAndReloadedInIndexOrder) {
  std::vector<std::string> sent;
  // Each message starts with its number and is filled with a letter of its own, so a lost, doubled
  // or misplaced one shows in the comparison.
  for (int i = 0; i < 12; ++i) {
    sent.push_back(std::to_string(i) + std::string(1000, static_cast<char>('a' + i)));
    g_qm.Put("Q1", sent.back());
  }
  g_qm.replies = {QueueReply("Q1", 12)};
  UnloadRun();
  // Set after UnloadRun, which would put the large limit back. The messages come to 12014 bytes,
  // which two files of 8192 could hold, so the three files expected below rest on the stored form
  // being longer than the data.
  rc->limit_size = 8192;
  ASSERT_EQ(Run(GenericUnload), 0) << err;
  std::vector<std::string> files = Files();
  ASSERT_GE(files.size(), 3u);
  // As many names as there are files must exist, counted from 1 without a gap. With three files
  // these are Q1$1, Q1$2 and Q1$3, which leaves no room for a stray file.
  for (std::size_t i = 0; i < files.size(); ++i)
    EXPECT_TRUE(fs::exists(dir.File("Q1$" + std::to_string(i + 1) + ".trv"))) << i;
  EXPECT_FALSE(fs::exists(dir.File("Q1.trv")));

  EmptyQueues();
  LoadRun("Q1");
  ASSERT_EQ(Run(GenericLoad), 0) << err;
  // Equal order as well as equal content shows that the parts were read by rising index.
  EXPECT_EQ(Data("Q1"), sent) << err;
  EXPECT_EQ(out, Padded("Q1") + " 12     Done.\n\nTotal : 1 Queues, 12 Messages\n");

  // The last file says it is the last part: without it the series is
  // refused (this fake queue manager keeps no units of work).
  fs::remove(dir.File("Q1$" + std::to_string(files.size()) + ".trv"));
  // The vector files still describes the full series, so size() - 1 is now the highest part on
  // disk. Had there been three, the error names Q1$2.trv as part 2.
  EmptyQueues();
  LoadRun("Q1");
  // The status is not compared; the error text and the reason code on the queue's line are what
  // count here.
  Run(GenericLoad);
  EXPECT_NE(err.find("File '" + dir.File("Q1$" + std::to_string(files.size() - 1) + ".trv") +
                     "' is part " + std::to_string(files.size() - 1) +
                     " of a series whose next part"),
            std::string::npos)
      << err;
  EXPECT_NE(out.find("RC(2208)"), std::string::npos) << out;
}

TEST_F(Generic, GapsInAnIndexedRunStopTheLoad) {
  // The first series lacks its start and the second its middle part. The % in a message stands for
  // the directory with its slash.
  const struct {
    std::vector<std::string> files;
    std::string message;
  } cases[] = {
      {{"Q1$2.trv", "Q1$3.trv"}, "Indexed File '%Q1$2.trv' should start at index 1\n"},
      {{"Q1$1.trv", "Q1$3.trv"}, "Indexed File '%Q1$2.trv' appears to be missing\n"},
  };
  // The target exists and is empty, so the one thing left to complain about is the series.
  g_qm.queues["Q1"];
  for (const auto& c : cases) {
    // Files left from the case before would join this series and could close its gap.
    for (const auto& e : fs::directory_iterator(dir.path))
      fs::remove(e.path());
    for (const std::string& f : c.files)
      Touch(f);
    LoadRun();
    EXPECT_EQ(Run(GenericLoad), 2100);
    std::string message = c.message;
    message.replace(message.find('%'), 1, dir.path + "/");
    EXPECT_EQ(err, message);
    EXPECT_EQ(out, "");
  }
}

TEST_F(Generic, NamesakesOfAnotherCaseKeepFilesOfTheirOwn) {
  g_qm.Put("abc", "lower");
  g_qm.Put("ABC", "upper");
  // The first of two names that differ just in case gets the plain file name and the second gets
  // #1, so they stay apart even on a file system that ignores case.
  g_qm.replies = {QueueReply("abc", 1, 1, 1, 0), QueueReply("ABC", 1)};
  UnloadRun();
  ASSERT_EQ(Run(GenericUnload), 0) << err;
  EXPECT_EQ(Files(), (std::vector<std::string>{"ABC#1.trv", "abc.trv"}));
  EmptyQueues();
  LoadRun();
  ASSERT_EQ(Run(GenericLoad), 0) << err;
  // Each message is back on its own queue, so the #1 is not taken as part of the queue name.
  EXPECT_EQ(Data("ABC"), std::vector<std::string>{"upper"});
  EXPECT_EQ(Data("abc"), std::vector<std::string>{"lower"});
}

TEST_F(Generic, AShortCountEndsTheLine) {
  for (std::uint32_t selecting : {0u, static_cast<std::uint32_t>(SELECTING)}) {
    g_qm.Reset();
    g_qm.Put("A", "one");
    // The reply promises four messages where the queue holds one. The shortfall is put down to the
    // selection if there is one, and otherwise to a queue that changes during the unload.
    g_qm.replies = {QueueReply("A", 4)};
    UnloadRun();
    rc->opts |= selecting;
    // The second round finds the A.trv of the first and asks before replacing it, which the "y"
    // answers.
    ASSERT_EQ(Run(GenericUnload, "y\n"), 0) << err;
    // 57 is the 48 of the name, seven of the count and two blanks.
    EXPECT_EQ(out.substr(0, 57), Padded("A") + "      4  ");
    // The length takes in the newline: with "Changing." it stands at 66, and 66 - 56 gives the ten
    // characters from 57 on.
    EXPECT_EQ(out.substr(57, out.find('\n') - 56), selecting ? "Filtered.\n" : "Changing.\n");
  }
}

TEST_F(Generic, QueuesThatCannotBeOpenedAreAskedAboutAndReported) {
  g_qm.Put("A", "one");
  // GONE is in the reply but was never defined, so opening it fails.
  g_qm.replies = {QueueReply("A", 1, 1, 1, 0), QueueReply("GONE", 1)};
  UnloadRun();
  EXPECT_EQ(Run(GenericUnload, "n\n"), 2085);
  EXPECT_EQ(err, Padded("GONE") + " RC(2085) Unknown object name\n" +
                     "\nError accessing these queues.\nAre you sure you want to continue? ");
  // A could have been unloaded, yet it has no file either, because the question comes before any
  // transfer.
  EXPECT_TRUE(Files().empty());

  g_qm.replies = {QueueReply("A", 1, 1, 1, 0), QueueReply("GONE", 1)};
  UnloadRun();
  ASSERT_EQ(Run(GenericUnload, "y\n"), 0);
  // After a yes GONE keeps its line, with the depth from the reply and the reason in place of
  // "Done.", but the total leaves it out.
  EXPECT_EQ(out, Padded("A") + "      1  Done.\n" + Padded("GONE") +
                     "      1  RC(2085) Unknown object name\n\nTotal : 1 Queues, 1 Messages\n");
}

TEST_F(Generic, ExistingFilesAreAskedAbout) {
  const std::string yes_no = "\nThese files already exist and will be deleted.\n"
                             "Are you sure you want to continue? ";
  const std::string others = "\nThese files already exist and will not be affected by the "
                             "download.\nHowever, they could affect and contaminate a future "
                             "upload.\n";
  const std::string cdq = "What would you like to do? (c)ontinue, (d)elete the files, (q)uit ";
  const struct {
    std::vector<std::string> files;
    // Force drops the question about files the unload replaces. The question about other files is
    // still asked, as the Z.trv case with force shows.
    bool force;
    // End of input counts as a refusal in both questions. "Y" and "yes" are accepted, but the
    // three-way question knows small letters alone: "C" makes it ask again, and then the input
    // ends.
    std::string input;
    int result;
    // An indexed series is listed as one entry, so A$1 to A$3 show as "A$1.trv[-> $3]". The
    // newline after a question is printed when the run goes on, not when it stops.
    std::string listing; // % is the directory
    std::vector<std::string> left;
  } cases[] = {
      {{"A.trv"}, false, "n\n", 2100, "%A.trv\n" + yes_no, {"A.trv"}},
      {{"A.trv"}, false, "", 2100, "%A.trv\n" + yes_no, {"A.trv"}},
      {{"A.trv"}, false, "yes\n", 0, "%A.trv\n" + yes_no + "\n", {"A.trv"}},
      {{"A.trv"}, true, "", 0, "", {"A.trv"}},
      {{"A$1.trv", "A$2.trv", "A$3.trv"},
       false,
       "Y\n",
       0,
       "%A$1.trv[-> $3]\n" + yes_no + "\n",
       {"A.trv"}},
      {{"Z.trv"}, false, "x\nc\n", 0, "%Z.trv\n" + others + cdq + cdq + "\n", {"A.trv", "Z.trv"}},
      {{"Z.trv"}, true, "d\n", 0, "%Z.trv\n" + others + cdq + "\n", {"A.trv"}},
      {{"Z.trv"}, false, "q\n", 2100, "%Z.trv\n" + others + cdq, {"Z.trv"}},
      {{"Z.trv"}, false, "C\n", 2100, "%Z.trv\n" + others + cdq + cdq, {"Z.trv"}},
      {{"Z.trv", "notes.txt"},
       false,
       "c\n",
       0,
       "%Z.trv\n" + others + cdq + "\n",
       {"A.trv", "Z.trv", "notes.txt"}},
  };
  for (const auto& c : cases) {
    for (const auto& e : fs::directory_iterator(dir.path))
      fs::remove(e.path());
    for (const std::string& f : c.files)
      Touch(f);
    g_qm.Reset();
    g_qm.Put("A", "new");
    g_qm.replies = {QueueReply("A", 1)};
    UnloadRun();
    if (c.force) rc->opts |= FORCE_OVERWRITE;
    EXPECT_EQ(Run(GenericUnload, c.input), c.result) << c.input;
    std::string listing = c.listing;
    // Runs until no % is left, which ends as long as the directory's path holds none itself.
    for (std::size_t at; (at = listing.find('%')) != std::string::npos;)
      listing.replace(at, 1, dir.path + "/");
    EXPECT_EQ(err, listing) << c.input;
    EXPECT_EQ(Files(), c.left) << c.input;
    if (c.result == 0) {
      // The name alone proves nothing in the cases where A.trv was there before, so the content
      // must have changed.
      EXPECT_NE(ReadFile(dir.File("A.trv")), "old\n") << c.input;
    }
  }
}

TEST_F(Generic, RefusalsBeforeAnyQueueIsTouched) {
  UnloadRun({"A*", "B*", "C*"});
  // A1 matches a pattern but is empty, which ends the run with a message and status 0.
  g_qm.replies = {QueueReply("A1", 0)};
  EXPECT_EQ(Run(GenericUnload), 0);
  EXPECT_EQ(err, "No non-empty queues found matching 'A*','B*' or 'C*'.\n");

  g_qm.Reset();
  UnloadRun();
  rc->opts |= GET;
  EXPECT_EQ(Run(GenericUnload), 2046);
  EXPECT_EQ(err, "You can not do a destructive generic unload.\n");
  // The reset above cleared the calls of the first run, so an empty record shows that the refusal
  // came before any call to the queue manager.
  EXPECT_TRUE(g_qm.calls.empty());

  // Nothing has been written to the directory so far. Finding no files is reported but is not a
  // failure, while a directory that cannot be read gives 2035.
  LoadRun();
  EXPECT_EQ(Run(GenericLoad), 0);
  EXPECT_EQ(err, "No matching TROVE files found.\n");

  LoadRun();
  std::strcpy(rc->in_file, (dir.path + "/missing/*").c_str());
  EXPECT_EQ(Run(GenericLoad), 2035);
  EXPECT_EQ(err,
            "Can not scan for files in '" + dir.path + "/missing/': No such file or directory.\n");
}

TEST_F(Generic, TargetQueuesWithProblemsAreAskedAbout) {
  g_qm.Put("FULL", "already here");
  Touch("FULL.trv");
  Touch("GONE.trv");
  const std::string question =
      "\nThere are potential problems with these queues.\nAre you sure you want to continue? ";
  LoadRun();
  EXPECT_EQ(Run(GenericLoad, "n\n"), 2085); // the last queue reported
  EXPECT_EQ(err, Padded("FULL") + " Not empty.\n" + Padded("GONE") +
                     " RC(2085) Unknown object name\n" + question);
  // FULL is now the one problem left, so the status changes to 2055, and the empty input counts as
  // a no.
  fs::remove(dir.File("GONE.trv"));
  LoadRun();
  EXPECT_EQ(Run(GenericLoad, ""), 2055);
}

TEST_F(Generic, TheFilesALoadTakes) {
  const struct {
    const char* file;
    // A pattern is compared without regard to case unless MATCH_CASE is set. Under "*" system
    // queues are left out, except for SYSTEM.DEAD.LETTER.QUEUE, and one named in full is taken.
    const char* out_queue;
    std::uint32_t opts2;
    // The queue name loses both suffixes and has ! turned into /, while base_name keeps ! and the
    // # part: "Q1#2$3.trv" gives Q1, Q1#2 and 3. An index that is not a number becomes 0.
    const char* taken; // name:base_name:index, or "" when left out
  } cases[] = {
      {"Q1.trv", "*", 0, "Q1:Q1:-"},
      {"Q1.TRV", "*", 0, ""},
      {"Q1.trv.bak", "*", 0, ""},
      {".trv", "*", 0, ""},
      {"A!B.trv", "*", 0, "A/B:A!B:-"},
      {"abc#1.trv", "*", 0, "abc:abc#1:-"},
      {"Q1$2.trv", "*", 0, "Q1:Q1:2"},
      {"Q1$x.trv", "*", 0, "Q1:Q1:0"},
      {"Q1#2$3.trv", "*", 0, "Q1:Q1#2:3"},
      {"SYSTEM.X.trv", "*", 0, ""},
      {"SYSTEM.X.trv", "SYSTEM.X", 0, "SYSTEM.X:SYSTEM.X:-"},
      {"SYSTEM.DEAD.LETTER.QUEUE.trv", "*", 0,
       "SYSTEM.DEAD.LETTER.QUEUE:SYSTEM.DEAD.LETTER.QUEUE:-"},
      {"APP.IN.trv", "app.*", 0, "APP.IN:APP.IN:-"},
      {"APP.IN.trv", "app.*", MATCH_CASE, ""},
      {"OTHER.trv", "APP.*", 0, ""},
      {"Q123456789012345678901234567890123456789012345678.trv", "*", 0, ""}, // 49 characters
  };
  for (const auto& c : cases) {
    LoadRun(c.out_queue);
    rc->opts2 |= c.opts2;
    ASSERT_EQ(ParseGenericFileSpec(rc, Pattern().c_str()), 0);
    // A file that is left out also returns 0, so the list alone tells whether it was taken.
    ASSERT_EQ(AddLoadFile(rc, c.file), 0) << c.file;
    std::string got;
    if (const queue_entry* e = rc->queue_list) {
      // The "-" keeps a file without an index apart from one whose index is 0.
      got = std::string(e->name) + ":" + e->base_name + ":" +
            (e->indexed ? std::to_string(e->index) : "-");
      EXPECT_EQ(std::string(e->path), dir.path + "/" + c.file);
    }
    EXPECT_EQ(got, c.taken) << c.file;
    FreeQueueEntries(&rc->queue_list);
  }
}

TEST_F(Generic, AnOutputListNamesTheQueuesLoaded) {
  LoadRun("A1");
  // Set after LoadRun, which frees the list of the run before. B7 is taken although out_queue says
  // A1, so the list decides when both are there.
  rc->out_list = admin_test::NameList({"A1", "B*"});
  ASSERT_EQ(ParseGenericFileSpec(rc, Pattern().c_str()), 0);
  for (const char* f : {"A1.trv", "A2.trv", "B7.trv"})
    ASSERT_EQ(AddLoadFile(rc, f), 0);
  std::string names;
  for (const queue_entry* e = rc->queue_list; e; e = e->next)
    names += std::string(e->name) + " ";
  EXPECT_EQ(names, "A1 B7 ");
  FreeQueueEntries(&rc->queue_list);
}

} // namespace
