// Stored passwords: the hash functions against published vectors, and the
// stored form that never holds the password itself.
#include <gtest/gtest.h>

#include <string>

#include "qmlite/core/password_hash.h"

namespace {

// Each byte gives two digits, high half first, so 0xe3 becomes "e3" and a digest compares directly
// with the lower-case vectors.
std::string Hex(const qmlite::Sha256Digest& d) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (auto b : d)
    out += {digits[b >> 4], digits[b & 15]};
  return out;
}

TEST(PasswordHash, Sha256AndPbkdf2MatchPublishedVectors) {
  EXPECT_EQ(Hex(qmlite::Sha256("")),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Hex(qmlite::Sha256("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // These 56 bytes leave no room in a 64-byte block for the padding bit and the 8-byte length, so
  // a second block must be hashed.
  EXPECT_EQ(Hex(qmlite::Sha256("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(Hex(qmlite::Pbkdf2Sha256("password", "salt", 1)),
            "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b");
  // With one iteration the result is a single HMAC. A higher count is needed to check that each
  // round feeds the next.
  EXPECT_EQ(Hex(qmlite::Pbkdf2Sha256("password", "salt", 4096)),
            "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a");
}

TEST(PasswordHash, StoredFormHoldsNoPasswordAndChecksIt) {
  std::string stored = qmlite::HashPassword("s3cret-pw");
  EXPECT_EQ(stored.find("s3cret"), std::string::npos);
  // A search backwards from position 0 can match at the start alone, so this is a starts-with
  // test.
  EXPECT_EQ(stored.rfind("pbkdf2-sha256$", 0), 0u);
  EXPECT_NE(stored, qmlite::HashPassword("s3cret-pw")); // a fresh salt each time
  EXPECT_TRUE(qmlite::PasswordMatches(stored, "s3cret-pw"));
  EXPECT_FALSE(qmlite::PasswordMatches(stored, "s3cret-pX"));
  EXPECT_FALSE(qmlite::PasswordMatches(stored, ""));
  // Malformed forms must simply not match. The second is the bare password, which a plain
  // comparison would accept.
  for (const char* bad : {"", "s3cret-pw", "pbkdf2-sha256$", "pbkdf2-sha256$0$00$00",
                          "pbkdf2-sha256$10$zz$00", "md5$10$00$00"})
    EXPECT_FALSE(qmlite::PasswordMatches(bad, "s3cret-pw")) << bad;
}

} // namespace
