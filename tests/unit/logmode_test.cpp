// Log mode: the -j source (dump file or the dump utility on a pipe), the
// line reader and LSN parser, the record scan, the rebuilt messages and
// every refusal of a damaged dump, with the fixtures of
// tests/fixtures/logmode (see make_fixtures.py there for their layout).
#include <gtest/gtest.h>

#include "runtime/progress_line.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/process_message.h"
#include "files/msgfile_reader.h"
#include "frame/queue_names.h"
#include "ground/run_context.h"
#include "logmode/log_mode.h"
#include "logmode/log_parameter.h"
#include "logmode/log_parts.h"
#include "logmode/log_source.h"
#include "os_file_test_support.h"
#include "runtime/cs.h"
#include "runtime/msg_buffer.h"
#include "runtime/os_posix.h"
#include "runtime_test_support.h"

namespace {

namespace fs = std::filesystem;

// Two parent_path() steps lead from tests/unit/logmode_test.cpp to tests, so the data is read from
// the source tree at run time. The path is only as absolute as __FILE__, and FakeUtility's script
// reads a fixture after the working directory has changed, so that test needs an absolute one.
const fs::path kFixtures = fs::path(__FILE__).parent_path().parent_path() / "fixtures" / "logmode";

std::string FixturePath(const char* name) { return (kFixtures / name).string(); }

// Holds copies, because the run context reuses its descriptor and buffer for the next message and
// is gone by the time a test looks at the result.
struct rebuilt {
  MQMD md;
  std::string data;
  // The length the scan worked out for the message. It differs from data.size() when parts of the
  // message could not be found.
  std::int32_t expected;
};

struct scan_result {
  int start = 0;  // StartLogMode
  int status = 0; // the last ReadLogMessage
  // True once the scan has set stop_flag, which separates reaching the end of the log from a break
  // after a message of the wrong length.
  bool stopped = false;
  std::vector<rebuilt> messages;
  std::string err;
  // Copied from the run context at the end of RunScan. It keeps its zeros if RunScan returns early
  // on a bad first LSN.
  log_scan_state counters{};
  int mismatch_status = 0; // per-message processing of a message of the wrong length
};

// A run context as the entry point and the transfer loop prepare it for
// log mode, reading -j text for queue queue.
struct log_run {
  run_context rc;
  // Uses EXPECT and not ASSERT throughout, since the fatal form returns from the function and does
  // not compile in a constructor.
  log_run(const std::string& param, const char* queue, const char* qmgr = "",
          int buffer_size = 1048576) {
    InitRunContext(&rc);
    // The name has to be in place before ParseLogParameter runs, just as -m comes before -j. The
    // utility tests check that qm[0].connected is then 1, and 0 for an empty name.
    std::strncpy(rc.qm[0].qmgr_name, qmgr, MQ_NAME_LEN);
    rc.log_mode = 1;
    EXPECT_EQ(ParseLogParameter(&rc, param.c_str()), 1) << param;
    // A null queue leaves the input list empty, for the test of a run without a queue name.
    if (queue) {
      EXPECT_EQ(AddQueueToList(&rc, queue, 1), 1);
    }
    EXPECT_EQ(EnsureMessageBuffer(&rc, buffer_size), 0);
    EXPECT_EQ(AllocLineBuffer(&rc, 1), 0);
  }
  // Each resource goes back through the call that matches its allocation: line_buf through
  // std::free, the others through CSFreeMem. in_fp is still null here after a refused start, and
  // log_pipe is null again once a scan has read the utility's output to its end.
  ~log_run() {
    OsFileClose(rc.in_fp);
    if (rc.log_pipe) OsChildClose(rc.log_pipe);
    for (log_part* p = rc.log_parts; p;) {
      // The link has to be read before the part that holds it is freed.
      log_part* next = p->next;
      CSFreeMem(p);
      p = next;
    }
    CSFreeMem(rc.msg_buf);
    std::free(rc.line_buf);
    CSFreeMem(rc.in_list);
  }
};

// A message of the wrong length goes through per-message processing,
// whose log-mode step reports it.
int ProcessMismatch(run_context* rc) {
  // These fields are set here because no transfer loop has prepared them. ProcessMessage gets no
  // queue data of its own, only the rebuilt message already in msg_buf, and is expected to print
  // the length diagnostic and return MQRC_INCOMPLETE_MSG.
  rc->opts2 |= COUNT;
  rc->msg_data = rc->msg_buf;
  return ProcessMessage(rc, nullptr, 0);
}

// The scan as the transfer loop drives it: up to the first "LOG RECORD",
// then one ReadLogMessage per message.
void RunScan(run_context* rc, scan_result* r) {
  // Lines before the first record header are skipped. If the log holds no header at all, the loop
  // below still runs, and its first ReadLogMessage has to report the end.
  while (ReadLogLine(rc)) {
    if (std::strncmp(rc->line_buf, "LOG RECORD", 10) != 0) continue;
    // The LSN starts at offset 17 of the header line, and ParseLsn insists on a '<' there. It goes
    // to current_lsn because ReadLogMessage starts from inside this record, whose header line is
    // already consumed.
    if ((r->status = ParseLsn(rc, rc->line_buf + 17, rc->log_scan.current_lsn)) != 0) return;
    // ReadLogMessage counts this record again, so records_seen ends one above the number of
    // records: 3 for a dump of two.
    ++rc->log_scan.records_seen;
    break;
  }
  // The limit of 100 calls turns a scan that never finishes into a failed expectation instead of a
  // hanging test.
  for (int calls = 0; calls < 100; ++calls) {
    r->status = ReadLogMessage(rc);
    if (r->status || rc->stop_flag) break;
    // Both bounds are checked before the length is used to copy from msg_buf. A failed ASSERT
    // leaves RunScan only, which is why it returns void and hands its results over through r.
    ASSERT_GE(rc->msg_len, 0);
    ASSERT_LE(rc->msg_len, rc->msg_buf_size);
    // The message is stored before its length is compared, so that tests can see what was rebuilt
    // of an incomplete one, such as 30 bytes of an expected 80.
    r->messages.push_back({*rc->cur_msg,
                           std::string(rc->msg_buf, static_cast<std::size_t>(rc->msg_len)),
                           rc->msg_expected_len});
    // As in the transfer loop, the length check ends the run.
    if (rc->msg_len != rc->msg_expected_len) {
      r->mismatch_status = ProcessMismatch(rc);
      break;
    }
  }
  r->stopped = rc->stop_flag != 0;
  r->counters = rc->log_scan;
}

scan_result Scan(const std::string& param, const char* queue = "Q1", std::uint32_t opts2 = 0) {
  scan_result r;
  // Built before the capture starts, so r.err holds only what StartLogMode and the scan print.
  log_run run(param, queue);
  run.rc.opts2 |= opts2;
  testing::internal::CaptureStderr();
  r.start = StartLogMode(&run.rc, queue);
  if (r.start == 0) RunScan(&run.rc, &r);
  r.err = testing::internal::GetCapturedStderr();
  return r;
}

// A change to one line of a fixture (lines count from 1).
struct edit {
  // The line number refers to the fixture as stored on disk, whatever the other edits of the same
  // case do.
  int line;
  // Must occur on that line. Only its first occurrence is replaced, and a text that is not found
  // fails the test, which shows when a fixture and its edits have drifted apart.
  std::string from;
  std::string to;
};

// The fixture with its edits, cut after keep_lines lines when not 0.
std::string Edited(const char* fixture, const std::vector<edit>& edits, int keep_lines) {
  std::vector<std::string> lines;
  std::string text = ReadFile(FixturePath(fixture));
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t nl = text.find('\n', pos);
    // The newline stays part of its line, so an edit can remove it to join two lines, as {68,
    // "\n", ""} does. The loop relies on the fixture ending with a newline.
    lines.push_back(text.substr(pos, nl - pos + 1));
    pos = nl + 1;
  }
  for (const edit& e : edits) {
    std::string& line = lines.at(static_cast<std::size_t>(e.line - 1));
    std::size_t at = line.find(e.from);
    EXPECT_NE(at, std::string::npos) << fixture << ":" << e.line << " lacks " << e.from;
    if (at != std::string::npos) line.replace(at, e.from.size(), e.to);
  }
  // Cutting comes after the edits and counts fixture lines, not lines that an edit has added.
  if (keep_lines) lines.resize(static_cast<std::size_t>(keep_lines));
  std::string out;
  for (const std::string& line : lines)
    out += line;
  return out;
}

