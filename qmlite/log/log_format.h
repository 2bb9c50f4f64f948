// The recovery log's record format, shared by the writer and the dump.
//
// A record is addressed by its log sequence number (LSN): the byte position
// where it starts, shown as "<a:b:c:d>", the four 16-bit parts of the
// 64-bit position from the highest.  A record takes kRecordHeader bytes of
// headers before its data, so the next record starts at LSN + lrecsize.
//
// The data of an "AQM Put Message" record (all integers little-endian):
//     0  4  eyecatcher "AQPM"
//     4  4  header version 4
//     8 24  (unused, zero)
//    32  4  BackoutCount
//    36  4  (unused)
//    40  4  the message's whole length
//    44  8  (unused)
//    52 24  MsgId          76 24  CorrelId       100 24  GroupId
//   124  4  MsgSeqNumber  128  4  Offset         132  4  OriginalLength
//   136  4  MsgFlags      140 16  (unused)       156  4  Expiry
//   160  8  descriptor StrucId and Version
//   168 260 the other descriptor fields, packed: Report, MsgType, Feedback,
//           Encoding, CodedCharSetId, Format, Priority, Persistence,
//           ReplyToQ, ReplyToQMgr, UserIdentifier, AccountingToken,
//           ApplIdentityData, PutApplType, PutApplName, PutDate, PutTime,
//           ApplOriginData
//   428 20  (unused)
//   448     the message data, or its first piece
// A message whose record would hold more than the queue manager's LOGRECSZ
// bytes has the rest of its data logged first, in "AQM Put Part" records
// of the data alone, in order, each naming the part before it as its
// PrevLSN; the put record, logged last, holds the first piece and names
// the last part.  A reader rebuilds the message as the put record's data
// followed by the parts of its PrevLSN chain, oldest first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mqi/mqi.h"

namespace qmlite {

// Record types.  Readers rebuild messages from the two put types, which
// carry IBM MQ's numbers; they must pass over the others.
enum LogType : int {
  kLogStartCheckpoint = 1025,
  kLogEndCheckpoint = 1026,
  kLogPutMessage = 259,
  kLogGetMessage = 260,
  kLogPutPart = 276,
  kLogCommit = 1282,
  kLogBackout = 1283,
};

constexpr int64_t kRecordHeader = 64;
constexpr int64_t kPutHeaderSize = 448;
constexpr int64_t kPutHeaderVersion = 4;
constexpr int64_t kFirstLsn = 4096; // the log's first page holds its own header

// "AQM Put Message" for kLogPutMessage; empty for an unknown type.
const char* LogTypeName(int type);

// "<a:b:c:d>"; and back from "a:b:c:d" or "<a:b:c:d>" (false when it is neither).
std::string LsnText(int64_t lsn);
bool ParseLsnText(const std::string& text, int64_t& lsn);

// The first kPutHeaderSize bytes of a put record for a message of `total`
// bytes described by `md`.
std::vector<unsigned char> PutRecordHeader(const MQMD& md, int64_t total);

// How a message of `total` bytes is cut for records of at most `limit`
// data bytes: the lengths of its parts, in order; they follow the first
// piece, which goes with the put record.
std::vector<int64_t> PartLengths(int64_t total, int64_t limit);

} // namespace qmlite
