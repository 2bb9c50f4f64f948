/*
 * Holds the one list of option letters and derives the other views of it. OptionTable exposes the
 * rows for walking, FindOption picks the row of one letter, and BuildOptionString turns the rows
 * into a getopt-style string. A letter added to kOptions therefore appears in all three without
 * further edits.
 */
#include "frame/option_table.h"

#include "frame/option_handlers.h"

namespace {

using F = option_family;

// In the order of the option string; a letter with takes_arg is followed
// by ':' there.
constexpr option_def kOptions[] = {
    {'a', true, OptAccessMode, F::files},
    {'A', true, OptAttribute, F::message},
    {'b', true, OptBuffer, F::general},
    {'c', true, OptConvert, F::message},
    {'C', true, OptContext, F::message},
    {'d', true, OptDisplay, F::display},
    {'D', true, OptDelay, F::pacing},
    {'e', true, OptSearch, F::selection},
    {'E', true, OptSearch, F::selection},
    {'f', true, OptFile, F::files},
    {'F', true, OptFile, F::files},
    {'g', true, OptGetById, F::selection},
    {'G', true, OptDeadLetter, F::selection},
    {'h', false, OptStripHeaders, F::general},
    {'H', true, OptSelector, F::selection},
    {'i', true, OptInputQueue, F::queues},
    {'I', true, OptInputQueue, F::queues},
    {'l', true, OptSlotText, F::qmgr},
    {'j', true, OptLogMode, F::files},
    {'k', false, OptMarksIgnore, F::files},
    {'K', false, OptMarksCheck, F::files},
    {'L', true, OptLimits, F::files},
    {'m', true, OptQmgr, F::qmgr},
    {'n', true, OptDelimited, F::files},
    {'o', true, OptOutputQueue, F::queues},
    {'O', true, OptGeneral, F::message},
    {'p', false, OptPurge, F::general},
    {'P', true, OptPriority, F::selection},
    {'q', false, OptQuiet, F::general},
    {'r', true, OptRange, F::selection},
    {'R', true, OptRate, F::pacing},
    {'s', true, OptSearch, F::selection},
    {'S', true, OptSearch, F::selection},
    {'$', true, OptSeparator, F::queues},
    {'t', true, OptBatch, F::general},
    {'T', true, OptTime, F::selection},
    {'u', true, OptSlotText, F::qmgr},
    {'U', true, OptSlotText, F::qmgr},
    {'v', true, OptVerbose, F::display},
    {'V', true, OptDiagnostics, F::diagnostics},
    {'w', true, OptWait, F::general},
    {'x', true, OptSearch, F::selection},
    {'X', true, OptSearch, F::selection},
    {'z', true, OptSize, F::selection},
    {'?', true, OptHelp, F::help},
};

} // namespace

// The span only refers to kOptions, which has static storage, so rows reached through it stay
// valid for the whole run.
const std::span<const option_def> OptionTable{kOptions};

// A linear search that tells upper from lower case. The result points into the table and must not
// be freed.
const option_def* FindOption(char letter) {
  for (const option_def& def : kOptions)
    if (def.letter == letter) return &def;
  return nullptr;
}

// Each row needs one or two characters, and the check keeps one more free for the closing NUL.
// With size 4, "a:" fits (0 + 2 + 1 = 3), but 'A' would need 2 + 2 + 1 = 5, so the result is -1.
// On that path buf holds a partial string without a NUL and must not be used.
int BuildOptionString(char* buf, std::size_t size) {
  std::size_t len = 0;
  for (const option_def& def : kOptions) {
    std::size_t need = def.takes_arg ? 2 : 1;
    if (len + need + 1 > size) return -1;
    buf[len++] = def.letter;
    if (def.takes_arg) buf[len++] = ':';
  }
  buf[len] = '\0';
  return static_cast<int>(len);
}
