// Small readers of option texts shared by the option handlers and the
// parsers of other subsystems that take a command-line argument.
#pragma once

#include <cstddef>
#include <cstdint>

// Reads like atoi: leading blanks, an optional sign, then decimal digits;
// 0 when there is no digit. Values beyond 32 bits are held at the nearest
// limit. *end (when given) receives the first character not read.
std::int32_t LeadingInt(const char* text, const char** end = nullptr);
// Decimal digits only (no blanks, no sign); 0 when none. Held at INT32_MAX.
std::int32_t LeadingDigits(const char* text, const char** end = nullptr);
// Value of a hexadecimal digit of either case, or -1.
int HexDigit(char c);
// Letter case ignored; both texts terminated.
bool SameNoCase(const char* a, const char* b);
bool StartsNoCase(const char* text, const char* prefix);
// Copies len bytes of text into a fixed field of width bytes and fills the
// rest with zero bytes; the caller has checked len <= width.
void CopyField(char* field, std::size_t width, const char* text, std::size_t len);
