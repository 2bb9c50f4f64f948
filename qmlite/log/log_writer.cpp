/*
 * Appends recovery-log records to the store and keeps the log within its size limit. The four
 * public functions return MQRC_NONE straight away when logging is off; otherwise they build a
 * Record and pass it to Write, which finds the next LSN, inserts the row and trims when the log
 * crosses a megabyte. An LSN is a running byte position: a record starts where the one before it
 * ended. Records that belong together are linked by passing one record's LSN as the next one's
 * `prev`.
 */
#include "qmlite/log/log_writer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qmlite/core/qmgr_attrs.h"
#include "qmlite/log/log_format.h"

namespace qmlite {
namespace {

// Records older than LOGSIZE megabytes are dropped each time the log
// passes another megabyte, as a circular log reuses its extents.
constexpr int64_t kTrimStep = 1 << 20;

// Borrows `qname` and `data` without owning them, so the caller's buffers must outlive the call to
// Write.
struct Record {
  int type;
  int64_t tran, qid;
  std::string_view qname;
  int64_t prev;
  const void* data;
  int64_t len;
};

// An attribute with no stored text takes its default from the attribute table; text that does not
// start with a number reads as 0.
int64_t QmInt(Store& s, QmAttr a) {
  const QmAttrInfo& info = Info(a);
  const std::string v = AttrGet(s, info.keyword);
  return v.empty() ? info.dflt : std::strtoll(v.c_str(), nullptr, 10);
}

bool LogOn(Store& s) { return QmInt(s, QmAttr::Logging) != 0; }

// An empty log starts at kFirstLsn. The statement is reset before returning so that the shared
// handle does not stay open on its row.
int64_t NextLsn(Store& s) {
  sqlite3_stmt* st = Stmt(s, Sql::LogNext);
  const int64_t next = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : kFirstLsn;
  sqlite3_reset(st);
  return next;
}

// Binds the lowest position to keep: with `next` at 5 MB and a LOGSIZE of 3, that is 2 MB, or
// 2097152.
MQLONG Trim(Store& s, int64_t next) {
  sqlite3_stmt* st = Stmt(s, Sql::LogTrim);
  Bind(st, 1, next - QmInt(s, QmAttr::LogSize) * (int64_t{1} << 20));
  return SqlReason(StepDone(st));
}

// Appends one record; `lsn` receives where it starts.
MQLONG Write(Store& s, const Record& r, int64_t& lsn) {
  lsn = NextLsn(s);
  const int64_t size = kRecordHeader + r.len;
  sqlite3_stmt* st = Stmt(s, Sql::LogInsert);
  Bind(st, 1, lsn);
  Bind(st, 2, size);
  Bind(st, 3, int64_t{r.type});
  Bind(st, 4, r.tran);
  Bind(st, 5, r.qid);
  Bind(st, 6, r.qname);
  Bind(st, 7, r.prev);
  BindBlob(st, 8, r.data, static_cast<size_t>(r.len));
  const MQLONG rc = SqlReason(StepDone(st));
  // Trims when the record's start and end fall in different megabytes. A record of 1000 bytes at
  // 1048000 ends at 1049000, so the quotients are 0 and 1 and Trim runs. A failed insert returns
  // before this test matters.
  if (rc != MQRC_NONE || lsn / kTrimStep == (lsn + size) / kTrimStep) return rc;
  return Trim(s, lsn + size);
}

std::string QueueName(Store& s, int64_t qid) {
  sqlite3_stmt* st = Stmt(s, Sql::QueueNameOf);
  Bind(st, 1, qid);
  std::string name = sqlite3_step(st) == SQLITE_ROW ? ColumnText(st, 0) : "";
  sqlite3_reset(st);
  return name;
}

} // namespace

// The parts are the tail of the message; what they leave over at the front travels in the put
// record itself. For 250 bytes and parts of 100 and 100, `first` is 50: the parts cover bytes
// 50-149 and 150-249, and the put record carries bytes 0-49 behind its header.
MQLONG LogPut(Store& s, int64_t qid, const MQMD& md, const void* data, int64_t len, int64_t tran) {
  if (md.Persistence != MQPER_PERSISTENT || !LogOn(s)) return MQRC_NONE;
  const std::string qname = QueueName(s, qid);
  const auto* bytes = static_cast<const unsigned char*>(data);
  const std::vector<int64_t> parts = PartLengths(len, QmInt(s, QmAttr::LogRecSz));
  int64_t first = len, prev = 0;
  for (const int64_t part : parts)
    first -= part;
  MQLONG rc = MQRC_NONE;
  for (int64_t at = first; const int64_t part : parts) {
    // `prev` is copied into the record before Write overwrites it with the new LSN, which chains
    // each part to the one before. The first part has 0, and the put record points at the last
    // part. After a failure no further record is written.
    if (rc == MQRC_NONE)
      rc = Write(s, {kLogPutPart, tran, qid, qname, prev, bytes + at, part}, prev);
    at += part;
  }
  std::vector<unsigned char> rec = PutRecordHeader(md, len);
  rec.insert(rec.end(), bytes, bytes + first);
  int64_t lsn = 0;
  if (rc == MQRC_NONE)
    rc = Write(
        s, {kLogPutMessage, tran, qid, qname, prev, rec.data(), static_cast<int64_t>(rec.size())},
        lsn);
  return rc;
}

// Returns MQRC_NONE without logging when the row is missing or its first column is 0.
MQLONG LogGet(Store& s, int64_t qid, int64_t msg_row, int64_t tran) {
  if (!LogOn(s)) return MQRC_NONE;
  sqlite3_stmt* st = Stmt(s, Sql::MsgLogged);
  Bind(st, 1, msg_row);
  if (sqlite3_step(st) != SQLITE_ROW || sqlite3_column_int64(st, 0) == 0) {
    sqlite3_reset(st);
    return MQRC_NONE;
  }
  // The record names the message: its MsgId, then its row in the queue.
  unsigned char data[32] = {};
  const auto id = ColumnBlob(st, 1);
  std::memcpy(data, id.data(), std::min<size_t>(id.size(), 24));
  // Stores the row number least significant byte first, whatever the machine's byte order: row 258
  // gives 2, 1 and six zeros.
  for (int i = 0; i < 8; ++i)
    data[24 + i] = static_cast<unsigned char>(static_cast<uint64_t>(msg_row) >> (8 * i));
  const std::string qname = ColumnText(st, 2);
  // The id and queue name are copied out before this, as resetting a statement invalidates its
  // column memory.
  sqlite3_reset(st);
  int64_t lsn = 0;
  return Write(s, {kLogGetMessage, tran, qid, qname, 0, data, sizeof data}, lsn);
}

MQLONG LogUnitEnd(Store& s, int64_t tran, bool committed) {
  if (!LogOn(s)) return MQRC_NONE;
  int64_t lsn = 0;
  return Write(s, {committed ? kLogCommit : kLogBackout, tran, 0, "", 0, nullptr, 0}, lsn);
}

MQLONG LogCheckpoint(Store& s) {
  if (!LogOn(s)) return MQRC_NONE;
  int64_t start = 0, end = 0;
  MQLONG rc = Write(s, {kLogStartCheckpoint, 0, 0, "", 0, nullptr, 0}, start);
  // The end record's PrevLSN is the start, where a dump begins.
  if (rc == MQRC_NONE) rc = Write(s, {kLogEndCheckpoint, 0, 0, "", start, nullptr, 0}, end);
  return rc;
}

} // namespace qmlite