// Gives a run of capital letters that wraps after Z, so that a lost, repeated or shifted byte
// shows in a comparison. Letters(20, 7) runs from H to Z, 19 letters, and then adds A.
std::string Letters(int n, int seed) {
  std::string s;
  for (int i = 0; i < n; ++i)
    s += static_cast<char>((seed + i) % 26 + 'A');
  return s;
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  // The search moves on by one character, not by the length of the match, so overlapping matches
  // count too.
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

class LogModeTest : public ::testing::Test {
protected:
  TempDir dir;
  // Each call overwrites the same dump.txt, so a test can use only the text it wrote last.
  std::string Write(const std::string& text) {
    std::string path = dir.File("dump.txt");
    std::FILE* fp = std::fopen(path.c_str(), "w");
    std::fwrite(text.data(), 1, text.size(), fp);
    std::fclose(fp);
    return path;
  }
};

// --- The rebuilt messages ------------------------------------------------------

struct good_case {
  const char* name;
  const char* fixture;
  std::vector<edit> edits;
  // 0 keeps the whole fixture. Any other value makes the log end after that many lines.
  int keep_lines;
  const char* queue;
  std::uint32_t opts2;
  // An empty list means that the scan must find no message for the queue and still finish
  // normally.
  std::vector<std::string> data; // each message's data
  // Runs parallel to data, one length per message. A length unequal to the data's size marks the
  // case as a mismatch, and the test then expects the run to end there.
  std::vector<std::int32_t> expected;
  // What the last ReadLogMessage returned, not the result of the length check, so it is 0 for the
  // mismatch cases too.
  int status;
  const char* err; // a text the run must print once, or ""
};

// These three strings have to stay above the tables, because objects at namespace scope in one
// source file are built in order of definition and the tables copy them.
const std::string kM30 = std::string(30, 'M');
// One character more than the longest LSN accepted, which has 49. The pair tests both sides of the
// limit.
const std::string kTooLong(50, '1');
const std::string kLongest(49, '1');

// The expected data shows how parts are joined: TwoPartsOldestFirst gives 30 M, 40 A and 40 B, 110
// bytes in all. PrevLsnWithoutBracket cuts that chain, because an LSN without its '>' is read as
// empty, so 30 of the 110 bytes remain and the length check reports it. In LowerCaseHexIsZero a
// lower-case digit counts as 0, which leaves bytes such as 0x40, '@', and 0x50, 'P'.
const std::vector<good_case> kGoodCases = {
    {"OneRecord", "one_record.txt", {}, 0, "Q1", 0, {Letters(100, 0)}, {100}, 0, ""},
    {"SixDigitOffsets", "wide_offsets.txt", {}, 0, "Q1", 0, {Letters(100, 0)}, {100}, 0, ""},
    {"QueueNameLabel",
     "one_record.txt",
     {{23, "ObjectName      ", "QueueName       "}},
     0,
     "Q1",
     0,
     {Letters(100, 0)},
     {100},
     0,
     ""},
    {"NameIgnoringCase", "one_record.txt", {}, 0, "q1", 0, {Letters(100, 0)}, {100}, 0, ""},
    {"NameMatchingCase", "one_record.txt", {}, 0, "q1", MATCH_CASE, {}, {}, 0, ""},
    {"OtherQueuePassedOver", "other_queue.txt", {}, 0, "Q1", 0, {Letters(20, 7)}, {20}, 0, ""},
    {"TwoPartsOldestFirst",
     "two_parts.txt",
     {},
     0,
     "Q1",
     0,
     {kM30 + std::string(40, 'A') + std::string(40, 'B')},
     {110},
     0,
     ""},
    {"PartNeverStored",
     "missing_part.txt",
     {},
     0,
     "Q1",
     0,
     {kM30},
     {80},
     0,
     "Line No. 42: Can not construct message 1, message length does not match.\n"},
    {"PrevLsnWithoutBracket",
     "two_parts.txt",
     {{53, "<0:0:2:100>", "<0:0:2:100"}},
     0,
     "Q1",
     0,
     {kM30},
     {110},
     0,
     "Line No. 86: Can not construct message 1, message length does not match.\n"},
    {"AqpxPrefixDropped",
     "aqpx_part.txt",
     {},
     0,
     "Q1",
     0,
     {std::string(20, 'M') + std::string(40, 'P')},
     {60},
     0,
     ""},
    {"LeftoverReportedOnce",
     "leftover_part.txt",
     {},
     0,
     "Q1",
     0,
     {Letters(10, 1), Letters(12, 2) + std::string(16, 'Q')},
     {10, 28},
     0,
     "Line No. 56: Extra message parts for message 1 unused.\n"},
    {"LeftoverAtTheEnd",
     "leftover_part.txt",
     {},
     55,
     "Q1",
     0,
     {Letters(10, 1)},
     {10},
     MQRC_FORMAT_ERROR,
     "Line No. 55: Extra message parts for message 1 unused.\n"},
    // A record without its data ends at the next record, which is read.
    {"RecordWithoutData",
     "two_parts.txt",
     {{26, "Data  . . . . . : 24 bytes", ""}},
     0,
     "Q1",
     0,
     {kM30 + std::string(40, 'A') + std::string(40, 'B')},
     {110},
     0,
     ""},
    // The line after a dump's full last line may be the next record's first.
    {"NextRecordRightAfterDump",
     "leftover_part.txt",
     {{68, "\n", ""}},
     0,
     "Q1",
     0,
     {Letters(10, 1), Letters(12, 2) + std::string(16, 'Q')},
     {10, 28},
     0,
     ""},
    // The utility's messages may come between the lines of a dump.
    {"UtilityMessageInDump",
     "one_record.txt",
     {{40, "000D0:", "AMQ7799: interrupted\n000D0:"}},
     0,
     "Q1",
     0,
     {Letters(100, 0)},
     {100},
     0,
     "Line No. 40: AMQ7799: interrupted\n"},
    {"LowerCaseHexIsZero", "lowercase.txt", {}, 0, "Q1", 0, {"@@@@@@PP"}, {8}, 0, ""},
    {"LongestLsn",
     "one_record.txt",
     {{24, "<0:0:0:0>", "<" + kLongest + ">"}},
     0,
     "Q1",
     0,
     {Letters(100, 0)},
     {100},
     0,
     ""},
    // The scan goes on past a record whose own LSN is damaged.
    {"BadRecordLsnPassed",
     "one_record.txt",
     {{16, "<0:0:1:200>", "0:0:1:200>"}},
     0,
     "Q1",
     0,
     {Letters(100, 0)},
     {100},
     0,
     "Line No. 16: Log sequence number format not recognised.\n"},
};

// GoogleTest finds this by argument-dependent lookup, so it has to share the namespace of
// good_case. Without it, a failure would show the raw bytes of the struct.
void PrintTo(const good_case& c, std::ostream* os) { *os << c.name; }

class GoodScan : public LogModeTest, public ::testing::WithParamInterface<good_case> {};

TEST_P(GoodScan, RebuildsTheMessages) {
  const good_case& c = GetParam();
  // An unchanged fixture is read where it lies. Only edited or shortened ones go through the
  // temporary file.
  std::string path = c.edits.empty() && !c.keep_lines
                         ? FixturePath(c.fixture)
                         : Write(Edited(c.fixture, c.edits, c.keep_lines));
  scan_result r = Scan(path, c.queue, c.opts2);
  ASSERT_EQ(r.start, 0) << r.err;
  EXPECT_EQ(r.status, c.status) << r.err;
  // Fatal, because the loop below indexes r.messages by the size of the expected data.
  ASSERT_EQ(r.messages.size(), c.data.size()) << r.err;
  bool mismatch = false;
  for (std::size_t i = 0; i < c.data.size(); ++i) {
    EXPECT_EQ(r.messages[i].data, c.data[i]) << "message " << i;
    EXPECT_EQ(r.messages[i].expected, c.expected[i]) << "message " << i;
    mismatch |= r.messages[i].data.size() != static_cast<std::size_t>(c.expected[i]);
  }
  // RunScan calls ProcessMismatch only for a wrong length, so in the other cases this field must
  // still have its initial 0.
  EXPECT_EQ(r.mismatch_status, mismatch ? MQRC_INCOMPLETE_MSG : 0);
  // This holds for LeftoverAtTheEnd too: the scan ends with MQRC_FORMAT_ERROR over the unused
  // part, yet has set stop_flag.
  EXPECT_EQ(r.stopped, !mismatch); // else the scan reads to the end of the log
  // Looks for the text within the output, because the search line and the status lines are printed
  // as well.
  if (*c.err) {
    EXPECT_EQ(Count(r.err, c.err), 1) << r.err;
  }
}

// The lambda makes the case name part of the test name, so each name must be unique in its table
// and contain only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Fixtures, GoodScan, ::testing::ValuesIn(kGoodCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LogModeTest, DescriptorFromHeaderAndPackedFields) {
  scan_result r = Scan(FixturePath("one_record.txt"));
  ASSERT_EQ(r.messages.size(), 1u) << r.err;
  const MQMD& md = r.messages[0].md;
  // The character fields of an MQMD are padded with blanks and have no terminator, so the length
  // to compare has to be given.
  auto text = [](const char* field, std::size_t n) { return std::string(field, n); };
  EXPECT_EQ(text(md.StrucId, 4), "MD  ");
  EXPECT_EQ(md.Version, 2);
  EXPECT_EQ(md.MsgType, 8);
  EXPECT_EQ(md.Expiry, 3600);
  EXPECT_EQ(md.Encoding, 273);
  EXPECT_EQ(md.CodedCharSetId, 1208);
  EXPECT_EQ(text(md.Format, 8), "MQSTR   ");
  EXPECT_EQ(md.Priority, 4);
  EXPECT_EQ(md.Persistence, 1);
  // The identifiers are byte arrays, and this conversion stops at the first zero byte. It relies
  // on the fixture filling the rest of the field with zeros, and does not check what follows the
  // first one.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(md.MsgId)), "MSGID-01");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(md.CorrelId)), "CORREL-01");
  EXPECT_EQ(md.BackoutCount, 2);
  EXPECT_EQ(text(md.ReplyToQ, 8), "REPLY.Q ");
  EXPECT_EQ(text(md.ReplyToQMgr, 4), "QM1 ");
  EXPECT_EQ(text(md.UserIdentifier, 12), "alice       ");
  EXPECT_EQ(md.AccountingToken[0], 0x16);
  EXPECT_EQ(md.PutApplType, 6);
  EXPECT_EQ(text(md.PutApplName, 8), "amqsput ");
  EXPECT_EQ(text(md.PutDate, 8), "20250110");
  EXPECT_EQ(text(md.PutTime, 8), "15231900");
  EXPECT_EQ(text(md.ApplOriginData, 4), "    ");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(md.GroupId)), "GROUP-01");
  EXPECT_EQ(md.MsgSeqNumber, 3);
  EXPECT_EQ(md.Offset, 0);
  EXPECT_EQ(md.OriginalLength, -1);
  EXPECT_EQ(md.MsgFlags, 0);
}

