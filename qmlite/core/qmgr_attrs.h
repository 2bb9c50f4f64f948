// Queue-manager attributes: the MQ ones applications inquire, and the
// switches a test sets to make qmlite behave like an older or different
// queue manager.  Stored as text rows of the qmgr table, keyed by keyword.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "qmlite/core/queue_attrs.h"

namespace qmlite {

struct Store;

enum class QmAttr : int {
  Descr,
  CmdLevel,
  Platform,
  Ccsid,
  MaxMsgL,
  DeadQ,
  MaxPrty,
  MaxCnoVer, // highest MQCNO version MQCONNX accepts (2139 above it)
  AsyncPut,  // whether MQPMO_ASYNC_RESPONSE is accepted (2046 when not)
  ChckLocl,  // user id and password checking: NONE, OPTIONAL, REQUIRED
  DefXmitQ,  // the transmission queue for queue managers without one of their own
  SCmdServ,  // whether strmqm starts the command server: QMGR or MANUAL
  Logging,   // whether persistent work is written to the recovery log
  LogRecSz,  // the most data bytes one log record holds; longer messages log parts first
  LogSize,   // megabytes of log kept, as a circular log reuses its extents
  Count
};
constexpr int kQmAttrCount = static_cast<int>(QmAttr::Count);

enum : int64_t { kCheckNone = 0, kCheckOptional = 1, kCheckRequired = 2 };
enum : int64_t { kCmdServManual = 0, kCmdServQmgr = 1 };

struct QmAttrInfo {
  QmAttr id;
  const char* keyword;
  AttrKind kind;
  MQLONG selector; // 0: not inquirable
  int64_t dflt;
  const char* dflt_text;
  int64_t min, max;
  std::span<const Choice> choices;
};

std::span<const QmAttrInfo> QmgrAttrs();
const QmAttrInfo& Info(QmAttr a);
const QmAttrInfo* FindQmAttr(std::string_view keyword);
const QmAttrInfo* FindQmAttrBySelector(MQLONG selector);

struct QmgrDef {
  std::string name;
  std::array<AttrValue, kQmAttrCount> a;
  int64_t Int(QmAttr x) const { return a[static_cast<int>(x)].i; }
  const std::string& Text(QmAttr x) const { return a[static_cast<int>(x)].s; }
};

QmgrDef QmgrLoad(Store& s);
MQLONG QmgrSave(Store& s, const QmgrDef& q);

// Running state, the STATUS row: what strmqm and endmqm change.
enum class QmStatus { Running, Quiescing, Ended };
QmStatus QmgrStatus(Store& s);
MQLONG SetQmgrStatus(Store& s, QmStatus st);
const char* StatusWord(QmStatus st);

} // namespace qmlite
