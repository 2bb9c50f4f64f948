/*
 * Turns MQSC script text into MqscCommand values in two steps. ReadMqscCommand gathers the text of
 * one command, joining continued lines; ParseMqsc then walks that text with a Scanner, whose
 * methods share one position and leave a message in `error` when they fail. Words are folded to
 * upper case and abbreviations expanded here, so the code that runs a command can compare full
 * words.
 */
#include "qmlite/admin/mqsc_parse.h"

#include <cctype>

namespace qmlite {
namespace {

// Short forms MQSC accepts, mapped to the full word.
constexpr struct {
  const char *abbrev, *word;
} kSynonyms[] = {
    {"DEF", "DEFINE"}, {"ALT", "ALTER"},    {"DIS", "DISPLAY"},       {"QL", "QLOCAL"},
    {"QA", "QALIAS"},  {"QR", "QREMOTE"},   {"QM", "QMODEL"},         {"Q", "QUEUE"},
    {"DESC", "DESCR"}, {"TARGQ", "TARGET"}, {"MAXMSGLEN", "MAXMSGL"},
};

// Expects upper case, as Word() returns. It is applied to verbs, object types and keywords but not
// to values, so DIS QL(A) becomes DISPLAY QLOCAL while TYPE(QL) keeps QL.
std::string Canonical(std::string word) {
  for (const auto& s : kSynonyms)
    if (word == s.abbrev) return s.word;
  return word;
}

void TrimRight(std::string& s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
    s.pop_back();
}

struct Scanner {
  std::string_view text;
  size_t pos = 0;
  std::string error;

  void SkipBlanks() {
    while (pos < text.size() &&
           (std::isspace(static_cast<unsigned char>(text[pos])) || text[pos] == ','))
      ++pos;
  }
  bool AtEnd() {
    SkipBlanks();
    return pos >= text.size();
  }
  // Returns an empty string and leaves `pos` alone if the next character cannot be part of a word;
  // Param() and ParseMqsc() take that as an error.
  std::string Word() {
    std::string w;
    while (pos < text.size() &&
           (std::isalnum(static_cast<unsigned char>(text[pos])) || text[pos] == '_'))
      w += static_cast<char>(std::toupper(static_cast<unsigned char>(text[pos++])));
    return w;
  }
  // One value inside parentheses: quoted text kept, other text upper-cased.
  bool Value(std::string& v) {
    while (pos < text.size() && text[pos] == ' ')
      ++pos;
    if (pos < text.size() && text[pos] == '\'') {
      for (++pos; pos < text.size(); ++pos) {
        if (text[pos] != '\'') {
          v += text[pos];
        } else if (pos + 1 < text.size() && text[pos + 1] == '\'') {
          v += '\'';
          ++pos;
        } else {
          ++pos;
          return true;
        }
      }
      error = "unterminated quoted string";
      return false;
    }
    while (pos < text.size() && text[pos] != ')' && text[pos] != ',' && text[pos] != ' ')
      v += static_cast<char>(std::toupper(static_cast<unsigned char>(text[pos++])));
    return true;
  }
  // Expects `pos` on the opening parenthesis. (GET, PUT) gives two values and () gives one empty
  // value, so after success `out` is not empty. Other text after a value, as in (A B), ends in the
  // missing ')' error.
  bool Values(std::vector<std::string>& out) {
    ++pos; // '('
    for (;;) {
      std::string v;
      if (!Value(v)) return false;
      out.push_back(v);
      while (pos < text.size() && text[pos] == ' ')
        ++pos;
      if (pos >= text.size()) break;
      if (text[pos] == ')') {
        ++pos;
        return true;
      }
      if (text[pos] != ',') break;
      ++pos;
    }
    error = "missing ')'";
    return false;
  }
  bool Param(MqscParam& p) {
    p.keyword = Canonical(Word());
    if (p.keyword.empty()) {
      error = std::string("unexpected '") + text[pos] + "'";
      return false;
    }
    if (pos < text.size() && text[pos] == '(') {
      p.has_value = true;
      return Values(p.values);
    }
    return true;
  }
};

} // namespace

const MqscParam* MqscCommand::Find(std::string_view keyword) const {
  for (const auto& p : params)
    if (p.keyword == keyword) return &p;
  return nullptr;
}

bool ReadMqscCommand(std::istream& in, std::string& text) {
  text.clear();
  std::string line;
  bool more = false, strip = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    TrimRight(line);
    const size_t first = line.find_first_not_of(" \t");
    if (!more && (first == std::string::npos || line[first] == '*')) continue;
    // '+' drops the next line's leading blanks; '-' keeps them.
    if (strip) line = first == std::string::npos ? "" : line.substr(first);
    const char last = line.empty() ? '\0' : line.back();
    more = last == '+' || last == '-';
    strip = last == '+';
    // Just the mark goes, and blanks before it stay: "DEFINE QL(A) +" followed by "   REPLACE"
    // joins to "DEFINE QL(A) REPLACE".
    if (more) line.pop_back();
    text += line;
    if (!more) return true;
  }
  // Input that ends after a continuation mark still delivers the text collected so far.
  return !text.empty();
}

bool ParseMqsc(std::string_view text, MqscCommand& out, std::string& error) {
  Scanner s{text, 0, {}};
  s.SkipBlanks();
  out = MqscCommand{};
  out.verb = Canonical(s.Word());
  if (out.verb.empty()) {
    error = "no command verb";
    return false;
  }
  if (!s.AtEnd()) {
    // The object has the same shape as a parameter, so Param() reads it: QLOCAL(A) gives the
    // object type QLOCAL and the name A. The AtEnd() test before it keeps Param() from indexing
    // past the text when it builds its error.
    MqscParam obj;
    if (!s.Param(obj)) {
      error = s.error;
      return false;
    }
    out.objtype = obj.keyword;
    out.has_name = obj.has_value;
    out.name = obj.Value();
  }
  while (!s.AtEnd()) {
    MqscParam p;
    if (!s.Param(p)) {
      error = s.error;
      return false;
    }
    out.params.push_back(std::move(p));
  }
  return true;
}

} // namespace qmlite