// On a terminal the status rewrites itself in place; to a file or a pipe
// each status is a plain line.
TEST_F(LogModeTest, CountersAndStatusLines) {
  std::string first = "DMPMQLOG Records : Line:1 Records:1 Messages (0, 0, 0)";
  std::string last = "DMPMQLOG Records : Line:86 Records:3 Messages (2, 1, 0)";
  const std::string head = "Searching for messages logged on queue 'Q1'.\n";
  const struct {
    bool terminal;
    std::string err;
  } cases[] = {
      // the first status erased by the closing one, which ends its line and
      // adds an empty one
      {true, head + first + std::string(first.size(), '\b') + last + "\n\n"},
      {false, head + first + "\n" + last + "\n\n"},
  };
  for (const auto& c : cases) {
    // The setting is global to the process, so it is switched back right after the scan and the
    // other tests get plain lines.
    SetProgressOnTerminal(c.terminal);
    scan_result r = Scan(FixturePath("other_queue.txt"));
    SetProgressOnTerminal(false);
    EXPECT_EQ(r.counters.records_seen, 3u); // the first record once more
    EXPECT_EQ(r.counters.messages_seen, 2u);
    EXPECT_EQ(r.counters.messages_matched, 1u);
    EXPECT_EQ(r.err, c.err) << "terminal " << c.terminal;
  }
}

