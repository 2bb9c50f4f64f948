// MQGMO_CONVERT as IBM MQ documents it: character data of format MQSTR is
// converted to the CodedCharSetId the MQGET asks for (also after MQRFH2
// and MQDLH headers, whose own fields follow the requested encoding and
// character set); what cannot be converted is returned unconverted with a
// warning: 2119 (MQRC_NOT_CONVERTED), or 2110 (MQRC_FORMAT_ERROR) for data
// of no format.
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "qmlite/tests/headers_fixture.h"
#include "qmlite/tests/qm_fixture.h"

namespace qmtest {
namespace {

// "Hé [!]" in each character set, from IBM's code page tables.
const struct {
  MQLONG ccsid;
  std::string bytes;
} kText[] = {
    {1208, "H\xC3\xA9 [!]"},
    {819, "H\xE9 [!]"},
    {437, "H\x82 [!]"},
    {37, "\xC8\x51\x40\xBA\x5A\xBB"},
    {500, "\xC8\x51\x40\x4A\x4F\x5A"},
    {1047, "\xC8\x51\x40\xAD\x5A\xBD"},
};

constexpr MQLONG kBigEndian = MQENC_INTEGER_NORMAL | MQENC_DECIMAL_NORMAL | MQENC_FLOAT_IEEE_NORMAL;

class ConvertTest : public OneQueueTest {
protected:
  void PutAs(const std::string& data, MQLONG ccsid, const char* format = MQFMT_STRING) {
    MQMD md = MQMD_DEFAULT;
    md.CodedCharSetId = ccsid;
    std::memcpy(md.Format, format, 8);
    ASSERT_EQ(Put(h_, q_, data, MQPMO_NO_SYNCPOINT, &md).rc, MQRC_NONE);
  }
  // Gets (destructively, or browsing) with MQGMO_CONVERT to `ccsid` and `encoding`.
  Reply GetAs(MQLONG ccsid, std::string& data, MQMD& md, MQLONG encoding = MQENC_NATIVE,
              MQLONG options = MQGMO_NO_SYNCPOINT, MQLONG buffer = 65536,
              MQLONG* data_len = nullptr) {
    md = MQMD_DEFAULT;
    md.CodedCharSetId = ccsid;
    md.Encoding = encoding;
    return Get(h_, q_, data, options | MQGMO_CONVERT, &md, buffer, 0, data_len);
  }
};

TEST_F(ConvertTest, StringsConvertBetweenEveryPairOfCharacterSets) {
  for (const auto& from : kText)
    for (const auto& to : kText) {
      PutAs(from.bytes, from.ccsid);
      std::string data;
      MQMD md;
      const Reply r = GetAs(to.ccsid, data, md);
      EXPECT_EQ(r.rc, MQRC_NONE) << from.ccsid << " to " << to.ccsid;
      EXPECT_EQ(data, to.bytes) << from.ccsid << " to " << to.ccsid;
      EXPECT_EQ(md.CodedCharSetId, to.ccsid);
      EXPECT_EQ(md.Encoding, MQENC_NATIVE);
    }
}

// MQCCSI_Q_MGR in the get's descriptor asks for the queue manager's CCSID.
TEST_F(ConvertTest, QueueManagerCcsidIsTheDefaultTarget) {
  Mqsc("ALTER QMGR CCSID(819)");
  PutAs(kText[4].bytes, 500);
  MQHCONN h;
  MQHOBJ q;
  ASSERT_EQ(Connect(h).rc, MQRC_NONE);
  ASSERT_EQ(Open(h, "Q1", MQOO_INPUT_SHARED, q).rc, MQRC_NONE);
  MQMD md = MQMD_DEFAULT;
  md.CodedCharSetId = MQCCSI_Q_MGR;
  std::string data;
  EXPECT_EQ(Get(h, q, data, MQGMO_CONVERT | MQGMO_NO_SYNCPOINT, &md).rc, MQRC_NONE);
  EXPECT_EQ(data, kText[1].bytes);
  EXPECT_EQ(md.CodedCharSetId, 819);
  Disconnect(h);
}

TEST_F(ConvertTest, WhatCannotBeConvertedComesUnconvertedWithAWarning) {
  const struct {
    const char* what;
    std::string data;
    MQLONG ccsid;
    const char* format;
    MQLONG to_ccsid, to_encoding;
    MQLONG reason;
  } cases[] = {
      {"no counterpart", "price \xE2\x82\xAC", 1208, MQFMT_STRING, 819, MQENC_NATIVE,
       MQRC_NOT_CONVERTED},
      {"not UTF-8", "bad \xFF\xFE", 1208, MQFMT_STRING, 500, MQENC_NATIVE, MQRC_NOT_CONVERTED},
      {"unknown target", "abc", 1208, MQFMT_STRING, 4242, MQENC_NATIVE, MQRC_NOT_CONVERTED},
      {"unknown source", "abc", 4242, MQFMT_STRING, 1208, MQENC_NATIVE, MQRC_NOT_CONVERTED},
      {"no format", "\x01\x02", 1208, MQFMT_NONE, 500, MQENC_NATIVE, MQRC_FORMAT_ERROR},
      {"no format, other encoding", "\x01\x02", 1208, MQFMT_NONE, 1208, kBigEndian,
       MQRC_FORMAT_ERROR},
      {"own format", "\x01\x02", 1208, "MYFMT   ", 500, MQENC_NATIVE, MQRC_FORMAT_ERROR},
      {"PCF", std::string(36, '\0'), 1208, MQFMT_ADMIN, 1208, kBigEndian, MQRC_NOT_CONVERTED},
  };
  for (const auto& c : cases) {
    PutAs(c.data, c.ccsid, c.format);
    std::string data;
    MQMD md;
    const Reply r = GetAs(c.to_ccsid, data, md, c.to_encoding);
    EXPECT_EQ(r.rc, c.reason) << c.what;
    EXPECT_EQ(r.cc, MQCC_WARNING) << c.what;
    EXPECT_EQ(data, c.data) << c.what;
    EXPECT_EQ(md.CodedCharSetId, c.ccsid) << c.what; // describes the data returned
    EXPECT_EQ(md.Encoding, MQENC_NATIVE) << c.what;
  }
  EXPECT_EQ(InquireInt(h_, "Q1", MQIA_CURRENT_Q_DEPTH), 0); // each was got all the same
}

// Data already in the representation asked for needs no conversion,
// whatever its format.
TEST_F(ConvertTest, NothingToConvertIsNoWarning) {
  for (const char* format : {MQFMT_NONE, MQFMT_ADMIN, "MYFMT   "}) {
    PutAs("\x01\x02\x03", 1208, format);
    std::string data;
    MQMD md;
    EXPECT_EQ(GetAs(1208, data, md).rc, MQRC_NONE) << format;
    EXPECT_EQ(data, "\x01\x02\x03");
  }
}

// The text after an MQRFH2 is converted from the header's CodedCharSetId;
// the header follows the requested encoding and character set, and its
// name/value data stays in its NameValueCCSID.
TEST_F(ConvertTest, StringAfterAnMqrfh2IsConvertedWithTheHeader) {
  const std::string folder = "<usr><c>x</c></usr>";
  PutAs(Rfh2({folder}, kText[1].bytes, MQFMT_STRING, 819), 1208, MQFMT_RF_HEADER_2);
  std::string data;
  MQMD md;
  ASSERT_EQ(GetAs(500, data, md, kBigEndian).rc, MQRC_NONE);
  EXPECT_EQ(md.CodedCharSetId, 500);
  EXPECT_EQ(md.Encoding, kBigEndian);
  ASSERT_EQ(data.size(), 36 + 4 + 20 + kText[4].bytes.size());
  EXPECT_EQ(data.substr(0, 4), "\xD9\xC6\xC8\x40");                  // "RFH " in EBCDIC
  EXPECT_EQ(data.substr(8, 4), std::string("\0\0\0\x3C", 4));        // StrucLength 60
  EXPECT_EQ(data.substr(16, 4), std::string("\0\0\x01\xF4", 4));     // CodedCharSetId 500
  EXPECT_EQ(data.substr(20, 8), "\xD4\xD8\xE2\xE3\xD9\x40\x40\x40"); // "MQSTR   "
  EXPECT_EQ(data.substr(36, 4), std::string("\0\0\0\x14", 4));       // NameValueLength 20
  EXPECT_EQ(data.substr(40, 19), folder);
  EXPECT_EQ(data.substr(60), kText[4].bytes);
}

TEST_F(ConvertTest, StringAfterAnMqdlhIsConvertedWithTheHeader) {
  PutAs(Dlh(kText[2].bytes, MQFMT_STRING, 437), 1208, MQFMT_DEAD_LETTER_HEADER);
  std::string data;
  MQMD md;
  ASSERT_EQ(GetAs(1047, data, md).rc, MQRC_NONE);
  ASSERT_EQ(data.size(), sizeof(MQDLH) + kText[5].bytes.size());
  MQDLH dlh;
  std::memcpy(&dlh, data.data(), sizeof dlh);
  EXPECT_EQ(std::string(dlh.StrucId, 4), "\xC4\xD3\xC8\x40");       // "DLH " in EBCDIC
  EXPECT_EQ(std::string(dlh.DestQName, 5), "\xE3\xC1\xD9\xC7\xC5"); // "TARGE"
  EXPECT_EQ(dlh.Reason, MQRC_Q_FULL);
  EXPECT_EQ(dlh.CodedCharSetId, 1047);
  EXPECT_EQ(data.substr(sizeof(MQDLH)), kText[5].bytes);
}

// DataLength and truncation are those of the converted data: 2080 leaves
// the message, and a big enough buffer then gets it.
TEST_F(ConvertTest, TruncationCountsTheConvertedLength) {
  PutAs("\xE9\xE9\xE9", 819); // 3 bytes, 6 in UTF-8
  std::string data;
  MQMD md;
  MQLONG len = 0;
  EXPECT_EQ(GetAs(1208, data, md, MQENC_NATIVE, MQGMO_NO_SYNCPOINT, 4, &len).rc,
            MQRC_TRUNCATED_MSG_FAILED);
  EXPECT_EQ(len, 6);
  EXPECT_EQ(GetAs(1208, data, md, MQENC_NATIVE, MQGMO_NO_SYNCPOINT, 6, &len).rc, MQRC_NONE);
  EXPECT_EQ(data, "\xC3\xA9\xC3\xA9\xC3\xA9");
}

} // namespace
} // namespace qmtest

