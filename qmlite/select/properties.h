// Message properties as an MQRFH2 carries them: folders of XML-like
// elements in its NameValueData, typed by their dt attribute.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>

#include "mqi/mqi.h"
#include "qmlite/select/syntax.h"

namespace qmlite {

// Adds the properties of one folder (`<usr><color>red</color></usr>`) to
// `out` under "folder.name" ("usr.color"; nested elements "usr.a.b").
// False when the text is not a well-formed folder.
bool ReadFolder(std::string_view text, std::map<std::string, Value>& out);

// The properties of every MQRFH2 at the start of the message data (the
// descriptor's Format and Encoding say whether one is there).
std::map<std::string, Value> MessageProperties(const MQMD& md, std::span<const unsigned char> data);

} // namespace qmlite
