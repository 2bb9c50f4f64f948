// The letters options (-A -C -d -g -G -L -n -O -v -V): each sub-letter declared
// once, with the bit it sets and its usage line. The handlers parse with
// these rows, the usage table renders its lines from them and the shell
// completion is written from them, so none can drift from another. Below
// every user, since -L is parsed beside the file series it limits.
#pragma once

#include <cstdint>
#include <span>

#include "ground/run_context.h"

struct sub_letter {
  char letter;
  const char* tail;                 // shown after the letter in usage ("[-]", "<Length>"), or "";
                                    // one starting with ':' is written with a ':' after the letter
  std::uint32_t run_context::*word; // flags word of bit; null when the handler keeps a value
  std::uint32_t bit;
  const char* help; // the usage line's text, without '%'; "" when the tail says it all;
                    // one starting with ':' follows the letter without a blank
  bool listed;      // false: accepted but left out of the usage
};

// The rows of one option, and how its usage lines are laid out: indent
// blanks, then the letter and its tail padded to column characters (one
// blank at least), then the help.
struct sub_letter_group {
  char option;
  int indent;
  int column;
  std::span<const sub_letter> rows;
  bool combining; // several letters in one argument (-dAs), else one letter leads it (-CA)
  char lead = 0;  // of one-letter options, a row that may come before the letter (-gxm)
};

// The row of letter, or null.
const sub_letter* FindSubLetter(const sub_letter_group& group, char letter);
// Sets the row's bit when it has a flags word.
void SetSubLetter(run_context* rc, const sub_letter& row);
// Whether the letter is written with a ':' after it ("-Gi:", "-nd:<>").
bool ColonFollows(const sub_letter& row);

