// The table of qmlite's commands, and the parse and usage lines it drives.
#include <cstdio>
#include <cstring>
#include <iostream>

#include "qmlite/admin/control.h"
#include "qmlite/tool/tool.h"

namespace qmlite {
namespace {

using O = tool_option;

constexpr O kCrtmqmOptions[] = {{'q', nullptr, 0}};
// The joined letters share the first one's bracket, so usage shows "[-c|-w|-i|-p]". The '|' is for
// display only: the parser accepts several of them together, and RunEndmqm takes the last.
constexpr O kEndmqmOptions[] = {
    {'c', nullptr, 0}, {'w', nullptr, '|'}, {'i', nullptr, '|'}, {'p', nullptr, '|'}};
constexpr O kDspmqOptions[] = {{'m', "QMNAME", 0}};
// Each letter here and in kGetOptions needs an entry in kSampleFields, or its value is parsed and
// then dropped. Each must also name a value, because Options hands the value to atol, atof or a
// string without a null test.
constexpr O kPutOptions[] = {
    {'n', "count", 0},    {'s', "size", 0},
    {'p', "priority", 0}, {'P', "0|1", 0},
    {'f', "format", 0},   {'m', "msgid", 0},
    {'c', "correlid", 0}, {'C', "default|none|setid|setall", 0},
    {'i', "userid", 0},   {'a', "applname", 0},
    {'e', "expiry", 0},   {'t', "batch", 0},
    {'u', "user", 0},     {'k', "password", ' '},
};
constexpr O kGetOptions[] = {
    {'n', "max", 0},   {'w', "seconds", 0}, {'r', "rate", 0},
    {'t', "batch", 0}, {'u', "user", 0},    {'k', "password", ' '},
};
// The join on -s pairs it with -b as "[-b|-s LSN]". The parser does not enforce that choice;
// DumpOptionsOf rejects the two together.
constexpr O kDmpOptions[] = {
    {'m', "QMNAME", 0}, {'b', nullptr, 0},     {'s', "LSN", '|'},
    {'e', "LSN", 0},    {'f', "DIRECTORY", 0},
};

constexpr const char* kQmgr[] = {"QMNAME"};
// The order is positional: Options reads operand 0 as the queue and operand 1 as the queue
// manager.
constexpr const char* kQueueQmgr[] = {"Q", "QMNAME"};

// A minimum of 1 is what lets RunCrtmqm, RunDltmqm and the sample programs index operands[0]
// unchecked. Lowering it for a row means changing its function too. Rows with a minimum of 0 and a
// QMNAME operand fall back to the default queue manager, and rows with no operands reject any that
// are given.
constexpr tool_command kCommands[] = {
    {"crtmqm", RunCrtmqm, kCrtmqmOptions, kQmgr, 1, false,
     "create a queue manager (-q: the default)"},
    {"strmqm", RunStrmqm, {}, kQmgr, 0, false, "start it"},
    {"endmqm", RunEndmqm, kEndmqmOptions, kQmgr, 0, false, "end it (controlled, wait, immediate)"},
    {"dltmqm", RunDltmqm, {}, kQmgr, 1, false, "delete an ended queue manager"},
    {"dspmq", RunDspmq, kDspmqOptions, {}, 0, false, "show queue managers and their status"},
    {"runmqsc", RunRunmqsc, {}, kQmgr, 0, false, "run MQSC commands from standard input"},
    {"amqsput", RunAmqsput, kPutOptions, kQueueQmgr, 1, true, "put lines, or generated messages"},
    {"amqsget", RunAmqsget, kGetOptions, kQueueQmgr, 1, true, "get messages (destructive)"},
    {"amqsbcg", RunAmqsbcg, {}, kQueueQmgr, 1, true, "browse messages"},
    {"strmqcsv", RunStrmqcsv, {}, kQmgr, 0, false, "start the command server"},
    {"endmqcsv", RunEndmqcsv, {}, kQmgr, 0, false, "stop the command server"},
    {"dmpmqlog", RunDmpmqlog, kDmpOptions, {}, 0, false, "dump the log"},
    {"compact", RunCompact, {}, kQmgr, 0, false, "give free space back to the file system"},
};

// The column where the list of commands starts the summaries.
constexpr std::size_t kSummaryColumn = 28;

const tool_option* FindOption(const tool_command& command, char letter) {
  for (const tool_option& o : command.options)
    if (o.letter == letter) return &o;
  return nullptr;
}

// "[-n count] [-u user -k password]", "[-c|-w]".
std::string OptionsText(std::span<const tool_option> options) {
  std::string text;
  for (const tool_option& o : options) {
    // A joined option reopens the previous bracket by overwriting its ']': "[-u user]" becomes
    // "[-u user" plus a blank, then "-k password]". The first option of a table must therefore
    // have join 0, since there is no bracket to reopen yet.
    if (o.join != 0) {
      text.back() = o.join;
    } else {
      if (!text.empty()) text += ' ';
      text += '[';
    }
    text += '-';
    text += o.letter;
    if (o.value) text += std::string(" ") + o.value;
    text += ']';
  }
  return text;
}

// "Q [QMNAME]": the required operands, then the optional ones bracketed.
std::string OperandsText(const tool_command& command) {
  std::string text;
  for (std::size_t i = 0; i < command.operands.size(); ++i) {
    if (!text.empty()) text += ' ';
    const bool required = i < static_cast<std::size_t>(command.min_operands);
    text += required ? command.operands[i] : std::string("[") + command.operands[i] + "]";
  }
  return text;
}

void Append(std::string& text, const std::string& part) {
  if (!part.empty()) text += ' ' + part;
}

} // namespace

// The scan runs to the end so that a later option overrides an earlier one. Null also comes back
// for a flag that was given, so flags are tested with Has.
const char* tool_args::Value(char letter) const {
  const char* value = nullptr;
  for (const auto& [l, v] : options)
    if (l == letter) value = v;
  return value;
}

bool tool_args::Has(char letter) const {
  for (const auto& option : options)
    if (option.first == letter) return true;
  return false;
}

std::string tool_args::Operand(std::size_t index, const std::string& fallback) const {
  return index < operands.size() ? operands[index] : fallback;
}

std::span<const tool_command> ToolCommands() { return kCommands; }

const tool_command* FindToolCommand(const char* name) {
  for (const tool_command& c : kCommands)
    if (std::strcmp(name, c.name) == 0) return &c;
  return nullptr;
}

// The results point into argv and at the command's row, so both must outlive args. The row is
// stored before anything can fail, because the caller passes args to Usage after a false return.
bool ParseToolArgs(const tool_command& command, int argc, char** argv, tool_args& args) {
  args = tool_args{&command, {}, {}};
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    // A lone "-" and an empty argument count as operands.
    if (a[0] != '-' || a[1] == '\0') {
      args.operands.push_back(a);
      continue;
    }
    const tool_option* o = FindOption(command, a[1]);
    // Flags cannot be bundled and a value cannot be attached: "-qx" and "-n5" both fail here.
    if (!o || a[2] != '\0') return false;
    const char* value = nullptr;
    if (o->value) {
      // The next argument is taken as the value whatever it looks like, so "-p -1" reads -1 rather
      // than an option.
      if (++i >= argc) return false;
      value = argv[i];
    }
    args.options.emplace_back(o->letter, value);
  }
  const std::size_t n = args.operands.size();
  return n >= static_cast<std::size_t>(command.min_operands) && n <= command.operands.size();
}

