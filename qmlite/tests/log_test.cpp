// The recovery log: persistent work logged as IBM MQ logs it, dumped in
// the dump utility's text form, and read back by a decoder of that form
// written here from the layout alone (columns count from 0).
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "qmlite/core/home.h"
#include "qmlite/core/store.h"
#include "qmlite/core/store_objects.h"
#include "qmlite/log/log_dump.h"
#include "qmlite/log/log_writer.h"
#include "qmlite/tests/qm_fixture.h"

namespace qmtest {
namespace {

// One record as the dump shows it.
struct Dumped {
  // This keeps the angle brackets, as prev does, so a record's prev can be looked up directly as
  // another record's lsn.
  std::string lsn, type, queue, prev;
  // lrecsize is the record's full size in the log, which moves the LSN on; data_length counts just
  // the bytes the dump shows for it.
  long lrecsize = 0, data_length = 0;
  std::vector<unsigned char> data;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  // Empty lines are kept because the reader checks for them, and text after the last newline is
  // dropped.
  for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
    out.push_back(text.substr(at, nl - at));
  return out;
}

// Takes '0' to '9' and upper-case 'A' to 'F', the digits the dump is expected to use; other
// characters are not detected here.
int HexDigit(char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

// The reader: '<' at 17 of the record line, labels padded to 16 with ':'
// at 16 and values from 18, "Data.Length:" with its ':' at 55 (58 in a
// part), dump lines of 16 bytes from column 8, three columns a byte, the
// characters from column 57.  Anything else is a fault.
class DumpReader {
public:
  explicit DumpReader(const std::string& text) : lines_(Lines(text)) {}
  std::vector<Dumped> records;
  std::vector<std::string> faults;

  // Lines between records, such as the opening and closing AMQ messages, are skipped. After a
  // fault inside a record the same search finds the next record line, so reading picks up again
  // there.
  void Read() {
    while (i_ < lines_.size()) {
      if (lines_[i_].rfind("LOG RECORD - LSN ", 0) == 0)
        Record();
      else
        ++i_;
    }
  }

private:
  // Past the end this gives an empty line instead of an index out of range. The references stay
  // valid over later calls because lines_ does not change after construction.
  const std::string& Next() {
    static const std::string kNone;
    return i_ < lines_.size() ? lines_[i_++] : kNone;
  }
  void Fault(const std::string& what, const std::string& line) {
    faults.push_back(what + ": " + line);
  }

  std::string Value(const std::string& line) {
    // The length test comes first so that columns 16 and 17 exist when they are looked at. A fault
    // is noted but reading goes on, so one bad label does not hide later ones.
    if (line.size() < 18 || line[16] != ':' || line[17] != ' ') Fault("label", line);
    return line.size() > 18 ? line.substr(18) : "";
  }

  void Record() {
    Dumped d;
    const std::string& head = Next();
    // Read has matched the 17 characters before this column, so head[17] is at worst the string's
    // terminating NUL.
    if (head[17] != '<' || head.back() != '>') Fault("record line", head);
    d.lsn = head.substr(17);
    if (Next() != "**********" || !Next().empty()) Fault("record start", head);
    const std::string& hlg = Next();
    if (std::sscanf(hlg.c_str(), "HLG Header: lrecsize %ld, version 1, rmid 0, eyecatcher HLRH",
                    &d.lrecsize) != 1)
      Fault("HLG header", hlg);
    if (!Next().empty()) Fault("after HLG header", hlg);
    // Labels are read up to the "Data" line that opens the dump. LogRecdType has to come before
    // Data.Locn, since Length chooses its column by the type already stored.
    for (;;) {
      const std::string& line = Next();
      const std::string label = line.substr(0, line.find_first_of(' '));
      const std::string value = Value(line);
      if (label == "LogRecdType") d.type = value;
      if (label == "QueueName") d.queue = value;
      if (label == "PrevLSN") d.prev = value;
      if (label == "Data.Locn") Length(line, d);
      if (line.rfind("Data  . . . . . : ", 0) == 0) break;
      // Next would return empty lines for ever once the text is used up, so a record cut off among
      // its labels is reported here and not added to records.
      if (i_ >= lines_.size()) return Fault("record end", head);
    }
    Dump(d);
    records.push_back(d);
  }

  void Length(const std::string& line, Dumped& d) {
    // The label is 12 characters with its ':' last, so it starts 11 columns before the colon: at
    // 44, or at 47 in a part. The number starts two columns after the colon, hence at least colon
    // + 3 characters.
    const size_t colon = d.type.rfind("AQM Put Part", 0) == 0 ? 58 : 55;
    if (line.size() < colon + 3 || line.compare(colon - 11, 12, "Data.Length:") != 0)
      return Fault("Data.Length", line);
    d.data_length = std::atol(line.c_str() + colon + 2);
  }

  // Reads as many lines as data_length calls for. With 26 bytes there are two: offset 00000 with
  // 16 bytes, then offset 00010 with 10 bytes and a line length of 57 + 10 = 67. With 0 bytes only
  // the closing empty line is read.
  void Dump(Dumped& d) {
    while (static_cast<long>(d.data.size()) < d.data_length) {
      const std::string& line = Next();
      const size_t n = std::min<size_t>(16, static_cast<size_t>(d.data_length) - d.data.size());
      char offset[32];
      std::snprintf(offset, sizeof offset, "%05zX:  ", d.data.size());
      // The exact length is checked before the columns are indexed below. A bad line ends this
      // dump, leaving the record with the bytes read so far.
      if (line.compare(0, 8, offset) != 0 || line.size() != 57 + n) return Fault("dump line", line);
      for (size_t k = 0; k < n; ++k) {
        // Byte k has its digits at 8 + 3k and 9 + 3k, so the last of a full line, k = 15, is at
        // columns 53 and 54.
        const unsigned char b =
            static_cast<unsigned char>(HexDigit(line[8 + 3 * k]) << 4 | HexDigit(line[9 + 3 * k]));
        // Only 0x20 to 0x7E appear as themselves. Working the character out again from the hex
        // digits checks that the two halves of the line agree.
        const char shown = b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '.';
        if (line[57 + k] != shown) Fault("character column", line);
        d.data.push_back(b);
      }
    }
    if (!Next().empty()) Fault("no empty line after the record", d.lsn);
  }

  std::vector<std::string> lines_;
  size_t i_ = 0;
};

// Reads the lowest byte first whatever the host's byte order. The top byte is widened to unsigned
// before the shift, because shifting a promoted int by 24 could reach the sign bit.
MQLONG Le32(const std::vector<unsigned char>& d, size_t at) {
  return static_cast<MQLONG>(d[at] | d[at + 1] << 8 | d[at + 2] << 16 |
                             static_cast<uint32_t>(d[at + 3]) << 24);
}

// A message rebuilt as the put record's data followed by the parts its
// PrevLSN chain names, oldest first.
struct Rebuilt {
  std::string queue;
  // total is the length of the whole message as the put record states it, not the share of the
  // data held in that one record.
  MQLONG version = 0, total = 0, persistence = 0;
  std::string msgid, correlid, format, reply_qmgr, data;
  size_t parts = 0;
};

// The put record's data is a 448-byte header followed by the first message bytes; the fixed
// offsets below pick fields out of that header. A PrevLSN that is not in by_lsn makes at() throw,
// which fails the test.
Rebuilt Rebuild(const Dumped& put, const std::map<std::string, Dumped>& by_lsn) {
  const std::vector<unsigned char>& d = put.data;
  Rebuilt m;
  m.queue = put.queue;
  m.version = Le32(d, 4);
  m.total = Le32(d, 40);
  m.msgid.assign(d.begin() + 52, d.begin() + 76);
  m.correlid.assign(d.begin() + 76, d.begin() + 100);
  m.format.assign(d.begin() + 188, d.begin() + 196);
  m.persistence = Le32(d, 200);
  m.reply_qmgr.assign(d.begin() + 252, d.begin() + 300);
  std::vector<const Dumped*> chain; // newest first
  // <0:0:0:0> marks the end of the chain. Each step goes to an older record, so the parts are
  // appended in reverse below to restore the message's byte order.
  for (std::string prev = put.prev; prev != "<0:0:0:0>"; prev = chain.back()->prev)
    chain.push_back(&by_lsn.at(prev));
  m.data.assign(d.begin() + 448, d.end());
  for (auto p = chain.rbegin(); p != chain.rend(); ++p)
    m.data.append((*p)->data.begin(), (*p)->data.end());
  m.parts = chain.size();
  return m;
}

class LogTest : public QmTest {
protected:
  void SetUp() override {
    QmTest::SetUp();
    // A limit of 600 leaves 152 bytes for message data after the 448-byte header, so quite small
    // messages already need parts.
    Mqsc("DEFINE QLOCAL(Q1)\nDEFINE QLOCAL(Q2)\nALTER QMGR LOGRECSZ(600)");
    ASSERT_EQ(Connect(h_).rc, MQRC_NONE);
    ASSERT_EQ(Open(h_, "Q1", MQOO_OUTPUT | MQOO_INPUT_SHARED, q1_).rc, MQRC_NONE);
  }
  void TearDown() override {
    Disconnect(h_);
    QmTest::TearDown();
  }
  MQMD PutPersistent(MQHOBJ q, const std::string& data, MQLONG pmo = MQPMO_NO_SYNCPOINT) {
    MQMD md = MQMD_DEFAULT;
    md.Persistence = MQPER_PERSISTENT;
    std::memcpy(md.Format, MQFMT_STRING, 8);
    // The size in the CorrelId tells the messages apart. The descriptor is returned after the put,
    // so callers can compare the MsgId that the queue manager filled in.
    std::snprintf(reinterpret_cast<char*>(md.CorrelId), 24, "c%zu", data.size());
    EXPECT_EQ(Put(h_, q, data, pmo, &md).rc, MQRC_NONE);
    return md;
  }
  // The default range asks for the whole log. With the first member false, the other two give the
  // start and end LSN, and -1 leaves that side unset.
  static std::string DumpText(const qmlite::DumpRange& range = {true, -1, -1}) {
    qmlite::Store s;
    EXPECT_EQ(qmlite::OpenQmgr("QM1", s), MQRC_NONE);
    std::FILE* f = std::tmpfile();
    EXPECT_EQ(qmlite::DumpLog(s, "QM1", range, f), MQRC_NONE);
    // The position after writing is the length of the dump, so it must be taken before the rewind.
    std::string text(static_cast<size_t>(std::ftell(f)), '\0');
    std::rewind(f);
    EXPECT_EQ(std::fread(text.data(), 1, text.size(), f), text.size());
    std::fclose(f);
    return text;
  }
  static std::vector<Dumped> Records(const std::string& text) {
    DumpReader r(text);
    r.Read();
    // faults[0] is evaluated only when the expectation fails, and then the list has at least one
    // entry.
    EXPECT_TRUE(r.faults.empty()) << r.faults.size() << " faults, first: " << r.faults[0];
    return r.records;
  }
  MQHCONN h_;
  MQHOBJ q1_;
};

std::string Pattern(size_t n) {
  std::string s(n, '\0');
  // 7 and 256 have no common factor, so the values repeat only after 256 bytes: i = 0, 1 and 36
  // give 3, 10 and 255.
  for (size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>(i * 7 + 3); // every byte value, printable or not
  return s;
}

TEST_F(LogTest, PersistentPutsAreRebuiltFromTheDump) {
  // 152 and 153 lie on either side of the limit: 448 + 152 = 600 fits in one record, while 153
  // needs a part.
  const size_t sizes[] = {0, 10, 152, 153, 1500, 5000};
  std::vector<MQMD> put;
  for (const size_t n : sizes)
    put.push_back(PutPersistent(q1_, Pattern(n)));
  ASSERT_EQ(Put(h_, q1_, "not persistent").rc, MQRC_NONE);
  const std::string text = DumpText();
  EXPECT_EQ(text.rfind("AMQ7701: DMPMQLOG command is starting.\n", 0), 0u);
  EXPECT_NE(text.find("\nAMQ7702: DMPMQLOG command has finished successfully.\n"),
            std::string::npos);
  const std::vector<Dumped> recs = Records(text);
  // All records are indexed before any message is rebuilt, since a put record refers to its parts
  // by LSN alone.
  std::map<std::string, Dumped> by_lsn;
  for (const Dumped& d : recs)
    by_lsn[d.lsn] = d;
  std::vector<Rebuilt> got;
  for (const Dumped& d : recs) {
    EXPECT_LE(d.data_length, 600) << d.lsn; // no record holds more than LOGRECSZ
    if (d.type == "AQM Put Message (259)") got.push_back(Rebuild(d, by_lsn));
  }
  ASSERT_EQ(got.size(), std::size(sizes)); // the non-persistent one is not logged
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].queue, "Q1");
    EXPECT_EQ(got[i].version, 4);
    EXPECT_EQ(got[i].total, static_cast<MQLONG>(sizes[i]));
    EXPECT_EQ(got[i].data, Pattern(sizes[i])) << sizes[i];
    // Parts must exist exactly when header and data pass 600 bytes, so a needless split fails as
    // well as a missing one.
    EXPECT_EQ(got[i].parts > 0, 448 + sizes[i] > 600) << sizes[i];
    EXPECT_EQ(got[i].msgid, std::string(reinterpret_cast<const char*>(put[i].MsgId), 24));
    EXPECT_EQ(got[i].correlid, std::string(reinterpret_cast<const char*>(put[i].CorrelId), 24));
    EXPECT_EQ(got[i].format, MQFMT_STRING);
    EXPECT_EQ(got[i].persistence, MQPER_PERSISTENT);
    EXPECT_EQ(Trimmed(got[i].reply_qmgr.c_str(), 48), "QM1");
  }
}

// A message put with a message handle is logged with the handle's
// properties in front of its data: the message rebuilt from the dump and
// put again is, to a getter without a handle, the message first put.  A
// long one (its properties in the first record, the rest in parts) and
// one whose data is empty.
TEST_F(LogTest, HandlePropertiesAreLoggedWithTheMessage) {
  MQHCONN h = h_;
  auto put_with_property = [h](MQHOBJ q, const std::string& data, const std::string& value) {
    MQCMHO cmho = MQCMHO_DEFAULT;
    MQHMSG m = MQHM_NONE;
    MQLONG cc, rc;
    MQCRTMH(h, &cmho, &m, &cc, &rc);
    ASSERT_EQ(rc, MQRC_NONE);
    MQSMPO smpo = MQSMPO_DEFAULT;
    MQPD pd = MQPD_DEFAULT;
    char name[] = "color";
    MQCHARV n = MQCHARV_DEFAULT;
    n.VSPtr = name;
    n.VSLength = 5;
    MQSETMP(h, m, &smpo, &n, &pd, MQTYPE_STRING, static_cast<MQLONG>(value.size()),
            const_cast<char*>(value.data()), &cc, &rc);
    ASSERT_EQ(rc, MQRC_NONE);
    MQMD md = MQMD_DEFAULT;
    md.Persistence = MQPER_PERSISTENT;
    std::memcpy(md.Format, MQFMT_STRING, 8);
    MQPMO pmo = MQPMO_DEFAULT;
    pmo.Version = MQPMO_VERSION_3;
    pmo.Options = MQPMO_NO_SYNCPOINT;
    pmo.OriginalMsgHandle = m;
    MQPUT(h, q, &md, &pmo, static_cast<MQLONG>(data.size()), const_cast<char*>(data.data()), &cc,
          &rc);
    ASSERT_EQ(rc, MQRC_NONE);
    MQDMHO dmho = MQDMHO_DEFAULT;
    MQDLTMH(h, &m, &dmho, &cc, &rc);
  };
  put_with_property(q1_, Pattern(1500), "red");
  put_with_property(q1_, "", "blue");
  std::map<std::string, Dumped> by_lsn;
  std::vector<Rebuilt> logged;
  const std::vector<Dumped> recs = Records(DumpText());
  for (const Dumped& d : recs)
    by_lsn[d.lsn] = d;
  for (const Dumped& d : recs)
    if (d.type == "AQM Put Message (259)") logged.push_back(Rebuild(d, by_lsn));
  ASSERT_EQ(logged.size(), 2u);
  MQHOBJ q2;
  ASSERT_EQ(Open(h_, "Q2", MQOO_OUTPUT | MQOO_INPUT_SHARED, q2).rc, MQRC_NONE);
  for (const Rebuilt& m : logged) {
    EXPECT_EQ(m.total, static_cast<MQLONG>(m.data.size()));
    MQMD md = MQMD_DEFAULT;
    std::memcpy(md.Format, m.format.data(), 8);
    ASSERT_EQ(Put(h_, q2, m.data, MQPMO_NO_SYNCPOINT, &md).rc, MQRC_NONE);
    std::string first, again;
    MQMD first_md = MQMD_DEFAULT, again_md = MQMD_DEFAULT;
    ASSERT_EQ(Get(h_, q1_, first, MQGMO_NO_SYNCPOINT, &first_md).rc, MQRC_NONE);
    ASSERT_EQ(Get(h_, q2, again, MQGMO_NO_SYNCPOINT, &again_md).rc, MQRC_NONE);
    EXPECT_EQ(Trimmed(first_md.Format, 8), "MQHRF2");
    EXPECT_EQ(Trimmed(again_md.Format, 8), "MQHRF2");
    EXPECT_EQ(again, first);
  }
  EXPECT_NE(logged[0].data.find("<usr><color>red</color></usr>"), std::string::npos);
  EXPECT_GT(logged[0].parts, 0u);
}

uint64_t LsnValue(const std::string& lsn) {
  unsigned a, b, c, d;
  EXPECT_EQ(std::sscanf(lsn.c_str(), "<%u:%u:%u:%u>", &a, &b, &c, &d), 4) << lsn;
  return (uint64_t{a} << 48) | (uint64_t{b} << 32) | (uint64_t{c} << 16) | d;
}

// Each LSN is the last one plus its lrecsize: no overlap, no gap.
void ExpectChained(const std::vector<Dumped>& recs) {
  for (size_t i = 1; i < recs.size(); ++i)
    EXPECT_EQ(LsnValue(recs[i].lsn),
              LsnValue(recs[i - 1].lsn) + static_cast<uint64_t>(recs[i - 1].lrecsize))
        << recs[i].lsn;
}

// The messages the dump's put records rebuild, in the order they were put,
// with the number of parts each took.
std::vector<std::pair<std::string, size_t>> LoggedPuts(const std::vector<Dumped>& recs) {
  std::map<std::string, Dumped> by_lsn;
  for (const Dumped& d : recs)
    by_lsn[d.lsn] = d;
  std::vector<std::pair<std::string, size_t>> out;
  for (const Dumped& d : recs)
    if (d.type == "AQM Put Message (259)") {
      const Rebuilt m = Rebuild(d, by_lsn);
      out.emplace_back(m.data, m.parts);
    }
  return out;
}

// Records follow one another: each LSN is the last one plus its lrecsize.
TEST_F(LogTest, LsnsAdvanceByTheRecordSize) {
  for (int i = 0; i < 5; ++i)
    PutPersistent(q1_, Pattern(100 * i));
  const std::vector<Dumped> recs = Records(DumpText());
  ASSERT_GT(recs.size(), 5u);
  ExpectChained(recs);
}

// A connection keeps the log's settings and where its next record goes
// from one put to the next: another connection's ALTER QMGR, committed
// between two puts, holds for the second.  Each put here is logged after
// one that filled what is kept.
TEST_F(LogTest, AnotherConnectionsAlterQmgrHoldsForTheNextPut) {
  PutPersistent(q1_, "before");
  Mqsc("ALTER QMGR LOGGING(NO)");
  PutPersistent(q1_, "not logged");
  Mqsc("ALTER QMGR LOGGING(YES) LOGRECSZ(1000)");
  PutPersistent(q1_, Pattern(2000)); // 552 bytes with the header, then 1000 + 448
  Mqsc("ALTER QMGR LOGRECSZ(600)");
  PutPersistent(q1_, Pattern(2000)); // 152, then 600 + 600 + 600 + 48
  const std::vector<Dumped> recs = Records(DumpText());
  ExpectChained(recs);
  const std::vector<std::pair<std::string, size_t>> want = {
      {"before", 0}, {Pattern(2000), 2}, {Pattern(2000), 4}};
  EXPECT_EQ(LoggedPuts(recs), want);
}

// Two connections putting in turn, one of them in a unit of work: each
// record goes after the other connection's last, none over it.
TEST_F(LogTest, TwoConnectionsPuttingInTurnChainTheirRecords) {
  MQCNO cno = MQCNO_DEFAULT;
  cno.Options = MQCNO_HANDLE_SHARE_BLOCK;
  MQHCONN h2 = MQHC_UNUSABLE_HCONN;
  ASSERT_EQ(Connect(h2, "QM1", &cno).rc, MQRC_NONE);
  MQHOBJ q2 = MQHO_UNUSABLE_HOBJ;
  ASSERT_EQ(Open(h2, "Q1", MQOO_OUTPUT, q2).rc, MQRC_NONE);
  std::vector<std::pair<std::string, size_t>> want;
  for (int i = 0; i < 4; ++i) {
    PutPersistent(q1_, Pattern(300 + i), MQPMO_SYNCPOINT);
    MQMD md = MQMD_DEFAULT;
    md.Persistence = MQPER_PERSISTENT;
    ASSERT_EQ(Put(h2, q2, "other " + std::to_string(i), MQPMO_NO_SYNCPOINT, &md).rc, MQRC_NONE);
    want.emplace_back(Pattern(300 + i), 1);
    want.emplace_back("other " + std::to_string(i), 0);
  }
  ASSERT_EQ(Commit(h_).rc, MQRC_NONE);
  Disconnect(h2);
  const std::vector<Dumped> recs = Records(DumpText());
  ExpectChained(recs);
  EXPECT_EQ(LoggedPuts(recs), want);
}

// What one store connection keeps does not outlive what undoes it or
// changes it: a record rolled back leaves no gap where it was, and the
// connection's own setting of LOGGING holds for its next record, also in
// the same transaction.
TEST_F(LogTest, RollbackAndOwnSettingsHoldForTheNextRecord) {
  qmlite::Store s;
  ASSERT_EQ(qmlite::OpenQmgr("QM1", s), MQRC_NONE);
  qmlite::QueueDef q;
  ASSERT_EQ(qmlite::QueueFind(s, "Q1", q), MQRC_NONE);
  MQMD md = MQMD_DEFAULT;
  md.Persistence = MQPER_PERSISTENT;
  auto log = [&](const std::string& data) {
    EXPECT_EQ(qmlite::LogPut(s, q.id, md, data.data(), static_cast<int64_t>(data.size()), 0),
              MQRC_NONE)
        << data;
  };
  ASSERT_EQ(qmlite::Begin(s, true), MQRC_NONE);
  log("kept 1");
  ASSERT_EQ(qmlite::Commit(s, false), MQRC_NONE);
  ASSERT_EQ(qmlite::Begin(s, true), MQRC_NONE);
  log("rolled back");
  qmlite::Rollback(s);
  ASSERT_EQ(qmlite::Begin(s, true), MQRC_NONE);
  log("kept 2");
  ASSERT_EQ(qmlite::AttrSet(s, "LOGGING", "0"), MQRC_NONE);
  log("not logged");
  ASSERT_EQ(qmlite::AttrSet(s, "LOGGING", "1"), MQRC_NONE);
  log("kept 3");
  ASSERT_EQ(qmlite::Commit(s, false), MQRC_NONE);
  const std::vector<Dumped> recs = Records(DumpText());
  ExpectChained(recs);
  const std::vector<std::pair<std::string, size_t>> want = {
      {"kept 1", 0}, {"kept 2", 0}, {"kept 3", 0}};
  EXPECT_EQ(LoggedPuts(recs), want);
}

// Gets, commits and checkpoints are logged too, as records of other types.
TEST_F(LogTest, OtherWorkAddsRecordsOfOtherTypes) {
  MQHOBJ q2;
  ASSERT_EQ(Open(h_, "Q2", MQOO_OUTPUT, q2).rc, MQRC_NONE);
  PutPersistent(q2, "to Q2", MQPMO_SYNCPOINT);
  ASSERT_EQ(Commit(h_).rc, MQRC_NONE);
  PutPersistent(q1_, "taken");
  std::string data;
  ASSERT_EQ(Get(h_, q1_, data).rc, MQRC_NONE);
  std::set<std::string> types;
  bool q2_put = false;
  for (const Dumped& d : Records(DumpText())) {
    // Cuts the number off the type, so "AQM Put Message (259)" is kept as "AQM Put Message".
    types.insert(d.type.substr(0, d.type.find(" (")));
    q2_put = q2_put || (d.queue == "Q2" && d.type == "AQM Put Message (259)");
  }
  EXPECT_TRUE(q2_put);
  for (const char* t : {"ALM Start Checkpoint", "AQM Get Message", "ATM Commit Transaction"})
    EXPECT_EQ(types.count(t), 1u) << t;
}

TEST_F(LogTest, StartAndEndLimitTheDump) {
  for (int i = 0; i < 4; ++i)
    PutPersistent(q1_, Pattern(20 + i));
  const std::vector<Dumped> all = Records(DumpText());
  ASSERT_GE(all.size(), 6u);
  int64_t start = 0, end = 0;
  auto lsn = [](const std::string& text, int64_t& v) {
    unsigned a, b, c, d;
    std::sscanf(text.c_str(), "<%u:%u:%u:%u>", &a, &b, &c, &d);
    v = static_cast<int64_t>((uint64_t{a} << 48) | (uint64_t{b} << 32) | (uint64_t{c} << 16) | d);
  };
  lsn(all[2].lsn, start);
  lsn(all[4].lsn, end);
  // Both limits are inclusive: from record 2 to record 4 gives three records.
  const std::vector<Dumped> some = Records(DumpText({false, start, end}));
  ASSERT_EQ(some.size(), 3u);
  EXPECT_EQ(some.front().lsn, all[2].lsn);
  EXPECT_EQ(some.back().lsn, all[4].lsn);
  // Without a start, the dump begins at the last checkpoint (the start of
  // the queue manager).
  const std::vector<Dumped> from_checkpoint = Records(DumpText({false, -1, -1}));
  ASSERT_FALSE(from_checkpoint.empty());
  EXPECT_EQ(from_checkpoint.front().type, "ALM Start Checkpoint (1025)");
}

TEST_F(LogTest, NothingIsLoggedWithLoggingOff) {
  Mqsc("ALTER QMGR LOGGING(NO)");
  // Counted after the ALTER, so anything that command itself logs cannot upset the comparison.
  const size_t before = Records(DumpText()).size();
  PutPersistent(q1_, "unlogged");
  EXPECT_EQ(Records(DumpText()).size(), before);
}

// The log keeps LOGSIZE megabytes: older records give way.
TEST_F(LogTest, OldRecordsGiveWayBeyondTheLogSize) {
  Mqsc("ALTER QMGR LOGSIZE(1) LOGRECSZ(65536)");
  // 40 messages of 102400 bytes are 4096000 bytes of data, well beyond the 1 MB log, so the oldest
  // records, the starting checkpoint among them, have to go.
  for (int i = 0; i < 40; ++i)
    PutPersistent(q1_, std::string(100 * 1024, 'x'));
  const std::vector<Dumped> recs = Records(DumpText());
  ASSERT_FALSE(recs.empty());
  EXPECT_NE(recs.front().type, "ALM Start Checkpoint (1025)");
  long kept = 0;
  for (const Dumped& d : recs)
    kept += d.lrecsize;
  EXPECT_LT(kept, 2L << 20); // about LOGSIZE, never all 4 MB put
  // The lower bound catches trimming that throws away more than the size limit calls for.
  EXPECT_GE(kept, 1L << 20);
}

// A record longer than LOGSIZE itself (LOGRECSZ may reach it) stays as the
// newest: the message it holds can be rebuilt, and the next record goes
// after it, not at the start of an emptied log.
TEST_F(LogTest, TheNewestRecordOutlastsATrimBeyondItsStart) {
  Mqsc("ALTER QMGR LOGSIZE(1) LOGRECSZ(1048576)");
  const std::string big = Pattern(1048576 - 448); // one record of 1 MiB of data
  PutPersistent(q1_, big);
  PutPersistent(q1_, "after");
  const std::vector<Dumped> recs = Records(DumpText());
  ExpectChained(recs);
  const std::vector<std::pair<std::string, size_t>> got = LoggedPuts(recs);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(got[0] == std::make_pair(big, size_t{0}))
      << got[0].first.size(); // 1 MiB: not printed
  EXPECT_EQ(got[1], std::make_pair(std::string("after"), size_t{0}));
}

} // namespace
} // namespace qmtest
