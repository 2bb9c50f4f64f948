/*
 * Converts property values between three forms: the typed Property in memory, the bytes an
 * application passes or receives, and the text of a folder element. SetValue decodes bytes into a
 * Property; ValueAs converts to the wanted type first and encodes the result. Integers and
 * booleans share the field i, floats use d, strings and byte strings use s, so the type decides
 * which field counts. The name functions settle which folder a name belongs to and which names are
 * allowed. Nothing here keeps state between calls.
 */
#include "qmlite/props/property.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace qmlite {
namespace {

constexpr std::string_view kFolders[] = {"usr", "mcd", "jms", "mqext"};

// Words a selector gives a meaning, so no property may be called so.
constexpr std::string_view kReserved[] = {"NULL",    "TRUE", "FALSE", "NOT", "AND",   "OR",
                                          "BETWEEN", "LIKE", "IN",    "IS",  "ESCAPE"};

// Only `a` is folded to upper case, so `b` must already be upper case: "true" against "TRUE"
// matches, "TRUE" against "true" does not.
bool SameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != b[i]) return false;
  return true;
}

// One dot-separated part: a Java identifier (non-ASCII letters allowed).
bool Identifier(std::string_view part) {
  if (part.empty()) return false;
  for (size_t i = 0; i < part.size(); ++i) {
    const auto c = static_cast<unsigned char>(part[i]);
    const bool ok =
        c >= 0x80 || std::isalpha(c) || c == '_' || c == '$' || (i > 0 && std::isdigit(c));
    if (!ok) return false;
  }
  return true;
}

bool IntegerType(MQLONG t) {
  return t == MQTYPE_INT8 || t == MQTYPE_INT16 || t == MQTYPE_INT32 || t == MQTYPE_INT64;
}

// As the MQ headers are read: reversed (little-endian) only when said so.
bool Reversed(MQLONG encoding) { return (encoding & MQENC_INTEGER_MASK) == MQENC_INTEGER_REVERSED; }
bool FloatReversed(MQLONG encoding) {
  return (encoding & MQENC_FLOAT_MASK) == MQENC_FLOAT_IEEE_REVERSED;
}

// `n` bytes of `v`, least significant first when `reversed`.
std::string IntBytes(uint64_t v, size_t n, bool reversed) {
  std::string out(n, '\0');
  for (size_t k = 0; k < n; ++k)
    out[reversed ? k : n - 1 - k] = static_cast<char>((v >> (8 * k)) & 0xFF);
  return out;
}

// The inverse of IntBytes: the bytes 01 02 read as 0x0102, or as 0x0201 when reversed. Bytes above
// the n read stay zero, so a negative value still needs SignExtend.
uint64_t ReadInt(const unsigned char* p, size_t n, bool reversed) {
  uint64_t v = 0;
  for (size_t k = 0; k < n; ++k)
    v |= uint64_t{p[reversed ? k : n - 1 - k]} << (8 * k);
  return v;
}

// Moves the value's sign bit up to bit 63 and lets the signed right shift copy it down: 0xFF with
// n = 1 shifts by 56 and comes back as -1. n must be 1 to 8, because 0 would shift by the full 64
// bits.
int64_t SignExtend(uint64_t v, size_t n) {
  const int shift = static_cast<int>(64 - 8 * n);
  return static_cast<int64_t>(v << shift) >> shift;
}

bool FitsIn(int64_t v, size_t n) {
  // Eight bytes hold any int64_t, and their limit, 2 to the 63rd, would not fit in `lim`. For n =
  // 1 the limit is 128, so -128 to 127 pass.
  if (n >= 8) return true;
  const int64_t lim = int64_t{1} << (8 * n - 1);
  return v >= -lim && v < lim;
}

