// Attribute values by MQ selector, as MQINQ and the command server's
// inquiries return them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qmlite/core/qmgr_attrs.h"
#include "qmlite/core/queue_attrs.h"
#include "qmlite/core/store.h"

namespace qmlite {

// An attribute value as MQINQ returns it.
struct AttrAnswer {
  bool is_int = true;
  int64_t i = 0;
  std::string s;
  MQLONG reason = MQRC_NONE; // 2067 unknown, 2068 not for this type
};

// The length of a character attribute's field.
MQLONG CharLength(MQLONG selector);
bool IsIntSelector(MQLONG s);
bool IsCharSelector(MQLONG s);

// The value of selector `sel` for queue `q` (OpenCounts reads `s`).
AttrAnswer QueueValue(Store& s, const QueueDef& q, MQLONG sel);
AttrAnswer QmgrValue(const QmgrDef& q, MQLONG sel);

// Every selector a queue of `qtype` answers, name and type first.
std::vector<MQLONG> QueueSelectors(MQLONG qtype);

} // namespace qmlite
