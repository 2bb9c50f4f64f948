// Get, put, requeue and syncpoint against a scripted queue manager: the
// options each call is given, the retries, and the counting rules.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "engine/queue_read.h"
#include "fakes/fake_verbs.h"
#include "ground/run_context.h"
#include "mq/context_options.h"
#include "mq/queue_io.h"
#include "runtime/cs.h"
#include "runtime/msg_buffer.h"
#include "runtime/os_posix.h"

namespace {

using fake::g_qm;

class QueueIo : public testing::Test {
protected:
  MqVerbs verbs = fake::Table();
  std::unique_ptr<run_context> owner = std::make_unique<run_context>();
  run_context* rc = owner.get();
  queue_handle input{};

  void SetUp() override {
    g_qm.Reset();
    InitRunContext(rc);
    // Both queue managers share one verb table and differ in their connection handle, 10 and 11.
    // That handle is how the commit tests tell which side was called.
    for (int i = 0; i < 2; ++i) {
      rc->qm[i].mqi = &verbs;
      rc->qm[i].hconn = 10 + i;
      std::strcpy(rc->qm[i].qmgr_name, i ? "QM2" : "QM1");
    }
    // The starting size of 4096 is relied on below, by the buffer lengths of the get tests and by
    // the message that does not fit.
    ASSERT_EQ(EnsureMessageBuffer(rc, 4096), 0);
    rc->msg_data = rc->msg_buf;
    input.hobj = 55;
    input.backout_hobj = -1;
    // The names are copied without a terminator. The bytes behind them are zero because the handle
    // was value-initialised.
    std::memcpy(input.queue_name, "Q1", 2);
    std::memcpy(input.backout_queue, "BOQ", 3);
  }
  void TearDown() override {
    // Freed through the context and not through a saved pointer, as a get may have replaced the
    // buffer by a larger one.
    CSFreeMem(rc->msg_buf);
    fake::FreeList(rc->out_list);
  }
  void SetMessage(const std::string& data, const char* format = MQFMT_STRING) {
    // The data has to fit into the 4096 bytes allocated in SetUp; nothing here enlarges the
    // buffer.
    std::memcpy(rc->msg_buf, data.data(), data.size());
    rc->msg_len = static_cast<std::int32_t>(data.size());
    MQMD md = MQMD_DEFAULT;
    // Version 2 of the descriptor brings the group fields, which the retry test sets and which a
    // version 1 descriptor does not have.
    md.Version = MQMD_VERSION_2;
    std::memcpy(md.Format, format, 8);
    *rc->cur_msg = md;
  }
  // An output list of n queues Q1..Qn, with records for the chosen shape.
  void MakeList(int n, bool individual) {
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i)
      names.push_back("Q" + std::to_string(i + 1));
    rc->out_list = fake::NewList(names);
    rc->out_list->responses = static_cast<MQRR*>(CSGetMem(sizeof(MQRR) * n));
    // The handles run from 200 upwards, so that a put to a single queue of the list can be
    // recognised by its number.
    rc->out_list->handles = static_cast<queue_handle*>(CSGetMem(sizeof(queue_handle) * n));
    for (int i = 0; i < n; ++i)
      rc->out_list->handles[i].hobj = 200 + i;
    std::strcpy(rc->out_queue, "Q1");
    if (individual) rc->opts2 |= INDIVIDUAL_QUEUES;
  }
};

// --- CfhVersion -------------------------------------------------------------

struct cfh_case {
  MQLONG length;
  MQLONG encoding;
  MQLONG expected;
};

TEST_F(QueueIo, CfhVersionReadsOnlyWithinTheMessage) {
  // The version is the third 4-byte integer, at offsets 8 to 11, so a message of 12 bytes is the
  // shortest that holds it. Below that the result is -1. 546 is 0x222 and 273 is 0x111; the last
  // hex digit gives the byte order of integers.
  const unsigned char data[12] = {0, 0, 0, 1, 0, 0, 0, 36, 2, 0, 0, 0};
  const cfh_case cases[] = {
      {12, 546, 2},         // little-endian integers: 02 00 00 00
      {12, 273, 0x2000000}, // big-endian: the same bytes
      {12, 0x112, 2},       // only the integer nibble counts
      {11, 546, -1},        // the field would pass the end
      {0, 546, -1},
  };
  for (const cfh_case& c : cases) {
    MQMD md = MQMD_DEFAULT;
    md.Encoding = c.encoding;
    EXPECT_EQ(CfhVersion(&md, data, c.length), c.expected) << c.length << " " << c.encoding;
  }
}