std::string FloatBytes(double d, MQLONG type, MQLONG encoding) {
  uint64_t bits = 0;
  if (type == MQTYPE_FLOAT32) {
    const auto f = static_cast<float>(d);
    // Going through a uint32_t puts the pattern in the low four bytes of `bits`, the ones IntBytes
    // writes, whatever the host's byte order.
    uint32_t b32;
    std::memcpy(&b32, &f, 4);
    bits = b32;
  } else {
    std::memcpy(&bits, &d, 8);
  }
  return IntBytes(bits, FixedSize(type), FloatReversed(encoding));
}

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
    ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
    --e;
  return std::string(s.substr(b, e - b));
}

// Nine digits give a float back exactly, but only the float's own value:
// an r4 read from text may hold more precision than a float, and printing
// that would round to a different float.
std::string RealText(double d, MQLONG type) {
  char buf[40];
  if (type == MQTYPE_FLOAT32)
    std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(static_cast<float>(d)));
  else
    std::snprintf(buf, sizeof buf, "%.17g", d);
  return buf;
}

// A string property read as a number or boolean of `type`.
std::optional<Property> FromText(const Property& p, MQLONG type, MQLONG& reason) {
  Property q = p;
  q.type = type;
  const std::string t = Trim(p.s);
  // Set before parsing so that a failed parse can simply return nullopt. It stays set after a
  // success too, so a caller must look at the result before the reason.
  reason = MQRC_PROP_NUMBER_FORMAT_ERROR;
  if (IntegerType(type)) {
    const auto r = std::from_chars(t.data(), t.data() + t.size(), q.i);
    // The whole trimmed text must be the number: "12x" leaves r.ptr short of the end, and "300"
    // asked for as INT8 parses but fails FitsIn.
    if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size() ||
        !FitsIn(q.i, FixedSize(type)))
      return std::nullopt;
  } else if (type == MQTYPE_FLOAT32 || type == MQTYPE_FLOAT64) {
    char* end = nullptr;
    // strtod sets ERANGE but never clears errno, so an old value would look like a failure of this
    // call.
    errno = 0;
    q.d = std::strtod(t.c_str(), &end);
    if (t.empty() || end != t.c_str() + t.size() || errno == ERANGE) return std::nullopt;
  } else if (type == MQTYPE_BOOLEAN) {
    if (SameWord(t, "TRUE") || t == "1")
      q.i = 1;
    else if (SameWord(t, "FALSE") || t == "0")
      q.i = 0;
    else
      return std::nullopt;
  } else {
    reason = MQRC_PROP_CONV_NOT_SUPPORTED;
    return std::nullopt;
  }
  return q;
}

// `p` as a property of `type`, when IBM MQ's conversions allow it.
std::optional<Property> Converted(const Property& p, MQLONG type, MQLONG& reason) {
  // A null property keeps its type whatever was asked for, so the result's type can differ from
  // `type`.
  if (type == MQTYPE_AS_SET || type == p.type || p.type == MQTYPE_NULL) return p;
  if (p.type == MQTYPE_STRING) return FromText(p, type, reason);
  Property q = p;
  q.type = type;
  if (type == MQTYPE_STRING && p.type != MQTYPE_BYTE_STRING) {
    // Booleans become words here, while ValueText gives the 1 or 0 of a folder element; FromText
    // reads both.
    q.s = p.type == MQTYPE_BOOLEAN ? (p.i ? "TRUE" : "FALSE") : ValueText(p);
    return q;
  }
  const bool from_int = IntegerType(p.type) || p.type == MQTYPE_BOOLEAN;
  // A boolean converts to an integer but not the other way: INT32 asked for as BOOLEAN drops
  // through to MQRC_PROP_CONV_NOT_SUPPORTED, as does a float asked for as an integer.
  if (from_int && IntegerType(type)) {
    if (FitsIn(p.i, FixedSize(type))) return q;
    reason = MQRC_PROP_NUMBER_FORMAT_ERROR;
    return std::nullopt;
  }
  if (from_int && (type == MQTYPE_FLOAT32 || type == MQTYPE_FLOAT64)) {
    q.d = static_cast<double>(p.i);
    return q;
  }
  // The value stays a double here; narrowing to FLOAT32 is left to FloatBytes.
  if ((p.type == MQTYPE_FLOAT32 || p.type == MQTYPE_FLOAT64) &&
      (type == MQTYPE_FLOAT32 || type == MQTYPE_FLOAT64))
    return q;
  reason = MQRC_PROP_CONV_NOT_SUPPORTED;
  return std::nullopt;
}

} // namespace

