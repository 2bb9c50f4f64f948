// Bracket balancing of delimited input. The nesting is tracked with an
// explicit stack instead of recursion, so deeply nested data cannot
// exhaust the call stack.
#include <array>
#include <cstring>

#include "files/delimited_search.h"

namespace {

constexpr char kClosers[4] = {')', '>', ']', '}'};
constexpr std::uint8_t kCloser = 5;

// 0: no bracket; 1 to 4: opener of kClosers[class - 1]; kCloser: a closer.
constexpr std::array<std::uint8_t, 256> kClass = [] {
  std::array<std::uint8_t, 256> t{};
  t['('] = 1;
  t['<'] = 2;
  t['['] = 3;
  t['{'] = 4;
  for (char c : kClosers) t[static_cast<unsigned char>(c)] = kCloser;
  return t;
}();

std::uint8_t ClassOf(char c) { return kClass[static_cast<unsigned char>(c)]; }

using bytes16 = unsigned char __attribute__((vector_size(16)));

// Nonzero when one of the 16 bytes at p is a bracket.
bool HasBracket(const char* p) {
  bytes16 v;
  std::memcpy(&v, p, sizeof v);
  bytes16 hit = (v == '(') | (v == ')') | (v == '<') | (v == '>') | (v == '[') | (v == ']') |
                (v == '{') | (v == '}');
  std::uint64_t halves[2];
  std::memcpy(halves, &hit, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

// The first bracket in [p, end), or end. Most text holds few brackets, so
// it is passed over 16 bytes at a time.
const char* NextBracket(const char* p, const char* end) {
  while (end - p >= 16 && !HasBracket(p)) p += 16;
  while (p < end && ClassOf(*p) == 0) ++p;
  return p;
}

// The closer expected at nesting level i (0 outermost), as a kClosers index.
int CloserAt(const bracket_scan* s, std::int32_t i) {
  return (s->closers[i >> 2] >> ((i & 3) * 2)) & 3;
}

void Push(bracket_scan* s, int closer) {
  if (s->depth == kMaxBracketDepth) {
    s->bad = kClosers[closer];
    return;
  }
  std::uint8_t& slot = s->closers[s->depth >> 2];
  int shift = (s->depth & 3) * 2;
  // The first level of a byte writes the whole byte, so no bit is read
  // before it was written.
  slot = shift == 0 ? static_cast<std::uint8_t>(closer)
                    : static_cast<std::uint8_t>((slot & ~(3 << shift)) | (closer << shift));
  ++s->depth;
}

} // namespace

void StartBracketScan(bracket_scan* s, bool top_closers_ok) {
  s->depth = 0;
  s->bad = 0;
  s->top_closers_ok = top_closers_ok;
}

void ScanBrackets(bracket_scan* s, const char* p, const char* end) {
  for (; !s->bad && (p = NextBracket(p, end)) < end; ++p) {
    std::uint8_t cls = ClassOf(*p);
    if (cls != kCloser) {
      Push(s, cls - 1);
    } else if (s->depth == 0) {
      if (!s->top_closers_ok) s->bad = *p;
    } else if (char expected = kClosers[CloserAt(s, s->depth - 1)]; *p == expected) {
      --s->depth;
    } else {
      s->bad = expected;
    }
  }
}

bool BracketsBalanced(const bracket_scan* s) { return !s->bad && s->depth == 0; }

bool BracketsBalancedWith(const bracket_scan* s, const char* p, std::uint32_t n) {
  if (s->bad) return false;
  // Brackets opened inside [p, p + n) are kept apart so that s stays intact.
  std::uint8_t opened[100];
  std::uint32_t top = 0;
  std::int32_t depth = s->depth;
  for (std::uint32_t i = 0; i < n && i < sizeof opened; ++i) {
    std::uint8_t cls = ClassOf(p[i]);
    if (cls == 0) continue;
    if (cls != kCloser) {
      if (depth + static_cast<std::int32_t>(top) == kMaxBracketDepth) return false;
      opened[top++] = static_cast<std::uint8_t>(cls - 1);
      continue;
    }
    if (top == 0 && depth == 0) {
      if (s->top_closers_ok) continue;
      return false;
    }
    int expected = top ? opened[top - 1] : CloserAt(s, depth - 1);
    if (p[i] != kClosers[expected]) return false;
    if (top)
      --top;
    else
      --depth;
  }
  return top == 0 && depth == 0;
}
