// Queue names and destination lists: the split of a name, the input and
// output lists and their growth, and list files with their includes.
#include <cstring>
#include <filesystem>
#include <fstream>

#include "frame/queue_names.h"
#include "runtime_test_support.h"
#include "scan_support.h"

namespace {

using Args = std::vector<std::string>;
// Exit code expected when a destination option is refused, including when its list can not be
// allocated. A failed selector allocation ends with 2071 instead.
constexpr int kOptionsError = 2046;

// Two parent_path steps lead from this source file to the tests directory, so the fixtures are
// found from the path the compiler was given, not from a setting.
const std::string kLists =
    (std::filesystem::path(__FILE__).parent_path().parent_path() / "fixtures" / "lists").string();

// Gives an entry as "qmgr/queue", or as the queue alone when the queue manager field is empty, so
// whole lists can be compared as strings.
std::string Entry(const queue_list_array* list, int i) {
  std::string qmgr = Name48(list->entries[i].ObjectQMgrName);
  std::string queue = Name48(list->entries[i].ObjectName);
  return qmgr.empty() ? queue : qmgr + "/" + queue;
}

std::vector<std::string> Entries(const queue_list_array* list) {
  std::vector<std::string> names;
  for (int i = 0; list && i < list->used; ++i)
    names.push_back(Entry(list, i));
  return names;
}

// prefix followed by the number (built by append: g++ 12 at -O3 warns
// wrongly about "literal" + std::to_string).
std::string Numbered(const char* prefix, int i) {
  return std::string(prefix).append(std::to_string(i));
}

using QueueNamesTest = ScanTest;

struct split_case {
  // Zero selects the default separators. Any other character replaces them, so with '+' the text
  // "QM2/Q1" is one queue name.
  char separator;
  std::string text;
  std::string qmgr;
  std::string queue;
  // Whether the split must set MATCH_CASE in opts2, which a leading quote does, even when the
  // closing quote is absent.
  bool match_case;
};

TEST_F(QueueNamesTest, SplitFindsTheQueueManagerPart) {
  const std::string q48(48, 'Q');
  // When both appear, '#' wins over '/' wherever it stands: "A/B#C" gives A/B and C, while "A#B/C"
  // gives A and B/C. The last two rows fill the 48-byte fields completely, which leaves no room
  // for a terminator.
  const split_case cases[] = {
      {0, "Q1", "", "Q1", false},
      {0, "QM2/Q1", "QM2", "Q1", false},
      {0, "QM2#Q1", "QM2", "Q1", false},
      {0, "QM2,Q1", "QM2", "Q1", false},
      {0, "QM2\\Q1", "QM2", "Q1", false},
      {0, "A/B#C", "A/B", "C", false},
      {0, "A#B/C", "A", "B/C", false},
      {'+', "QM2/Q1", "", "QM2/Q1", false},
      {'+', "QM2+Q1", "QM2", "Q1", false},
      {0, "'A/B'", "A", "B", true},
      {0, "'Q1", "", "Q1", true},
      {0, q48, "", q48, false},
      {0, q48 + "/" + q48, q48, q48, false},
  };
  for (const split_case& c : cases) {
    // MATCH_CASE is kept in the context, so the unquoted rows after the quoted ones need a new one
    // to see it clear.
    Fresh();
    char qmgr[48];
    char queue[48];
    // Filling with 'X' shows that the split writes both fields: an untouched queue manager field
    // would not read as empty.
    std::memset(qmgr, 'X', sizeof qmgr);
    std::memset(queue, 'X', sizeof queue);
    ASSERT_EQ(SplitQueueName(rc(), c.separator, c.text.c_str(), qmgr, queue, 0), 1) << c.text;
    EXPECT_EQ(Name48(qmgr), c.qmgr) << c.text;
    EXPECT_EQ(Name48(queue), c.queue) << c.text;
    EXPECT_EQ((rc()->opts2 & MATCH_CASE) != 0, c.match_case) << c.text;
  }
}

TEST_F(QueueNamesTest, OverLongNamesAreRefused) {
  // One character more than a name field holds.
  const std::string n49(49, 'N');
  // A name without a separator is reported with its quotes removed, while a destination with two
  // parts is quoted whole and the message says which part is too long.
  const std::pair<std::string, std::string> dest[] = {
      {n49, "The Queue name '" + n49 + "' is too long.\n"},
      {"'" + n49 + "'", "The Queue name '" + n49 + "' is too long.\n"},
      {n49 + "/Q", "The Queue Manager part of destination '" + n49 + "/Q' is too long.\n"},
      {"QM/" + n49, "The Queue name part of destination 'QM/" + n49 + "' is too long.\n"},
  };
  for (const auto& [text, message] : dest) {
    scan_outcome r = Scan({"-o", text});
    EXPECT_EQ(r.exit_code, kOptionsError);
    EXPECT_EQ(r.err, message);
    r = Scan({"-i", text});
    EXPECT_EQ(r.err, message) << "input queues are split the same way";
  }
  char qmgr[48];
  char queue[48];
  // Both refusals return 0 and their messages gather in one capture, in call order. The third call
  // succeeds without output and leaves the queue name checked at the end.
  std::string err = Capture(2, [&] {
    EXPECT_EQ(SplitReplyQueue(0, (n49 + "/Q").c_str(), qmgr, queue), 0);
    EXPECT_EQ(SplitReplyQueue(0, ("QM/" + n49).c_str(), qmgr, queue), 0);
    EXPECT_EQ(SplitReplyQueue(0, "'file:x'", qmgr, queue), 1);
  });
  EXPECT_EQ(err, "The Queue Manager part of reply queue '" + n49 +
                     "/Q' is too long.\n"
                     "The Queue name part of reply queue 'QM/" +
                     n49 + "' is too long.\n");
  EXPECT_EQ(Name48(queue), "file:x") << "a reply queue is never a list file";
}

TEST_F(QueueNamesTest, OutputDestinations) {
  ASSERT_EQ(Scan({"-oQ1"}).go_on, 1);
  EXPECT_STREQ(rc()->out_queue, "Q1");
  EXPECT_EQ(rc()->out_list, nullptr);

  // A single destination needs no list. The second one creates it, and the first is then entered
  // as well, while out_queue and out_qmgr keep naming the first.
  ASSERT_EQ(Scan({"-oQM/Q1", "-oQ2"}).go_on, 1);
  EXPECT_EQ(Entries(rc()->out_list), (std::vector<std::string>{"QM/Q1", "Q2"}));
  EXPECT_STREQ(rc()->out_queue, "Q1");
  EXPECT_STREQ(rc()->out_qmgr, "QM");
}

TEST_F(QueueNamesTest, ListsGrowByDoubling) {
  Args args;
  std::vector<std::string> names;
  const std::pair<int, int> room[] = {{10, 10}, {11, 20}, {21, 40}, {41, 80}};
  for (auto [count, max] : room) {
    args.clear();
    names.clear();
    for (int i = 0; i < count; ++i) {
      names.push_back(Numbered("Q", i));
      args.push_back(Numbered("-oQ", i));
    }
    ASSERT_EQ(Scan(args).go_on, 1);
    EXPECT_EQ(rc()->out_list->max_entries, max) << count;
    EXPECT_EQ(Entries(rc()->out_list), names);
    for (std::string& a : args)
      a[1] = 'i';
    ASSERT_EQ(Scan(args).go_on, 1);
    EXPECT_EQ(rc()->in_list->max_entries, max) << count;
    EXPECT_EQ(Entries(rc()->in_list), names);
  }
}

TEST_F(QueueNamesTest, ListWithoutMemoryIsRefused) {
  Fresh();
  CSFailAllocAfter(1);
  scan_outcome r = ScanAgain({"-oQ1", "-oQ2"});
  EXPECT_EQ(r.exit_code, kOptionsError);
  EXPECT_EQ(r.err, "Can not allocate queue list array. Max Destinations = 10\n");
  Args eleven;
  for (int i = 0; i < 11; ++i)
    eleven.push_back(Numbered("-iQ", i));
  Fresh();
  CSFailAllocAfter(2);
  r = ScanAgain(eleven);
  CSFailAllocAfter(0);
  EXPECT_EQ(r.exit_code, kOptionsError);
  EXPECT_EQ(r.err, "Can not allocate queue list array. Max Destinations = 20\n");
  EXPECT_EQ(rc()->in_list->used, 10) << "the old list stays whole";
}

TEST_F(QueueNamesTest, InputQueuesAreBrowsedOrGotNeverBoth) {
  // The third row is accepted because an empty list file adds no queue, so the "-i" before it does
  // not yet settle how input is read.
  const std::pair<Args, bool> cases[] = {
      {{"-iQ1", "-iQ2"}, true},
      {{"-IQ1", "-IQ2"}, true},
      {{"-ifile:" + kLists + "/empty.txt", "-IQ1"}, true},
      {{"-iQ1", "-IQ2"}, false},
      {{"-IQ1", "-iQ2"}, false},
  };
  for (const auto& [args, accepted] : cases) {
    scan_outcome r = Scan(args);
    EXPECT_EQ(r.go_on, accepted ? 1 : 0) << args[0] << args[1];
    EXPECT_EQ(r.err,
              accepted ? "" : "Sorry, you can not specify both -i and -I in the same command\n");
  }
}

TEST_F(QueueNamesTest, ListFilesAddTheirLines) {
  ASSERT_EQ(Scan({"-ofile:" + kLists + "/dests.txt"}).go_on, 1);
  EXPECT_EQ(Entries(rc()->out_list), (std::vector<std::string>{"Q1", "QM2/Q2"}));
  EXPECT_STREQ(rc()->out_queue, "Q1");
  // The chain of open list files must be empty again once the scan is done.
  EXPECT_EQ(rc()->include_chain, nullptr);

  // The file prefix is recognised in upper case and inside quotes, and the quotes still set
  // MATCH_CASE. The file's lines are added after the destination already present.
  ASSERT_EQ(Scan({"-oQ0", "-o", "'FILE:" + kLists + "/dests.txt'"}).go_on, 1);
  EXPECT_EQ(Entries(rc()->out_list), (std::vector<std::string>{"Q0", "Q1", "QM2/Q2"}));
  EXPECT_STREQ(rc()->out_queue, "Q0");
  EXPECT_TRUE(rc()->opts2 & MATCH_CASE);

  // Blanks after "file:" are skipped, and later options add to the same list.
  ASSERT_EQ(Scan({"-ifile: " + kLists + "/nested.txt", "-iQ5"}).go_on, 1);
  EXPECT_EQ(Entries(rc()->in_list), (std::vector<std::string>{"A1", "A2", "A3", "A4", "Q5"}))
      << "includes are found beside the file that names them";

  // An empty file still creates an input list, with nothing in it. On the output side it leaves no
  // trace: Q9 counts as the first and only destination, so no list is made.
  ASSERT_EQ(Scan({"-ifile:" + kLists + "/empty.txt"}).go_on, 1);
  ASSERT_NE(rc()->in_list, nullptr);
  EXPECT_EQ(rc()->in_list->used, 0);
  ASSERT_EQ(Scan({"-ofile:" + kLists + "/empty.txt", "-oQ9"}).go_on, 1);
  EXPECT_STREQ(rc()->out_queue, "Q9");
  EXPECT_EQ(rc()->out_list, nullptr);
}

TEST_F(QueueNamesTest, RelativeNamesStartFromTheWorkingDirectory) {
  // The working directory belongs to the whole process, so it is put back before any check is
  // made.
  std::filesystem::path saved = std::filesystem::current_path();
  std::filesystem::current_path(kLists);
  scan_outcome ok = Scan({"-ifile:nested.txt"});
  scan_outcome self = Scan({"-ifile:self.txt"});
  std::filesystem::current_path(saved);
  EXPECT_EQ(ok.go_on, 1);
  // Names appear in the message as they were given, without the directory.
  EXPECT_EQ(self.err, "Recursive use of file 'self.txt'.\n"
                      "  File 'self.txt' includes file 'self.txt' on line 2.\n");
}

TEST_F(QueueNamesTest, BadListFilesAreRefusedWithTheirName) {
  const std::string& d = kLists;
  // A recursion is reported as the whole chain, outermost file first, each with the line of its
  // include. Other refusals name only the file or queue at fault: for missing.txt that is the file
  // it includes.
  const std::pair<std::string, std::string> cases[] = {
      {"self.txt", "Recursive use of file '" + d +
                       "/self.txt'.\n"
                       "  File '" +
                       d + "/self.txt' includes file '" + d + "/self.txt' on line 2.\n"},
      {"loop_a.txt", "Recursive use of file '" + d +
                         "/loop_a.txt'.\n"
                         "  File '" +
                         d + "/loop_a.txt' includes file '" + d +
                         "/loop_b.txt' on line 2.\n"
                         "  File '" +
                         d + "/loop_b.txt' includes file '" + d +
                         "/loop_c.txt' on line 1.\n"
                         "  File '" +
                         d + "/loop_c.txt' includes file '" + d + "/loop_a.txt' on line 3.\n"},
      {"missing.txt", "Can not open file '" + d + "/nothere.txt'.\n"},
      {"sub", "Can not open file '" + d + "/sub'.\n"},
      {"long_name.txt", "The Queue name '" + std::string(49, 'L') + "' is too long.\n"},
  };
  for (const auto& [file, message] : cases) {
    scan_outcome r = Scan({"-ofile:" + d + "/" + file});
    EXPECT_EQ(r.exit_code, kOptionsError) << file;
    EXPECT_EQ(r.err, message);
    EXPECT_EQ(rc()->include_chain, nullptr) << file;
  }
  // Looks at the context of the last case, long_name.txt: names before the bad line stay in the
  // list. It also shows that one name from a file is put in a list, unlike a single "-oQ1".
  EXPECT_EQ(Entries(rc()->out_list), std::vector<std::string>{"Q1"}) << "nothing after the refusal";
}

TEST_F(QueueNamesTest, OverLongLinesAndPathsAreRefusedCleanly) {
  TempDir dir;
  // The first piece of 499 characters is already too long for a name, so the scan ends there and
  // the remaining 101 characters cause no second message.
  std::ofstream(dir.File("wide.txt")) << std::string(600, 'W') << "\n";
  scan_outcome r = Scan({"-ifile:" + dir.File("wide.txt")});
  EXPECT_EQ(r.err, "The Queue name '" + std::string(499, 'W') + "' is too long.\n")
      << "lines are read in pieces of 499 characters";

  std::string name(300, 'n');
  r = Scan({"-ifile:" + name});
  EXPECT_EQ(r.exit_code, kOptionsError);
  EXPECT_EQ(r.err, "Can not open file '" + name + "'.\n");

  // Each inclusion of "./deep.txt" is a new path, one "./" longer, until the
  // path no longer fits.
  std::ofstream(dir.File("deep.txt")) << "file:./deep.txt\n";
  // Since the path text differs each time, the recursion check does not match, and the length
  // limit ends the descent. The message gives the name as written in the file, not the path built
  // from it.
  r = Scan({"-ifile:" + dir.File("deep.txt")});
  EXPECT_EQ(r.exit_code, kOptionsError);
  EXPECT_EQ(r.err, "Can not open file './deep.txt'.\n");
  EXPECT_EQ(rc()->include_chain, nullptr);
}

// Each allocation of a scan fails in turn: the scan either goes through
// (the failure came after the last allocation) or is refused cleanly.
TEST_F(QueueNamesTest, EveryAllocationFailureIsRefusedCleanly) {
  Args args = {"-oQ0", "-ofile:" + kLists + "/dests.txt", "-H", "x = 1"};
  for (int i = 0; i < 11; ++i)
    args.push_back(Numbered("-iQ", i));
  int refusals = 0;
  for (long n = 1; n < 20; ++n) {
    Fresh();
    CSFailAllocAfter(n);
    scan_outcome r = ScanAgain(args);
    CSFailAllocAfter(0);
    if (r.go_on == 1) break;
    ++refusals;
    bool list = r.err.rfind("Can not allocate queue list array. Max Destinations = ", 0) == 0;
    EXPECT_TRUE(list ? r.exit_code == kOptionsError : r.exit_code == 2071) << n << r.err;
    EXPECT_TRUE(list || r.err == "Can not allocate memory for the SQL92 selector.\n") << r.err;
  }
  EXPECT_EQ(refusals, 4) << "output list, selector, input list and its growth";
}

} // namespace
