// Bracket balancing of delimited input. The nesting is tracked with an
// explicit stack instead of recursion, so deeply nested data cannot
// exhaust the call stack.
#include <array>
#include <cstring>

#include "files/delimited_search.h"
#include "kernels/byte_kernels.h"

namespace {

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
      TakeBracket(s, *q);
      if (s->bad) return q;
    }
    if (m.stops) return p + __builtin_ctz(m.stops);
  }
  for (; p < end; ++p) {
    if (kStop && *p == stop) return p;
    if (ClassOf(*p) == 0) continue;
    TakeBracket(s, *p);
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
