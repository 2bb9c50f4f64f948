/*
 * Turns puts, gets, unit ends and checkpoints into log records; with logging off each entry point
 * returns MQRC_NONE and writes nothing. The entry points fill a Record and pass it to Write, which
 * takes the next LSN, appends, and at times trims old records. Position and settings come from the
 * store on each call, so the order of the Write calls is the order of the log.
 */
#include "qmlite/log/log_writer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "qmlite/core/store_log.h"
#include "qmlite/log/log_format.h"

namespace qmlite {
namespace {

// Records older than LOGSIZE megabytes are dropped each time the log
// passes another megabyte, as a circular log reuses its extents.
constexpr int64_t kTrimStep = 1 << 20;

// Borrows qname and data, so both must outlive the Write call.
struct Record {
  int type;
  int64_t tran, qid;
  std::string_view qname;
  int64_t prev;
  const void* data;
  int64_t len;
};

bool LogOn(Store& s) { return LogSettingsNow(s).logging; }

MQLONG Trim(Store& s, int64_t next) {
  // With log_size 10 and next at 12 MB, records before 2 MB go. A log shorter than its limit gives
  // a cutoff of zero or less, which no LSN is below.
  return LogTrimBefore(s, next - LogSettingsNow(s).log_size * (int64_t{1} << 20));
}

// Appends one record; `lsn` receives where it starts.
MQLONG Write(Store& s, const Record& r, int64_t& lsn) {
  lsn = LogNextLsn(s, kFirstLsn);
  const int64_t size = kRecordHeader + r.len;
  const MQLONG rc =
      LogAppend(s, lsn, size, r.type, r.tran, r.qid, r.qname, r.prev,
                {static_cast<const unsigned char*>(r.data), static_cast<size_t>(r.len)});
  // Trims only when the log reaches a new megabyte: 1000 bytes from LSN 1048000 end at 1049000,
  // and the quotient goes from 0 to 1.
  if (rc != MQRC_NONE || lsn / kTrimStep == (lsn + size) / kTrimStep) return rc;
  return Trim(s, lsn + size);
}

} // namespace

MQLONG LogPut(Store& s, int64_t qid, const MQMD& md, const void* data, int64_t len, int64_t tran) {
  if (md.Persistence != MQPER_PERSISTENT) return MQRC_NONE;
  const LogSettings settings = LogSettingsNow(s);
  if (!settings.logging) return MQRC_NONE;
  const std::string qname = LogQueueName(s, qid);
  const auto* bytes = static_cast<const unsigned char*>(data);
  const std::vector<int64_t> parts = PartLengths(len, settings.record_size);
  // What the parts leave over is the first piece: 10000 bytes with parts of 4000 and 3000 leave
  // 3000, so the parts start at byte 3000.
  int64_t first = len, prev = 0;
  for (const int64_t part : parts)
    first -= part;
  MQLONG rc = MQRC_NONE;
  for (int64_t at = first; const int64_t part : parts) {
    // The Record copies the old prev before Write stores the new LSN there, which chains each part
    // to the one before. After a failure nothing more is written, the put record included.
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

MQLONG LogGet(Store& s, int64_t qid, int64_t msg_row, int64_t tran) {
  if (!LogOn(s)) return MQRC_NONE;
  std::vector<unsigned char> msgid;
  std::string qname;
  if (!LoggedMessage(s, msg_row, msgid, qname)) return MQRC_NONE;
  // The record names the message: its MsgId, then its row in the queue.
  unsigned char data[32] = {};
  std::memcpy(data, msgid.data(), std::min<size_t>(msgid.size(), 24));
  // Lowest byte first: row 258 gives 2, 1 and six zeros.
  for (int i = 0; i < 8; ++i)
    data[24 + i] = static_cast<unsigned char>(static_cast<uint64_t>(msg_row) >> (8 * i));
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
