// Wildcard matching of names: '*' any run of characters, '?' any one.
#include <cctype>

#include "runtime/format.h"

namespace {

struct Span {
  const char* p;
  int len;
};

char Fold(char c, bool no_case) {
  return no_case ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
}

int Match(Span text, Span pat, bool no_case);

// The pattern starts with '*'.
int MatchStar(Span text, Span pat, bool no_case) {
  if (pat.len == 1) return 1; // a final '*' takes the rest of the text
  // Without case, an exhausted text does not match "*" and more pattern.
  if (no_case && text.len == 0) return 0;
  Span rest{pat.p + 1, pat.len - 1};
  for (int i = 0; i == 0 || i < text.len; ++i)
    if (Match({text.p + i, text.len - i}, rest, no_case)) return 1;
  return 0;
}

int Match(Span text, Span pat, bool no_case) {
  for (;;) {
    if (pat.len == 0) return text.len == 0 ? 1 : 0;
    if (pat.p[0] == '*') return MatchStar(text, pat, no_case);
    if (text.len == 0) return 0;
    // A '*' of the pattern always ends the literal run, even against a '*'
    // of the text.
    while (text.len > 0 && pat.len > 0 && pat.p[0] != '*' &&
           (pat.p[0] == '?' || Fold(pat.p[0], no_case) == Fold(text.p[0], no_case))) {
      ++text.p, --text.len;
      ++pat.p, --pat.len;
    }
    if (pat.len == 0) return text.len == 0 ? 1 : 0;
    if (pat.p[0] != '*') return 0;
  }
}

} // namespace

int WildcardMatch(const char* text, int text_len, const char* pattern, int pattern_len) {
  return Match({text, text_len}, {pattern, pattern_len}, false);
}

int WildcardMatchNoCase(const char* text, int text_len, const char* pattern, int pattern_len) {
  return Match({text, text_len}, {pattern, pattern_len}, true);
}