// A message, its format and encoding, and the bytes that must reach MQPUT. Equal data and put_data
// mean that the message is left alone.
struct cfh_update_case {
  const char* format;
  std::string data;
  MQLONG encoding;
  std::string put_data;
};

TEST_F(QueueIo, Cfh3UpdateOnlyForWholePcfHeaders) {
  // The length is given because the strings contain zero bytes; without it they would end at the
  // first one.
  const std::string v1_le("\x01\0\0\0\x24\0\0\0\x01\0\0\0", 12);
  const std::string v1_be("\0\0\0\x01\0\0\0\x24\0\0\0\x01", 12);
  const std::string short_pcf("\x01\0\0\0\x24\0\0\0\x01\0", 10);
  const cfh_update_case cases[] = {
      {MQFMT_ADMIN, v1_le, 546, std::string("\x01\0\0\0\x24\0\0\0\x03\0\0\0", 12)},
      {MQFMT_PCF, v1_be, 273, std::string("\0\0\0\x01\0\0\0\x24\0\0\0\x03", 12)},
      {MQFMT_ADMIN, short_pcf, 546, short_pcf}, // too short: put unchanged
      {MQFMT_STRING, v1_le, 546, v1_le},        // not PCF
  };
  // Set once for all rows. Whether a message is changed then depends on its format and length:
  // v1_le turns the 1 at offset 8 into 3 in little-endian order, v1_be the one at offset 11 in
  // big-endian order.
  rc->cfh_flags = CFH3_PROCESSING;
  std::strcpy(rc->out_queue, "Q2");
  for (const cfh_update_case& c : cases) {
    g_qm.Reset();
    SetMessage(c.data, c.format);
    rc->cur_msg->Encoding = c.encoding;
    testing::internal::CaptureStdout();
    EXPECT_EQ(PutQueueMessage(rc, nullptr), 0);
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(g_qm.Calls("MQPUT").size(), 1u);
    EXPECT_EQ(g_qm.Calls("MQPUT")[0]->data, c.put_data);
    // The notice is printed only when the header was really changed.
    EXPECT_EQ(out, c.put_data != c.data ? "\nMQCFH updated from 1 to 3\n" : "");
  }
}

// --- Context modes -------------------------------------------------------

TEST(ContextModes, OpenAndPutOptionsPerFlag) {
  struct mode_case {
    std::uint32_t opts;
    MQLONG open_options;
    MQLONG put_options;
  };
  // Each open value is MQOO_OUTPUT (16) plus the context bit, as in 2064 = 16 + 0x800. The default
  // mode and no context need no extra right on the open and differ in the put option alone. The
  // last row shows that bits outside the context flags do not disturb the lookup.
  const mode_case cases[] = {
      {CONTEXT_SET_ALL, 2064, 0x800},      {CONTEXT_SET_ALL_TIMES, 2064, 0x800},
      {CONTEXT_SET_IDENTITY, 1040, 0x400}, {CONTEXT_PASS_ALL, 528, 0x200},
      {CONTEXT_PASS_IDENTITY, 272, 0x100}, {CONTEXT_DEFAULT, 16, 0x20},
      {CONTEXT_NONE | GET, 16, 0x4000},
  };
  for (const mode_case& c : cases) {
    const context_mode* m = ContextMode(c.opts);
    ASSERT_NE(m, nullptr) << c.opts;
    EXPECT_EQ(m->open_options, c.open_options) << c.opts;
    EXPECT_EQ(m->put_options, c.put_options) << c.opts;
  }
  // No context flag and more than one both give null, so a caller has to test the result before
  // using it.
  EXPECT_EQ(ContextMode(GET), nullptr);
  EXPECT_EQ(ContextMode(CONTEXT_SET_ALL | CONTEXT_NONE), nullptr);
}