bool PropertyFolder(std::string_view folder) {
  for (const auto f : kFolders)
    if (folder == f) return true;
  return false;
}

// A folder counts only when a dot follows it: "jms.x" stays as it is, while "jms" becomes
// "usr.jms" and "a.b" becomes "usr.a.b". A pattern such as "col%" turns into "usr.col%", but "%"
// alone stays bare so that it covers all folders.
std::string FullName(std::string_view name) {
  const size_t dot = name.find('.');
  if (dot != std::string_view::npos && PropertyFolder(name.substr(0, dot)))
    return std::string(name);
  if (name == "%") return "%";
  return "usr." + std::string(name);
}

std::string_view ShownName(std::string_view full) {
  return full.starts_with("usr.") ? full.substr(4) : full;
}

bool ValidName(std::string_view name, bool wildcard) {
  if (wildcard && name.ends_with('%')) {
    name.remove_suffix(1);
    if (name.empty()) return true;
    // Without this, "usr.a.%" would end in an empty part and fail the identifier test; it is
    // checked as "usr.a" instead.
    if (name.ends_with('.')) name.remove_suffix(1);
  }
  for (const auto w : kReserved)
    if (SameWord(name, w)) return false;
  if (name.starts_with("JMS") || name.starts_with("usr.JMS")) return false;
  // Each part between dots is tested, including the one after the last dot, so "", "a..b" and "a."
  // are all refused.
  for (size_t start = 0;;) {
    const size_t dot = name.find('.', start);
    if (!Identifier(name.substr(start, dot == std::string_view::npos ? dot : dot - start)))
      return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

bool NameMatches(std::string_view pattern, std::string_view full) {
  if (pattern == "%") return true;
  if (pattern.ends_with('%')) return full.starts_with(pattern.substr(0, pattern.size() - 1));
  return pattern == full;
}

size_t FixedSize(MQLONG type) {
  switch (type) {
  case MQTYPE_INT8:
    return 1;
  case MQTYPE_INT16:
    return 2;
  case MQTYPE_INT32:
  case MQTYPE_FLOAT32:
  case MQTYPE_BOOLEAN:
    return 4;
  case MQTYPE_INT64:
  case MQTYPE_FLOAT64:
    return 8;
  default:
    return 0;
  }
}

std::optional<std::string> ValueAs(const Property& p, MQLONG type, MQLONG encoding,
                                   MQLONG& reason) {
  const std::optional<Property> q = Converted(p, type, reason);
  if (!q) return std::nullopt;
  // Goes by the converted type, because for MQTYPE_AS_SET or a null property it is not the one
  // requested.
  switch (q->type) {
  case MQTYPE_STRING:
  case MQTYPE_BYTE_STRING:
    return q->s;
  case MQTYPE_NULL:
    return std::string();
  case MQTYPE_FLOAT32:
  case MQTYPE_FLOAT64:
    return FloatBytes(q->d, q->type, encoding);
  default:
    return IntBytes(static_cast<uint64_t>(q->i), FixedSize(q->type), Reversed(encoding));
  }
}

MQLONG SetValue(Property& p, MQLONG type, const void* value, MQLONG len, MQLONG encoding) {
  const auto* b = static_cast<const unsigned char*>(value);
  // Clearing all the value fields keeps nothing of an earlier type. It happens before the checks,
  // so a refused value has already cost `p` its old one; name and descriptor fields are left
  // alone.
  p.type = type;
  p.i = 0;
  p.d = 0;
  p.s.clear();
  switch (type) {
  case MQTYPE_NULL:
    return len == 0 ? MQRC_NONE : MQRC_PROPERTY_VALUE_TOO_BIG;
  case MQTYPE_STRING:
    // Only a string may be null-terminated, and a null pointer then means an empty one. The same
    // negative length for a byte string ends in MQRC_BUFFER_LENGTH_ERROR.
    if (len == MQVL_NULL_TERMINATED)
      len = b ? static_cast<MQLONG>(std::strlen(reinterpret_cast<const char*>(b))) : 0;
    [[fallthrough]];
  case MQTYPE_BYTE_STRING:
    if (len < 0) return MQRC_BUFFER_LENGTH_ERROR;
    if (len > 0 && b == nullptr) return MQRC_BUFFER_ERROR;
    if (len > 0) p.s.assign(reinterpret_cast<const char*>(b), static_cast<size_t>(len));
    return MQRC_NONE;
  case MQTYPE_INT8:
  case MQTYPE_INT16:
  case MQTYPE_INT32:
  case MQTYPE_INT64:
  case MQTYPE_BOOLEAN:
  case MQTYPE_FLOAT32:
  case MQTYPE_FLOAT64:
    break;
  default:
    return MQRC_PROPERTY_TYPE_ERROR;
  }
  const size_t n = FixedSize(type);
  if (len != static_cast<MQLONG>(n)) return MQRC_BUFFER_LENGTH_ERROR;
  if (b == nullptr) return MQRC_BUFFER_ERROR;
  if (type == MQTYPE_FLOAT32 || type == MQTYPE_FLOAT64) {
    const uint64_t bits = ReadInt(b, n, FloatReversed(encoding));
    if (type == MQTYPE_FLOAT32) {
      const auto b32 = static_cast<uint32_t>(bits);
      float f;
      std::memcpy(&f, &b32, 4);
      p.d = f;
    } else {
      std::memcpy(&p.d, &bits, 8);
    }
    return MQRC_NONE;
  }
  // The INT8 byte 0xFE becomes -2 here. For a boolean any nonzero value is then stored as 1,
  // keeping i at 0 or 1.
  p.i = SignExtend(ReadInt(b, n, Reversed(encoding)), n);
  if (type == MQTYPE_BOOLEAN) p.i = p.i != 0;
  return MQRC_NONE;
}

bool CopiedFor(const Property& p, MQLONG action) {
  const MQLONG wanted = action == MQACTP_FORWARD  ? kCopyForward
                        : action == MQACTP_REPLY  ? kCopyReply
                        : action == MQACTP_REPORT ? kCopyReport
                                                  : 0;
  // Zero stands for an action with no CopyOptions bit, which takes every property. For a reply, a
  // copy value of 2 (forward only) is left out, since 2 & (8 | 1) is 0.
  return wanted == 0 || (p.copy & (wanted | kCopyAll)) != 0;
}

std::string ValueText(const Property& p) {
  static const char kHex[] = "0123456789ABCDEF";
  switch (p.type) {
  case MQTYPE_STRING:
    return p.s;
  case MQTYPE_NULL:
    return {};
  case MQTYPE_BOOLEAN:
    return p.i ? "1" : "0";
  case MQTYPE_FLOAT32:
  case MQTYPE_FLOAT64:
    return RealText(p.d, p.type);
  case MQTYPE_BYTE_STRING: {
    std::string out;
    for (const char c : p.s) {
      // High half first, so 0x1F gives "1F". The cast keeps a byte above 0x7F from becoming a
      // negative index where char is signed.
      out += kHex[static_cast<unsigned char>(c) >> 4];
      out += kHex[static_cast<unsigned char>(c) & 15];
    }
    return out;
  }
  default:
    return std::to_string(p.i);
  }
}

const char* DtOf(MQLONG type) {
  switch (type) {
  case MQTYPE_INT8:
    return "i1";
  case MQTYPE_INT16:
    return "i2";
  case MQTYPE_INT32:
    return "i4";
  case MQTYPE_INT64:
    return "i8";
  case MQTYPE_FLOAT32:
    return "r4";
  case MQTYPE_FLOAT64:
    return "r8";
  case MQTYPE_BOOLEAN:
    return "boolean";
  case MQTYPE_BYTE_STRING:
    return "bin.hex";
  default:
    return "";
  }
}

} // namespace qmlite
