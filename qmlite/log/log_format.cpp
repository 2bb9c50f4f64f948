/*
 * Converts between log values and their recorded or printed forms: type names, LSN text, the fixed
 * header of a put record, and the cut of a long message into parts. The functions keep no state
 * and do not touch the database. PutRecordHeader and PartLengths share kPutHeaderSize: the header
 * fills the start of a put record, and the message's first piece gets only what is left below the
 * limit.
 */
#include "qmlite/log/log_format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace qmlite {
namespace {

constexpr struct {
  int type;
  const char* name;
} kTypeNames[] = {
    {kLogStartCheckpoint, "ALM Start Checkpoint"},
    {kLogEndCheckpoint, "ALM End Checkpoint"},
    {kLogPutMessage, "AQM Put Message"},
    {kLogGetMessage, "AQM Get Message"},
    {kLogPutPart, "AQM Put Part"},
    {kLogCommit, "ATM Commit Transaction"},
    {kLogBackout, "ATM Rollback Transaction"},
};

// The descriptor fields a put record packs after StrucId and Version.
constexpr struct {
  // Table order is the order in the record, and the lengths add up to 260, so the fields fill
  // bytes 168 to 427. Adding, removing or reordering an entry changes the format for readers.
  size_t offset, length;
} kPacked[] = {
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

// Keeps the low 32 bits and writes the lowest byte first on any host: 448 is stored as C0 01 00
// 00.
void PutLe32(unsigned char* at, int64_t v) {
  const auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i)
    at[i] = static_cast<unsigned char>(u >> (8 * i));
}

} // namespace

const char* LogTypeName(int type) {
  for (const auto& t : kTypeNames)
    if (t.type == type) return t.name;
  // An empty string rather than null, so a caller can build a std::string from the result
  // directly.
  return "";
}

std::string LsnText(int64_t lsn) {
  // Unsigned, so the shifts bring in zeros. 65540 prints as <0:0:1:4>.
  const auto u = static_cast<uint64_t>(lsn);
  char buf[64];
  std::snprintf(buf, sizeof buf, "<%u:%u:%u:%u>", static_cast<unsigned>(u >> 48 & 0xFFFF),
                static_cast<unsigned>(u >> 32 & 0xFFFF), static_cast<unsigned>(u >> 16 & 0xFFFF),
                static_cast<unsigned>(u & 0xFFFF));
  return buf;
}

bool ParseLsnText(const std::string& text, int64_t& lsn) {
  std::string t = text;
  // The brackets come off only as a pair; a single one stays in the text and makes the scan below
  // fail.
  if (t.size() >= 2 && t.front() == '<' && t.back() == '>') t = t.substr(1, t.size() - 2);
  unsigned part[4];
  char end = 0;
  // The final %c catches trailing text: "0:0:0:5x" converts five items and "0:0:5" three, and both
  // are refused.
  if (std::sscanf(t.c_str(), "%u:%u:%u:%u%c", &part[0], &part[1], &part[2], &part[3], &end) != 4)
    return false;
  uint64_t v = 0;
  for (const unsigned p : part) {
    // Each part must fit in 16 bits, or it would spill into its neighbour. lsn is not changed on
    // failure.
    if (p > 0xFFFF) return false;
    v = v << 16 | p;
  }
  lsn = static_cast<int64_t>(v);
  return true;
}

std::vector<unsigned char> PutRecordHeader(const MQMD& md, int64_t total) {
  // Starts all zero, so the unused ranges need no code.
  std::vector<unsigned char> h(kPutHeaderSize, 0);
  std::memcpy(h.data(), "AQPM", 4);
  PutLe32(&h[4], kPutHeaderVersion);
  PutLe32(&h[32], md.BackoutCount);
  PutLe32(&h[40], total);
  std::memcpy(&h[52], md.MsgId, 24);
  std::memcpy(&h[76], md.CorrelId, 24);
  std::memcpy(&h[100], md.GroupId, 24);
  PutLe32(&h[124], md.MsgSeqNumber);
  PutLe32(&h[128], md.Offset);
  PutLe32(&h[132], md.OriginalLength);
  PutLe32(&h[136], md.MsgFlags);
  PutLe32(&h[156], md.Expiry);
  std::memcpy(&h[160], md.StrucId, 4);
  PutLe32(&h[164], md.Version);
  size_t at = 168;
  const auto* raw = reinterpret_cast<const unsigned char*>(&md);
  for (const auto& f : kPacked) {
    std::memcpy(&h[at], raw + f.offset, f.length);
    at += f.length;
  }
  return h; // 428 to 447 stay zero
}

// limit must be at least kPutHeaderSize, or the first piece would come out negative.
std::vector<int64_t> PartLengths(int64_t total, int64_t limit) {
  // With total 10000 and limit 4096, the first piece is 4096 - 448 = 3648 bytes, leaving 6352,
  // which become parts of 4096 and 2256. A message that fits beside the header leaves 0 and gives
  // no parts.
  int64_t rest = total - std::min(total, limit - kPutHeaderSize);
  std::vector<int64_t> parts;
  for (; rest > 0; rest -= parts.back())
    parts.push_back(std::min(rest, limit));
  return parts;
}

} // namespace qmlite
