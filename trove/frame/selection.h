// Message selection as the command line sets it: the table of the six
// search-string lists, the selection summary printed at the start of a
// run, and the local time text both use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "ground/run_context.h"

enum class search_coding : std::uint8_t { ascii, ebcdic, hex };

// One search-string list: the option that fills it and the words its
// messages use.
struct search_kind {
  char letter;
  search_string (run_context::*list)[MAX_SEARCH_STRINGS];
  search_coding coding;
  bool negated;           // "not" list: messages must not contain the string
  int limit;              // characters of the option text
  const char* count_name; // "ASCII", "Ebcdic 'not'", ...: too many strings
  const char* limit_name; // "search string" or "hex search string": too long
  const char* shown_name; // "ASCII", "EBCDIC", "HEX": the summary line
};

// In the order the summary lists them: -s -S -e -E -x -X.
extern const std::span<const search_kind> SearchKinds;

// Normalises the message range (also when quiet), then, unless quiet,
// prints "Message selection active:" and one line per criterion set. Its
// range line tells "up to" from a range given from 1, so call it on the
// range as the options left it.
void PrintSelection(run_context* rc);
// A range without a start begins at 1; a reversed one is turned round.
void NormaliseRange(run_context* rc);

// t as local time in the form "Wed Jun 30 21:49:08 1993\n" (with the line
// end); size 32 is enough. Returns buf.
const char* LocalTimeText(std::int64_t t, char* buf, std::size_t size);
