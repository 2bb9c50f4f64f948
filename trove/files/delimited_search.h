// Inside the delimited reader: the bracket scan and the delimiter search
// that the preparation, the buffer functions and the message builder share.
#pragma once

#include <array>
#include <cstdint>

#include "ground/run_context.h"

// Open brackets a scan can track. A range nested deeper than this is
// judged unbalanced, so memory stays fixed whatever the data.
inline constexpr std::int32_t kMaxBracketDepth = 65536;

// A left-to-right bracket scan: the closers the open brackets expect,
// innermost last, two bits each. Extending a scan over the next bytes
// judges a longer range without going over the earlier bytes again.
struct bracket_scan {
  std::int32_t depth;
  char bad;            // 0, or the bracket an error names; the scan is over
  bool top_closers_ok; // a closer at the top level is left for the data to open
  std::uint8_t closers[kMaxBracketDepth / 4];
};

inline void StartBracketScan(bracket_scan* s, bool top_closers_ok) {
  s->depth = 0;
  s->bad = 0;
  s->top_closers_ok = top_closers_ok;
}

// c is one of the round, angle, square and curly brackets.
inline bool IsBracket(char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
         c == '}';
}

inline constexpr char kClosers[4] = {')', '>', ']', '}'};
inline constexpr std::uint8_t kCloser = 5;

// 0: no bracket; 1 to 4: opener of kClosers[class - 1]; kCloser: a closer.
inline constexpr std::array<std::uint8_t, 256> kBracketClass = [] {
  std::array<std::uint8_t, 256> t{};
  t['('] = 1;
  t['<'] = 2;
  t['['] = 3;
  t['{'] = 4;
  for (char c : kClosers)
    t[static_cast<unsigned char>(c)] = kCloser;
  return t;
}();

inline std::uint8_t ClassOf(char c) { return kBracketClass[static_cast<unsigned char>(c)]; }

// The closer expected at nesting level i (0 outermost), as a kClosers index.
inline int CloserAt(const bracket_scan* s, std::int32_t i) {
  return (s->closers[i >> 2] >> ((i & 3) * 2)) & 3;
}

// Extends the scan over the one bracket c (any class but 0; the scan is
// not bad). Inline: a short line's search takes in its few brackets one by
// one.
inline void TakeBracket(bracket_scan* s, char c) {
  std::uint8_t cls = ClassOf(c);
  if (cls != kCloser) {
    if (s->depth == kMaxBracketDepth) {
      s->bad = kClosers[cls - 1];
      return;
    }
    std::uint8_t& slot = s->closers[s->depth >> 2];
    int shift = (s->depth & 3) * 2;
    // The first level of a byte writes the whole byte, so no bit is read
    // before it was written.
    slot = shift == 0 ? static_cast<std::uint8_t>(cls - 1)
                      : static_cast<std::uint8_t>((slot & ~(3 << shift)) | ((cls - 1) << shift));
    ++s->depth;
  } else if (s->depth == 0) {
    if (!s->top_closers_ok) s->bad = c;
  } else if (char expected = kClosers[CloserAt(s, s->depth - 1)]; c == expected) {
    --s->depth;
  } else {
    s->bad = expected;
  }
}

// Extends the scan over [p, end); stops at the first error.
void ScanBrackets(bracket_scan* s, const char* p, const char* end);
// The same up to the first byte stop in [p, end), which is not taken in
// and is returned; end when there is none. One pass finds both, so a
// delimiter search goes over the data once. When the scan goes bad it
// stops there and returns that place.
const char* ScanBracketsUntil(bracket_scan* s, const char* p, const char* end, char stop);
// The range scanned so far balances.
inline bool BracketsBalanced(const bracket_scan* s) { return !s->bad && s->depth == 0; }
// The range scanned so far followed by [p, p + n) balances (n at most 99);
// s is not changed.
bool BracketsBalancedWith(const bracket_scan* s, const char* p, std::uint32_t n);

// Where one search looks, within the data now in the work buffer.
struct search_range {
  const char* bracket_from; // the range whose brackets must balance starts here
  const char* from;         // the first place a candidate may start
  const char* last;         // candidates start at or before this; null: anywhere
  bool takes_candidate;     // the bracket range runs through the candidate, not to it
  bool end_of_data;         // a line feed delimiter also matches the end of the data at end of file
};

// The first accepted candidate of d in r, or null. *found_real is 0 when
// the end of the data stood in for a line feed.
char* SearchDelimiter(run_context* rc, const delimiter* d, const search_range& r, int* found_real);

// d is the single line feed that the default delimiters come down to.
inline bool IsLineFeed(const delimiter* d) { return d->len == 1 && d->text[0] == '\n'; }
