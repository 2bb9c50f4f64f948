// Message properties as the queue manager holds them: an ordered list of
// typed name/value pairs.  Names are kept in full, with their folder
// ("usr.color"); an application names a user property without it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mqi/mqi.h"

namespace qmlite {

struct Property {
  std::string name; // full: folder, then the path within it
  MQLONG type = MQTYPE_NULL;
  int64_t i = 0; // MQTYPE_INT8 ... INT64, BOOLEAN (0 or 1)
  double d = 0;  // MQTYPE_FLOAT32, FLOAT64
  std::string s; // MQTYPE_STRING (UTF-8), BYTE_STRING
  // The property descriptor (MQPD) it was set with: MQINQMP returns it,
  // an MQRFH2 carries what is not the default as attributes.
  MQLONG support = MQPD_SUPPORT_OPTIONAL;
  MQLONG context = MQPD_NO_CONTEXT;
  MQLONG copy = MQCOPY_DEFAULT;
};
using Properties = std::vector<Property>;

// The MQCOPY_* bits of MQPD CopyOptions (MQCOPY_DEFAULT is forward,
// publish and report; MQCOPY_NONE, 0, copies into no other message).
constexpr MQLONG kCopyAll = 1, kCopyForward = 2, kCopyPublish = 4, kCopyReply = 8, kCopyReport = 16;
constexpr MQLONG kCopyBits = kCopyAll | kCopyForward | kCopyPublish | kCopyReply | kCopyReport;

// Whether a property of an original message handle goes into a message
// put with MQPMO Action `action`: every one into a new message, into a
// forwarded, reply or report message those whose CopyOptions say so.
bool CopiedFor(const Property& p, MQLONG action);

// The folders whose elements are properties without being marked as such.
bool PropertyFolder(std::string_view folder);

// The full name of an application's name: one that does not start with a
// property folder is a user property ("color" is "usr.color").
std::string FullName(std::string_view name);
// The name an application is shown: user properties without "usr.".
std::string_view ShownName(std::string_view full);

// Whether an application may set a property of this name; with
// `wildcard`, a trailing '%' (inquiry) is allowed too.
bool ValidName(std::string_view name, bool wildcard);
// Whether full name `full` answers the full pattern `pattern` (a trailing
// '%' matches any rest; "%" alone every property).
bool NameMatches(std::string_view pattern, std::string_view full);

// The size of a fixed-size type's value (0 for STRING, BYTE_STRING, NULL).
size_t FixedSize(MQLONG type);

// The value of `p` as bytes of `type`, integers in `encoding`; nullopt
// when it does not convert (MQRC_PROP_CONV_NOT_SUPPORTED or a number
// format error, as `reason` says).
std::optional<std::string> ValueAs(const Property& p, MQLONG type, MQLONG encoding, MQLONG& reason);

// Reads a value of `type` from `len` bytes at `value` (integers in
// `encoding`) into `p`; 0 or the reason to refuse it.
MQLONG SetValue(Property& p, MQLONG type, const void* value, MQLONG len, MQLONG encoding);

// The value as an MQRFH2 element writes it, and its dt attribute ("" for
// a string, which needs none).
std::string ValueText(const Property& p);
const char* DtOf(MQLONG type);

} // namespace qmlite
