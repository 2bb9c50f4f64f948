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
