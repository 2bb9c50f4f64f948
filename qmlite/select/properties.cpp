/*
 * Walks the MQRFH2 headers chained at the front of the message data and flattens their XML-like
 * folders into one map of typed values. MessageProperties steps from header to header and hands
 * each folder to ReadFolder, where Element and Content call each other over a shared Xml cursor
 * and build the dotted names. The cursor's `ok` flag carries a failure up through the recursion,
 * and a folder that fails adds nothing to the result. A bad folder does not stop the ones after
 * it, but a bad header ends the walk.
 */
#include "qmlite/select/properties.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "qmlite/convert/headers.h"

namespace qmlite {
namespace {

// A cursor over one folder's text.
struct Xml {
  std::string_view s;
  size_t i = 0;
  bool ok = true;
};

// NUL counts as blank here, so padding after a folder does not make it malformed.
void Blanks(Xml& x) {
  while (x.i < x.s.size() && (x.s[x.i] == ' ' || x.s[x.i] == '\t' || x.s[x.i] == '\n' ||
                              x.s[x.i] == '\r' || x.s[x.i] == '\0'))
    ++x.i;
}

// The position must not be past the end of the text, where substr throws. The parser may step
// beyond it after a failure, so callers test `ok` before calling this.
bool At(const Xml& x, std::string_view what) { return x.s.substr(x.i, what.size()) == what; }

std::string Name(Xml& x) {
  const size_t start = x.i;
  while (x.i < x.s.size() && !std::strchr(" \t\r\n/>=", x.s[x.i]))
    ++x.i;
  x.ok = x.ok && x.i > start;
  return std::string(x.s.substr(start, x.i - start));
}

// Text with the five predefined entities replaced.
std::string Unescape(std::string_view t) {
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  // Replaced text is not scanned again, so &amp;lt; becomes &lt; and not <. An unknown entity is
  // copied as it stands.
  for (size_t i = 0; i < t.size();) {
    bool replaced = false;
    for (const auto& [entity, ch] : kEntities)
      if (t.substr(i, entity.size()) == entity) {
        out += ch;
        i += entity.size();
        replaced = true;
        break;
      }
    if (!replaced) out += t[i++];
  }
  return out;
}

// name="value" or name='value' pairs up to '>' or '/>'.
std::map<std::string, std::string> Attributes(Xml& x) {
  std::map<std::string, std::string> attrs;
  for (Blanks(x); x.ok && x.i < x.s.size() && !At(x, ">") && !At(x, "/>"); Blanks(x)) {
    const std::string name = Name(x);
    Blanks(x);
    x.ok = x.ok && At(x, "=");
    ++x.i;
    Blanks(x);
    const char quote = x.i < x.s.size() ? x.s[x.i] : 0;
    x.ok = x.ok && (quote == '"' || quote == '\'');
    const size_t end = x.ok ? x.s.find(quote, x.i + 1) : std::string_view::npos;
    x.ok = x.ok && end != std::string_view::npos;
    if (!x.ok) break;
    attrs[name] = Unescape(x.s.substr(x.i + 1, end - x.i - 1));
    x.i = end + 1;
  }
  return attrs;
}

// The value of an element with text, typed by its dt attribute as IBM MQ
// writes them (string when absent).
Value Typed(const std::map<std::string, std::string>& attrs, const std::string& text, bool& ok) {
  Value v;
  if (auto nil = attrs.find("xsi:nil"); nil != attrs.end() && nil->second == "true") return v;
  const auto dt = attrs.find("dt");
  const std::string type = dt == attrs.end() ? "string" : dt->second;
  if (type == "i1" || type == "i2" || type == "i4" || type == "i8" || type == "int") {
    v.kind = Value::Int;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v.i);
    // The number must fill the whole text: 12x, an empty text or a value beyond int64_t fails the
    // folder.
    ok = r.ec == std::errc() && r.ptr == text.data() + text.size();
  } else if (type == "r4" || type == "r8") {
    char* end = nullptr;
    v.kind = Value::Real;
    v.d = std::strtod(text.c_str(), &end);
    ok = !text.empty() && end == text.c_str() + text.size();
  } else if (type == "boolean") {
    v.kind = Value::Bool;
    v.b = text == "1" || text == "true";
    ok = v.b || text == "0" || text == "false";
  } else {
    v.kind = type == "bin.hex" ? Value::Bytes : Value::Text;
    v.s = text;
  }
  return v;
}

void Element(Xml& x, const std::string& prefix, std::map<std::string, Value>& out);

// After the start tag: child elements, or text, up to the end tag.
void Content(Xml& x, const std::string& path, const std::string& name,
             const std::map<std::string, std::string>& attrs, std::map<std::string, Value>& out) {
  const std::string end_tag = "</" + name;
  // Taken before the blanks are skipped, so a text value keeps its leading spaces.
  const size_t text_start = x.i;
  Blanks(x);
  bool children = false;
  while (x.ok && At(x, "<") && !At(x, "</")) {
    children = true;
    Element(x, path + ".", out);
    Blanks(x);
  }
  // An element holds either children or text. In <a>x<b>1</b></a> the text ends at <b>, which is
  // not the end tag, so the folder fails.
  if (!children) {
    const size_t lt = x.s.find('<', text_start);
    x.ok = x.ok && lt != std::string_view::npos;
    if (!x.ok) return;
    x.i = lt;
    out[path] = Typed(attrs, Unescape(x.s.substr(text_start, lt - text_start)), x.ok);
  }
  // The name and the ">" are checked separately, which allows blanks between them and still
  // refuses </colors> as the end of color.
  x.ok = x.ok && At(x, end_tag);
  x.i += end_tag.size();
  Blanks(x);
  x.ok = x.ok && At(x, ">");
  ++x.i;
}

void Element(Xml& x, const std::string& prefix, std::map<std::string, Value>& out) {
  ++x.i; // '<'
  const std::string name = Name(x);
  const auto attrs = Attributes(x);
  if (!x.ok) return;
  // Content passes "usr." as the prefix for the children of usr, so <usr><n dt="i4">5</n></usr>
  // stores Int 5 under "usr.n".
  const std::string path = prefix + name;
  if (At(x, "/>")) {
    x.i += 2;
    out[path] = Typed(attrs, "", x.ok);
    return;
  }
  x.ok = At(x, ">");
  ++x.i;
  if (x.ok) Content(x, path, name, attrs, out);
}

} // namespace

