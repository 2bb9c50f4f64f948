// The usage table: every line the program prints about its own use, in the
// order of the full usage. Shared by the displays, the tests and the man page
// check.
#pragma once

#include <span>

struct usage_row {
  char key;         // the option letter the row belongs to; 0 for none
  const char* text; // a printf format without arguments ("%%" prints '%')
};

// The rows in display order.
extern const std::span<const usage_row> UsageTable;

// The sub-letter a row documents, or 0: the first character of the row's
// first word when it is a letter, a digit or '!' and the word is not an
// ordinary word ("x..y", "c:<CCSID>", "s[-]" give x, c, s; "Message" and
// "[>=" give none). *colon tells whether the letter takes a text after a
// ':' ("i:", "d:<...>"; not the ':' of "B:Don't check ...").
char UsageSubLetter(const char* text, bool* colon);
// Whether the row is an option's heading ("        [-C ...").
bool IsUsageHeading(const usage_row& row);
