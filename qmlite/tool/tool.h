// The `qmlite` command: one row per sub-command gives its name, the
// function that runs it, its options and operands and its usage text. The
// rows drive the dispatch, the parse of the arguments and every usage line,
// so the three cannot drift apart.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "mqi/mqi.h"

namespace qmlite {

// One option: "-x", or "-x VALUE" when value names what it reads.
struct tool_option {
  char letter;
  const char* value; // as the usage shows it; null for a flag
  char join;         // 0: a bracket of its own; '|' or ' ': in the bracket before, after it
};

struct tool_args;

struct tool_command {
  const char* name;
  int (*run)(const tool_args&);
  std::span<const tool_option> options;
  std::span<const char* const> operands; // one name each; the first min_operands required
  int min_operands;
  bool trailing_options; // shown after the operands, as "[options]" in the list of commands
  const char* summary;
};

// The arguments of one run, as the command's row accepted them.
struct tool_args {
  const tool_command* command;
  std::vector<std::pair<char, const char*>> options; // in the order given
  std::vector<const char*> operands;

  // The value of the last -letter given, or null.
  const char* Value(char letter) const;
  bool Has(char letter) const;
  // The operand at index, or fallback when fewer were given.
  std::string Operand(std::size_t index, const std::string& fallback) const;
};

// Every command, in the order of the usage.
std::span<const tool_command> ToolCommands();
// The command's row, or null.
const tool_command* FindToolCommand(const char* name);
// Parses argv[1..argc) by the command's row: options anywhere, each "-x"
// alone in its argument and its value, if any, in the next one. False when
// an option is unknown, a value is missing or the number of operands is
// outside the row's.
bool ParseToolArgs(const tool_command& command, int argc, char** argv, tool_args& args);
// "crtmqm [-q] QMNAME": the command and its arguments; brief shows the
// trailing options of a sample program as "[options]".
std::string ToolSynopsis(const tool_command& command, bool brief);
// Prints the list of commands on standard error; returns 36 (bad arguments).
int ToolList();
// Prints the rows one line each for the shell completion: the name, then
// its operands and its options ("-m=QMNAME" when it reads a value), blank
// separated.
void PrintToolRows();

int RunCrtmqm(const tool_args& args);
int RunStrmqm(const tool_args& args);
int RunEndmqm(const tool_args& args);
int RunDltmqm(const tool_args& args);
int RunDspmq(const tool_args& args);
int RunRunmqsc(const tool_args& args);
int RunAmqsput(const tool_args& args);
int RunAmqsget(const tool_args& args);
int RunAmqsbcg(const tool_args& args);
int RunStrmqcsv(const tool_args& args);
int RunEndmqcsv(const tool_args& args);
int RunDmpmqlog(const tool_args& args);
int RunCompact(const tool_args& args);

// Prints "qmlite <what>: <verb> failed: RC(n) NAME" on standard error and
// returns the exit code for it (the reason's low byte, at least 1).
int ReportMqi(const char* what, const char* verb, MQLONG reason);
// Prints the command's usage line on standard error; returns 36 (bad
// arguments).
int Usage(const tool_args& args);

} // namespace qmlite