TEST_F(LogModeTest, MessageEndsTheStatusLineFirst) {
  // The changed byte makes the header version 3, which stops the scan with a diagnostic while a
  // status is showing.
  std::string path = Write(Edited("one_record.txt", {{27, "4C 47 4D 48 04", "4C 47 4D 48 03"}}, 0));
  std::string first = "DMPMQLOG Records : Line:3 Records:1 Messages (0, 0, 0)";
  std::string again = "DMPMQLOG Records : Line:27 Records:3 Messages (1, 1, 0)";
  const std::string head = "Searching for messages logged on queue 'Q1'.\n";
  const std::string message = "Line No. 27: Message Header Version 3 not recognised.\n";
  const struct {
    bool terminal;
    std::string err;
  } cases[] = {
      {true,
       head + first + std::string(first.size(), '\b') + again + "\n" + message + again + "\n\n"},
      {false, head + first + "\n" + message + again + "\n\n"},
  };
  for (const auto& c : cases) {
    SetProgressOnTerminal(c.terminal);
    scan_result r = Scan(path);
    SetProgressOnTerminal(false);
    EXPECT_EQ(r.err, c.err) << "terminal " << c.terminal;
  }
}

TEST_F(LogModeTest, UtilityMessagesShownOrDropped) {
  std::string text =
      "AMQ7714: dropped\nAMQ7799: shown 100%\n" + ReadFile(FixturePath("one_record.txt"));
  scan_result r = Scan(Write(text));
  EXPECT_EQ(r.messages.size(), 1u);
  EXPECT_EQ(Count(r.err, "Line No. 2: AMQ7799: shown 100%\n"), 1) << r.err;
  // The shorter text matches both messages, so a count of one proves that AMQ7714 was dropped.
  EXPECT_EQ(Count(r.err, "AMQ77"), 1) << r.err;
}

