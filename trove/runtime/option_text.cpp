/*
 * Turns option text into numbers, compares it without regard to case and copies it into fixed
 * fields. LeadingInt and LeadingDigits share one digit loop; it lets the value pass the 32-bit
 * limit by a step, and each reader then clamps it to its own range. Nothing is allocated or kept
 * between calls, and an end pointer points into the caller's text.
 */
#include "runtime/option_text.h"

#include <cctype>
#include <cstring>
#include <limits>

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Accumulates digits while holding the magnitude just past the 32-bit
// range, so a long run of digits cannot overflow.
std::int64_t ReadMagnitude(const char* p, const char** end) {
  std::int64_t value = 0;
  for (; IsDigit(*p); ++p)
    if (value <= kMax) value = value * 10 + (*p - '0');
  if (end) *end = p;
  return value;
}

} // namespace

std::int32_t LeadingInt(const char* text, const char** end) {
  const char* p = text;
  while (std::isspace(static_cast<unsigned char>(*p)))
    ++p;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  if (!IsDigit(*p)) {
    // No digit follows, so blanks and sign count as unread too: "-x" gives 0 with end at the '-'.
    if (end) *end = text;
    return 0;
  }
  std::int64_t value = ReadMagnitude(p, end);
  // Negated before the range tests, so "-2147483648" is kept exact though its magnitude is above
  // kMax.
  if (negative) value = -value;
  if (value > kMax) return static_cast<std::int32_t>(kMax);
  if (value < kMin) return static_cast<std::int32_t>(kMin);
  return static_cast<std::int32_t>(value);
}

std::int32_t LeadingDigits(const char* text, const char** end) {
  std::int64_t value = ReadMagnitude(text, end);
  return static_cast<std::int32_t>(value > kMax ? kMax : value);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool StartsNoCase(const char* text, const char* prefix) {
  for (; *prefix != '\0'; ++text, ++prefix)
    if (std::tolower(static_cast<unsigned char>(*text)) !=
        std::tolower(static_cast<unsigned char>(*prefix)))
      return false;
  return true;
}

bool SameNoCase(const char* a, const char* b) {
  // Equal lengths turn the prefix test into a whole match.
  return std::strlen(a) == std::strlen(b) && StartsNoCase(a, b);
}

void CopyField(char* field, std::size_t width, const char* text, std::size_t len) {
  std::memcpy(field, text, len);
  std::memset(field + len, 0, width - len);
}