// --- Put shapes and counting ------------------------------------------------

TEST_F(QueueIo, SinglePutOptionsAndCounting) {
  std::strcpy(rc->out_queue, "Q2");
  rc->out_hobj = 77;
  rc->opts = CONTEXT_PASS_ALL | GET;
  // Asynchronous put adds a bit to the put options and leaves the syncpoint and context bits as
  // they are.
  rc->opts2 |= ASYNC_PUT;
  SetMessage("hello");
  ASSERT_EQ(PutQueueMessage(rc, &input), 0);
  const fake::call* put = g_qm.Calls("MQPUT")[0];
  EXPECT_EQ(put->hobj, 77);
  EXPECT_EQ(put->hconn, 10);
  EXPECT_EQ(put->options, MQPMO_SYNCPOINT | MQPMO_PASS_ALL_CONTEXT | MQPMO_ASYNC_RESPONSE);
  // Passing context needs the handle of the queue the message was read from, here the 55 of input.
  // That queue must still be open at the time of the put.
  EXPECT_EQ(put->pmo.Context, 55);
  EXPECT_EQ(put->pmo.Version, 1);
  EXPECT_EQ(rc->msgs_written, 1);
  EXPECT_EQ(rc->bytes_written, 5u);
  EXPECT_EQ(rc->uncommitted_written, 1);

  g_qm.Reset();
  // A transaction limit of 0 turns units of work off, so the put goes outside syncpoint.
  rc->txn_limit = 0;
  rc->opts = CONTEXT_DEFAULT;
  rc->opts2 = 0;
  g_qm.Answer("MQPUT", {MQCC_FAILED, MQRC_Q_FULL});
  EXPECT_EQ(PutQueueMessage(rc, nullptr), MQRC_Q_FULL);
  EXPECT_EQ(g_qm.Calls("MQPUT")[0]->options, MQPMO_NO_SYNCPOINT | MQPMO_DEFAULT_CONTEXT);
  // Without a source queue there is no handle to take context from, and the field keeps -1.
  EXPECT_EQ(g_qm.Calls("MQPUT")[0]->pmo.Context, -1);
  EXPECT_STREQ(rc->msg_text, "MQPUT(Q2) failed RC(2053) Queue full");
  // Outside syncpoint too a failed put is no copy: nothing is counted.
  EXPECT_EQ(rc->msgs_written, 1);
  EXPECT_EQ(rc->bytes_written, 5u);
  EXPECT_EQ(rc->uncommitted_written, 1);
}

TEST_F(QueueIo, DistributionListCountsTheCopiesThatArrived) {
  MakeList(3, false);
  rc->out_hobj = 90;
  SetMessage("abcd");
  // The put of the list as a whole warns; the second destination is full.
  g_qm.Answer("MQPUT", {MQCC_WARNING,
                        MQRC_MULTIPLE_REASONS,
                        -1,
                        {{MQCC_OK, 0}, {MQCC_FAILED, MQRC_Q_FULL}, {MQCC_OK, 0}}});
  EXPECT_EQ(PutQueueMessage(rc, nullptr), MQRC_Q_FULL);
  // The text names the destination that failed, found through its response record, and not the
  // list as a whole.
  EXPECT_STREQ(rc->msg_text, "MQPUT(Q2) failed RC(2053) Queue full");
  EXPECT_EQ(rc->msgs_written, 2);
  // Two of the three copies arrived, each of 4 bytes: 2 messages and 8 bytes.
  EXPECT_EQ(rc->bytes_written, 8u);
  const fake::call* put = g_qm.Calls("MQPUT")[0];
  EXPECT_EQ(put->pmo.Version, 2);
  EXPECT_EQ(put->pmo.RecsPresent, 3);

  // Under syncpoint a failed put counts nothing: the unit is backed out.
  rc->use_syncpoint = 1;
  g_qm.Answer("MQPUT", {MQCC_FAILED, MQRC_PUT_INHIBITED});
  EXPECT_EQ(PutQueueMessage(rc, nullptr), MQRC_PUT_INHIBITED);
  EXPECT_STREQ(rc->msg_text, "MQPUT(Q1) failed RC(2051) Put inhibited");
  EXPECT_EQ(rc->msgs_written, 2);
}