TEST_F(LogModeTest, CarriageReturnsAccepted) {
  std::string text = ReadFile(FixturePath("two_parts.txt"));
  std::string crlf;
  // Turns each newline into CR LF. The CR must not end up in the hex data, the LSNs or the
  // comparison of queue names.
  for (char c : text)
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  scan_result r = Scan(Write(crlf));
  ASSERT_EQ(r.messages.size(), 1u) << r.err;
  EXPECT_EQ(r.messages[0].data, kM30 + std::string(40, 'A') + std::string(40, 'B'));
}

// --- Damaged dumps -------------------------------------------------------------

struct bad_case {
  const char* name;
  const char* fixture;
  std::vector<edit> edits;
  int keep_lines;
  // MQRC_FORMAT_ERROR goes with a message header, descriptor or data length line that is not
  // understood. MQRC_INCOMPLETE_MSG goes with a damaged dump, LSN or chain of parts.
  int status;
  // When empty, the run must print no diagnostic with a line number at all.
  std::string err; // the diagnostic, with its line
};

const std::vector<bad_case> kBadCases = {
    {"HeaderVersion",
     "one_record.txt",
     {{27, "4C 47 4D 48 04", "4C 47 4D 48 03"}},
     0,
     MQRC_FORMAT_ERROR,
     "Line No. 27: Message Header Version 3 not recognised.\n"},
    {"NotADescriptor",
     "one_record.txt",
     {{37, "4D 44 20 20", "4D 58 20 20"}},
     0,
     MQRC_FORMAT_ERROR,
     "Line No. 37: Unrecongnised message format.\n"},
    {"DescriptorVersion",
     "one_record.txt",
     {{37, "4D 44 20 20 02", "4D 44 20 20 03"}},
     0,
     MQRC_FORMAT_ERROR,
     "Line No. 37: Unrecognised MQMD version 3.\n"},
    {"LengthColonMissing",
     "one_record.txt",
     {{25, "Data.Length: 548", "Data.Length  548"}},
     0,
     MQRC_FORMAT_ERROR,
     "Line No. 25: Data.Locn line not recognised.\n"},
    {"LocationColonMissing",
     "two_parts.txt",
     {{10, "Data.Locn       :", "Data.Locn       ="}},
     0,
     MQRC_FORMAT_ERROR,
     "Line No. 10: Data.Locn line not recognised.\n"},
    {"LengthBeyondAnyMessage",
     "one_record.txt",
     {{25, "Data.Length: 548", "Data.Length: 104857601"}},
     0,
     MQRC_FORMAT_ERROR,
     "Line No. 25: Data.Locn line not recognised.\n"},
    {"DumpColonMissing",
     "one_record.txt",
     {{40, "000D0:", "000D0 "}},
     0,
     MQRC_INCOMPLETE_MSG,
     "Line No. 40: Dump line not recognised.\n"},
    {"DumpLineCut",
     "one_record.txt",
     {{40, "20 20 20 20 20 20 20 20  Y.Q", ""}},
     0,
     MQRC_INCOMPLETE_MSG,
     "Line No. 40: Record dump ends before its data length.\n"},
    {"LogEndsInDump",
     "one_record.txt",
     {},
     45,
     MQRC_INCOMPLETE_MSG,
     "Line No. 45: Record dump ends before its data length.\n"},
    {"LogEndsInPartDump",
     "two_parts.txt",
     {},
     13,
     MQRC_INCOMPLETE_MSG,
     "Line No. 13: Record dump ends before its data length.\n"},
    {"DumpLongerThanAnnounced",
     "one_record.txt",
     {{25, "Data.Length: 548", "Data.Length: 547"}},
     0,
     MQRC_INCOMPLETE_MSG,
     "Line No. 61: Record dump goes on past its data length.\n"},
    {"DumpShorterThanAnnounced",
     "one_record.txt",
     {{25, "Data.Length: 548", "Data.Length: 549"}},
     0,
     MQRC_INCOMPLETE_MSG,
     "Line No. 61: Record dump ends before its data length.\n"},
    {"FullLineThenMoreDump",
     "two_parts.txt",
     {{39, "Data.Length: 40", "Data.Length: 32"}},
     0,
     MQRC_INCOMPLETE_MSG,
     "Line No. 43: Record dump goes on past its data length.\n"},
    {"PartDumpShorter",
     "two_parts.txt",
     {{39, "Data.Length: 40", "Data.Length: 48"}},
     0,
     MQRC_INCOMPLETE_MSG,
     "Line No. 43: Record dump ends before its data length.\n"},
    {"DataLengthBelowHeader",
     "one_record.txt",
     {{25, "Data.Length: 548", "Data.Length: 400"}},
     0,
     MQRC_INCOMPLETE_MSG,
     "Line No. 54: Record dump goes on past its data length.\n"},
    {"LsnWithoutAngle",
     "one_record.txt",
     {{24, "<0:0:0:0>", "0:0:0:0>"}},
     0,
     MQRC_INCOMPLETE_MSG,
     "Line No. 24: Log sequence number format not recognised.\n"},
    {"LsnEmpty",
     "one_record.txt",
     {{24, "<0:0:0:0>", "<>"}},
     0,
     MQRC_INCOMPLETE_MSG,
     "Line No. 24: Log sequence number missing.\n"},
    {"LsnOf50",
     "one_record.txt",
     {{24, "<0:0:0:0>", "<" + kTooLong + ">"}},
     0,
     MQRC_INCOMPLETE_MSG,
     "Line No. 24: Log sequence number too large.\n"},
    {"ChainPartMissing",
     "two_parts.txt",
     {{38, "<0:0:2:0>", "<0:0:2:7>"}},
     0,
     MQRC_INCOMPLETE_MSG,
     "Line No. 85: Can not construct message 1, LSN '0:0:2:7' missing.\n"},
    {"ChainLoops",
     "chain_loop.txt",
     {},
     0,
     MQRC_INCOMPLETE_MSG,
     "Line No. 71: Can not construct message 1, LSN '0:0:2:100' repeats in its chain.\n"},
    {"PartNamesItself",
     "two_parts.txt",
     {{9, "<0:0:0:0>", "<0:0:2:0>"}, {58, "6E 00 00 00", "6F 00 00 00"}},
     0,
     MQRC_INCOMPLETE_MSG,
     "Line No. 85: Can not construct message 1, LSN '0:0:2:0' repeats in its chain.\n"},
    // The log ends inside a record before its dump: 2110, or 0 once a
    // PrevLSN was read.
    {"LogEndsBeforePrevLsn", "one_record.txt", {}, 23, MQRC_FORMAT_ERROR, ""},
    {"LogEndsAfterPrevLsn", "one_record.txt", {}, 24, 0, ""},
};

