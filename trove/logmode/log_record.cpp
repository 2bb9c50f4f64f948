// The put records of the chosen queue: labelled lines, the part store and
// the message rebuilt from its header, its descriptor and its data.
#include "logmode/log_record.h"

#include <bit>
#include <cstddef>
#include <cstring>

#include "ground/run_context.h"
#include "logmode/log_parts.h"
#include "logmode/log_source.h"
#include "runtime/format.h"
#include "runtime/msg_buffer.h"

namespace {

// The descriptor's integers are copied as the log holds them, which is
// the host's own order only on a little-endian host.
static_assert(std::endian::native == std::endian::little);

// The largest message a queue manager takes: no record holds more.
constexpr std::int64_t kMaxRecordData = 104857600;
constexpr std::size_t kValueColumn = 18;
constexpr std::size_t kLocnColon = 16;

struct record_kind {
  std::size_t length_colon; // column of the ':' before the data length
  bool object_name;         // "ObjectName" names the queue too
};
constexpr record_kind kMessageRecord = {55, true};
constexpr record_kind kPartRecord = {58, false};

// The labelled lines of a record before its dump.
struct record_fields {
  char queue[MQ_NAME_LEN + 1];
  char prev_lsn[LOG_LSN_SIZE];
  std::int64_t data_locn;
  std::int64_t data_len;
};

char CharAt(const char* line, std::size_t col) { return *LogColumn(line, col); }

// Digits up to the first other character; a value past any record's size
// stops there.
std::int64_t Decimal(const char* text) {
  std::int64_t value = 0;
  for (; *text >= '0' && *text <= '9' && value <= kMaxRecordData; ++text)
    value = value * 10 + (*text - '0');
  return value;
}

void TakeName(const char* line, char* out) {
  const char* name = LogColumn(line, kValueColumn);
  std::size_t len = std::strcspn(name, " \t\r\n");
  if (len > MQ_NAME_LEN) len = MQ_NAME_LEN;
  std::memcpy(out, name, len);
  out[len] = '\0';
}

bool TakeDataLocation(run_context* rc, const record_kind& kind, const char* line,
                      record_fields* f) {
  if (CharAt(line, kLocnColon) == ':' && CharAt(line, kind.length_colon) == ':') {
    f->data_locn = Decimal(LogColumn(line, kValueColumn));
    f->data_len = Decimal(LogColumn(line, kind.length_colon + 2));
    if (f->data_len <= kMaxRecordData) return true;
  }
  LogMessage(rc, "Data.Locn line not recognised.\n");
  return false;
}

// One labelled line; false ends the record with *status.
bool TakeLabel(run_context* rc, const record_kind& kind, record_fields* f, int* status) {
  const char* line = rc->line_buf;
  if (LogLineStarts(line, "QueueName") || (kind.object_name && LogLineStarts(line, "ObjectName"))) {
    TakeName(line, f->queue);
  } else if (LogLineStarts(line, "PrevLSN")) {
    *status = ParseLsn(rc, LogColumn(line, kValueColumn), f->prev_lsn);
    return *status == 0;
  } else if (LogLineStarts(line, "Data.Locn") && !TakeDataLocation(rc, kind, line, f)) {
    *status = MQRC_FORMAT_ERROR;
    return false;
  }
  return true;
}

// Reads the record's lines up to its "Data  ." line (true). Else *status:
// 2110, or 0 once a PrevLSN was read, when the log or the record ends
// first; the result of a failed PrevLSN or a bad data location.
bool ReadLabelledLines(run_context* rc, const record_kind& kind, record_fields* f, int* status) {
  *f = record_fields{};
  *status = MQRC_FORMAT_ERROR;
  while (ReadLogLine(rc)) {
    if (LogLineStarts(rc->line_buf, "Data  .")) return true;
    if (LogLineStarts(rc->line_buf, "LOG RECORD")) return false; // a record without data
    if (!TakeLabel(rc, kind, f, status)) return false;
  }
  return false;
}

bool QueueWanted(const run_context* rc, const char* name) {
  if (!rc->in_list) return false;
  int len = static_cast<int>(std::strlen(name));
  for (std::int32_t i = 0; i < rc->in_list->used; ++i) {
    const char* mask = rc->in_list->entries[i].ObjectName;
    int mask_len = static_cast<int>(strnlen(mask, MQ_NAME_LEN));
    while (mask_len > 0 && mask[mask_len - 1] == ' ')
      --mask_len;
    bool match = (rc->opts2 & MATCH_CASE) ? WildcardMatch(name, len, mask, mask_len)
                                          : WildcardMatchNoCase(name, len, mask, mask_len);
    if (match) return true;
  }
  return false;
}

// The header of a put record's data as read; all integers little-endian.
struct log_msg_header {
  MQBYTE eyecatcher[4];
  MQBYTE version[4];
  MQBYTE unused8[8];
  MQBYTE unused16[12];
  MQBYTE unused28[4];
  MQBYTE backout_count[4];
  MQBYTE unused36[4];
  MQBYTE total_length[4];
  MQBYTE unused44[8];
  MQBYTE msg_id[24];
  MQBYTE correl_id[24];
  MQBYTE group_id[24];
  MQBYTE seq_number[4];
  MQBYTE offset[4];
  MQBYTE original_length[4];
  MQBYTE msg_flags[4];
  MQBYTE unused140[16];
  MQBYTE expiry[4];
  MQBYTE version1_field[4];
};

constexpr std::int32_t kHeaderVersion = 4;

// A row applies from min_version on, or only at min_version when exact.
struct header_row {
  std::int32_t min_version;
  bool exact;
  std::size_t pos;
  std::size_t len;
};

constexpr header_row kHeaderRows[] = {
    {4, false, offsetof(log_msg_header, unused8), 8},
    {4, false, offsetof(log_msg_header, unused16), 12},
    {4, false, offsetof(log_msg_header, unused28), 4},
    {4, false, offsetof(log_msg_header, backout_count), 4},
    {4, false, offsetof(log_msg_header, unused36), 4},
    {4, false, offsetof(log_msg_header, total_length), 4},
    {4, false, offsetof(log_msg_header, unused44), 8},
    {4, false, offsetof(log_msg_header, msg_id), 24},
    {4, false, offsetof(log_msg_header, correl_id), 24},
    {4, false, offsetof(log_msg_header, group_id), 24},
    {4, false, offsetof(log_msg_header, seq_number), 4},
    {4, false, offsetof(log_msg_header, offset), 4},
    {4, false, offsetof(log_msg_header, original_length), 4},
    {4, false, offsetof(log_msg_header, msg_flags), 4},
    {4, false, offsetof(log_msg_header, unused140), 16},
    {4, false, offsetof(log_msg_header, expiry), 4},
    {1, true, offsetof(log_msg_header, version1_field), 4},
};

constexpr bool RowApplies(const header_row& row, std::int32_t version) {
  return row.exact ? version == row.min_version : version >= row.min_version;
}

constexpr std::size_t HeaderBytes(std::int32_t version) {
  std::size_t n = 8;
  for (const header_row& row : kHeaderRows)
    if (RowApplies(row, version)) n += row.len;
  return n;
}
static_assert(HeaderBytes(kHeaderVersion) == 160, "the descriptor follows at offset 160");

// The descriptor fields the record holds packed after StrucId and Version;
// Expiry, MsgId, CorrelId and BackoutCount come from the header instead.
struct mqmd_row {
  std::size_t offset;
  std::size_t len;
};

constexpr mqmd_row kMqmdRows[] = {
    {offsetof(MQMD, Report), 4},
    {offsetof(MQMD, MsgType), 4},
    {offsetof(MQMD, Feedback), 4},
    {offsetof(MQMD, Encoding), 4},
    {offsetof(MQMD, CodedCharSetId), 4},
    {offsetof(MQMD, Format), 8},
    {offsetof(MQMD, Priority), 4},
    {offsetof(MQMD, Persistence), 4},
    {offsetof(MQMD, ReplyToQ), 48},
    {offsetof(MQMD, ReplyToQMgr), 48},
    {offsetof(MQMD, UserIdentifier), 12},
    {offsetof(MQMD, AccountingToken), 32},
    {offsetof(MQMD, ApplIdentityData), 32},
    {offsetof(MQMD, PutApplType), 4},
    {offsetof(MQMD, PutApplName), 28},
    {offsetof(MQMD, PutDate), 8},
    {offsetof(MQMD, PutTime), 8},
    {offsetof(MQMD, ApplOriginData), 4},
};

constexpr std::size_t MqmdBytes() {
  std::size_t n = 0;
  for (const mqmd_row& row : kMqmdRows)
    n += row.len;
  return n;
}
static_assert(MqmdBytes() == 260, "the filler follows at offset 428");

constexpr std::size_t kFillerBytes = 20;

std::int32_t Le32(const MQBYTE* p) {
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
      static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}

int ReadHeader(run_context* rc, log_msg_header* h) {
  auto* bytes = reinterpret_cast<MQBYTE*>(h);
  int status = ReadHexBytes(rc, bytes, 8);
  if (status) return status;
  std::int32_t version = Le32(h->version);
  if (version != kHeaderVersion) {
    LogMessage(rc, "Message Header Version %d not recognised.\n", version);
    return MQRC_FORMAT_ERROR;
  }
  for (const header_row& row : kHeaderRows)
    if (RowApplies(row, version) && (status = ReadHexBytes(rc, bytes + row.pos, row.len)) != 0)
      return status;
  return 0;
}

int ReadDescriptor(run_context* rc, MQMD* md) {
  auto* bytes = reinterpret_cast<MQBYTE*>(md);
  int status = ReadHexBytes(rc, bytes, 8); // StrucId and Version
  if (status) return status;
  if (std::memcmp(md->StrucId, MQMD_STRUC_ID, 4) != 0) {
    LogMessage(rc, "Unrecongnised message format.\n");
    return MQRC_FORMAT_ERROR;
  }
  if (md->Version != MQMD_VERSION_1 && md->Version != MQMD_VERSION_2) {
    LogMessage(rc, "Unrecognised MQMD version %d.\n", static_cast<int>(md->Version));
    return MQRC_FORMAT_ERROR;
  }
  for (const mqmd_row& row : kMqmdRows)
    if ((status = ReadHexBytes(rc, bytes + row.offset, row.len)) != 0) return status;
  return 0;
}

void SetFromHeader(MQMD* md, const log_msg_header& h) {
  md->Expiry = Le32(h.expiry);
  md->BackoutCount = Le32(h.backout_count);
  std::memcpy(md->MsgId, h.msg_id, sizeof md->MsgId);
  std::memcpy(md->CorrelId, h.correl_id, sizeof md->CorrelId);
  std::memcpy(md->GroupId, h.group_id, sizeof md->GroupId);
  md->MsgSeqNumber = Le32(h.seq_number);
  md->Offset = Le32(h.offset);
  md->OriginalLength = Le32(h.original_length);
  md->MsgFlags = Le32(h.msg_flags);
}

// The record's own data, into msg_buf from offset 0.
int ReadMessageData(run_context* rc, const record_fields& f, std::int32_t expected,
                    std::int32_t* held) {
  std::int64_t data = f.data_len - DumpBytesUsed(rc);
  if (data < 0) {
    LogMessage(rc, "Record dump goes on past its data length.\n");
    return MQRC_INCOMPLETE_MSG;
  }
  *held = static_cast<std::int32_t>(data);
  // Room for the parts to come, unless the header's length is beyond reason.
  std::int32_t room = expected > *held && expected <= kMaxRecordData ? expected : *held;
  int status = EnsureMessageBuffer(rc, room);
  if (status) return status;
  status = ReadHexBytes(rc, reinterpret_cast<MQBYTE*>(rc->msg_buf), static_cast<std::size_t>(data));
  return status ? status : CheckDumpEnd(rc);
}

// From the record's first dump line: header, descriptor, data, parts.
int RebuildMessage(run_context* rc, const record_fields& f) {
  StartDump(rc);
  log_msg_header header{};
  int status = ReadHeader(rc, &header);
  if (status == 0) status = ReadDescriptor(rc, rc->cur_msg);
  if (status) return status;
  SetFromHeader(rc->cur_msg, header);
  if ((status = ReadHexBytes(rc, nullptr, kFillerBytes)) != 0) return status;
  std::int32_t expected = Le32(header.total_length);
  std::int32_t held = 0;
  if ((status = ReadMessageData(rc, f, expected, &held)) != 0) return status;
  if (f.prev_lsn[0] && held < expected &&
      (status = AppendLogParts(rc, f.prev_lsn, &held, expected)) != 0)
    return status;
  rc->msg_expected_len = expected;
  rc->msg_len = held;
  return 0;
}

} // namespace

