// Message selection: the criteria, their inversion, the dead-letter and
// transmission header fields, and search strings at the edge of the data.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/select.h"
#include "ground/run_context.h"
#include "mqi/mqi.h"

namespace {

// Fills a header field the way MQ does: blank-padded to the full width with no terminator. The
// name must not be longer than MQ_NAME_LEN.
void SetName(char* field, const char* name) {
  std::memset(field, ' ', MQ_NAME_LEN);
  std::memcpy(field, name, std::strlen(name));
}

// Stores the length beside the bytes and adds no terminator, so a search string may hold zero
// bytes. The text must fit the entry.
void SetSearch(search_string* entry, const std::string& text) {
  entry->len = static_cast<std::uint32_t>(text.size());
  std::memcpy(entry->text, text.data(), text.size());
}

// One message: descriptor fields and data.
struct message {
  // Position of the message, which the range criteria are compared with.
  std::int32_t number = 1;
  // Needs at least eight characters, blank-padded, since Selects copies exactly eight.
  std::string format = "MQSTR   ";
  std::vector<char> data;
  MQLONG priority = 0;
  // Date as YYYYMMDD and time as HHMMSS plus hundredths, the MQMD layout: here 10 January 2025,
  // 15:23:19.00.
  const char* put_date = "20250110";
  const char* put_time = "15231900";
};

std::vector<char> Text(const std::string& s) { return {s.begin(), s.end()}; }

// Builds a full MQDLH and then copies as much of it as len allows, filling anything beyond with
// 'd'. A len below the header's 172 bytes gives a header cut short, whose leading fields are still
// correct.
std::vector<char> DeadLetter(MQLONG reason, const char* queue, const char* qmgr, std::size_t len) {
  MQDLH dlh{};
  std::memcpy(dlh.StrucId, "DLH ", 4);
  dlh.Reason = reason;
  SetName(dlh.DestQName, queue);
  SetName(dlh.DestQMgrName, qmgr);
  std::vector<char> data(len, 'd');
  std::memcpy(data.data(), &dlh, std::min(len, sizeof dlh));
  return data;
}

// The same for an MQXQH, whose full size of 428 bytes includes an embedded message descriptor.
std::vector<char> Xmit(const char* queue, const char* qmgr, std::size_t len) {
  MQXQH xqh{};
  std::memcpy(xqh.StrucId, "XQH ", 4);
  SetName(xqh.RemoteQName, queue);
  SetName(xqh.RemoteQMgrName, qmgr);
  std::vector<char> data(len, 'x');
  std::memcpy(data.data(), &xqh, std::min(len, sizeof xqh));
  return data;
}

class SelectTest : public ::testing::Test {
protected:
  std::unique_ptr<run_context> rc = std::make_unique<run_context>();
  std::vector<char> data; // exactly msg_len bytes, so a read past the end is caught
  // Also called by the table tests before each case, so that criteria set by one case don't carry
  // over into the next.
  void SetUp() override { InitRunContext(rc.get()); }

