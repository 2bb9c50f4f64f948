// The folders of an MQRFH2's NameValueData: XML-like elements, typed by
// their dt attribute, that carry message properties.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "qmlite/props/property.h"

namespace qmlite {

struct FolderInfo {
  std::string name;
  bool properties = false; // a property folder, or one marked content='properties'
};

// Reads one folder (`<usr><color>red</color></usr>`): its name, whether
// its elements are properties, and, when they are and `out` is given,
// appends them ("usr.color"; nested elements "usr.a.b").  False when the
// text is not a well-formed folder.
bool ReadFolder(std::string_view text, FolderInfo& info, Properties* out);

// The folders that carry `props`, in the order their folders first
// appear, each padded with blanks to a multiple of four bytes.
std::vector<std::string> WriteFolders(const Properties& props);

} // namespace qmlite
