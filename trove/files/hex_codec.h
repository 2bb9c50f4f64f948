// Hex digits both ways, table-driven: the writer's X lines and attribute
// values, and every reader's pairs of digits.
#pragma once

#include <cstddef>

// Writes two upper-case digits per byte; returns the end of the output.
char* HexEncode(char* out, const unsigned char* bytes, std::size_t n);

// The 32 digits of the 16 bytes at bytes (all 16 are read) stored at out:
// the short lines of mixed data, where 16 bytes can be read past the line.
void HexEncodeSixteen(char* out, const unsigned char* bytes);

// Value of a hex digit (either case), or -1.
int HexValue(unsigned char c);

// Result of HexDecode.
struct HexDecoded {
  std::size_t bytes; // bytes stored
  const char* stop;  // where decoding ended
  bool bad;          // a pair's second character was not a digit
};

// Decodes pairs from [p, end) into out, at most max_bytes. A pair whose
// first character is not a digit, or the end, stops without error; with
// skip_blanks blanks before each pair are passed over.
HexDecoded HexDecode(const char* p, const char* end, unsigned char* out, std::size_t max_bytes,
                     bool skip_blanks);