int ParseLogPart(run_context* rc) {
  rc->log_scan.parts_pending = 1;
  record_fields f;
  int status;
  if (!ReadLabelledLines(rc, kPartRecord, &f, &status)) return status;
  if (!QueueWanted(rc, f.queue)) return 0;
  if (!ReadLogLine(rc) || f.data_len == 0 || f.data_locn == 0) return status;
  auto len = static_cast<std::int32_t>(f.data_len);
  log_part* part = TakeLogPart(rc, len, f.prev_lsn);
  if (!part) return MQRCCF_NO_STORAGE;
  StartDump(rc);
  if ((status = ReadHexBytes(rc, part->data, static_cast<std::size_t>(len))) != 0 ||
      (status = CheckDumpEnd(rc)) != 0)
    return status;
  part->length = len;
  return 0;
}

int ParseLogMessage(run_context* rc, int* found) {
  *found = 0;
  record_fields f;
  int status;
  if (!ReadLabelledLines(rc, kMessageRecord, &f, &status)) return status;
  if (!QueueWanted(rc, f.queue)) return 0;
  ++rc->log_scan.messages_matched;
  if (!ReadLogLine(rc)) return status;
  if ((status = RebuildMessage(rc, f)) != 0) return status;
  *found = 1;
  return 0;
}
