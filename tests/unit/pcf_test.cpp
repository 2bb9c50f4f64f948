// The PCF client: request bytes, buffer growth, the reply walk over every
// structure type and over damaged replies, the queue-name and queue-status
// inquiries against a scripted command server, and the sorted queue list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "admin/command_server.h"
#include "admin/generic_files.h"
#include "admin/pcf_buffer.h"
#include "admin/queue_entry.h"
#include "admin/queue_status.h"
#include "admin_test_support.h"
#include "runtime/cs.h"

namespace {

using admin_test::g_qm;
using admin_test::pcf_message;

// Checks the PCF code first on bare buffers, where requests are built and replies walked, then
// through whole inquiries against g_qm, a scripted queue manager that hands out the replies it was
// given and records requests, calls and open handles. Expected messages are put together with
// pcf_message, and many checks read a field at its offset, counted from a 36-byte header. The two
// fixtures hold a run context and capture standard error for each call, so that messages are
// checked together with results. The last tests cover the sorted queue list and the output file
// pattern that gives its entries their paths.
std::string Built(const pcf_buffer& pcf) {
  return std::string(reinterpret_cast<const char*>(pcf.buffer), static_cast<std::size_t>(pcf.used));
}

// Copies the four bytes out, as a field inside a string's storage need not be aligned for MQLONG.
// Offset 32 holds ParameterCount; the first structure starts at 36 with its type, and its
// StrucLength is at 40.
MQLONG LongAt(const std::string& bytes, std::size_t at) {
  MQLONG v = 0;
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

TEST(PcfBuild, HeaderAndEachStructureByteForByte) {
  pcf_buffer pcf;
  MQBYTE* owner = nullptr;
  ASSERT_EQ(PcfStart(&pcf, &owner, MQCFT_COMMAND, 2, MQCMD_INQUIRE_Q), 0);
  // The caller's owner pointer is kept equal to the buffer's address, here, after growth, and on
  // release, when it becomes null.
  EXPECT_EQ(owner, pcf.buffer);
  EXPECT_EQ(std::string(pcf.eyecatcher, 4), "MQPP");
  EXPECT_EQ(pcf.size, 4596);
  EXPECT_EQ(pcf.grow_extra, 500);
  const MQLONG attrs[] = {2016, 20, 3, 7};
  ASSERT_EQ(PcfAddString(&pcf, MQCA_Q_NAME, "APP.*", 5), 0);
  ASSERT_EQ(PcfAddInteger(&pcf, MQIA_Q_TYPE, MQQT_LOCAL), 0);
  ASSERT_EQ(PcfAddIntegerList(&pcf, MQIACF_Q_ATTRS, attrs, 4), 0);
  // The header is nine fields of four bytes, the last of them the count of 3 parameters. The
  // string structure takes 20 bytes plus 5 rounded up to 8, so 28; the integer takes 16; the list
  // takes 16 plus 4 times 4, so 32.
  pcf_message want;
  want.L(1).L(36).L(2).L(13).L(1).L(1).L(0).L(0).L(3);
  want.L(4).L(28).L(2016).L(0).L(5).Text("APP.*", 8);
  want.L(3).L(16).L(20).L(1);
  want.L(5).L(32).L(1002).L(4).L(2016).L(20).L(3).L(7);
  EXPECT_EQ(Built(pcf), want.bytes);
  PcfRelease(&pcf);
  EXPECT_EQ(owner, nullptr);
}

// StrucLength is the fixed 20 bytes plus the text rounded up to a multiple of four: length 5 gives
// 20 + 8 = 28, and length 0 gives 20 with no text at all. StringLength, at offset 52, keeps the
// true length, so a reader can tell the text from its padding.
TEST(PcfBuild, StringStructuresAreRoundedUpToFourBytes) {
  const struct {
    std::int32_t length;
    MQLONG struc;
  } cases[] = {{0, 20}, {1, 24}, {3, 24}, {4, 24}, {5, 28}, {48, 68}};
  for (const auto& c : cases) {
    pcf_buffer pcf;
    MQBYTE* owner = nullptr;
    ASSERT_EQ(PcfStart(&pcf, &owner, MQCFT_COMMAND, 1, 41), 0);
    std::string text(static_cast<std::size_t>(c.length), 'x');
    ASSERT_EQ(PcfAddString(&pcf, 2016, text.data(), c.length), 0);
    std::string b = Built(pcf);
    EXPECT_EQ(LongAt(b, 40), c.struc) << c.length;
    EXPECT_EQ(pcf.used, 36 + c.struc) << c.length;
    EXPECT_EQ(LongAt(b, 52), c.length);
    PcfRelease(&pcf);
  }
}

// The buffer grows by its own size or by the size of the new structure, whichever is larger. First
// 4072 + 1020 exceeds 4596, and doubling to 9192 is enough; then 20020 is more than 9192, so the
// size becomes 9192 + 20020 = 29212. Growth may move the buffer, so a pointer taken earlier, such
// as first, can't be relied on after it.
TEST(PcfBuild, GrowsToAtLeastTwiceItsSizeAndFollowsTheOwner) {
  pcf_buffer pcf;
  MQBYTE* owner = nullptr;
  ASSERT_EQ(PcfStart(&pcf, &owner, MQCFT_COMMAND, 1, 13), 0);
  std::string big(4000, 'a');
  ASSERT_EQ(PcfAddString(&pcf, 1, big.data(), 4000), 0); // 4056 of 4596 used
  MQBYTE* first = pcf.buffer;
  std::string before = Built(pcf);
  ASSERT_EQ(PcfAddInteger(&pcf, 2, 7), 0); // still fits
  EXPECT_EQ(pcf.buffer, first);
  std::string more(1000, 'b');
  ASSERT_EQ(PcfAddString(&pcf, 3, more.data(), 1000), 0); // 1020 more: grows
  EXPECT_EQ(pcf.size, 4596 + 4596);
  EXPECT_EQ(owner, pcf.buffer);
  // The header is left out of the comparison because its ParameterCount has gone up since the copy
  // was taken.
  EXPECT_EQ(Built(pcf).substr(36, before.size() - 36), before.substr(36));
  std::string huge(20000, 'c');
  ASSERT_EQ(PcfAddString(&pcf, 4, huge.data(), 20000), 0); // larger than the buffer
  EXPECT_EQ(pcf.size, 9192 + 20020);
  EXPECT_EQ(LongAt(Built(pcf), 32), 4); // ParameterCount
  EXPECT_EQ(owner, pcf.buffer);
  PcfRelease(&pcf);
}

TEST(PcfBuild, AParameterThatCannotBeAddedLeavesTheRequestAsItWas) {
  pcf_buffer pcf;
  MQBYTE* owner = nullptr;
  ASSERT_EQ(PcfStart(&pcf, &owner, MQCFT_COMMAND, 1, 13), 0);
  std::string big(5000, 'a');
  // An argument of 1 makes the next allocation fail, and 0 turns the failures off again.
  CSFailAllocAfter(1);
  EXPECT_EQ(PcfAddString(&pcf, 1, big.data(), 5000), 2071);
  CSFailAllocAfter(0);
  // Neither the used length nor the count at offset 32 has moved, so the request still holds just
  // its header and could be sent or added to.
  EXPECT_EQ(pcf.used, 36);
  EXPECT_EQ(LongAt(Built(pcf), 32), 0);
  // With growth forbidden the result is the same although memory is available: moving the buffer
  // would pull the reply away from whoever reads it.
  pcf.can_grow = 0; // a reply is in the buffer
  EXPECT_EQ(PcfAddString(&pcf, 1, big.data(), 5000), 2071);
  EXPECT_EQ(pcf.used, 36);
  PcfRelease(&pcf);

  CSFailAllocAfter(1);
  EXPECT_EQ(PcfStart(&pcf, &owner, MQCFT_COMMAND, 1, 13), 2071);
  CSFailAllocAfter(0);
  // A start that fails must not leave the owner pointing at anything.
  EXPECT_EQ(owner, nullptr);
}

// What a walk handed out, and how it ended.
struct walk_result {
  std::vector<std::string> params; // "type/id:value bytes"
  // A walk that ran can't end on this value, so finding it means PcfStartParse turned the bytes
  // down.
  pcf_step end = pcf_step::parameter;
  // The walk's offset from the start of the buffer when it ended.
  std::int32_t stopped_at = 0;
  std::string after; // the buffer after the walk
};

// Walks bytes held in a buffer of exactly their size, so that a read past
// the reply is a read past the allocation (caught by the sanitizer build).
walk_result Walk(const std::string& bytes) {
  walk_result r;
  pcf_buffer pcf{};
  pcf.buffer = static_cast<MQBYTE*>(CSGetMem(bytes.size()));
  std::memcpy(pcf.buffer, bytes.data(), bytes.size());
  pcf.capacity = static_cast<std::int32_t>(bytes.size());
  if (PcfStartParse(&pcf, pcf.capacity) == 0) {
    pcf_param p;
    // The value is taken by pointer and length, not as a C string, since lists and byte strings
    // may hold NULs.
    while ((r.end = PcfNextParameter(&pcf, &p)) == pcf_step::parameter)
      r.params.push_back(
          std::to_string(p.type) + "/" + std::to_string(p.id) + ":" +
          std::string(reinterpret_cast<const char*>(p.value), static_cast<std::size_t>(p.length)));
    r.stopped_at = pcf.used;
  }
  // Copied before the release, while the buffer is still there, to show what the walk changed in
  // the reply and whether it put it back.
  r.after.assign(reinterpret_cast<const char*>(pcf.buffer), bytes.size());
  PcfRelease(&pcf);
  return r;
}

// The four bytes of a number as they lie in memory, for comparison with the raw value bytes of a
// parameter.
std::string Le(MQLONG v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

TEST(PcfWalk, EveryStructureTypeThroughNestedGroups) {
  pcf_message m;
  // The header counts 7 parameters at the top level, the last being Int(12). Group 6 holds Int(7),
  // group 8 and the counted list; group 8 holds the 64-bit integer, the filler and the counted
  // string. A walk that loses count in a group would stop early or take Int(12) for a member.
  m.Cfh(13, 7)
      .Int(1, 11)
      .Str(2, "abc")
      .IntList(3, {7, 8})
      .StrList(4, {"ab", "cd"}, 4)
      .Bytes(5, std::string("\x01\x02\x03", 3))
      .Group(6, 3)
      .Int(7, 70)
      .Group(8, 3)
      .Int64(9, 0x100000002LL)
      .Filler()
      .Counted(10, "xyz")
      .CountedList(11, {"q", "r"}, 2)
      .Int(12, 120);
  // The offset of group 6, summed from the header and the five structures before it: 152.
  std::size_t group6 = 36 + 16 + 24 + 24 + 32 + 20;
  walk_result r = Walk(m.bytes);
  // Groups and the filler are missing here: they use up a place in the count but are not handed
  // out. List values come whole, padding included, and 0x100000002 shows up as its low half 2
  // followed by its high half 1.
  const std::vector<std::string> want = {
      "3/1:" + Le(11),
      "4/2:abc",
      "5/3:" + Le(7) + Le(8),
      "6/4:" + std::string("ab\0\0cd\0\0", 8),
      "9/5:" + std::string("\x01\x02\x03", 3),
      "3/7:" + Le(70),
      "23/9:" + Le(2) + Le(1),
      "1001/10:xyz",
      "1002/11:" + std::string("q\0r\0", 4),
      "3/12:" + Le(120),
  };
  EXPECT_EQ(r.params, want);
  EXPECT_EQ(r.end, pcf_step::end);
  EXPECT_EQ(r.stopped_at, static_cast<std::int32_t>(m.bytes.size()));
  // The groups' lengths, borrowed while they were open, are 16 again.
  EXPECT_EQ(LongAt(r.after, group6 + 4), 16);
  // Group 8 starts 32 bytes after group 6, past that group's 16-byte header and the 16 bytes of
  // Int(7); its length is 4 bytes further on.
  EXPECT_EQ(LongAt(r.after, group6 + 16 + 16 + 4), 16);
}

TEST(PcfWalk, DamagedRepliesEndWithinTheReceivedBytes) {
  auto cfh = [](MQLONG count) { return pcf_message().Cfh(13, count); };
  // Each case damages a reply that would otherwise be sound, mostly by writing over one field with
  // Set. In the first structure, 40 is StrucLength, 48 the length of a byte string, and 52 the
  // length of a string or the count of a string list.
  const struct {
    const char* what;
    std::string bytes;
    // How many parameters are handed out before the walk stops: those ahead of the damage still
    // count, and a group is not one of them.
    std::size_t params;
    // Lengths and counts that don't fit the bytes give malformed. An unknown type or a count that
    // is zero or negative ends the walk quietly. The overflow case multiplies 0x40000000 by 16,
    // which is 0 in 32 bits, so the product must not be trusted at that width.
    pcf_step end;
  } cases[] = {
      {"StrucLength past the end", cfh(1).Str(2, "abc").Set(40, 400).bytes, 0, pcf_step::malformed},
      {"StringLength past StrucLength", cfh(1).Str(2, "abc").Set(52, 100).bytes, 0,
       pcf_step::malformed},
      {"negative StringLength", cfh(1).Str(2, "abc").Set(52, -1).bytes, 0, pcf_step::malformed},
      {"more parameters counted than sent", cfh(3).Int(1, 1).bytes, 1, pcf_step::malformed},
      {"group counts past the end", cfh(1).Group(6, 2).Int(1, 1).bytes, 1, pcf_step::malformed},
      {"StrucLength below the fixed part", cfh(1).Int(1, 1).Set(40, 8).bytes, 0,
       pcf_step::malformed},
      {"StrucLength 0", cfh(2).Int(1, 1).Set(40, 0).bytes, 0, pcf_step::malformed},
      {"string list count times length overflows",
       cfh(1).StrList(4, {"ab"}, 4).Set(52, 0x40000000).Set(56, 16).bytes, 0, pcf_step::malformed},
      {"negative string list count", cfh(1).StrList(4, {"ab"}, 4).Set(52, -2).bytes, 0,
       pcf_step::malformed},
      {"negative byte string length", cfh(1).Bytes(5, "abcd").Set(48, -4).bytes, 0,
       pcf_step::malformed},
      {"integer list shorter than its header", cfh(1).IntList(3, {1}).Set(40, 12).bytes, 0,
       pcf_step::malformed},
      {"counted value longer than its structure", cfh(1).Counted(10, "xyz").Set(52, 9).bytes, 0,
       pcf_step::malformed},
      {"structure cut after its type", cfh(1).L(MQCFT_INTEGER).bytes, 0, pcf_step::malformed},
      {"group header cut short", cfh(1).L(MQCFT_GROUP).L(16).bytes, 0, pcf_step::malformed},
      {"unknown structure type", cfh(3).Int(1, 1).L(99).L(16).L(1).L(1).Int(2, 2).bytes, 1,
       pcf_step::end},
      {"no parameters, bytes after", cfh(0).Int(1, 1).bytes, 0, pcf_step::end},
      {"negative ParameterCount", cfh(-5).Int(1, 1).bytes, 0, pcf_step::end},
      {"group with negative count", cfh(2).Group(6, -1).Int(1, 1).bytes, 1, pcf_step::end},
  };
  for (const auto& c : cases) {
    walk_result r = Walk(c.bytes);
    EXPECT_EQ(r.params.size(), c.params) << c.what;
    EXPECT_EQ(r.end, c.end) << c.what;
    // However the walk ends, its offset stays within the bytes received.
    EXPECT_LE(r.stopped_at, static_cast<std::int32_t>(c.bytes.size())) << c.what;
  }
}

TEST(PcfWalk, AReplyShorterThanItsHeaderIsNotWalked) {
  pcf_buffer pcf{};
  pcf.buffer = static_cast<MQBYTE*>(CSGetMem(64));
  pcf.capacity = 64;
  // One byte less than the 36-byte header is refused, and so is one byte more than the capacity; a
  // header alone is accepted.
  EXPECT_EQ(PcfStartParse(&pcf, 35), 2071);
  EXPECT_EQ(PcfStartParse(&pcf, 65), 2071); // more than the buffer holds
  EXPECT_EQ(PcfStartParse(&pcf, 36), 0);
  PcfRelease(&pcf);
}

// Runs the queue-name inquiry or just its reply parser on a fresh context. Both leave their
// entries in rc->queue_list and their messages in err.
class CommandServer : public testing::Test {
protected:
  admin_test::context ctx;
  run_context* rc = ctx.rc;
  std::string err;

  // The queue list and the input names are allocated by the tests and the code they call, so they
  // are given back here, after a failed assertion too.
  void TearDown() override {
    FreeQueueEntries(&rc->queue_list);
    CSFreeMem(rc->in_list);
  }
  void Inputs(const std::vector<std::string>& names) {
    // The earlier list is freed first, so a test may set new names for each of its cases.
    CSFreeMem(rc->in_list);
    rc->in_list = admin_test::NameList(names);
  }
  // Gives name:depth in list order, so one comparison covers the members, their depths and the
  // sorting.
  std::string Listed() const {
    std::string s;
    for (const queue_entry* e = rc->queue_list; e; e = e->next)
      s += (s.empty() ? "" : " ") + std::string(e->name) + ":" + std::to_string(e->depth);
    return s;
  }
  int Parse(const std::string& reply) {
    pcf_buffer pcf{};
    MQBYTE* owner = nullptr;
    // The start is used only to get a buffer of 4596 bytes; the reply is then copied over the
    // request header, so it must not be longer than that.
    EXPECT_EQ(PcfStart(&pcf, &owner, MQCFT_COMMAND, 1, 13), 0);
    std::memcpy(pcf.buffer, reply.data(), reply.size());
    // Capture covers just the call under test, so err holds the messages of that call and no
    // others.
    testing::internal::CaptureStderr();
    int status = ParseQueueResponse(rc, &pcf, static_cast<std::int32_t>(reply.size()));
    err = testing::internal::GetCapturedStderr();
    PcfRelease(&pcf);
    return status;
  }
  int Names() {
    testing::internal::CaptureStderr();
    int status = InquireQueueNames(rc);
    err = testing::internal::GetCapturedStderr();
    return status;
  }
};

TEST_F(CommandServer, OnlyNonEmptyLocalQueuesMatchingAnInputNameAreTaken) {
  using admin_test::QueueReply;
  // The server may answer with more than was wanted, so each reply is filtered again here: by
  // type, depth, dynamic kind and name. A missing definition type does not exclude a queue, but a
  // missing depth or name does. Of the SYSTEM names tried, the two command queues are left out
  // while SYSTEM.X is taken.
  const struct {
    std::vector<std::string> inputs;
    std::uint32_t opts2;
    std::string reply;
    bool taken;
  } cases[] = {
      {{"*"}, 0, QueueReply("A", 5), true},
      {{"*"}, 0, QueueReply("A", 0), false},
      {{"*"}, 0, QueueReply("A", 5, MQQT_ALIAS), false},
      {{"*"}, 0, QueueReply("A", 5, MQQT_REMOTE), false},
      {{"*"}, 0, QueueReply("A", 5, MQQT_LOCAL, MQQDT_TEMPORARY_DYNAMIC), false},
      {{"*"}, 0, QueueReply("A", 5, MQQT_LOCAL, MQQDT_PERMANENT_DYNAMIC), true},
      {{"*"}, 0, pcf_message().Cfh(13, 3).Str(2016, "A").Int(20, 1).Int(3, 2).bytes, true},
      {{"*"}, 0, pcf_message().Cfh(13, 2).Str(2016, "A").Int(20, 1).bytes, false}, // no depth
      {{"*"}, 0, QueueReply("SYSTEM.ADMIN.COMMAND.QUEUE", 5), false},
      {{"*"}, 0, QueueReply("SYSTEM.COMMAND.INPUT", 5), false},
      {{"*"}, 0, QueueReply("SYSTEM.X", 5), true},
      {{"PAY?.IN*"}, 0, QueueReply("PAYX.OUT", 5), false},
      {{"PAY?.IN*"}, 0, QueueReply("PAY1.IN.Q", 5), true},
      {{"app.*"}, 0, QueueReply("APP.Q", 5), true},
      {{"app.*"}, MATCH_CASE, QueueReply("APP.Q", 5), false},
      {{"A*", "B*"}, 0, QueueReply("B1", 5), true},
      {{"A*", "B*"}, 0, QueueReply("C1", 5), false},
      {{"*"}, 0, pcf_message().Cfh(13, 2).Int(20, 1).Int(3, 2).bytes, false}, // no name
  };
  for (const auto& c : cases) {
    // The list must start empty for each case, or an entry from an earlier reply would pass for
    // this one.
    FreeQueueEntries(&rc->queue_list);
    Inputs(c.inputs);
    rc->opts2 = c.opts2;
    // A queue that is passed over is no error: the result is 0 and nothing is printed, whether it
    // was taken or not.
    EXPECT_EQ(Parse(c.reply), 0) << err;
    EXPECT_EQ(rc->queue_list != nullptr, c.taken) << c.inputs[0] << " " << Listed();
    EXPECT_EQ(err, "");
  }
}

TEST_F(CommandServer, BadRepliesAreReportedWithTheirResult) {
  Inputs({"*"});
  // The checks apply in turn: length, command, completion, then structure. In the last case
  // StrucLength 900 at offset 40 belongs to the structure that starts at 36, and that start is the
  // offset reported.
  const struct {
    std::string reply;
    int result;
    const char* message;
  } cases[] = {
      {std::string(20, '\0'), 2071, "Failed to parse command server response. RC(2071) "},
      {pcf_message().Cfh(41, 0).bytes, 3226, "Wrong command server response. CMD(41)\n"},
      {pcf_message().Cfh(13, 0, MQCFC_LAST, 2085).bytes, 2085,
       "Command Server Response failure. RC(2085) "},
      {pcf_message().Cfh(13, 2).Str(2016, "A").Set(40, 900).bytes, 3226,
       "Command server response is malformed at offset 36.\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Parse(c.reply), c.result) << c.message;
    // Only the beginning of the message is compared, as a message with a reason code may go on
    // after it.
    EXPECT_EQ(err.rfind(c.message, 0), 0u) << err;
    EXPECT_EQ(rc->queue_list, nullptr);
  }
}

TEST_F(CommandServer, NamesRequestAndItsDescriptors) {
  Inputs({"APP.?X"});
  // The first two replies are marked as not the last, so reading goes on until the third. They
  // arrive as BX, then AX, and the list must still come out sorted.
  g_qm.replies = {admin_test::QueueReply("APP.BX", 2, 1, 1, MQCFC_NOT_LAST),
                  admin_test::QueueReply("APP.AX", 3, 1, 1, MQCFC_NOT_LAST),
                  admin_test::QueueReply("APP.CY", 1)};
  ASSERT_EQ(Names(), 0) << err;
  EXPECT_EQ(Listed(), "APP.AX:3 APP.BX:2"); // APP.CY was answered for APP.*
  ASSERT_EQ(g_qm.requests.size(), 1u);
  // The pattern APP.?X is sent as APP.*, five characters padded to 8. The last list names the four
  // attributes wanted in the replies.
  pcf_message want;
  want.L(1).L(36).L(2).L(13).L(1).L(1).L(0).L(0).L(3);
  want.L(4).L(28).L(2016).L(0).L(5).Text("APP.*", 8);
  want.L(3).L(16).L(20).L(1);
  want.L(5).L(32).L(1002).L(4).L(2016).L(20).L(3).L(7);
  EXPECT_EQ(g_qm.requests[0], want.bytes);
  const MQMD& md = g_qm.request_mds[0];
  EXPECT_EQ(md.MsgType, MQMT_REQUEST);
  EXPECT_EQ(std::string(md.Format, 8), "MQADMIN ");
  EXPECT_EQ(admin_test::FieldName(md.ReplyToQ), g_qm.dynamic_name);
  EXPECT_EQ(admin_test::FieldName(md.ReplyToQMgr), "");
  EXPECT_EQ(g_qm.Calls("MQOPEN"),
            "MQOPEN SYSTEM.ADMIN.COMMAND.QUEUE 8208|MQOPEN SYSTEM.DEFAULT.MODEL.QUEUE 8194");
  EXPECT_EQ(g_qm.Calls("MQPUT"), "MQPUT SYSTEM.ADMIN.COMMAND.QUEUE 8196");
  // One get for each reply and none after the last, which would only wait for a message that never
  // comes. Each offers the full buffer again, not the length left by the reply before it.
  ASSERT_EQ(g_qm.reply_gets.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(g_qm.reply_gets[i].Options, 24581);
    EXPECT_EQ(g_qm.reply_gets[i].WaitInterval, 10000);
    EXPECT_EQ(g_qm.reply_get_lengths[i], 4596);
  }
  // The reply queue is closed under its generated name, and before the command queue.
  EXPECT_EQ(g_qm.Calls("MQCLOSE"),
            "MQCLOSE " + g_qm.dynamic_name + " 0|MQCLOSE SYSTEM.ADMIN.COMMAND.QUEUE 0");
  EXPECT_EQ(err, "");
}

// The server is asked for the text up to the first wildcard with a star added, so PAY?.IN* becomes
// PAY* and a lone ? becomes *. Several inputs share one request for everything. The answer can
// therefore be wider than the inputs, and the full patterns are applied when the replies are read.
TEST_F(CommandServer, TheNameAskedForEndsAtItsFirstWildcard) {
  const struct {
    std::vector<std::string> inputs;
    const char* asked;
  } cases[] = {
      {{"Q1"}, "Q1"},   {{"APP.?X"}, "APP.*"}, {{"PAY?.IN*"}, "PAY*"},
      {{"A*B?"}, "A*"}, {{"X", "Y"}, "*"},     {{"?"}, "*"},
  };
  for (const auto& c : cases) {
    g_qm.Reset();
    Inputs(c.inputs);
    g_qm.replies = {admin_test::QueueReply("Z", 0)};
    ASSERT_EQ(Names(), 0) << err;
    ASSERT_EQ(g_qm.requests.size(), 1u);
    const std::string& req = g_qm.requests[0];
    // The name starts at offset 56 and its true length is at 52, so the padding stays out of the
    // comparison.
    std::size_t len = static_cast<std::size_t>(LongAt(req, 52));
    EXPECT_EQ(req.substr(56, len), c.asked) << c.inputs[0];
  }
}

TEST_F(CommandServer, AZosQueueManagerIsAskedWithTheExtendedHeader) {
  // The platform of the first queue manager entry decides the header: both the type at offset 0
  // and the version at offset 8 change, the latter to 3 from the 2 sent otherwise.
  rc->qm[0].platform = MQPL_ZOS;
  Inputs({"*"});
  g_qm.replies = {admin_test::QueueReply("A", 1)};
  ASSERT_EQ(Names(), 0) << err;
  EXPECT_EQ(LongAt(g_qm.requests[0], 0), MQCFT_COMMAND_XR);
  EXPECT_EQ(LongAt(g_qm.requests[0], 8), 3);
}

TEST_F(CommandServer, FailuresOfTheExchange) {
  struct failure_case {
    const char* what;
    // A plain function pointer is enough, as the lambdas capture nothing and work on the global
    // g_qm.
    void (*setup)();
    int result;
    const char* message;
  };
  const failure_case cases[] = {
      {"no reply", [] {}, 2033, "No response from command server.\n"},
      {"command queue", [] { g_qm.open_fails["SYSTEM.ADMIN.COMMAND.QUEUE"] = 2035; }, 2035,
       "Can not open SYSTEM.ADMIN.COMMAND.QUEUE. RC(2035) "},
      {"model queue", [] { g_qm.open_fails["SYSTEM.DEFAULT.MODEL.QUEUE"] = 2085; }, 2085,
       "Can not open SYSTEM.DEFAULT.MODEL.QUEUE. RC(2085) "},
      {"put", [] { g_qm.put_reason = 2053; }, 2053,
       "Failed to MQPUT 'Query Queue' command. RC(2053) "},
      {"reply larger than the buffer", [] { g_qm.replies = {std::string(5000, 'x')}; }, 2080,
       "MQGET failed for 'Query Queue' command. RC(2080) "},
  };
  for (const failure_case& c : cases) {
    // The reset comes before the setup, or it would wipe out the failure just arranged.
    g_qm.Reset();
    Inputs({"*"});
    c.setup();
    EXPECT_EQ(Names(), c.result) << c.what;
    EXPECT_EQ(err.rfind(c.message, 0), 0u) << c.what << ": " << err;
    // Each failure strikes at another stage of the exchange, and whatever was opened up to that
    // point must be closed again.
    EXPECT_EQ(g_qm.handles.size(), 0u) << c.what; // nothing left open
  }
}

TEST_F(CommandServer, TheLastReplyDecidesTheResult) {
  Inputs({"*"});
  // The failure comes in a reply that is not the last. It is reported, but reading goes on, and
  // the good reply after it gives the result 0.
  g_qm.replies = {pcf_message().Cfh(13, 0, MQCFC_NOT_LAST, 2085).bytes,
                  admin_test::QueueReply("A", 4)};
  EXPECT_EQ(Names(), 0);
  EXPECT_EQ(err.rfind("Command Server Response failure. RC(2085) ", 0), 0u) << err;
  EXPECT_EQ(Listed(), "A:4");

  // Emptied so that the A:4 found below can only come from the second exchange. There the order is
  // reversed: the result is the failure, yet the queue taken before it stays on the list.
  FreeQueueEntries(&rc->queue_list);
  g_qm.replies = {admin_test::QueueReply("A", 4, 1, 1, MQCFC_NOT_LAST),
                  pcf_message().Cfh(13, 0, MQCFC_LAST, 2085).bytes};
  EXPECT_EQ(Names(), 2085);
  EXPECT_EQ(Listed(), "A:4");
}

// Adds a queue handle to the command server fixture. The status inquiry returns nothing, so its
// outcome is read from the two size fields and from err.
class QueueStatus : public CommandServer {
protected:
  queue_handle h{};
  void SetUp() override {
    std::memcpy(h.queue_name, "Q1", 2);
    // Neither 0 nor a size used in the replies: a field that still holds 99 was never written.
    h.cur_q_file_size = 99;
    h.cur_max_file_size = 99;
  }
  void Inquire() {
    testing::internal::CaptureStderr();
    InquireQueueStatus(rc, &h);
    err = testing::internal::GetCapturedStderr();
  }
  // A full status reply with four parameters, of which the two sizes are the ones that end up in
  // the handle.
  static std::string Sizes(MQLONG cur, MQLONG max, MQLONG control = MQCFC_LAST) {
    return pcf_message()
        .Cfh(41, 4, control)
        .Str(2016, "Q1")
        .Int(1103, 1105)
        .Int(MQIACF_CUR_Q_FILE_SIZE, cur)
        .Int(MQIACF_CUR_MAX_FILE_SIZE, max)
        .bytes;
  }
};

TEST_F(QueueStatus, RequestAndSizes) {
  g_qm.replies = {Sizes(12, 2048)};
  Inquire();
  EXPECT_EQ(h.cur_q_file_size, 12);
  EXPECT_EQ(h.cur_max_file_size, 2048);
  ASSERT_EQ(g_qm.requests.size(), 1u);
  pcf_message want;
  want.L(1).L(36).L(1).L(41).L(1).L(1).L(0).L(0).L(3);
  // Unlike the name inquiry, this one sends the name at its full 48 bytes, so the structure is 20
  // + 48 = 68 long.
  want.L(4).L(68).L(2016).L(0).L(48).Text("Q1", 48);
  want.L(3).L(16).L(1103).L(1105);
  want.L(5).L(24).L(1026).L(2).L(1437).L(1438);
  EXPECT_EQ(g_qm.requests[0], want.bytes);
  // A single MQPUT1 replaces open, put and close on the command queue, which is why the only close
  // below is that of the reply queue.
  EXPECT_EQ(g_qm.Calls("MQPUT1"), "MQPUT1 SYSTEM.ADMIN.COMMAND.QUEUE 8196");
  EXPECT_EQ(g_qm.request_mds[0].MsgType, MQMT_REQUEST);
  EXPECT_EQ(admin_test::FieldName(g_qm.request_mds[0].ReplyToQ), g_qm.dynamic_name);
  EXPECT_EQ(g_qm.Calls("MQCLOSE"), "MQCLOSE " + g_qm.dynamic_name + " 0");
  EXPECT_EQ(err, "");
}

// The platform rules z/OS out even at level 940. Elsewhere 910 is too low and 915 is enough, while
// a level of 0 does not stop the request.
TEST_F(QueueStatus, AskedOnlyWhereFileSizesAreReported) {
  const struct {
    MQLONG platform;
    MQLONG cmd_level;
    bool asks;
  } cases[] = {{MQPL_ZOS, 940, false},
               {MQPL_UNIX, 910, false},
               {MQPL_UNIX, 0, true},
               {MQPL_UNIX, 915, true},
               {MQPL_WINDOWS_NT, 940, true}};
  for (const auto& c : cases) {
    g_qm.Reset();
    g_qm.replies = {Sizes(1, 2)};
    rc->qm[0].platform = c.platform;
    rc->qm[0].cmd_level = c.cmd_level;
    Inquire();
    EXPECT_EQ(g_qm.requests.size(), c.asks ? 1u : 0u) << c.cmd_level;
    // Where nothing is asked the size becomes 0; it doesn't keep the 99 from the setup.
    EXPECT_EQ(h.cur_max_file_size, c.asks ? 2 : 0) << c.cmd_level;
  }
}

TEST_F(QueueStatus, EveryReplyUntilTheLastCounts) {
  // The two sizes arrive in separate replies, so the second must not clear what the first one set,
  // and the first must not end the reading.
  g_qm.replies = {pcf_message().Cfh(41, 1, MQCFC_NOT_LAST).Int(MQIACF_CUR_Q_FILE_SIZE, 5).bytes,
                  pcf_message().Cfh(41, 1).Int(MQIACF_CUR_MAX_FILE_SIZE, 7).bytes};
  Inquire();
  EXPECT_EQ(h.cur_q_file_size, 5);
  EXPECT_EQ(h.cur_max_file_size, 7);
  EXPECT_EQ(g_qm.replies.size(), 0u);
}

TEST_F(QueueStatus, FailuresLeaveBothSizesZero) {
  struct failure_case {
    const char* what;
    void (*setup)();
    const char* message;
  };
  const failure_case cases[] = {
      {"model", [] { g_qm.open_fails["SYSTEM.DEFAULT.MODEL.QUEUE"] = 2035; },
       "MQOPEN on object 'QM1/SYSTEM.DEFAULT.MODEL.QUEUE' returned 2035"},
      {"put1", [] { g_qm.put1_reason = 2035; },
       "MQPUT1 on object 'QM1/SYSTEM.ADMIN.COMMAND.QUEUE' returned 2035"},
      {"no reply", [] {}, "MQGET on object 'QM1/AMQ.5F1A2B3C0001' returned 2033"},
      {"short", [] { g_qm.replies = {std::string(30, '\0')}; },
       "Failed to parse command server response. RC(2071) "},
      {"refused", [] { g_qm.replies = {pcf_message().Cfh(41, 0, MQCFC_LAST, 2085).bytes}; },
       "Inquire Queue Status on object 'QM1/Q1' returned 2085"},
      {"malformed",
       [] {
         // The string structure starts at 36 + 16 = 52, so writing 300 at 56 spoils its
         // StrucLength. The file size 5 ahead of it has been handed out by then, and must still
         // not remain in the handle.
         g_qm.replies = {pcf_message()
                             .Cfh(41, 2)
                             .Int(MQIACF_CUR_Q_FILE_SIZE, 5)
                             .Str(1, "x")
                             .Set(56, 300)
                             .bytes};
       },
       "Command server response is malformed at offset 52.\n"},
  };
  for (const failure_case& c : cases) {
    g_qm.Reset();
    c.setup();
    // Set again for every case, as the zeros left by the case before would hide a size that was
    // not cleared.
    h.cur_q_file_size = h.cur_max_file_size = 99;
    Inquire();
    EXPECT_EQ(h.cur_q_file_size, 0) << c.what;
    EXPECT_EQ(h.cur_max_file_size, 0) << c.what;
    EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
    EXPECT_EQ(g_qm.handles.size(), 0u) << c.what;
  }
}

// A list built from arrivals in any order, as name:base_name:dup_count.
std::string ListOf(const queue_entry* list) {
  std::string s;
  for (const queue_entry* e = list; e; e = e->next)
    s += (s.empty() ? "" : " ") + std::string(e->name) + ":" + e->base_name + ":" +
         std::to_string(e->dup_count);
  return s;
}

TEST(AddQueueEntry, SortedByNameWithNamesakesNumbered) {
  admin_test::context ctx;
  run_context* rc = ctx.rc;
  std::strcpy(rc->gen_dir, "d/");
  std::strcpy(rc->gen_ext, ".trv");
  // Names that differ only in case would clash as file names on some systems, so later arrivals
  // get a number: abc comes first and stays plain, ABC becomes ABC#1. The number follows arrival,
  // the list follows byte order. A slash becomes ! in the base name, and byte 0xC4 sorts as 196,
  // after X.
  const struct {
    std::vector<const char*> arrivals;
    const char* list;
  } cases[] = {
      {{"B", "abc", "A/B", "ABC", "a"}, "A/B:A!B:0 ABC:ABC#1:1 B:B:0 a:a:0 abc:abc:0"},
      {{"ABC", "abc", "Abc"}, "ABC:ABC:0 Abc:Abc#2:2 abc:abc#1:1"},
      {{"X/Y/Z", "\xC4Q", "Q"}, "Q:Q:0 X/Y/Z:X!Y!Z:0 \xC4Q:\xC4Q:0"}, // bytes as unsigned
  };
  for (const auto& c : cases) {
    queue_entry* list = nullptr;
    for (const char* name : c.arrivals) {
      // Zeroed, so base_name is empty and AddQueueEntry has to make both it and the path.
      queue_entry t{};
      std::strcpy(t.name, name);
      ASSERT_EQ(AddQueueEntry(rc, &t, &list), 0);
    }
    EXPECT_EQ(ListOf(list), c.list);
    EXPECT_STREQ(list->path, (std::string("d/") + list->base_name + ".trv").c_str());
    FreeQueueEntries(&list);
  }
}

TEST(AddQueueEntry, FilesKeepTheirPathsAndRunsStayTogether) {
  admin_test::context ctx;
  queue_entry* list = nullptr;
  // The files arrive out of order on purpose. All five have the same queue name, so the base name,
  // whether there is an index, and the index itself decide the order.
  const struct {
    const char* base;
    int indexed;
    int index;
  } files[] = {{"Q1", 1, 2}, {"Q1#1", 1, 1}, {"Q1", 0, 0}, {"Q1", 1, 1}, {"Q1#1", 1, 2}};
  for (const auto& f : files) {
    queue_entry t{};
    std::strcpy(t.name, "Q1");
    // Here the base name and path are filled in beforehand, and both must survive: no number is
    // added although the queue name repeats.
    std::strcpy(t.base_name, f.base);
    if (f.indexed)
      std::snprintf(t.path, sizeof t.path, "dir/%s$%d.x", f.base, f.index);
    else
      std::snprintf(t.path, sizeof t.path, "dir/%s.x", f.base);
    t.indexed = f.indexed;
    t.index = f.index;
    ASSERT_EQ(AddQueueEntry(ctx.rc, &t, &list), 0);
  }
  // Run once the list is complete, as the range of a run is known only when all its members are in
  // place. The first entry of each run carries it: 1-2 for Q1 and again for Q1#1, while the file
  // without an index forms a run of its own, 0-0.
  MarkGroupHeads(list);
  std::string order;
  for (const queue_entry* e = list; e; e = e->next)
    order += std::string(e->path) + (e->group_head ? "[" + std::to_string(e->min_index) + "-" +
                                                         std::to_string(e->max_index) + "] "
                                                   : " ");
  EXPECT_EQ(order, "dir/Q1.x[0-0] dir/Q1$1.x[1-2] dir/Q1$2.x dir/Q1#1$1.x[1-2] dir/Q1#1$2.x ");
  FreeQueueEntries(&list);
}

TEST(AddQueueEntry, NoMemoryAndNamesTooLongForAFile) {
  admin_test::context ctx;
  queue_entry* list = nullptr;
  queue_entry t{};
  std::strcpy(t.name, "Q1");
  CSFailAllocAfter(1);
  EXPECT_EQ(AddQueueEntry(ctx.rc, &t, &list), 4018);
  CSFailAllocAfter(0);
  // A failed allocation leaves the list as it was, here empty.
  EXPECT_EQ(list, nullptr);
  // The sum is 256, one more than the limit, so the check is met right at its edge.
  std::memset(ctx.rc->gen_dir, 'd', 220);
  ctx.rc->gen_dir[220] = '\0';
  std::strcpy(ctx.rc->gen_ext, ".trv");
  std::strcpy(t.name, std::string(32, 'Q').c_str()); // 220 + 32 + 4 > 255
  testing::internal::CaptureStderr();
  EXPECT_EQ(AddQueueEntry(ctx.rc, &t, &list), 2208);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("would be longer than 255"),
            std::string::npos);
  EXPECT_EQ(list, nullptr);
}

TEST(ParseGenericFileSpec, DirectoryAndFileType) {
  // The star must be the last part of the path, at the start or right after a slash; a backslash
  // does not count as one. The type may have 18 characters after its dot, and 19 are too many. A
  // second dot is accepted only before gz or zst, and the part ahead of that ending is still
  // checked, so .m.g.gz fails.
  const struct {
    const char* pattern;
    int result;
    const char* dir;
    const char* ext;
    const char* message;
  } cases[] = {
      {"*", 0, "./", ".trv", ""},
      {"/tmp/out/*", 0, "/tmp/out/", ".trv", ""},
      {"d/*.msg", 0, "d/", ".msg", ""},
      {"*.", 0, "./", ".", ""},
      {"*.MSG2", 0, "./", ".MSG2", ""},
      {"*.abcdefghijklmnopqr", 0, "./", ".abcdefghijklmnopqr", ""},
      {"*.abcdefghijklmnopqrs", 2046, "", "", "Generic file type too long.\n"},
      {"*.m-g", 2046, "", "", "Invalid generic file type.\n"},
      {"*.m.g", 2046, "", "", "Invalid generic file type.\n"},
      {"*.trv.zst", 0, "./", ".trv.zst", ""},
      {"*.gz", 0, "./", ".gz", ""},
      {"*.m.g.gz", 2046, "", "", "Invalid generic file type.\n"},
      {"*.m-g.zst", 2046, "", "", "Invalid generic file type.\n"},
      {"d/x*", 2046, "", "", "Expected a generic output file specification.\n"},
      {"d/*x", 2046, "", "", "Expected a generic output file specification.\n"},
      {"d\\*", 2046, "", "", "Expected a generic output file specification.\n"},
      {"d/", 2046, "", "", "Expected a generic output file specification.\n"},
  };
  for (const auto& c : cases) {
    // A new context for each case, so that no directory or type is left over from the one before.
    admin_test::context ctx;
    testing::internal::CaptureStderr();
    EXPECT_EQ(ParseGenericFileSpec(ctx.rc, c.pattern), c.result) << c.pattern;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.pattern;
    // After a failure the context's fields are not looked at; the empty dir and ext in those rows
    // only fill the columns.
    if (c.result != 0) continue;
    EXPECT_STREQ(ctx.rc->gen_dir, c.dir) << c.pattern;
    EXPECT_STREQ(ctx.rc->gen_ext, c.ext) << c.pattern;
    // The stored length includes the leading dot, so it is 4 for .trv and 1 for a lone dot.
    EXPECT_EQ(ctx.rc->gen_ext_len, static_cast<int>(std::strlen(c.ext))) << c.pattern;
  }
}

} // namespace
