// Vector kernels over bytes. Each does the part of a job that whole vectors
// cover and says how far it got; the plain code of the caller, which states
// the format, does the rest. At the scalar level each does nothing.
#pragma once

#include <cstddef>
#include <cstdint>

// Upper-case hex digits of bytes[0..n) at out; n when done (n >= 16 and a
// vector level), else 0. The last sixteen may overlap the ones before.
std::size_t KernelHexEncode(char* out, const unsigned char* bytes, std::size_t n);

// The 32 digits of the 16 bytes at bytes (all 16 read and written); false
// at the scalar level, with nothing written.
bool KernelHexEncodeSixteen(char* out, const unsigned char* bytes);

// Pairs of hex digits (either case) at p decoded into out while whole
// vectors of them are digits: the number decoded, up to pairs, every one of
// them a digit pair. Where it stops the caller goes on a pair at a time.
std::size_t KernelHexDecode(const char* p, std::size_t pairs, unsigned char* out);

// bytes[0..n) copied to out with every byte outside 32..126 as dot; n when
// done (n >= 16 and a vector level), else 0.
std::size_t KernelShowPrintable(char* out, const unsigned char* bytes, std::size_t n, char dot);

// Offset in p[0..n) of the first a or b among the whole sixteens scanned,
// or the number of bytes scanned when none holds one.
std::size_t KernelFindEither(const unsigned char* p, std::size_t n, unsigned char a,
                             unsigned char b);

// Same for the first line feed or NUL.
std::size_t KernelFindLineFeedOrNul(const char* p, std::size_t n);

// Membership bits of p[0..n) in the set whose bytes c have
// low[c & 15] & high[c >> 4] != 0: bit i % 64 of bits[i / 64] for byte i,
// for the whole sixteens it covers (the number of bytes returned); the
// bits of each sixteen are stored as a 16-bit piece, little-endian.
std::size_t KernelClassify(const unsigned char low[16], const unsigned char high[16],
                           const unsigned char* p, std::size_t n, std::uint64_t* bits,
                           std::size_t prefetch_ahead);

// The brackets ( ) < > [ ] { } of the 32 bytes at p as bits, and the bytes
// equal to stop as *stops (when with_stop); false at the scalar level.
bool KernelBracketMarks(const char* p, char stop, bool with_stop, std::uint32_t* brackets,
                        std::uint32_t* stops);
