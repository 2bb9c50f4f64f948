// Bracket balancing of delimited input. The nesting is tracked with an
// explicit stack instead of recursion, so deeply nested data cannot
// exhaust the call stack.
#include <array>
#include <cstring>

#include "files/delimited_search.h"
#include "kernels/byte_kernels.h"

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
  for (char c : kClosers)
    t[static_cast<unsigned char>(c)] = kCloser;
  return t;
}();

std::uint8_t ClassOf(char c) { return kClass[static_cast<unsigned char>(c)]; }

// Blocks of kBlock bytes: the brackets and the stop bytes in them, one bit
// per byte. Most text holds few of either, so whole blocks are passed over.
constexpr int kBlock = 32;

struct block_marks {
  std::uint32_t brackets;
  std::uint32_t stops;
};

template <bool kStop> block_marks MarksOf(const char* p, char stop) {
  block_marks m{0, 0};
  if (KernelBracketMarks(p, stop, kStop, &m.brackets, &m.stops)) return m;
  for (int i = 0; i < kBlock; ++i) {
    if (ClassOf(p[i]) != 0) m.brackets |= 1u << i;
    if (kStop && p[i] == stop) m.stops |= 1u << i;
  }
  return m;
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

// Takes the bracket c (any class but 0) into the scan.
void Step(bracket_scan* s, char c) {
  std::uint8_t cls = ClassOf(c);
  if (cls != kCloser) {
    Push(s, cls - 1);
  } else if (s->depth == 0) {
    if (!s->top_closers_ok) s->bad = c;
  } else if (char expected = kClosers[CloserAt(s, s->depth - 1)]; c == expected) {
    --s->depth;
  } else {
    s->bad = expected;
  }
}

// Extends the scan over [p, end) up to the first byte equal to stop (when
// kStop), which is left unscanned. Returns that byte, or where the scan
// went bad, or end.
template <bool kStop> const char* Scan(bracket_scan* s, const char* p, const char* end, char stop) {
  if (s->bad) return p;
  for (; end - p >= kBlock; p += kBlock) {
    block_marks m = MarksOf<kStop>(p, stop);
    // Only the brackets before the first stop byte are taken in.
    std::uint32_t before = m.stops ? (m.stops & (0u - m.stops)) - 1 : ~0u;
    for (std::uint32_t b = m.brackets & before; b != 0; b &= b - 1) {
      const char* q = p + __builtin_ctz(b);
      Step(s, *q);
      if (s->bad) return q;
    }
    if (m.stops) return p + __builtin_ctz(m.stops);
  }
  for (; p < end; ++p) {
    if (kStop && *p == stop) return p;
    if (ClassOf(*p) == 0) continue;
    Step(s, *p);
    if (s->bad) return p;
  }
  return end;
}

} // namespace

void ScanBrackets(bracket_scan* s, const char* p, const char* end) { Scan<false>(s, p, end, 0); }

const char* ScanBracketsUntil(bracket_scan* s, const char* p, const char* end, char stop) {
  return Scan<true>(s, p, end, stop);
}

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