// In brief form a sample program with options ends in "[options]", while amqsbcg, which has none,
// stays "amqsbcg Q [QMNAME]".
std::string ToolSynopsis(const tool_command& command, bool brief) {
  std::string text = command.name;
  const std::string options = OptionsText(command.options);
  if (!command.trailing_options) Append(text, options);
  Append(text, OperandsText(command));
  if (command.trailing_options) Append(text, brief && !options.empty() ? "[options]" : options);
  return text;
}

int Usage(const tool_args& args) {
  std::cerr << "usage: qmlite " << ToolSynopsis(*args.command, false) << '\n';
  return kExitBadArgs;
}

int ToolList() {
  std::cerr << "usage: qmlite COMMAND [ARGS]\n";
  for (const tool_command& c : kCommands) {
    std::string line = ToolSynopsis(c, true);
    // At least one blank always precedes the summary. "crtmqm [-q] QMNAME" has 18 characters and
    // is padded to 28, but endmqm's synopsis has 29 and grows to 30, past the common column.
    line.resize(std::max(kSummaryColumn, line.size() + 1), ' ');
    std::cerr << "  " << line << c.summary << '\n';
  }
  return kExitBadArgs;
}

void PrintToolRows() {
  for (const tool_command& c : kCommands) {
    std::string line = c.name;
    for (const char* operand : c.operands)
      Append(line, operand);
    // Blanks separate the fields of a row, so operand and value names in the tables must not
    // contain any. The join plays no part here: dmpmqlog gives "-b -s=LSN" as two fields.
    for (const tool_option& o : c.options)
      Append(line, std::string("-") + o.letter + (o.value ? std::string("=") + o.value : ""));
    std::printf("%s\n", line.c_str());
  }
}

} // namespace qmlite