TEST_F(QueueIo, IndividualQueuesAreAllTried) {
  // Individual mode: each queue gets its own MQPUT on its own handle instead of one call for the
  // list.
  MakeList(3, true);
  SetMessage("xyz");
  g_qm.Answer("MQPUT", {MQCC_OK, 0});
  g_qm.Answer("MQPUT", {MQCC_FAILED, MQRC_Q_FULL});
  g_qm.Answer("MQPUT", {MQCC_FAILED, MQRC_PUT_INHIBITED});
  // Two puts fail, and the first failure is kept: the status and the text name Q2, not the later
  // refusal by Q3. The one copy that arrived counts 1 message and 3 bytes.
  EXPECT_EQ(PutQueueMessage(rc, nullptr), MQRC_Q_FULL);
  auto puts = g_qm.Calls("MQPUT");
  ASSERT_EQ(puts.size(), 3u);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(puts[i]->hobj, 200 + i);
  EXPECT_STREQ(rc->msg_text, "MQPUT(Q2) failed RC(2053) Queue full");
  EXPECT_EQ(rc->msgs_written, 1);
  EXPECT_EQ(rc->bytes_written, 3u);
}

struct retry_case {
  const char* name;
  MQLONG first_reason;
  std::uint32_t opts2;
  std::string data;
  bool grouped;
  int puts;              // MQPUT calls made
  MQLONG second_version; // descriptor version of the second put
  MQLONG second_options; // put options of the second put
};

TEST_F(QueueIo, PutRetries) {
  // 12 bytes of fields and 24 zero bytes make 36, the length of a whole MQCFH, which is also the
  // 0x24 in its second field. The short row cuts this to 35, one byte too few for the retry.
  const std::string cfh_v1 =
      std::string("\x01\0\0\0\x24\0\0\0\x01\0\0\0", 12) + std::string(24, '\0');
  const MQLONG sync_all = MQPMO_SYNCPOINT | MQPMO_SET_ALL_CONTEXT;
  // A refused asynchronous put is repeated without that option, and a refused PCF header is
  // repeated with a version 1 descriptor. A message in a group is not repeated, because version 1
  // has no group fields and the message would lose its place. Where puts is 1, the last two fields
  // are not used.
  const retry_case cases[] = {
      {"async refused", MQRC_OPTIONS_ERROR, ASYNC_PUT, "m", false, 2, 2, sync_all},
      {"options error without async", MQRC_OPTIONS_ERROR, 0, "m", false, 1, 0, 0},
      {"cfh refused", MQRC_CFH_ERROR, 0, cfh_v1, false, 2, 1, sync_all},
      {"cfh refused, short", MQRC_CFH_ERROR, 0, cfh_v1.substr(0, 35), false, 1, 0, 0},
      {"cfh refused, in a group", MQRC_CFH_ERROR, 0, cfh_v1, true, 1, 0, 0},
  };
  std::strcpy(rc->out_queue, "Q2");
  for (const retry_case& c : cases) {
    SCOPED_TRACE(c.name);
    g_qm.Reset();
    // Set again for each row, because a retry clears ASYNC_PUT in the context.
    rc->opts2 = c.opts2;
    SetMessage(c.data, MQFMT_ADMIN);
    // A sequence number above the default of 1 is what makes the message part of a group here.
    if (c.grouped) rc->cur_msg->MsgSeqNumber = 2;
    // Just the first put is refused; a repeated one succeeds.
    g_qm.Answer("MQPUT", {MQCC_FAILED, c.first_reason});
    PutQueueMessage(rc, nullptr);
    auto puts = g_qm.Calls("MQPUT");
    ASSERT_EQ(puts.size(), static_cast<std::size_t>(c.puts));
    if (c.puts < 2) continue;
    EXPECT_EQ(puts[1]->md.Version, c.second_version);
    EXPECT_EQ(puts[1]->options, c.second_options);
    EXPECT_EQ(rc->opts2 & ASYNC_PUT, 0u); // synchronous for the rest of the run
  }
}

