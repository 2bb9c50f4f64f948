// The option table: every command-line letter once, with whether it takes
// an argument, its handler and its family. The scanner's option string,
// the argument echo and the table checks all come from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

struct run_context;

// State of one scan of the command line.
struct option_scan {
  int argc;
  char** argv;
  int index;            // next argument to look at; starts at 1
  const char* next;     // next letter inside the current argument, or null
  char letter;          // the letter last read (kept for messages)
  int ordinal;          // options handled so far, counting this one
  int first_qm_ordinal; // ordinal of the first -m
  int qm_slot;          // slot of the last -m; 0 before any
  int files_named;      // -f/-F names seen
};

// Handlers return 0 when the option is accepted, otherwise the run's exit
// code (2046 after a refusal or help display, 2071 without memory); a
// refusal has printed its message.
using option_handler = int (*)(run_context* rc, option_scan* scan, const char* arg);

enum class option_family : std::uint8_t {
  general,     // -h -p -q -b -t -w
  files,       // -a -f -F -L -n -j -k -K
  display,     // -d -v
  diagnostics, // -V: not in the usage text
  message,     // -A -c -C -O
  selection,   // -r -T -z -P -g -G -H and the search strings
  queues,      // -i -I -o -$
  qmgr,        // -m -l -u -U
  pacing,      // -D -R
  help,        // -?: handled by the scanner's help forms
};

struct option_def {
  char letter;
  bool takes_arg;
  option_handler handler;
  option_family family;
};

// The options in the order of the option string.
extern const std::span<const option_def> OptionTable;

// The row of letter, or null (':' is never a letter).
const option_def* FindOption(char letter);

// Writes the option string ("a:A:b:...") derived from the table into buf;
// returns its length, or -1 when size is too small.
int BuildOptionString(char* buf, std::size_t size);
