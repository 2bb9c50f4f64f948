// The queue attributes qmlite knows, as one table: MQSC keyword, database
// column, MQINQ selector, the queue types it applies to, default and range.
// MQSC parsing, DISPLAY, MQINQ/MQSET and the schema all come from it; a new
// attribute is a new row (its column is added to existing databases).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "mqi/mqi.h"

namespace qmlite {

enum class QAttr : int {
  Descr,
  MaxDepth,
  MaxMsgL,
  BoQName,
  BoThresh,
  Target,
  RName,
  RQMName,
  XmitQ,
  Get,
  Put,
  DefType,
  DefPsist,
  DefPrty,
  DefSOpt,
  Usage,
  MaxFSize, // megabytes a queue's file may grow to; kMaxFSizeDefault as IBM MQ's DEFAULT
  PropCtl,  // what a get without a message handle sees of properties (MQPROP_*)
  Trigger,  // triggering is stored and shown; no trigger messages are generated
  TrigType,
  TrigDpth,
  TrigMPri,
  TrigData,
  InitQ,
  Process,
  CrDate,
  CrTime,
  AltDate,
  AltTime,
  Count
};
constexpr int kQAttrCount = static_cast<int>(QAttr::Count);
// MAXFSIZE(DEFAULT): the limit IBM MQ sets for the default 4 KB block size.
constexpr int64_t kMaxFSizeDefault = -1;
constexpr int64_t kMaxFSizeDefaultMb = 2088960;

// Flag: a pair of bare keywords, the attribute's own for its second choice
// and the first choice's word for the first (TRIGGER, NOTRIGGER).
enum class AttrKind { Int, Text, Choice, Flag };

struct Choice {
  const char* word;
  int64_t value;
};

// Queue types as a bit set, for applicability.
enum : unsigned { kLocal = 1, kModel = 2, kAlias = 4, kRemote = 8, kAllTypes = 15 };
unsigned TypeBit(MQLONG qtype);

struct QAttrInfo {
  QAttr id;
  const char* keyword; // MQSC name, also the column name
  AttrKind kind;
  MQLONG selector; // MQIA_* or MQCA_*
  unsigned types;  // queue types that have it
  bool settable;   // by DEFINE/ALTER (else shown only)
  bool mqset;      // by MQSET
  int64_t dflt;
  const char* dflt_text;
  int64_t min, max; // range (Int); length (Text: max)
  std::span<const Choice> choices;
};

const QAttrInfo& Info(QAttr a);
std::span<const QAttrInfo> QueueAttrs();
// The row of an MQSC keyword (either word of a Flag).
const QAttrInfo* FindQAttr(std::string_view keyword);
const QAttrInfo* FindQAttrBySelector(MQLONG selector);
const char* ChoiceWord(const QAttrInfo& a, int64_t value);

struct AttrValue {
  int64_t i = 0;
  std::string s;
};

// A queue definition as stored, plus its running state.
struct QueueDef {
  int64_t id = 0;
  std::string name;
  MQLONG qtype = MQQT_LOCAL;
  int64_t owner = 0; // connection owning a temporary dynamic queue
  int64_t depth = 0; // current depth: committed, plus pending puts, less pending gets
  std::array<AttrValue, kQAttrCount> a;
  int64_t Int(QAttr x) const { return a[static_cast<int>(x)].i; }
  const std::string& Text(QAttr x) const { return a[static_cast<int>(x)].s; }
};

// A definition of `qtype` holding every default.
QueueDef DefaultQueue(std::string_view name, MQLONG qtype);

} // namespace qmlite