TEST_F(QueueIo, OverridesAndPutTimes) {
  // The values to override. A field is taken over only when its bit is set in attr_flags, and
  // Format is filled in without its bit to show that.
  MQMD over = MQMD_DEFAULT;
  over.CodedCharSetId = 1208;
  over.Priority = 7;
  over.MsgType = MQMT_REQUEST;
  over.Expiry = 600;
  std::memcpy(over.ReplyToQ, "RQ", 2);
  std::memcpy(over.ReplyToQMgr, "RQM", 3);
  std::memcpy(over.Format, "MYFMT   ", 8);
  rc->attr_md = &over;
  rc->attr_flags = ATTR_CCSID | ATTR_PRIORITY | ATTR_MSGTYPE | ATTR_EXPIRY | ATTR_REPLY_Q;
  rc->opts = CONTEXT_SET_ALL_TIMES;
  std::strcpy(rc->out_queue, "Q2");
  SetMessage("data");
  ASSERT_EQ(PutQueueMessage(rc, nullptr), 0);
  const MQMD& md = g_qm.Calls("MQPUT")[0]->md;
  EXPECT_EQ(md.CodedCharSetId, 1208);
  EXPECT_EQ(md.Priority, 7);
  EXPECT_EQ(md.MsgType, MQMT_REQUEST);
  EXPECT_EQ(md.Expiry, 600);
  // Three bytes are compared, so the zero behind "RQ" is checked too. The length is needed because
  // the string holds that zero.
  EXPECT_EQ(std::string(md.ReplyToQ, 3), std::string("RQ\0", 3));
  EXPECT_EQ(std::string(md.ReplyToQMgr, 3), "RQM");
  EXPECT_EQ(std::string(md.Format, 8), MQFMT_STRING); // ATTR_FORMAT not set
  // Date and time are fixed fields of 8 characters without a terminator, so the strings are built
  // by length. The time has the form HHMMSSTH, and its hundredths are written as 00.
  std::string date(md.PutDate, 8), time(md.PutTime, 8);
  EXPECT_EQ(date.find_first_not_of("0123456789"), std::string::npos) << date;
  EXPECT_EQ(date.substr(0, 2), "20");
  EXPECT_EQ(time.substr(6), "00");
  EXPECT_EQ(g_qm.Calls("MQPUT")[0]->options, MQPMO_SYNCPOINT | MQPMO_SET_ALL_CONTEXT);
}

// --- Backout requeue ---------------------------------------------------------

TEST_F(QueueIo, RequeueOpensTheBackoutQueueOnce) {
  SetMessage("poison");
  // The count must travel with the message: the put to the backout queue still shows 3.
  rc->cur_msg->BackoutCount = 3;
  for (int i = 0; i < 2; ++i)
    ASSERT_EQ(RequeueToBackout(rc, &input, rc->cur_msg, rc->msg_data, rc->msg_len), 0);
  // The first call opens the backout queue and stores the handle in input; the second finds it
  // there and only puts.
  EXPECT_EQ(g_qm.Verbs(), "MQOPEN MQPUT MQPUT");
  const fake::call* open = g_qm.Calls("MQOPEN")[0];
  EXPECT_EQ(open->options, MQOO_OUTPUT | MQOO_SET_ALL_CONTEXT);
  EXPECT_STREQ(open->od.ObjectName, "BOQ");
  const fake::call* put = g_qm.Calls("MQPUT")[1];
  EXPECT_EQ(put->hobj, input.backout_hobj);
  EXPECT_EQ(put->options, MQPMO_SET_ALL_CONTEXT | MQPMO_SYNCPOINT);
  EXPECT_EQ(put->md.BackoutCount, 3);
  EXPECT_EQ(put->data, "poison");

  // Forgets the stored handle to force a new open. When that open fails, the field stays at -1, so
  // it never holds a handle that cannot be used.
  input.backout_hobj = -1;
  g_qm.Answer("MQOPEN", {MQCC_FAILED, MQRC_UNKNOWN_OBJECT_NAME});
  testing::internal::CaptureStderr();
  EXPECT_EQ(RequeueToBackout(rc, &input, rc->cur_msg, rc->msg_data, rc->msg_len),
            MQRC_UNKNOWN_OBJECT_NAME);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "MQOPEN on object 'BOQ' returned 2085 Unknown object name.\n");
  EXPECT_EQ(input.backout_hobj, -1);
}

