/*
 * Converts between properties and the XML-like folders of an MQRFH2. Reading moves one cursor,
 * Xml, through the text: ReadFolder takes the outer tag, Content and Element call each other down
 * the tree, and Typed turns the text of a leaf into a value by its dt attribute. A failed step
 * clears the cursor's ok, and ReadFolder then returns false. Writing goes the other way:
 * WriteFolders groups properties by the name before the first dot and escapes their values.
 */
#include "qmlite/props/folder.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <map>

namespace qmlite {
namespace {

// A cursor over one folder's text.  Elements nest at most kMaxDepth
// deep, so a hostile message cannot exhaust the stack.
constexpr int kMaxDepth = 64;
struct Xml {
  std::string_view s;
  size_t i = 0;
  bool ok = true;
  int depth = 0;
};

void Blanks(Xml& x) {
  while (x.i < x.s.size() && (x.s[x.i] == ' ' || x.s[x.i] == '\t' || x.s[x.i] == '\n' ||
                              x.s[x.i] == '\r' || x.s[x.i] == '\0'))
    ++x.i;
}

// Callers test ok first: a failed step can leave i past the end, where substr throws.
bool At(const Xml& x, std::string_view what) { return x.s.substr(x.i, what.size()) == what; }

std::string Name(Xml& x) {
  const size_t start = x.i;
  // strchr also matches the NUL that ends its list, so a NUL byte ends a name, just as Blanks
  // takes it for a blank.
  while (x.i < x.s.size() && !std::strchr(" \t\r\n/>=", x.s[x.i]))
    ++x.i;
  x.ok = x.ok && x.i > start;
  return std::string(x.s.substr(start, x.i - start));
}

constexpr std::pair<std::string_view, char> kEntities[] = {
    {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};

// Text with the five predefined entities replaced.
std::string Unescape(std::string_view t) {
  std::string out;
  // One pass from the left that does not reread its own output: "&amp;lt;" becomes "&lt;", not
  // "<". An ampersand that starts no known entity is copied.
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

std::string Escape(std::string_view t) {
  std::string out;
  for (const char c : t) {
    const auto* e = std::find_if(std::begin(kEntities), std::end(kEntities),
                                 [c](const auto& en) { return en.second == c; });
    if (e != std::end(kEntities))
      out += e->first;
    else
      out += c;
  }
  return out;
}

using Attrs = std::map<std::string, std::string>;

// name="value" or name='value' pairs up to '>' or '/>'.
Attrs Attributes(Xml& x) {
  Attrs attrs;
  // Reaching the end of the text is no failure here; the caller then misses its '>'.
  for (Blanks(x); x.ok && x.i < x.s.size() && !At(x, ">") && !At(x, "/>"); Blanks(x)) {
    const std::string name = Name(x);
    Blanks(x);
    x.ok = x.ok && At(x, "=");
    ++x.i;
    Blanks(x);
    const char quote = x.i < x.s.size() ? x.s[x.i] : 0;
    x.ok = x.ok && (quote == '"' || quote == '\'');
    // Looks for the same quote that opened the value, so the other quote and '>' may stand inside.
    const size_t end = x.ok ? x.s.find(quote, x.i + 1) : std::string_view::npos;
    x.ok = x.ok && end != std::string_view::npos;
    if (!x.ok) break;
    attrs[name] = Unescape(x.s.substr(x.i + 1, end - x.i - 1));
    x.i = end + 1;
  }
  return attrs;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The dt attributes IBM MQ writes, and the types they stand for; an
// element without one is a string.
constexpr std::pair<std::string_view, MQLONG> kDts[] = {
    {"i1", MQTYPE_INT8},    {"i2", MQTYPE_INT16},        {"i4", MQTYPE_INT32},
    {"int", MQTYPE_INT32},  {"i8", MQTYPE_INT64},        {"r4", MQTYPE_FLOAT32},
    {"r8", MQTYPE_FLOAT64}, {"boolean", MQTYPE_BOOLEAN}, {"bin.hex", MQTYPE_BYTE_STRING},
};

// The property descriptor's fields as attributes: support and context
// as one word, copy as words joined by commas; a default is left out.
constexpr std::pair<std::string_view, MQLONG> kSupports[] = {
    {"required", MQPD_SUPPORT_REQUIRED}, {"required_if_local", MQPD_SUPPORT_REQUIRED_IF_LOCAL}};
constexpr std::pair<std::string_view, MQLONG> kCopies[] = {{"all", kCopyAll},
                                                           {"forward", kCopyForward},
                                                           {"publish", kCopyPublish},
                                                           {"reply", kCopyReply},
                                                           {"report", kCopyReport}};

// Each attribute starts with a blank so that it can follow the element name directly. Copy with no
// known bit is written as 'none', because leaving it out would mean the default.
std::string DescriptorAttributes(const Property& p) {
  std::string out;
  for (const auto& [word, value] : kSupports)
    if (p.support == value) out += " support='" + std::string(word) + "'";
  if (p.context == MQPD_USER_CONTEXT) out += " context='user'";
  if (p.copy != MQCOPY_DEFAULT) {
    std::string words;
    for (const auto& [word, bit] : kCopies)
      if (p.copy & bit) words += (words.empty() ? "" : ",") + std::string(word);
    out += " copy='" + (words.empty() ? std::string("none") : words) + "'";
  }
  return out;
}

// Words it does not know leave a field at its default.
void ReadDescriptor(const Attrs& attrs, Property& p) {
  if (const auto a = attrs.find("support"); a != attrs.end())
    for (const auto& [word, value] : kSupports)
      if (a->second == word) p.support = value;
  if (const auto a = attrs.find("context"); a != attrs.end() && a->second == "user")
    p.context = MQPD_USER_CONTEXT;
  if (const auto a = attrs.find("copy"); a != attrs.end()) {
    MQLONG copy = 0;
    // For "forward,reply" the word ends are 7 and 13, so at goes 0, 8, 14 and the loop stops. An
    // empty value passes once, as an unknown word.
    for (size_t at = 0; at <= a->second.size();) {
      const size_t comma = std::min(a->second.find(',', at), a->second.size());
      const std::string_view word = std::string_view(a->second).substr(at, comma - at);
      const auto known = std::find_if(std::begin(kCopies), std::end(kCopies),
                                      [word](const auto& c) { return c.first == word; });
      // One unknown word discards the whole list, known words included; "none" alone gives 0.
      if (known != std::end(kCopies))
        copy |= known->second;
      else if (word != "none")
        return;
      at = comma + 1;
    }
    p.copy = copy;
  }
}

// The value of an element with text, typed by its dt attribute.
Property Typed(const Attrs& attrs, const std::string& text, bool& ok) {
  Property p;
  ReadDescriptor(attrs, p);
  // A nil element returns before dt is read, with type and value as Property starts them.
  if (auto nil = attrs.find("xsi:nil"); nil != attrs.end() && nil->second == "true") return p;
  // An unknown dt keeps this type.
  p.type = MQTYPE_STRING;
  if (const auto dt = attrs.find("dt"); dt != attrs.end())
    for (const auto& [word, type] : kDts)
      if (dt->second == word) p.type = type;
  if (p.type == MQTYPE_INT8 || p.type == MQTYPE_INT16 || p.type == MQTYPE_INT32 ||
      p.type == MQTYPE_INT64) {
    const auto r = std::from_chars(text.data(), text.data() + text.size(), p.i);
    // The number must use up the whole text, so "12x" fails instead of reading as 12.
    ok = r.ec == std::errc() && r.ptr == text.data() + text.size();
  } else if (p.type == MQTYPE_FLOAT32 || p.type == MQTYPE_FLOAT64) {
    char* end = nullptr;
    p.d = std::strtod(text.c_str(), &end);
    // For empty text strtod stops at the start, which is also the end, so emptiness needs its own
    // test.
    ok = !text.empty() && end == text.c_str() + text.size();
  } else if (p.type == MQTYPE_BOOLEAN) {
    p.i = text == "1" || text == "true";
    ok = p.i || text == "0" || text == "false";
  } else if (p.type == MQTYPE_BYTE_STRING) {
    ok = text.size() % 2 == 0;
    // Two digits make a byte: "4A6B" gives 0x4A and 0x6B.
    for (size_t k = 0; ok && k < text.size(); k += 2) {
      const int hi = HexDigit(text[k]), lo = HexDigit(text[k + 1]);
      ok = hi >= 0 && lo >= 0;
      p.s += static_cast<char>(hi * 16 + lo);
    }
  } else {
    p.s = text;
  }
  return p;
}

void Add(Properties* out, const std::string& path, Property p) {
  if (!out) return;
  p.name = path;
  out->push_back(std::move(p));
}

void Element(Xml& x, const std::string& prefix, Properties* out);

// After the start tag: child elements, or text, up to the end tag.
void Content(Xml& x, const std::string& path, const std::string& name, const Attrs& attrs,
             Properties* out) {
  // The '>' is left out because blanks may precede it. A longer name, "</ab" for "</a", still
  // fails at the '>' test below.
  const std::string end_tag = "</" + name;
  // Taken before Blanks, so leading blanks stay part of a text value.
  const size_t text_start = x.i;
  Blanks(x);
  bool children = false;
  // Children get this path and a dot as prefix: usr holding a, holding b with text 1, yields
  // usr.a.b and no property usr.a.
  while (x.ok && At(x, "<") && !At(x, "</")) {
    children = true;
    Element(x, path + ".", out);
    Blanks(x);
  }
  // An element holds children or text, not both: text beside a child leaves the cursor short of
  // the end tag, which fails below.
  if (!children) {
    const size_t lt = x.s.find('<', text_start);
    x.ok = x.ok && lt != std::string_view::npos;
    if (!x.ok) return;
    x.i = lt;
    Add(out, path, Typed(attrs, Unescape(x.s.substr(text_start, lt - text_start)), x.ok));
  }
  x.ok = x.ok && At(x, end_tag);
  x.i += end_tag.size();
  Blanks(x);
  x.ok = x.ok && At(x, ">");
  ++x.i;
}

void Element(Xml& x, const std::string& prefix, Properties* out) {
  ++x.i; // '<'
  if (++x.depth > kMaxDepth) {
    x.ok = false;
    return;
  }
  const std::string name = Name(x);
  const Attrs attrs = Attributes(x);
  if (!x.ok) return;
  const std::string path = prefix + name;
  if (At(x, "/>")) {
    x.i += 2;
    // Read as empty text: valid for a string, a failure for a number or boolean unless the element
    // is nil.
    Add(out, path, Typed(attrs, "", x.ok));
    return;
  }
  x.ok = At(x, ">");
  ++x.i;
  if (x.ok) Content(x, path, name, attrs, out);
  --x.depth;
}

std::string_view FolderOf(std::string_view full) { return full.substr(0, full.find('.')); }

} // namespace

bool ReadFolder(std::string_view text, FolderInfo& info, Properties* out) {
  Xml x{text};
  Blanks(x);
  if (!At(x, "<")) return false;
  ++x.i;
  info.name = Name(x);
  const Attrs attrs = Attributes(x);
  const auto content = attrs.find("content");
  info.properties =
      PropertyFolder(info.name) || (content != attrs.end() && content->second == "properties");
  // Collected here first, so a folder that fails to parse adds nothing to out.
  Properties props;
  if (x.ok && At(x, "/>")) {
    x.i += 2;
  } else {
    x.ok = x.ok && At(x, ">");
    ++x.i;
    if (x.ok) Content(x, info.name, info.name, attrs, &props);
  }
  Blanks(x);
  // Only blanks may follow the end tag, such as the padding WriteFolders adds.
  if (!x.ok || x.i != text.size()) return false;
  // A folder's own text (<usr>x</usr>) is no property.
  std::erase_if(props, [&info](const Property& p) { return p.name == info.name; });
  // A well-formed folder of another kind still returns true; info.properties tells them apart.
  if (out && info.properties) out->insert(out->end(), props.begin(), props.end());
  return true;
}

std::vector<std::string> WriteFolders(const Properties& props) {
  // The text of folder names[k] grows in folders[k], in order of first appearance.
  std::vector<std::string> names, folders;
  for (const Property& p : props) {
    const std::string_view folder = FolderOf(p.name);
    auto it = std::find(names.begin(), names.end(), folder);
    if (it == names.end()) {
      names.emplace_back(folder);
      folders.push_back("<" + names.back() +
                        (PropertyFolder(folder) ? ">" : " content='properties'>"));
      // emplace_back may have moved the names, which makes the old iterator invalid.
      it = names.end() - 1;
    }
    std::string& f = folders[static_cast<size_t>(it - names.begin())];
    // The name needs a dot after its folder, or substr throws. For usr.a.b the element is a.b;
    // Name does not stop at dots, so it reads back under the same name.
    const std::string element = p.name.substr(folder.size() + 1);
    const std::string dt = DtOf(p.type);
    f += "<" + element + DescriptorAttributes(p);
    if (p.type == MQTYPE_NULL)
      f += " xsi:nil='true'";
    else if (!dt.empty())
      f += " dt='" + dt + "'";
    f += ">" + Escape(ValueText(p)) + "</" + element + ">";
  }
  for (size_t k = 0; k < folders.size(); ++k) {
    folders[k] += "</" + names[k] + ">";
    // MQRFH2 folder lengths are multiples of 4: a length of 30 gets 2 blanks, 32 gets none.
    folders[k].append((4 - folders[k].size() % 4) % 4, ' ');
  }
  return folders;
}

} // namespace qmlite
