// Message selectors: the SQL92 subset IBM MQ accepts in MQOD.SelectionString,
// over message properties (MQRFH2 folders) and descriptor fields.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "mqi/mqi.h"

namespace qmlite {

struct Selector;

// Parses `text`: MQRC_NONE with `out` set, or MQRC_SELECTOR_SYNTAX_ERROR.
MQLONG ParseSelector(std::string_view text, std::shared_ptr<const Selector>& out);

// True when the selector is TRUE for the message (FALSE and UNKNOWN do not
// select).  `md` is the descriptor as the message would be returned,
// `data` the message data as stored and `stored` the properties set through
// a message handle (properties come from both).
bool Selects(const Selector& s, const MQMD& md, std::span<const unsigned char> data,
             std::span<const unsigned char> stored);

} // namespace qmlite