// --- Get ---------------------------------------------------------------------

struct get_option_case {
  std::uint32_t opts;
  std::uint32_t opts2;
  std::int32_t txn_limit;
  int under_cursor;
  MQLONG options;
};

TEST_F(QueueIo, GetOptionsByMode) {
  const MQLONG force = MQGMO_PROPERTIES_FORCE_MQRFH2;
  // A selecting get works in two steps: a browse that looks at the next message, then a get of the
  // message under the cursor. Only the second removes anything, so only it follows the transaction
  // limit, with 200 under syncpoint and 0 outside it. NO_DATA reads with a buffer of length 0 and
  // therefore has to accept truncated messages.
  const get_option_case cases[] = {
      {0, 0, 200, 0, force | MQGMO_BROWSE_NEXT | MQGMO_NO_SYNCPOINT},
      {GET, 0, 200, 0, force | MQGMO_SYNCPOINT},
      {GET, NO_FORCE_RFH2, 0, 0, MQGMO_NO_SYNCPOINT},
      {GET | SELECTING, 0, 200, 0, force | MQGMO_BROWSE_NEXT | MQGMO_NO_SYNCPOINT},
      {GET | SELECTING, 0, 200, 1, force | MQGMO_MSG_UNDER_CURSOR | MQGMO_SYNCPOINT},
      {GET | SELECTING, 0, 0, 1, force | MQGMO_MSG_UNDER_CURSOR | MQGMO_NO_SYNCPOINT},
      {GET | CONVERT, NO_DATA, 200, 0,
       force | MQGMO_SYNCPOINT | MQGMO_CONVERT | MQGMO_ACCEPT_TRUNCATED_MSG},
  };
  rc->conv_ccsid = 500;
  rc->conv_encoding = 785;
  for (const get_option_case& c : cases) {
    g_qm.Reset();
    rc->opts = c.opts;
    rc->opts2 = c.opts2;
    rc->txn_limit = c.txn_limit;
    ASSERT_EQ(GetQueueMessage(rc, &input, c.under_cursor), 0);
    const fake::call* get = g_qm.Calls("MQGET")[0];
    EXPECT_EQ(get->options, c.options) << c.opts << " " << c.opts2;
    EXPECT_EQ(get->hobj, 55);
    EXPECT_EQ(get->md.Version, 2);
    // Both identifiers are matched even when nothing is selected, because an identifier of zeros
    // matches any message.
    EXPECT_EQ(get->gmo.MatchOptions, MQMO_MATCH_MSG_ID | MQMO_MATCH_CORREL_ID);
    EXPECT_EQ(get->buffer_len, (c.opts2 & NO_DATA) ? 0 : 4096);
    // The wanted character set is written into the descriptor before the call, as MQGET takes its
    // conversion target from there.
    EXPECT_EQ(get->md.CodedCharSetId, (c.opts & CONVERT) ? 500 : 0);
  }
}

TEST_F(QueueIo, GetByGroupIdRaisesTheVersion) {
  rc->opts = GET | BY_GROUPID | BY_CORRELID;
  // Identifiers are 24 bytes long. The checks look at the last byte of one and the first of the
  // other, which a copy that is too short or shifted would get wrong.
  std::memset(rc->sel_groupid, 0xAB, 24);
  std::memset(rc->sel_correlid, 0xCD, 24);
  ASSERT_EQ(GetQueueMessage(rc, &input, 0), 0);
  const fake::call* get = g_qm.Calls("MQGET")[0];
  EXPECT_EQ(get->gmo.Version, 2);
  // 7 is the message, correlation and group bits together (1 + 2 + 4). MsgId was not selected and
  // stays zero, so it matches any message.
  EXPECT_EQ(get->gmo.MatchOptions, 7);
  EXPECT_EQ(get->md.GroupId[23], 0xAB);
  EXPECT_EQ(get->md.CorrelId[0], 0xCD);
  EXPECT_EQ(get->md.MsgId[0], 0);
}

