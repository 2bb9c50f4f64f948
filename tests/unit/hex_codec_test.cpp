// The hex codec against the one-pair-at-a-time reading it must equal:
// long runs take the sixteen- and thirty-two-at-a-time paths, so every run
// length, every place of a non-digit and both letter cases are tried.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "files/hex_codec.h"
#include "simd_levels.h"

namespace {

using std::string;

int Value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// HexDecode without blanks, a pair at a time.
HexDecoded Reference(const string& text, std::size_t max_bytes, string* out) {
  // A non-digit in the first place of a pair, the end of the text or a full output stops cleanly.
  // "41G" gives one byte and stops at the G.
  std::size_t i = 0;
  while (out->size() < max_bytes && i < text.size() && Value(text[i]) >= 0) {
    // A pair that has begun must be complete: "4" and "4G" are both bad, and there is no stop
    // position then.
    if (i + 1 >= text.size() || Value(text[i + 1]) < 0) return {out->size(), nullptr, true};
    *out += static_cast<char>(Value(text[i]) << 4 | Value(text[i + 1]));
    i += 2;
  }
  return {out->size(), text.data() + i, false};
}

class HexCodec : public AtSimdLevel<> {};
TROVE_AT_EVERY_SIMD_LEVEL(HexCodec);

TEST_P(HexCodec, DecodeEqualsPairByPairReading) {
  static const char kChars[] = "0123456789ABCDEFabcdef";
  // Mostly the neighbours of the digit and letter ranges, where a comparison off by one would
  // show, and two bytes with the high bit set.
  static const char kOthers[] = "gG/:@`\x80\xff ";
  // The fixed seed makes a failing round come back on the next run.
  std::mt19937 rng(77);
  for (int round = 0; round < 40000; ++round) {
    string text(rng() % 180, '0');
    for (char& c : text)
      c = kChars[rng() % (sizeof kChars - 1)];
    if (!text.empty() && rng() % 2 == 0)
      text[rng() % text.size()] = kOthers[rng() % (sizeof kOthers - 1)];
    // At most 179 digits give 89 bytes, so 200 never cuts the output short, while the smaller
    // limits often do.
    std::size_t max_bytes = rng() % 4 == 0 ? rng() % 100 : 200;
    string want;
    HexDecoded expected = Reference(text, max_bytes, &want);
    unsigned char out[200];
    HexDecoded got = HexDecode(text.data(), text.data() + text.size(), out, max_bytes, false);
    ASSERT_EQ(got.bad, expected.bad) << text;
    ASSERT_EQ(got.bytes, expected.bytes) << text;
    ASSERT_EQ(string(reinterpret_cast<char*>(out), got.bytes), want) << text;
    if (!expected.bad) {
      ASSERT_EQ(got.stop, expected.stop) << text;
    }
  }
}

TEST_P(HexCodec, EncodeGivesUpperCasePairsForEveryLength) {
  string bytes;
  for (int i = 0; i < 300; ++i)
    bytes += static_cast<char>(i * 37);
  for (std::size_t n = 0; n <= bytes.size(); ++n) {
    string want;
    for (std::size_t i = 0; i < n; ++i) {
      auto b = static_cast<unsigned char>(bytes[i]);
      want += "0123456789ABCDEF"[b >> 4];
      want += "0123456789ABCDEF"[b & 15];
    }
    string got(2 * n, '\0');
    char* end = HexEncode(got.data(), reinterpret_cast<const unsigned char*>(bytes.data()), n);
    ASSERT_EQ(end, got.data() + 2 * n);
    ASSERT_EQ(got, want) << n;
  }
}

} // namespace
