/*
 * Builds SHA-256, HMAC and PBKDF2 on top of each other and uses them to make and check stored
 * password texts. Compress folds one 64-byte block into the hash state, Sha256Of pads and feeds
 * it, Hmac runs that twice, and Pbkdf2Sha256 chains Hmac calls. HashPassword writes the salt and
 * iteration count into its result, and PasswordMatches reads them back to repeat the same
 * derivation. No state is shared between calls.
 */
#include "qmlite/core/password_hash.h"

#include <sys/random.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qmlite {
namespace {

// Applies to new hashes only: a stored text carries its own count, so changing this leaves
// existing ones valid.
constexpr std::uint32_t kIterations = 10000;
constexpr std::string_view kScheme = "pbkdf2-sha256";

constexpr std::uint32_t kRoundK[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must be 1 to 31; with 0 the left shift would be by 32, which is undefined.
std::uint32_t Rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

void Compress(std::uint32_t h[8], const std::uint8_t block[64]) {
  std::uint32_t w[64];
  // Words are read big-endian whatever the host order: bytes 61 62 63 80 become 0x61626380.
  for (int i = 0; i < 16; ++i)
    w[i] = std::uint32_t(block[4 * i]) << 24 | std::uint32_t(block[4 * i + 1]) << 16 |
           std::uint32_t(block[4 * i + 2]) << 8 | block[4 * i + 3];
  for (int i = 16; i < 64; ++i) {
    std::uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    std::uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  // k is the eighth working variable, since h names the state array; sums wrap modulo 2^32, as the
  // algorithm needs.
  std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
  for (int i = 0; i < 64; ++i) {
    std::uint32_t t1 =
        k + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRoundK[i] + w[i];
    std::uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    k = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  // The state is added to, not replaced, which chains each block to those before it.
  h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += k;
}

// SHA-256 over the concatenation of two texts (HMAC needs key pad + message).
Sha256Digest Sha256Of(std::string_view first, std::string_view second) {
  std::uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::uint8_t block[64];
  std::size_t used = 0;
  std::uint64_t bits = (std::uint64_t(first.size()) + second.size()) * 8;
  auto feed = [&](std::string_view part) {
    for (char ch : part) {
      block[used++] = static_cast<std::uint8_t>(ch);
      if (used == 64) Compress(h, block), used = 0;
    }
  };
  feed(first);
  feed(second);
  block[used++] = 0x80;
  // The last 8 bytes of the final block hold the bit length. A 55-byte message leaves used at 56
  // and still fits; 56 bytes make it 57, so zeros finish this block and the length goes into
  // another.
  if (used > 56) {
    std::memset(block + used, 0, 64 - used);
    Compress(h, block);
    used = 0;
  }
  std::memset(block + used, 0, 56 - used);
  for (int i = 0; i < 8; ++i)
    block[56 + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
  Compress(h, block);
  Sha256Digest out;
  for (int i = 0; i < 32; ++i)
    out[i] = static_cast<std::uint8_t>(h[i / 4] >> (24 - 8 * (i % 4)));
  return out;
}

std::string_view View(const Sha256Digest& d) {
  return {reinterpret_cast<const char*>(d.data()), d.size()};
}

Sha256Digest Hmac(std::string_view key, std::string_view message) {
  // Declared outside the branch because key may point into it until the loop below is done.
  Sha256Digest hashed_key;
  if (key.size() > 64) {
    hashed_key = Sha256(key);
    key = View(hashed_key);
  }
  char ipad[64], opad[64];
  for (std::size_t i = 0; i < 64; ++i) {
    auto k = static_cast<char>(i < key.size() ? key[i] : 0);
    ipad[i] = static_cast<char>(k ^ 0x36);
    opad[i] = static_cast<char>(k ^ 0x5c);
  }
  Sha256Digest inner = Sha256Of({ipad, 64}, message);
  return Sha256Of({opad, 64}, View(inner));
}

std::string Hex(const std::uint8_t* p, std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += kDigits[p[i] >> 4];
    out += kDigits[p[i] & 15];
  }
  return out;
}

bool Unhex(std::string_view hex, std::string* out) {
  if (hex.size() % 2) return false;
  out->clear();
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    char pair[3] = {hex[i], hex[i + 1], 0};
    char* end = nullptr;
    long v = std::strtol(pair, &end, 16);
    // The parse must consume both characters: "4g" stops after one and is refused.
    if (end != pair + 2) return false;
    *out += static_cast<char>(v);
  }
  return true;
}

std::string Format(std::uint32_t iterations, std::string_view salt, const Sha256Digest& hash) {
  return std::string(kScheme) + "$" + std::to_string(iterations) + "$" +
         Hex(reinterpret_cast<const std::uint8_t*>(salt.data()), salt.size()) + "$" +
         Hex(hash.data(), hash.size());
}

} // namespace

Sha256Digest Sha256(std::string_view data) { return Sha256Of(data, {}); }

Sha256Digest Pbkdf2Sha256(std::string_view password, std::string_view salt,
                          std::uint32_t iterations) {
  std::string first(salt);
  // The explicit length is needed, as the literal starts with NUL bytes.
  first += std::string("\0\0\0\1", 4); // block index 1
  Sha256Digest u = Hmac(password, first);
  Sha256Digest t = u;
  // Starts at 1 because the Hmac above was the first iteration; each round hashes the previous u,
  // and t gathers the XOR of them all.
  for (std::uint32_t i = 1; i < iterations; ++i) {
    u = Hmac(password, View(u));
    for (int j = 0; j < 32; ++j)
      t[j] ^= u[j];
  }
  return t;
}

std::string HashPassword(std::string_view password) {
  char salt[16];
  // A short read counts as failure too, so no partly filled salt is used.
  if (getrandom(salt, sizeof salt, 0) != static_cast<ssize_t>(sizeof salt)) return {};
  std::string_view s(salt, sizeof salt);
  return Format(kIterations, s, Pbkdf2Sha256(password, s, kIterations));
}

bool PasswordMatches(std::string_view stored, std::string_view password) {
  // scheme $ iterations $ salt $ hash
  std::size_t a = stored.find('$'), b = stored.find('$', a + 1), c = stored.find('$', b + 1);
  // After a failed find, npos + 1 wraps to 0 and the next search starts over, so testing all three
  // afterwards is enough.
  if (a == std::string_view::npos || b == std::string_view::npos || c == std::string_view::npos ||
      stored.substr(0, a) != kScheme)
    return false;
  std::string digits(stored.substr(a + 1, b - a - 1)), salt, want;
  char* end = nullptr;
  unsigned long iterations = std::strtoul(digits.c_str(), &end, 10);
  // The upper bound limits the work a stored text can demand, and the 32-byte test keeps want[i]
  // in range in the loop below.
  if (digits.empty() || *end || iterations == 0 || iterations > 10000000 ||
      !Unhex(stored.substr(b + 1, c - b - 1), &salt) || !Unhex(stored.substr(c + 1), &want) ||
      want.size() != 32)
    return false;
  Sha256Digest got = Pbkdf2Sha256(password, salt, static_cast<std::uint32_t>(iterations));
  unsigned diff = 0; // compared in full, so the time says nothing about the match
  for (int i = 0; i < 32; ++i)
    diff |= static_cast<std::uint8_t>(want[i]) ^ got[i];
  return diff == 0;
}

} // namespace qmlite