  // Loads the message into the run context, descriptor and data, then prepares and runs the
  // selection. Criteria must be set before the call, because PrepareSelection looks at them first.
  // Those already in the context stay in force, so a test can call this repeatedly with the same
  // criteria.
  bool Selects(const message& m) {
    // The context gets a pointer, not a copy, so the bytes are kept in the fixture, where they
    // outlive this call.
    data = m.data;
    MQMD* md = rc->cur_msg;
    std::memcpy(md->Format, m.format.data(), 8);
    md->Priority = m.priority;
    std::memcpy(md->PutDate, m.put_date, 8);
    std::memcpy(md->PutTime, m.put_time, 8);
    rc->msg_number = m.number;
    rc->msg_data = data.data();
    rc->msg_len = static_cast<std::int32_t>(data.size());
    // As before a cycle: a criterion it overlooked would pass every message.
    PrepareSelection(rc.get());
    return SelectMessage(rc.get());
  }
  // Sets the target criterion as the option scan would leave it: the flag, both masks and their
  // lengths. The queue manager mask comes second here, whereas MatchDlqTarget takes the queue
  // manager first.
  void Target(const char* queue_mask, const char* qmgr_mask) {
    rc->opts2 |= DLQ_TARGET;
    std::strcpy(rc->dlq_queue_mask, queue_mask);
    rc->dlq_queue_mask_len = static_cast<std::int32_t>(std::strlen(queue_mask));
    std::strcpy(rc->dlq_qmgr_mask, qmgr_mask);
    rc->dlq_qmgr_mask_len = static_cast<std::int32_t>(std::strlen(qmgr_mask));
  }
};

struct selection_case {
  const char* what;
  // Applied to a freshly initialised context just before the message is tried.
  std::function<void(run_context*)> criteria;
  message msg;
  bool selected;
};

message Msg(std::vector<char> data, std::string format = "MQSTR   ", std::int32_t number = 1) {
  message m;
  m.data = std::move(data);
  m.format = std::move(format);
  m.number = number;
  return m;
}

// Runs each criterion on its own or combined with inversion, mostly with values on both sides of a
// limit. Range and priority bounds include both ends, "below" excludes its limit and "at least"
// includes it.
TEST_F(SelectTest, MessagesAgainstCriteria) {
  auto range = [](run_context* r) { r->range_first = 3, r->range_last = 5; };
  // A last index of 0 means the range has no end, so message 900 passes.
  auto open_range = [](run_context* r) { r->range_first = 3, r->range_last = 0; };
  auto below100 = [](run_context* r) { r->size_below = 100; };
  auto atleast100 = [](run_context* r) { r->size_atleast = 100; };
  auto prio = [](run_context* r) { r->prio_min = 3, r->prio_max = 5; };
  // Leaves the minimum as InitRunContext set it, to show that a maximum works alone.
  auto prio_max = [](run_context* r) { r->prio_max = 5; };
  auto reason = [](run_context* r) { r->opts2 |= DLQ_REASON, r->dlq_reason = 2053; };
  // Despite its name this flag turns round the overall result, not just the dead-letter criteria:
  // with no criteria at all, an inverted selection picks nothing.
  auto invert = [](run_context* r) { r->opts2 |= DLQ_INVERT; };
  auto inverted_reason = [=](run_context* r) { reason(r), invert(r); };
  auto inverted_range = [=](run_context* r) { range(r), invert(r); };
  auto ascii = [](run_context* r) { SetSearch(&r->ascii_search[0], "abc"); };
  auto ascii_two = [](run_context* r) {
    SetSearch(&r->ascii_search[0], "abc"), SetSearch(&r->ascii_search[1], "xyz");
  };
  auto not_ascii = [](run_context* r) { SetSearch(&r->ascii_not_search[0], "bad"); };
  auto ebcdic = [](run_context* r) { SetSearch(&r->ebcdic_search[0], "\xC1\xC2"); };
  // The length is given because a plain literal would end at its leading zero byte.
  auto hex = [](run_context* r) { SetSearch(&r->hex_search[0], std::string("\x00\xFF", 2)); };
  auto not_hex = [](run_context* r) { SetSearch(&r->hex_not_search[0], std::string("\x00", 1)); };
  // One byte longer than the data it is tried on, where the last possible start, 4 - 5, is
  // negative.
  auto five = [](run_context* r) { SetSearch(&r->ascii_search[0], "abcde"); };
  auto prio_msg = [](MQLONG p) {
    message m = Msg(Text("data"));
    m.priority = p;
    return m;
  };
  // The reason matches in each of these, so the length alone decides the outcome.
  auto dlh = [](std::size_t len) { return Msg(DeadLetter(2053, "Q", "QM", len), "MQDEAD  "); };

  auto none = [](run_context*) {};
  // Asks for the three ids without setting them, so the context's initial values are compared with
  // the untouched descriptor and must match.
  auto ids = [](run_context* r) { r->opts |= BY_MSGID | BY_CORRELID | BY_GROUPID; };
  // The selector is filled with a value the descriptor doesn't hold, so the message must be
  // refused; the next two do the same for the other ids.
  auto msgid = [](run_context* r) { r->opts |= BY_MSGID, std::memset(r->sel_msgid, 'm', 24); };
  auto correlid = [](run_context* r) {
    r->opts |= BY_CORRELID, std::memset(r->sel_correlid, 'c', 24);
  };
  auto groupid = [](run_context* r) {
    r->opts |= BY_GROUPID, std::memset(r->sel_groupid, 'g', 24);
  };

  // A header counts only when complete. Twelve bytes already hold StrucId, Version and Reason, yet
  // the reason criterion fails on them, and inverted it therefore selects the message. The format
  // counts too: dead-letter bytes in an MQSTR message do not match.
  const selection_case cases[] = {
      {"no criteria", none, Msg(Text("x")), true},
      {"no criteria, inverted", invert, Msg(Text("x")), false},
      {"ids all null, as the descriptor's", ids, Msg(Text("x")), true},
      {"another message id", msgid, Msg(Text("x")), false},
      {"another correlation id", correlid, Msg(Text("x")), false},
      {"another group id", groupid, Msg(Text("x")), false},
      {"before the range", range, Msg(Text("x"), "MQSTR   ", 2), false},
      {"first of the range", range, Msg(Text("x"), "MQSTR   ", 3), true},
      {"last of the range", range, Msg(Text("x"), "MQSTR   ", 5), true},
      {"after the range", range, Msg(Text("x"), "MQSTR   ", 6), false},
      {"open range has no end", open_range, Msg(Text("x"), "MQSTR   ", 900), true},
      {"inverted range, before", inverted_range, Msg(Text("x"), "MQSTR   ", 2), true},
      {"inverted range, inside", inverted_range, Msg(Text("x"), "MQSTR   ", 4), false},
      {"inverted range, after", inverted_range, Msg(Text("x"), "MQSTR   ", 6), true},
      {"99 bytes below 100", below100, Msg(std::vector<char>(99, 'a')), true},
      {"100 bytes not below 100", below100, Msg(std::vector<char>(100, 'a')), false},
      {"100 bytes at least 100", atleast100, Msg(std::vector<char>(100, 'a')), true},
      {"99 bytes not at least 100", atleast100, Msg(std::vector<char>(99, 'a')), false},
      {"priority 2 below 3..5", prio, prio_msg(2), false},
      {"priority 3 in 3..5", prio, prio_msg(3), true},
      {"priority 5 in 3..5", prio, prio_msg(5), true},
      {"priority 6 above 3..5", prio, prio_msg(6), false},
      {"priority 6 above a maximum of 5", prio_max, prio_msg(6), false},
      {"dead-letter reason matches", reason, dlh(sizeof(MQDLH)), true},
      {"dead-letter reason differs", reason, Msg(DeadLetter(2035, "Q", "QM", 200), "MQDEAD  "),
       false},
      {"reason asked of a plain message", reason, Msg(DeadLetter(2053, "Q", "QM", 200)), false},
      {"dead-letter header cut short", reason, dlh(sizeof(MQDLH) - 1), false},
      {"dead-letter data of 12 bytes", reason, dlh(12), false},
      {"short header, inverted", inverted_reason, dlh(12), true},
      {"full header, inverted", inverted_reason, dlh(sizeof(MQDLH)), false},
      {"string at the end of the data", ascii, Msg(Text("....abc")), true},
      {"string at the start of the data", ascii, Msg(Text("abc....")), true},
      {"string would run past the end", ascii, Msg(Text("....ab")), false},
      {"one of two strings missing", ascii_two, Msg(Text("abc..xy")), false},
      {"both strings present", ascii_two, Msg(Text("xyz..abc")), true},
      {"five bytes never in four", five, Msg(Text("abcd")), false},
      {"string in an empty message", ascii, Msg({}), false},
      {"unwanted string absent", not_ascii, Msg(Text("good")), true},
      {"unwanted string present", not_ascii, Msg(Text("so bad")), false},
      {"unwanted string cut at the end", not_ascii, Msg(Text("so ba")), true},
      {"EBCDIC bytes present", ebcdic, Msg(Text("\x40\xC1\xC2")), true},
      {"EBCDIC bytes absent", ebcdic, Msg(Text("AB")), false},
      {"hex bytes present", hex, Msg({'a', '\0', '\xFF'}), true},
      {"hex bytes split", hex, Msg({'\0', 'a', '\xFF'}), false},
      {"unwanted byte present", not_hex, Msg({'a', '\0'}), false},
  };
  for (const auto& c : cases) {
    SetUp();
    c.criteria(rc.get());
    EXPECT_EQ(Selects(c.msg), c.selected) << c.what;
  }
}

// The target criterion reads the queue and queue manager names from either header, chosen by the
// message format. Lengths 172 and 428 are complete headers and 171 and 427 lack one byte. Lengths
// 108 and 104 end just after the two names, which are readable but still not accepted.
TEST_F(SelectTest, DeadLetterAndTransmissionTargets) {
  const struct {
    const char* what;
    message msg;
    bool invert;
    bool selected;
  } cases[] = {
      {"dead-letter target", Msg(DeadLetter(1, "PAYROLL", "QM1", 172), "MQDEAD  "), false, true},
      {"dead-letter other queue", Msg(DeadLetter(1, "XPAY", "QM1", 172), "MQDEAD  "), false, false},
      {"dead-letter other qmgr", Msg(DeadLetter(1, "PAY", "QM2", 172), "MQDEAD  "), false, false},
      {"dead-letter cut short", Msg(DeadLetter(1, "PAYROLL", "QM1", 171), "MQDEAD  "), false,
       false},
      {"dead-letter names only", Msg(DeadLetter(1, "PAYROLL", "QM1", 108), "MQDEAD  "), false,
       false},
      {"transmission target", Msg(Xmit("PAY1", "QM1", 428), "MQXMIT  "), false, true},
      {"transmission cut short", Msg(Xmit("PAY1", "QM1", 427), "MQXMIT  "), false, false},
      {"transmission names only", Msg(Xmit("PAY1", "QM1", 104), "MQXMIT  "), false, false},
      {"neither header", Msg(DeadLetter(1, "PAYROLL", "QM1", 172)), false, false},
      {"neither header, inverted", Msg(DeadLetter(1, "PAYROLL", "QM1", 172)), true, true},
      {"short transmission, inverted", Msg(Xmit("PAY1", "QM1", 50), "MQXMIT  "), true, true},
      {"target, inverted", Msg(Xmit("PAY1", "QM1", 428), "MQXMIT  "), true, false},
  };
  for (const auto& c : cases) {
    SetUp();
    // Both masks have to match: XPAY fails on the queue, and PAY on QM2 fails on the queue
    // manager.
    Target("PAY*", "QM1");
    // Added after the target, since both share opts2; Target adds its flag without clearing
    // others.
    if (c.invert) rc->opts2 |= DLQ_INVERT;
    EXPECT_EQ(Selects(c.msg), c.selected) << c.what;
  }
}

// Calls the matcher directly. A '*' stands for any run of characters, including none, and '?' for
// exactly one; case counts. So "P?Y*" refuses PY1: '?' takes the Y, and the mask's Y then meets
// the 1.
TEST_F(SelectTest, MaskMatching) {
  const struct {
    const char* queue_mask;
    const char* queue;
    bool match;
  } cases[] = {
      {"PAY*", "PAYROLL", true},  {"PAY*", "PAY", true},  {"PAY*", "XPAY", false},
      {"*ROLL", "PAYROLL", true}, {"P?Y*", "PAY1", true}, {"P?Y*", "PY1", false},
      {"*", "ANY.QUEUE", true},   {"*", "", true},        {"", "", true},
      {"", "Q", false},           {"PAY", "pay", false},  {"PAYROLL", "PAYROLL", true},
  };
  for (const auto& c : cases) {
    // The queue manager mask lets any name through, so the queue mask alone decides.
    Target(c.queue_mask, "*");
    char queue[MQ_NAME_LEN];
    SetName(queue, c.queue); // blank-padded like the header field
    char qmgr[MQ_NAME_LEN];
    SetName(qmgr, "QM1");
    EXPECT_EQ(MatchDlqTarget(rc.get(), qmgr, queue), c.match) << c.queue_mask << " " << c.queue;
  }
  char full[MQ_NAME_LEN];
  std::memset(full, 'Q', sizeof full); // 48 characters, no terminator
  // Mask and name both fill the width of 48, so the match has to stop at the field's end and not
  // look for a blank or terminator.
  Target(std::string(48, 'Q').c_str(), "*");
  EXPECT_TRUE(MatchDlqTarget(rc.get(), "QM1", full));
  // An empty mask matches only an empty name, here on the queue manager side.
  Target("*", "");
  EXPECT_TRUE(MatchDlqTarget(rc.get(), "", "Q"));
  EXPECT_FALSE(MatchDlqTarget(rc.get(), "QM1", "Q"));
}

// "Older than" is strict and "younger than" includes its own second: a message put at 1736510400
// fails the first and passes the second when the bound is that same value. A bound of 0 is off;
// with both set, the put time must lie between them.
TEST_F(SelectTest, PutTimeBounds) {
  message m = Msg(Text("x"));
  m.put_date = "20250110";
  m.put_time = "12000000"; // 1736510400
  const struct {
    std::int64_t older_than, younger_than;
    bool selected;
  } cases[] = {
      {1736510401, 0, true},  {1736510400, 0, false},         {0, 1736510400, true},
      {0, 1736510401, false}, {1736510500, 1736510300, true},
  };
  for (const auto& c : cases) {
    // Both bounds are overwritten in each round, so the context needs no reset here.
    rc->older_than_time = c.older_than;
    rc->younger_than_time = c.younger_than;
    EXPECT_EQ(Selects(m), c.selected) << c.older_than << " " << c.younger_than;
  }
  // Tried with a bound that the 12:00 message passed, so a blank date read as time zero would
  // wrongly count as older.
  m.put_date = "        "; // no put time: never selected by time
  rc->older_than_time = 1736510401;
  rc->younger_than_time = 0;
  EXPECT_FALSE(Selects(m));
}

// The stamp is in milliseconds, while the time field counts in hundredths: 10:00:02.50 less
// 10:00:00.00 gives 2500.
TEST(PutStamp, DifferencesHoldAcrossMidnightAndMonthEnds) {
  EXPECT_EQ(PutStampMs("20250110", "10000250") - PutStampMs("20250110", "10000000"), 2500);
  // From 23:59:59.90 to 00:00:00.10 the next day is 200 ms; subtracting the times without the
  // dates would go negative.
  EXPECT_EQ(PutStampMs("20250111", "00000010") - PutStampMs("20250110", "23595990"), 200);
  // 2025 is not a leap year, so 1 March follows 28 February directly and one minute remains.
  EXPECT_EQ(PutStampMs("20250301", "00000000") - PutStampMs("20250228", "23590000"), 60000);
  // One hundredth of a second, the smallest step of the field, across the end of a year.
  EXPECT_EQ(PutStampMs("20250101", "00000000") - PutStampMs("20241231", "23595999"), 10);
  EXPECT_LT(PutStampMs("20250110", "10000100"), PutStampMs("20250110", "10000250"));
}

} // namespace