TEST_F(QueueIo, TruncatedMessageGrowsTheBuffer) {
  rc->opts = GET;
  // The message has 10000 bytes and the buffer 4096. A get that fails this way leaves the message
  // on the queue, so the same message can be read again.
  g_qm.Answer("MQGET", {MQCC_FAILED, MQRC_TRUNCATED_MSG_FAILED, 10000});
  g_qm.Answer("MQGET", {MQCC_OK, 0, 10000});
  ASSERT_EQ(GetQueueMessage(rc, &input, 0), 0);
  auto gets = g_qm.Calls("MQGET");
  ASSERT_EQ(gets.size(), 2u);
  // 12288 is 3 times 4096, the first multiple of 4096 that holds 10000 bytes.
  EXPECT_EQ(gets[1]->buffer_len, 12288);
  EXPECT_EQ(rc->msg_len, 10000);
}

TEST_F(QueueIo, EmptyQueueCommitsBeforeWaiting) {
  rc->opts = GET;
  rc->wait_secs = 30;
  rc->txn_count = 4;
  rc->uncommitted_read = 4;
  rc->use_syncpoint = 1;
  int millis = 0;
  // The waiting time is measured from the last message, so it is set to now and the 30 seconds
  // still lie ahead.
  OsWallClock(&rc->last_msg_time, &millis);
  g_qm.Answer("MQGET", {MQCC_FAILED, MQRC_NO_MSG_AVAILABLE});
  ASSERT_EQ(GetQueueMessage(rc, &input, 0), 0);
  // The first get does not wait. Finding nothing, the program commits the four messages it has
  // read and then waits, so that they are not held in an open unit meanwhile.
  EXPECT_EQ(g_qm.Verbs(), "MQGET MQCMIT MQGET");
  auto gets = g_qm.Calls("MQGET");
  EXPECT_EQ(gets[0]->options & MQGMO_WAIT, 0); // no waiting on uncommitted work
  EXPECT_EQ(gets[1]->options & MQGMO_WAIT, MQGMO_WAIT);
  // The 30 seconds are waited a second at a time, so that a stop request
  // (SIGINT, SIGTERM) is seen between the pieces.
  EXPECT_EQ(gets[1]->gmo.WaitInterval, 1000);
  EXPECT_EQ(rc->txn_count, 0);
  EXPECT_EQ(rc->uncommitted_read, 0);
}

TEST_F(QueueIo, EndOfInputAndFailures) {
  rc->opts = GET;
  g_qm.Answer("MQGET", {MQCC_FAILED, MQRC_NO_MSG_AVAILABLE});
  ASSERT_EQ(GetQueueMessage(rc, &input, 0), 0);
  // No wait was asked for, so an empty queue is the normal end: the status is 0 and the stop flag
  // ends the run. Other failures, as the inhibited get below, are returned with a text.
  EXPECT_EQ(rc->stop_flag, 1);
  EXPECT_EQ(g_qm.Verbs(), "MQGET");

  g_qm.Reset();
  rc->stop_flag = 0;
  g_qm.Answer("MQGET", {MQCC_FAILED, MQRC_GET_INHIBITED});
  EXPECT_EQ(GetQueueMessage(rc, &input, 0), MQRC_GET_INHIBITED);
  EXPECT_STREQ(rc->msg_text, "MQGET(Q1) failed RC(2016) Get inhibited");
}

TEST_F(QueueIo, TimedRateReplaysTheSource) {
  rc->rate = 10;
  rc->rate_secs = 60;
  g_qm.Answer("MQGET", {MQCC_FAILED, MQRC_NO_MSG_AVAILABLE});
  // With a timed rate the source is read over and over until the time is up. If nothing has been
  // read yet there is nothing to repeat, and the empty queue becomes an error.
  ASSERT_EQ(GetQueueMessage(rc, &input, 0), MQRC_NO_MSG_AVAILABLE);
  EXPECT_EQ(rc->stop_flag, 1);
  EXPECT_STREQ(rc->msg_text,
               "'Required rate' processing not possible since the source queue is empty.\n");

  g_qm.Reset();
  rc->stop_flag = 0;
  // Messages have been read before, so the end of the queue means starting again: the second get
  // browses from the first message, and the stop flag stays clear.
  rc->msgs_read = 5;
  g_qm.Answer("MQGET", {MQCC_FAILED, MQRC_NO_MSG_AVAILABLE});
  ASSERT_EQ(GetQueueMessage(rc, &input, 0), 0);
  EXPECT_EQ(rc->stop_flag, 0);
  auto gets = g_qm.Calls("MQGET");
  ASSERT_EQ(gets.size(), 2u);
  EXPECT_EQ(gets[1]->options & (MQGMO_BROWSE_FIRST | MQGMO_BROWSE_NEXT), MQGMO_BROWSE_FIRST);
}