namespace sub_letters {

using R = run_context;

// -A: one letter and a ':', then its value; r also makes the message a
// request.
inline constexpr sub_letter kAttributes[] = {
    {'c', ":<CCSID>", &R::attr_flags, ATTR_CCSID, "", true},
    {'e', ":<Expiry>", &R::attr_flags, ATTR_EXPIRY, "", true},
    {'f', ":<Format>", &R::attr_flags, ATTR_FORMAT, "", true},
    {'p', ":<Priority>", &R::attr_flags, ATTR_PRIORITY, "", true},
    {'r', ":[<Reply Queue Manager/>]<Reply Queue>", &R::attr_flags, ATTR_REPLY_Q, "", true},
    {'t', ":<REQUEST|REPLY|DATAGRAM|REPORT>", &R::attr_flags, ATTR_MSGTYPE, "", true},
};

// -C: one letter, replacing any context chosen before.
inline constexpr sub_letter kContext[] = {
    {'A', "", &R::opts, CONTEXT_SET_ALL, "Set all context (default)", true},
    {'I', "", &R::opts, CONTEXT_SET_IDENTITY, "Set identity context", true},
    {'a', "", &R::opts, CONTEXT_PASS_ALL, "Pass all context", true},
    {'i', "", &R::opts, CONTEXT_PASS_IDENTITY, "Pass identity context", true},
    {'d', "", &R::opts, CONTEXT_DEFAULT, "Default context", true},
    {'n', "", &R::opts, CONTEXT_NONE, "No context", true},
    {'t', "", &R::opts, CONTEXT_SET_ALL_TIMES, "Set all context and update times", true},
};

// -d: K also sets quiet mode, s- also omits the queue status, w reads a
// width, and x starts the self-test word "xtest".
inline constexpr sub_letter kDisplay[] = {
    {'a', "", &R::opts, FMT_ASCII_COLS, "Add ASCII columns to HEX file", true},
    {'A', "", &R::opts, FMT_ASCII_LINES, "Write output file in ASCII lines rather than HEX", true},
    {'c', "", &R::opts, APPLDATA_CHAR, "Output ApplData MQMD fields as char", true},
    {'C', "", &R::opts, SUMMARY_CORRELID, "Display Correlation Id in summary", true},
    {'H', "", &R::opts2, NO_HEADER, "Don't write file header", true},
    {'i', "", &R::opts, MSG_INDEX, "Write message index", true},
    {'k', "", &R::opts2, COUNT, "Count messages", true},
    {'K', "", &R::opts2, COUNT, "Count messages, output result only", true},
    {'M', "", &R::opts, SUMMARY_MSGID, "Display Message Ids in summary", true},
    {'N', "", &R::opts2, NO_MQMD, "Don't write MQMD to file", true},
    {'p', "", &R::opts2, FMT_PRINTABLE, "Write output file in printable characters format", true},
    {'r', "", &R::opts2, FMT_RAW, "Write output file in raw byte format", true},
    {'s', "[-]", &R::opts, SUMMARY, "Display queue summary [omit DIS QSTATUS]", true},
    {'t', "", &R::opts2, FMT_TEXT, "Write output file in text lines", true},
    {'T', "", &R::opts, SHOW_TIME_ON_Q, "Display time on queue", true},
    {'w', "<Length>", nullptr, 0, "Data width", true},
    {'x', "test", nullptr, 0, "Format self-test", false},
};

// -g: x (the id is in hex, the group's lead) may come first, then the
// letter of the id and the id.
inline constexpr sub_letter kGetById[] = {
    {'x', "", nullptr, 0, "Id is in Hex", true},
    {'m', "", &R::opts, BY_MSGID, "Id is Message Id", true},
    {'c', "", &R::opts, BY_CORRELID, "Id is Correlation Id", true},
    {'g', "", &R::opts, BY_GROUPID, "Id is Group Id", true},
};

// -G: one letter and a ':', then its value.
inline constexpr sub_letter kDeadLetter[] = {
    {'i', ":", &R::opts2, DLQ_INVERT, "Invert Filter", true},
    {'r', ":<Dead Letter Queue Reason Code>", &R::opts2, DLQ_REASON, "", true},
    {'t', ":[<Qm Mask>/]<Queue Mask>", &R::opts2, DLQ_TARGET, "Target Queue", true},
};

// -L: one letter, then its limit.
inline constexpr sub_letter kLimits[] = {
    {'a', "<Age>(s|m|h)", nullptr, 0, "Maximum file age", true},
    {'s', "<Size>(b|k|m|g)", nullptr, 0, "Maximum file size", true},
    {'m', "<Message>", nullptr, 0, "Maximum messages per file", true},
};

// -n: flag letters, up to one delimiter definition that takes the rest of
// the argument; i and n apply to the definition after them, or to all
// delimiters when none follows.
inline constexpr sub_letter kDelimited[] = {
    {'1', "", &R::opts2, DELIM_WHOLE_FILE, "Read entire file as one message", true},
    {'B', "", &R::opts3, DELIM_NO_BRACKETS, ":Don't check for matching brackets", true},
    {'d', ":<Message Delimiters>", nullptr, 0, "", true},
    {'e', ":<Message End Delimiter>", nullptr, 0, "", true},
    {'F', "", &R::opts2, DELIM_NO_PRECOUNT, "No preliminary message count", true},
    {'i', "", nullptr, 0, "Include delimiters", true},
    {'n', "", nullptr, 0, "Dont include delimiters", true},
    {'s', ":<Message Start Delimiter>", nullptr, 0, "", true},
    {'p', ":<Property Start Delimiter>", nullptr, 0, "", true},
    {'q', ":<Property End Delimiter>", nullptr, 0, "", true},
    {'W', "", &R::opts2, DELIM_KEEP_WHITESPACE, "Dont strip whitespace from properties", true},
    {'!', "", &R::opts2, DELIM_SAME_OK, "Allow message delimiters to be the same", true},
};

// -O: S also reads an optional "(CFH3)".
inline constexpr sub_letter kGeneral[] = {
    {'a', "", &R::opts2, ASYNC_PUT, "Asynchronous Put", true},
    {'B', "", &R::opts2, NO_BACKOUT_REQUEUE, "No backout Queue processing", true},
    {'e', "", &R::opts2, EXCLUSIVE, "Open input queue exclusively", true},
    {'F', "", &R::opts2, NO_FORCE_RFH2, "No force MQRFH2", true},
    {'I', "", &R::opts2, INDIVIDUAL_QUEUES,
     "Use individual queues when multiple queue destinations", true},
    {'r', "", &R::opts2, READ_AHEAD, "Read Ahead", true},
    {'S', "[(CFH3)]", &R::opts2, FULL_DATA, "Keep the whole message data [CFH3 processing]", false},
    {'T', "", &R::opts2, FULL_DATA, "Keep the whole message data", false},
};

// -v: s and t read an optional count; ! prints the word sizes.
inline constexpr sub_letter kVerbose[] = {
    {'a', "", &R::verbose, VERBOSE_API, "Print APIs", true},
    {'d', "", &R::verbose, VERBOSE_DESTINATIONS, "Print Destinations", true},
    {'r', "", &R::verbose, VERBOSE_RATE, "Rate details", true},
    {'s', "[messages]", &R::verbose, VERBOSE_STATUS, "Report Status", true},
    {'t', "[seconds]", &R::verbose, VERBOSE_STATUS, "Report Status", true},
    {'!', "", nullptr, 0, "Print the sizes of MQLONG and pointers", false},
};

// -V: letters are looked for anywhere in the text; T also prints examples.
inline constexpr sub_letter kDiagnostics[] = {
    {'m', "", &R::debug, DEBUG_MEMORY, "Trace memory use", false},
    {'t', "", &R::debug, DEBUG_TIME, "Trace time computations", false},
    {'T', "", &R::debug, DEBUG_TIME_EXAMPLES, "Show example time values", false},
    {'v', "", &R::debug, DEBUG_WORD_SIZE, "Print the word size and byte order", false},
};

} // namespace sub_letters

inline constexpr sub_letter_group kAttributeLetters{'A', 12, 0, sub_letters::kAttributes, false};
inline constexpr sub_letter_group kContextLetters{'C', 12, 3, sub_letters::kContext, false};
inline constexpr sub_letter_group kDisplayLetters{'d', 12, 10, sub_letters::kDisplay, true};
inline constexpr sub_letter_group kGetByIdLetters{'g', 12, 3, sub_letters::kGetById, false, 'x'};
inline constexpr sub_letter_group kDeadLetterLetters{'G', 12, 30, sub_letters::kDeadLetter, false};
inline constexpr sub_letter_group kLimitLetters{'L', 12, 17, sub_letters::kLimits, false};
inline constexpr sub_letter_group kDelimitedLetters{'n', 11, 2, sub_letters::kDelimited, true};
inline constexpr sub_letter_group kGeneralLetters{'O', 11, 2, sub_letters::kGeneral, true};
inline constexpr sub_letter_group kVerboseLetters{'v', 11, 12, sub_letters::kVerbose, true};
inline constexpr sub_letter_group kDiagnosticLetters{'V', 0, 0, sub_letters::kDiagnostics, true};

// Every group, for the table checks and the shell completion.
inline constexpr const sub_letter_group* kSubLetterGroups[] = {
    &kAttributeLetters, &kContextLetters,   &kDisplayLetters, &kGetByIdLetters, &kDeadLetterLetters,
    &kLimitLetters,     &kDelimitedLetters, &kGeneralLetters, &kVerboseLetters, &kDiagnosticLetters,
};
