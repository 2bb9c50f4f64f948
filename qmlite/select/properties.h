// Message properties as a selector compares them.
#pragma once

#include <map>
#include <span>
#include <string>

#include "mqi/mqi.h"
#include "qmlite/select/syntax.h"

namespace qmlite {

// Every property of a stored message by full name ("usr.color"): those
// set through a message handle (`stored`), then those of the MQRFH2s at
// the start of the data; the first of a name counts.
std::map<std::string, Value> MessageProperties(const MQMD& md, std::span<const unsigned char> data,
                                               std::span<const unsigned char> stored);

} // namespace qmlite