// --- Units of work -------------------------------------------------------------

TEST_F(QueueIo, CommitOrderOutputFirst) {
  // out_qm is the index of the output queue manager, whose connection handle is 10 plus that
  // index. The calls string lists the handles in the order of their commits.
  struct commit_case {
    int out_qm;
    std::uint32_t opts;
    int use_syncpoint;
    const char* calls; // hconns committed, in order
  };
  // With the output committed first, a failure between the two commits can leave a message on both
  // sides but does not lose it.
  const commit_case cases[] = {
      {0, GET, 1, "10"},    // one queue manager: once
      {0, 0, 0, ""},        // no unit of work at all
      {1, GET, 1, "11 10"}, // output side first
      {1, 0, 1, "11"},      // browsing: the input side has nothing to commit
  };
  for (const commit_case& c : cases) {
    g_qm.Reset();
    rc->out_qm = c.out_qm;
    rc->opts = c.opts;
    rc->use_syncpoint = c.use_syncpoint;
    rc->txn_count = rc->uncommitted_read = rc->uncommitted_written = 3;
    ASSERT_EQ(CommitUnit(rc), 0);
    std::string hconns;
    for (const fake::call* cm : g_qm.Calls("MQCMIT"))
      hconns += (hconns.empty() ? "" : " ") + std::to_string(cm->hconn);
    EXPECT_EQ(hconns, c.calls);
    // One sum serves for the three counters, which were set to 3 and must be back at 0, even in
    // the row where no commit is made.
    EXPECT_EQ(rc->txn_count + rc->uncommitted_read + rc->uncommitted_written, 0);
  }
}

TEST_F(QueueIo, FailedCommitStopsAndKeepsTheInputUnit) {
  rc->out_qm = 1;
  rc->opts = GET;
  rc->txn_count = rc->uncommitted_read = rc->uncommitted_written = 3;
  g_qm.Answer("MQCMIT", {MQCC_FAILED, MQRC_CONNECTION_BROKEN});
  EXPECT_EQ(CommitUnit(rc), MQRC_CONNECTION_BROKEN);
  // The output side failed, so the input side is not committed. The messages read stay in their
  // open unit and can still be backed out, and the counters keep their 3 for the same reason.
  EXPECT_EQ(g_qm.Verbs(), "MQCMIT");
  EXPECT_STREQ(rc->msg_text, "MQCMIT(QM2) failed RC(2009) Connection broken");
  EXPECT_EQ(rc->stop_flag, 1);
  EXPECT_EQ(rc->uncommitted_read, 3);
  EXPECT_EQ(rc->uncommitted_written, 3);

  // A backout failure names itself only when no earlier failure did.
  g_qm.Answer("MQBACK", {MQCC_FAILED, MQRC_CONNECTION_BROKEN});
  // The status is returned either way. The text of the failed commit is kept, since it names the
  // cause and the backout failure merely follows from it.
  EXPECT_EQ(BackoutQmgr(rc, 1), MQRC_CONNECTION_BROKEN);
  EXPECT_STREQ(rc->msg_text, "MQCMIT(QM2) failed RC(2009) Connection broken");
  // With the text cleared, the next backout failure writes its own, naming the queue manager of
  // the given index: 0 is QM1.
  rc->msg_text[0] = '\0';
  g_qm.Answer("MQBACK", {MQCC_FAILED, MQRC_CONNECTION_BROKEN});
  EXPECT_EQ(BackoutQmgr(rc, 0), MQRC_CONNECTION_BROKEN);
  EXPECT_STREQ(rc->msg_text, "MQBCK(QM1) failed RC(2009) Connection broken");
}

} // namespace
