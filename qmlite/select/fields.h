// What a selector's identifiers name in one message: descriptor fields
// (Root.MQMD.*, the JMS header names) and properties.
#pragma once

#include <map>
#include <span>
#include <string>

#include "mqi/mqi.h"
#include "qmlite/select/syntax.h"

namespace qmlite {

struct MessageView {
  const MQMD& md;
  std::span<const unsigned char> data;
  std::span<const unsigned char> stored; // properties set through a message handle
  bool props_read = false;
  std::map<std::string, Value> props; // "usr.color", "mcd.Type", ... read on first use
};

// The value of identifier `name` (NULL when the message has none).
Value LookupField(MessageView& m, const std::string& name);

} // namespace qmlite
