// The ASCII to EBCDIC translation of the EBCDIC search strings (-e, -E), and
// its reverse for showing such strings again. Both tables are constants, so
// the dead-letter display can use them as well.
#pragma once

#include <array>
#include <cstdint>

namespace ebcdic_detail {

// IBM code page 037 for the printable ASCII characters 0x20..0x7E.
inline constexpr std::uint8_t kPrintable037[95] = {
    0x40, 0x5A, 0x7F, 0x7B, 0x5B, 0x6C, 0x50, 0x7D, 0x4D, 0x5D, 0x5C, 0x4E, 0x6B, 0x60, 0x4B, 0x61,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0x7A, 0x5E, 0x4C, 0x7E, 0x6E, 0x6F,
    0x7C, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6,
    0xD7, 0xD8, 0xD9, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xBA, 0xE0, 0xBB, 0xB0, 0x6D,
    0x79, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96,
    0x97, 0x98, 0x99, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xC0, 0x4F, 0xD0, 0xA1};

inline constexpr std::uint8_t kEbcdicDot = 0x4B;

// Code page 037 with the program's own choices for the brackets, '^' and
// '`', and a few control and extended bytes; every other byte is '.'.
constexpr std::array<std::uint8_t, 256> MakeAsciiToEbcdic() {
  std::array<std::uint8_t, 256> t{};
  for (auto& b : t)
    b = kEbcdicDot;
  for (int c = 0x20; c <= 0x7E; ++c)
    t[c] = kPrintable037[c - 0x20];
  t['['] = 0xAD;
  t[']'] = 0xBD;
  t['^'] = kEbcdicDot;
  t['`'] = kEbcdicDot;
  t[0x0A] = 0x15;
  t[0x0D] = 0x0D;
  t[0x9C] = 0x5B;
  t[0xDD] = 0x6A;
  return t;
}

// The lowest ASCII byte that translates to each EBCDIC byte; EBCDIC '.' and
// bytes nothing translates to show as '.'.
constexpr std::array<std::uint8_t, 256> MakeEbcdicToAscii(const std::array<std::uint8_t, 256>& to) {
  std::array<std::uint8_t, 256> t{};
  std::array<bool, 256> set{};
  for (int a = 0; a < 256; ++a) {
    if (set[to[a]]) continue;
    t[to[a]] = static_cast<std::uint8_t>(a);
    set[to[a]] = true;
  }
  for (int e = 0; e < 256; ++e)
    if (!set[e]) t[e] = '.';
  t[kEbcdicDot] = '.';
  return t;
}

} // namespace ebcdic_detail

inline constexpr std::array<std::uint8_t, 256> AsciiToEbcdic = ebcdic_detail::MakeAsciiToEbcdic();
inline constexpr std::array<std::uint8_t, 256> EbcdicToAscii =
    ebcdic_detail::MakeEbcdicToAscii(AsciiToEbcdic);
