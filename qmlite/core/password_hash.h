// Stored passwords: a salted PBKDF2-HMAC-SHA256 hash, never the password.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qmlite {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest Sha256(std::string_view data);

// PBKDF2 with HMAC-SHA256, one 32-byte block.
Sha256Digest Pbkdf2Sha256(std::string_view password, std::string_view salt,
                          std::uint32_t iterations);

// "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>" with a fresh random salt;
// empty when no random salt can be had.
std::string HashPassword(std::string_view password);

// Whether password matches a stored hash; false for anything malformed.
bool PasswordMatches(std::string_view stored, std::string_view password);

} // namespace qmlite
