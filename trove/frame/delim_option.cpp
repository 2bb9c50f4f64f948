#include "frame/delim_option.h"

#include <cstring>
#include <initializer_list>

#include "frame/usage.h"
#include "ground/option_letters.h"
#include "ground/run_context.h"
#include "runtime/out.h"

namespace {

constexpr int kMaxDelimiter = 99;

// The delimiters one definition letter sets.
struct delimiter_def {
  char letter;
  delimiter run_context::*field;
  const char* name;      // as the length message names it
  const char* once_text; // the refusal of a second definition
  bool of_message;       // message delimiter, else property delimiter
};

constexpr delimiter_def kDelimiters[] = {
    {'s', &run_context::delim_start_msg, "Start message",
     "Start message delimiter must only be specified once.\n", true},
    {'e', &run_context::delim_end_msg, "End message",
     "End message delimiter only be specified once.\n", true},
    {'p', &run_context::delim_start_prop, "Start property",
     "Start property delimiter must only be specified once.\n", false},
    {'q', &run_context::delim_end_prop, "End property",
     "End property delimiter only be specified once.\n", false},
};

const delimiter_def& DefOf(char letter) {
  for (const delimiter_def& d : kDelimiters)
    if (d.letter == letter) return d;
  return kDelimiters[0];
}

// Include/exclude letters seen before a definition.
struct noted_flags {
  bool include;
  bool exclude;
};

void ApplyNoted(run_context* rc, noted_flags noted, bool to_message, bool to_props) {
  if (noted.include && to_message) rc->opts2 |= DELIM_INCLUDE_MSG;
  if (noted.exclude && to_message) rc->opts2 |= DELIM_EXCLUDE_MSG;
  if (noted.include && to_props) rc->opts2 |= DELIM_INCLUDE_PROPS;
  if (noted.exclude && to_props) rc->opts2 |= DELIM_EXCLUDE_PROPS;
}

void Store(run_context* rc, const delimiter_def& d, const char* text, std::size_t len) {
  delimiter& out = rc->*d.field;
  std::memcpy(out.text, text, len);
  out.text[len] = '\0';
  out.len = static_cast<std::uint32_t>(len);
}

bool DefineOne(run_context* rc, const delimiter_def& d, const char* value) {
  std::size_t len = std::strlen(value);
  if (len < 1 || len > kMaxDelimiter) {
    Err("%s delimiter must be between 1 and %d characters in length.\n", d.name, kMaxDelimiter);
    return false;
  }
  if ((rc->*d.field).text[0] != '\0') {
    Err("%s", d.once_text);
    return false;
  }
  Store(rc, d, value, len);
  return true;
}

// Length of the start delimiter of a "d:" text: its first half, or, for an
// opening tag followed by its closing tag ("<a></a>"), the opening tag,
// since a closing tag is one character longer. 0 for any other odd text.
std::size_t StartLength(const char* value, std::size_t len) {
  std::size_t half = len / 2;
  if (len % 2 == 0) return half;
  const char* closing = value + half;
  bool tag_pair = half >= 2 && value[0] == '<' && value[half - 1] == '>' && closing[0] == '<' &&
                  closing[1] == '/' && std::memcmp(closing + 2, value + 1, half - 1) == 0;
  return tag_pair ? half : 0;
}

// "d:": start and end message delimiters from one text.
bool DefineBoth(run_context* rc, const char* value) {
  std::size_t len = std::strlen(value);
  std::size_t start = StartLength(value, len);
  if (len % 2 != 0 && start == 0) {
    Err("Message delimiter parameter must be even in length.\n");
    return false;
  }
  if (len < 2 || len - start > kMaxDelimiter) {
    Err("Message delimiters must be between 1 and %d characters in length.\n", kMaxDelimiter);
    return false;
  }
  for (char letter : {'s', 'e'}) {
    if ((rc->*DefOf(letter).field).text[0] != '\0') {
      Err("%s", DefOf(letter).once_text);
      return false;
    }
  }
  Store(rc, DefOf('s'), value, start);
  Store(rc, DefOf('e'), value + start, len - start);
  return true;
}

// The definition starting at def (inside arg); noted flags go with it.
bool Define(run_context* rc, char letter, const char* arg, const char* def, noted_flags noted) {
  int shown = static_cast<int>(def - arg + 1);
  if (def[1] != ':') {
    Err("Expected ':' after parameter -%c%.*s\n", letter, shown, arg);
    return false;
  }
  if (*def == 'd') {
    if (!DefineBoth(rc, def + 2)) return false;
    ApplyNoted(rc, noted, true, false);
    return true;
  }
  for (const delimiter_def& d : kDelimiters) {
    if (d.letter != *def) continue;
    if (!DefineOne(rc, d, def + 2)) return false;
    ApplyNoted(rc, noted, d.of_message, !d.of_message);
    return true;
  }
  Err("Unrecognised -%c%.*s parameter.\n\n", letter, shown, arg);
  ShowUsage(letter);
  return false;
}

} // namespace

int ParseDelimiterOption(run_context* rc, char letter, const char* arg) {
  rc->opts2 |= DELIMITED;
  noted_flags noted{false, false};
  for (const char* p = arg; *p; ++p) {
    const sub_letter* row = FindSubLetter(kDelimitedLetters, *p);
    // A definition, or what is no letter here, takes the rest.
    if (!row || ColonFollows(*row)) return Define(rc, letter, arg, p, noted) ? 1 : 0;
    SetSubLetter(rc, *row);
    if (*p == 'i') noted.include = true;
    if (*p == 'n') noted.exclude = true;
  }
  ApplyNoted(rc, noted, true, true);
  return 1;
}