namespace qmtest {
namespace {

// The CodedCharSetId a header holds at `offset` of the data got.
MQLONG CcsidAt(const std::string& data, size_t offset) {
  MQLONG v = 0;
  std::memcpy(&v, data.data() + offset, 4);
  return v;
}

// An MQXQH whose embedded descriptor says how the data after it is written.
std::string Xqh(const std::string& body, MQLONG ccsid) {
  MQXQH h = MQXQH_DEFAULT;
  h.MsgDesc.CodedCharSetId = ccsid;
  h.MsgDesc.Encoding = MQENC_NATIVE;
  std::memcpy(h.MsgDesc.Format, MQFMT_STRING, 8);
  return std::string(reinterpret_cast<const char*>(&h), sizeof h) + body;
}

// MQCCSI_INHERIT in a chained header never comes back: a get answers the
// character set it stands for, that of the header itself (the descriptor's
// or the header before), with and without conversion, browsing or not.
TEST_F(ConvertTest, InheritedCharacterSetsAreResolvedInChainedHeaders) {
  constexpr size_t kDlhCcsid = offsetof(MQDLH, CodedCharSetId);
  constexpr size_t kRfhCcsid = offsetof(MQRFH2, CodedCharSetId);
  constexpr size_t kXqhCcsid = offsetof(MQXQH, MsgDesc) + offsetof(MQMD, CodedCharSetId);
  struct Case {
    const char* what;
    std::string data;
    MQLONG md_ccsid;
    const char* format;
    bool convert, browse;
    std::vector<std::pair<size_t, MQLONG>> want; // offset of a CodedCharSetId, its value
  } cases[] = {
      {"dlh, queue manager's",
       Dlh("x", MQFMT_STRING, MQCCSI_INHERIT),
       MQCCSI_Q_MGR,
       MQFMT_DEAD_LETTER_HEADER,
       false,
       false,
       {{kDlhCcsid, 1208}}},
      {"dlh, browsed",
       Dlh("x", MQFMT_STRING, MQCCSI_INHERIT),
       819,
       MQFMT_DEAD_LETTER_HEADER,
       false,
       true,
       {{kDlhCcsid, 819}}},
      {"dlh, converted",
       Dlh("x", MQFMT_STRING, MQCCSI_INHERIT),
       819,
       MQFMT_DEAD_LETTER_HEADER,
       true,
       false,
       {{kDlhCcsid, 1208}}},
      {"rfh2",
       Rfh2({"<usr><a>1</a></usr>"}, "x"),
       437,
       MQFMT_RF_HEADER_2,
       false,
       false,
       {{kRfhCcsid, 437}}},
      {"dlh 500, then rfh2",
       Dlh(Rfh2({"<usr><a>1</a></usr>"}, "x"), MQFMT_RF_HEADER_2, 500),
       1208,
       MQFMT_DEAD_LETTER_HEADER,
       false,
       false,
       {{kDlhCcsid, 500}, {sizeof(MQDLH) + kRfhCcsid, 500}}},
      {"xqh", Xqh("x", MQCCSI_INHERIT), 437, MQFMT_XMIT_Q_HEADER, false, false, {{kXqhCcsid, 437}}},
      {"explicit values stay",
       Dlh("x", MQFMT_STRING, 37),
       819,
       MQFMT_DEAD_LETTER_HEADER,
       false,
       false,
       {{kDlhCcsid, 37}}},
  };
  for (const Case& c : cases) {
    PutAs(c.data, c.md_ccsid, c.format);
    std::string data;
    MQMD md = MQMD_DEFAULT;
    const MQLONG browse = c.browse ? MQGMO_BROWSE_FIRST : 0;
    const Reply r = c.convert ? GetAs(1208, data, md, MQENC_NATIVE, MQGMO_NO_SYNCPOINT)
                              : Get(h_, q_, data, MQGMO_NO_SYNCPOINT | browse, &md);
    ASSERT_EQ(r.rc, MQRC_NONE) << c.what;
    ASSERT_EQ(data.size(), c.data.size()) << c.what;
    for (const auto& [offset, ccsid] : c.want)
      EXPECT_EQ(CcsidAt(data, offset), ccsid) << c.what << " at " << offset;
    // Nothing else changed.
    std::string expected = c.data;
    for (const auto& [offset, ccsid] : c.want)
      std::memcpy(expected.data() + offset, &ccsid, 4);
    if (!c.convert) {
      EXPECT_EQ(data, expected) << c.what;
    }
    Drain(h_, "Q1");
  }
}

// MQXCNVC, the conversion a data-conversion exit calls: every pair of
// character sets, whole; a target too small keeps whole characters (2120,
// a warning); MQDCC_FILL_TARGET_BUFFER pads with the target's blank; and
// each bad argument has its reason, with nothing written.
struct Xcnvc {
  MQLONG cc = MQCC_UNKNOWN, rc = MQRC_NONE, len = -1;
  std::string out;
};

Xcnvc Convert(MQHCONN h, MQLONG options, MQLONG from, const std::string& in, MQLONG to, MQLONG room,
              bool null_target = false) {
  Xcnvc r;
  std::string target(static_cast<size_t>(std::max<MQLONG>(room, 0)) + 4, '#');
  MQXCNVC(h, options, from, static_cast<MQLONG>(in.size()), const_cast<char*>(in.data()), to, room,
          null_target ? nullptr : target.data(), &r.len, &r.cc, &r.rc);
  r.out = target;
  return r;
}

TEST_F(ConvertTest, XcnvcConvertsBetweenEveryPairOfCharacterSets) {
  for (const auto& from : kText)
    for (const auto& to : kText) {
      const Xcnvc r = Convert(h_, MQDCC_NONE, from.ccsid, from.bytes, to.ccsid, 64);
      EXPECT_EQ(r.rc, MQRC_NONE) << from.ccsid << " to " << to.ccsid;
      EXPECT_EQ(r.len, static_cast<MQLONG>(to.bytes.size()));
      EXPECT_EQ(r.out, to.bytes + std::string(64 - to.bytes.size() + 4, '#'));
    }
}

TEST_F(ConvertTest, XcnvcTruncatesAtWholeCharactersAndFills) {
  // "Hé [!]" into UTF-8 needs 7 bytes; the é takes two.
  const struct {
    MQLONG options, to, room;
    MQLONG cc, rc, len;
    std::string out;
  } cases[] = {
      {MQDCC_NONE, 1208, 7, MQCC_OK, MQRC_NONE, 7, "H\xC3\xA9 [!]####"},
      {MQDCC_NONE, 1208, 2, MQCC_WARNING, MQRC_CONVERTED_MSG_TOO_BIG, 1, "H#####"},
      {MQDCC_NONE, 1208, 3, MQCC_WARNING, MQRC_CONVERTED_MSG_TOO_BIG, 3, "H\xC3\xA9####"},
      {MQDCC_NONE, 1208, 0, MQCC_WARNING, MQRC_CONVERTED_MSG_TOO_BIG, 0, "####"},
      {MQDCC_FILL_TARGET_BUFFER, 1208, 10, MQCC_OK, MQRC_NONE, 10, "H\xC3\xA9 [!]   ####"},
      {MQDCC_FILL_TARGET_BUFFER, 1208, 2, MQCC_WARNING, MQRC_CONVERTED_MSG_TOO_BIG, 2, "H ####"},
      {MQDCC_FILL_TARGET_BUFFER, 500, 8, MQCC_OK, MQRC_NONE, 8,
       "\xC8\x51\x40\x4A\x4F\x5A\x40\x40####"},
      {MQDCC_NONE, 500, 4, MQCC_WARNING, MQRC_CONVERTED_MSG_TOO_BIG, 4, "\xC8\x51\x40\x4A####"},
  };
  for (const auto& c : cases) {
    const Xcnvc r = Convert(h_, c.options, 819, "H\xE9 [!]", c.to, c.room);
    EXPECT_EQ(std::vector<MQLONG>({r.cc, r.rc, r.len}), std::vector<MQLONG>({c.cc, c.rc, c.len}))
        << c.to << " into " << c.room;
    EXPECT_EQ(r.out, c.out) << c.to << " into " << c.room;
  }
}

TEST_F(ConvertTest, XcnvcRefusesBadArguments) {
  const struct {
    const char* what;
    MQLONG options, from, to, room;
    bool null_target;
    MQLONG rc;
  } cases[] = {
      {"an unknown option", 0x1000, 819, 1208, 16, false, MQRC_OPTIONS_ERROR},
      {"a source byte order", MQDCC_SOURCE_ENC_MASK, 819, 1208, 16, false,
       MQRC_SOURCE_INTEGER_ENC_ERROR},
      {"a target byte order", MQDCC_TARGET_ENC_MASK, 819, 1208, 16, false,
       MQRC_TARGET_INTEGER_ENC_ERROR},
      {"an unknown source", MQDCC_NONE, 4242, 1208, 16, false, MQRC_SOURCE_CCSID_ERROR},
      {"an unknown target", MQDCC_NONE, 819, 4242, 16, false, MQRC_TARGET_CCSID_ERROR},
      {"a negative target length", MQDCC_NONE, 819, 1208, -1, false, MQRC_TARGET_LENGTH_ERROR},
      {"no target", MQDCC_NONE, 819, 1208, 16, true, MQRC_TARGET_BUFFER_ERROR},
      {"a character with no counterpart", MQDCC_NONE, 1208, 819, 16, false, MQRC_NOT_CONVERTED},
  };
  for (const auto& c : cases) {
    const std::string in = c.rc == MQRC_NOT_CONVERTED ? "\xE2\x82\xAC" : "text";
    const Xcnvc r = Convert(h_, c.options, c.from, in, c.to, c.room, c.null_target);
    EXPECT_EQ(r.rc, c.rc) << c.what;
    EXPECT_EQ(r.cc, c.rc == MQRC_NOT_CONVERTED ? MQCC_WARNING : MQCC_FAILED) << c.what;
    EXPECT_EQ(r.out.find_first_not_of('#'), std::string::npos) << c.what;
  }
  // With MQDCC_DEFAULT_CONVERSION an unknown set is the queue manager's
  // (819 here, as the connection found it), and MQCCSI_Q_MGR always is.
  Mqsc("ALTER QMGR CCSID(819)");
  MQHCONN h;
  ASSERT_EQ(Connect(h).rc, MQRC_NONE);
  EXPECT_EQ(Convert(h, MQDCC_DEFAULT_CONVERSION, 4242, "H\xE9", 1208, 8).out, "H\xC3\xA9#########");
  EXPECT_EQ(Convert(h, MQDCC_NONE, MQCCSI_Q_MGR, "H\xE9", 1208, 8).out, "H\xC3\xA9#########");
  Disconnect(h);
  Xcnvc r;
  MQXCNVC(MQHC_UNUSABLE_HCONN, 0, 819, 1, const_cast<char*>("x"), 1208, 1, r.out.data(), &r.len,
          &r.cc, &r.rc);
  EXPECT_EQ(r.rc, MQRC_HCONN_ERROR);
}

} // namespace
} // namespace qmtest