void PrintTo(const bad_case& c, std::ostream* os) { *os << c.name; }

class BadScan : public LogModeTest, public ::testing::WithParamInterface<bad_case> {};

TEST_P(BadScan, EndsWithItsMessageAndStatus) {
  const bad_case& c = GetParam();
  scan_result r = Scan(Write(Edited(c.fixture, c.edits, c.keep_lines)));
  ASSERT_EQ(r.start, 0) << r.err;
  EXPECT_EQ(r.status, c.status) << r.err;
  // A damaged message must not be handed over in part. ReadLogMessage has to fail before RunScan
  // can store anything.
  EXPECT_TRUE(r.messages.empty());
  if (!c.err.empty()) {
    EXPECT_EQ(Count(r.err, c.err), 1) << r.err;
  }
  // Together with the check above, this shows that one fault gives one diagnostic and sets off no
  // others.
  EXPECT_EQ(Count(r.err, "Line No."), c.err.empty() ? 0 : 1) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, BadScan, ::testing::ValuesIn(kBadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every prefix of every fixture, and every fixture with one character
// changed at each position in turn, ends in a clean result.
TEST_F(LogModeTest, DamagedCopiesEndCleanly) {
  const char* fixtures[] = {"one_record.txt", "wide_offsets.txt",  "other_queue.txt",
                            "two_parts.txt",  "chain_loop.txt",    "missing_part.txt",
                            "aqpx_part.txt",  "leftover_part.txt", "lowercase.txt"};
  // Mostly characters with a meaning in the dump format: delimiters, line ends and hex digits. The
  // array also holds a terminating zero, hence the sizeof less 1 below, which leaves nine to
  // choose from.
  const char kChanges[] = ":< >\n0F\rX";
  // Keeps the diagnostics of thousands of damaged copies out of the test output. Their text is not
  // checked here.
  testing::internal::CaptureStderr();
  int runs = 0;
  for (const char* name : fixtures) {
    const std::string text = ReadFile(FixturePath(name));
    // One counter covers both kinds of damage. For a text of 100 characters, 1 to 100 are prefix
    // lengths and 101 to 200 change the characters at index 0 to 99. At 101 the new character is
    // kChanges[101 % 9], which is the blank at index 2.
    for (std::size_t len = 1; len <= 2 * text.size(); ++len) {
      std::string copy = text;
      if (len <= text.size())
        copy.resize(len);
      else
        copy[len - text.size() - 1] = kChanges[len % (sizeof kChanges - 1)];
      log_run run("dump.txt", "Q1", "", 1); // a small buffer, so that it has to grow
      // StartLogMode is not called here, so this test sets the scan state, the input stream and
      // the file flag itself. The name dump.txt only has to get through ParseLogParameter and is
      // never opened.
      run.rc.log_scan = log_scan_state{};
      // Reading from memory avoids writing a file for each run. copy is declared before run, so it
      // still exists when the destructor of run closes the stream.
      run.rc.in_fp = MemoryInput(copy);
      ASSERT_NE(run.rc.in_fp, nullptr);
      run.rc.log_from_file = 1;
      scan_result r;
      RunScan(&run.rc, &r);
      ASSERT_TRUE(r.status == 0 || r.status == MQRC_FORMAT_ERROR || r.status == MQRC_INCOMPLETE_MSG)
          << name << " changed at " << len << ": " << r.status;
      // A status of 0 is accepted only if the log was read to its end or the length check stopped
      // the run. A scan that used up its 100 calls fails here.
      ASSERT_TRUE(r.status != 0 || r.stopped || r.mismatch_status == MQRC_INCOMPLETE_MSG)
          << name << " at " << len;
      ++runs;
    }
  }
  testing::internal::GetCapturedStderr();
  // Guards against an empty pass: with empty fixture texts the inner loop would not run and
  // nothing would have been tested.
  EXPECT_GT(runs, 10000);
}

// --- The LSN parser --------------------------------------------------------------

struct lsn_case {
  std::string text;
  int status;
  std::string lsn;
  std::string err;
};

TEST(LogLsn, ParsesOrRefusesNamingTheLine) {
  // An LSN of 0:0:0:0 comes back empty, which is how a chain of parts ends. A missing '>' gives
  // the same result without an error, whether the text stops at a newline or right after the '<',
  // while a closed but empty "<>" is refused.
  const std::vector<lsn_case> cases = {
      {"<0:0:1:100>  rest", 0, "0:0:1:100", ""},
      {"<0:0:0:0>", 0, "", ""},
      {"<0:0:1:100\n", 0, "", ""},
      {"<", 0, "", ""},
      {"<" + kLongest + ">", 0, kLongest, ""},
      {"<" + kTooLong + ">", MQRC_INCOMPLETE_MSG, "",
       "Line No. 7: Log sequence number too large.\n"},
      {"<>", MQRC_INCOMPLETE_MSG, "", "Line No. 7: Log sequence number missing.\n"},
      {"0:0:1:100>", MQRC_INCOMPLETE_MSG, "",
       "Line No. 7: Log sequence number format not recognised.\n"},
      {"", MQRC_INCOMPLETE_MSG, "", "Line No. 7: Log sequence number format not recognised.\n"},
  };
  for (const lsn_case& c : cases) {
    run_context rc;
    InitRunContext(&rc);
    rc.line_no = 7; // a pipe: the LSN messages name the line all the same
    // Filled beforehand so that the comparison below shows that ParseLsn empties the output on a
    // refusal too, and leaves no old LSN behind.
    char out[LOG_LSN_SIZE] = "stale";
    testing::internal::CaptureStderr();
    EXPECT_EQ(ParseLsn(&rc, c.text.c_str(), out), c.status) << c.text;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.text;
    EXPECT_EQ(std::string(out), c.lsn) << c.text;
  }
}

// --- Starting the source -----------------------------------------------------------

struct start_case {
  std::string param;
  const char* queue;
  int status;
  const char* err; // printed after the search line, or the refusal
  bool from_file;
};

TEST(LogStart, ClassifiesTheLogParameter) {
  // With the variable unset, a parameter that calls for the utility fails with kRun. That message
  // shows how the parameter was classified without any program being run.
  ScopedEnv no_install("MQ_INSTALLATION_PATH", nullptr);
  const char* kRun = "Environment variable MQ_INSTALLATION_PATH not set.\n";
  const char* kSearch = "Searching for messages logged on queue 'Q1'.\n";
  // Leading blanks before a file name are skipped. The .LOG refusal ignores case and looks beyond
  // the end of the name, as S0000001.Log.txt shows, and it comes from the name alone, since these
  // files need not exist.
  const std::vector<start_case> cases = {
      {"*", "Q1", MQRC_OPTIONS_ERROR, kRun, false},
      {"/var/mqm/log/QM1/active", "Q1", MQRC_OPTIONS_ERROR, kRun, false},
      {"/var/mqm/log.d/", "Q1", MQRC_OPTIONS_ERROR, kRun, false},
      {FixturePath("one_record.txt"), "Q1", 0, "", true},
      {"  " + FixturePath("one_record.txt"), "Q1", 0, "", true},
      {"/nonexistent/qm1.txt", "Q1", MQRC_FILE_SYSTEM_ERROR, "Can not access MQ log file.\n",
       false},
      {"AMQA000001.LOG", "Q1", MQRC_OPTIONS_ERROR,
       ".LOG file are not supported. Please format using DMPMQLOG.\n", false},
      {"/logs/S0000001.Log.txt", "Q1", MQRC_OPTIONS_ERROR,
       ".LOG file are not supported. Please format using DMPMQLOG.\n", false},
  };
  for (const start_case& c : cases) {
    log_run run(c.param, c.queue);
    testing::internal::CaptureStderr();
    EXPECT_EQ(StartLogMode(&run.rc, c.queue), c.status) << c.param;
    // The whole output is compared, so the search line has to come first even when the source is
    // then refused.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(kSearch) + c.err) << c.param;
    EXPECT_EQ(run.rc.log_from_file != 0, c.from_file) << c.param;
    EXPECT_EQ(run.rc.in_fp != nullptr, c.from_file) << c.param;
  }
}

TEST(LogStart, RefusesMissingOrWildQueueNames) {
  struct {
    const char* queue;
    const char* err;
  } cases[] = {
      {nullptr,
       "Please specify the name of the queue to search the log for using the -i parameter.\n"},
      {"Q*", "Wild cards are not supported in input queue name when in log mode.\n"},
      {"Q?", "Wild cards are not supported in input queue name when in log mode.\n"},
  };
  for (const auto& c : cases) {
    // The log file itself is valid, so only the queue name can cause the refusal.
    log_run run(FixturePath("one_record.txt"), nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(StartLogMode(&run.rc, c.queue), MQRC_OPTIONS_ERROR);
    // No search line is expected: the queue name is checked before anything is announced. The null
    // in_fp below shows that the file was not opened either.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    EXPECT_EQ(run.rc.in_fp, nullptr);
  }
}

// A stand-in for the dump utility that records its arguments, writes two
// messages of its own (one on standard error) and then a dump.
class FakeUtility : public ::testing::Test {
protected:
  TempDir dir;
  std::string program;
  void SetUp() override {
    fs::create_directory(dir.File("bin"));
    // StartLogMode looks for bin/dmpmqlog under MQ_INSTALLATION_PATH, so the tests point that
    // variable at the temporary directory.
    program = dir.File("bin/dmpmqlog");
    std::FILE* fp = std::fopen(program.c_str(), "w");
    ASSERT_NE(fp, nullptr);
    // Each argument goes on its own line in brackets, which shows one that was split or had blanks
    // added. The script's '>' starts argv.txt afresh on each run, and the doubled per cent signs
    // reach the script as single ones.
    std::fprintf(fp,
                 "#!/bin/sh\n"
                 "for a in \"$0\" \"$@\"; do printf '[%%s]\\n' \"$a\"; done > '%s'\n"
                 "echo 'AMQ7701: starting.'\n"
                 "echo 'AMQ7799: shown 100%%.' >&2\n"
                 "cat '%s'\n",
                 dir.File("argv.txt").c_str(), FixturePath("one_record.txt").c_str());
    std::fclose(fp);
    // Without execute permission the script could not be started directly as a program.
    chmod(program.c_str(), 0755);
  }
};

struct argv_case {
  const char* param;
  const char* qmgr; // named by -m before -j
  // The arguments expected after the program's own path, in order.
  std::vector<std::string> args;
};

TEST_F(FakeUtility, RunsWithTheArgumentsAndNoShell) {
  ScopedEnv install("MQ_INSTALLATION_PATH", dir.path.c_str());
  fs::path cwd = fs::current_path();
  // A relative name created by an injected command would land here, where the check for x after
  // the loop looks for it.
  fs::current_path(dir.path); // where a shell would have run "touch x"
  // A range in brackets becomes -s and -e and takes the place of -b. In the last case the text
  // between the brackets has no '-', so it yields a start alone, and the '$' before the bracket
  // stays in the file name.
  const std::vector<argv_case> cases = {
      {"*", "QM1", {"-m", "QM1", "-b"}},
      {"*", "", {"-b"}},
      {"*(0:0:1:0-0:0:9:0)", "", {"-s", "0:0:1:0", "-e", "0:0:9:0"}},
      {"/logs/QM1/active", "", {"-f", "/logs/QM1/active", "-b"}},
      {"a;b `touch x` $HOME 'q\" | touch x",
       "QM1",
       {"-m", "QM1", "-f", "a;b `touch x` $HOME 'q\" | touch x", "-b"}},
      // '(' starts the range of the parameter.
      {"a;b $(touch x) 'q\"", "", {"-f", "a;b $", "-s", "touch x"}},
  };
  for (const argv_case& c : cases) {
    log_run run(c.param, "Q1", c.qmgr);
    EXPECT_EQ(run.rc.qm[0].connected, *c.qmgr ? 1 : 0) << c.param;
    scan_result r;
    testing::internal::CaptureStderr();
    r.start = StartLogMode(&run.rc, "Q1");
    if (r.start == 0) RunScan(&run.rc, &r);
    r.err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(r.start, 0) << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.messages.size(), 1u) << r.err;
    EXPECT_EQ(r.messages[0].data, Letters(100, 0));
    EXPECT_EQ(run.rc.log_pipe, nullptr); // the child was reaped at the end
    // The script writes $0 first, so the list begins with the full path of the program.
    std::string expected = "[" + program + "]\n";
    std::string shown;
    for (const std::string& a : c.args) {
      expected += "[" + a + "]\n";
      // The echoed command puts a blank after each argument, the last one included, so shown keeps
      // its trailing blank.
      shown += a + " ";
    }
    EXPECT_EQ(ReadFile(dir.File("argv.txt")), expected) << c.param;
    EXPECT_EQ(Count(r.err, "Issuing command " + program + " " + shown + "\n"), 1) << r.err;
    // The script sends this message to standard error, so finding it here shows that the scan
    // reads both output streams of the child.
    EXPECT_EQ(Count(r.err, "AMQ7799: shown 100%.\n"), 1) << r.err;
    EXPECT_EQ(Count(r.err, "AMQ7701"), 0) << r.err;
    EXPECT_EQ(Count(r.err, "Line No."), 0) << r.err; // a pipe has no line numbers to show
  }
  EXPECT_FALSE(fs::exists(dir.File("x")));
  // Goes back before the fixture's temporary directory is removed, so later tests do not run in a
  // directory that no longer exists.
  fs::current_path(cwd);
}

TEST_F(FakeUtility, FailsToStartAMissingProgram) {
  ScopedEnv install("MQ_INSTALLATION_PATH", dir.File("elsewhere").c_str());
  log_run run("*", "Q1");
  testing::internal::CaptureStderr();
  // A program that cannot be executed has to be noticed at the start. Otherwise the scan would
  // take the silent pipe for an empty log. The 2 in the message is ENOENT.
  EXPECT_EQ(StartLogMode(&run.rc, "Q1"), MQRC_UNEXPECTED_ERROR);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Count(err, "Create Process failed RC(2) No such file or directory\n"), 1) << err;
  EXPECT_EQ(run.rc.log_pipe, nullptr);
}

} // namespace