bool ReadFolder(std::string_view text, std::map<std::string, Value>& out) {
  Xml x{text};
  Blanks(x);
  if (!At(x, "<")) return false;
  std::map<std::string, Value> folder;
  Element(x, "", folder);
  Blanks(x);
  if (!x.ok || x.i != text.size()) return false;
  // merge keeps entries already in `out`, so when two folders give the same name the first one
  // wins.
  out.merge(folder);
  return true;
}

std::map<std::string, Value> MessageProperties(const MQMD& md,
                                               std::span<const unsigned char> data) {
  std::map<std::string, Value> props;
  MQLONG encoding = md.Encoding;
  const char* format = md.Format;
  for (size_t off = 0; FormatIs(format, MQFMT_RF_HEADER_2) && off + kRfh2Fixed <= data.size();) {
    const unsigned char* h = data.data() + off;
    const int32_t len = ReadLong(h + 8, encoding);
    // The lower bound is tested before the cast, which rules out a negative length and makes each
    // pass advance `off`. The upper bound keeps all folder reads inside the data.
    if (std::memcmp(h, MQRFH_STRUC_ID, 4) != 0 || len < static_cast<int32_t>(kRfh2Fixed) ||
        static_cast<size_t>(len) > data.size() - off)
      break;
    for (size_t pos = kRfh2Fixed; pos + 4 <= static_cast<size_t>(len);) {
      const int32_t nv = ReadLong(h + pos, encoding);
      pos += 4;
      // `pos` is at most `len` here, so the subtraction cannot wrap.
      if (nv < 0 || static_cast<size_t>(nv) > static_cast<size_t>(len) - pos) break;
      ReadFolder(std::string_view(reinterpret_cast<const char*>(h + pos), static_cast<size_t>(nv)),
                 props);
      pos += static_cast<size_t>(nv);
    }
    // A header's own Encoding and Format describe what follows it, so they are used for the next
    // pass and not for this header's folders.
    encoding = ReadLong(h + 12, encoding);
    format = reinterpret_cast<const char*>(h + 20);
    off += static_cast<size_t>(len);
  }
  return props;
}

} // namespace qmlite
