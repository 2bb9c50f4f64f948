// qmlite: administration of the stand-in queue manager, in the commands
// an IBM MQ administrator knows.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>

#include "qmlite/admin/control.h"
#include "qmlite/admin/mqsc_exec.h"
#include "qmlite/admin/reason_name.h"
#include "qmlite/core/home.h"
#include "qmlite/core/qmgr_attrs.h"
#include "qmlite/tool/tool.h"

namespace qmlite {
namespace {

// Hands the code back so that a handler can act, report and return in one statement. The callers
// fill msg in the first argument and pass it by reference as the second, so the text is read only
// after the action has run.
int Print(int code, const std::string& msg) {
  (code == kExitOk ? std::cout : std::cerr) << msg << '\n';
  return code;
}

// The queue-manager name operand, or the default; empty when neither.
std::string NameOperand(const tool_args& args) { return args.Operand(0, DefaultQmgr()); }

} // namespace

int ReportMqi(const char* what, const char* verb, MQLONG reason) {
  std::fprintf(stderr, "qmlite %s: %s failed: RC(%d) %s\n", what, verb, static_cast<int>(reason),
               ReasonName(reason));
  // An exit status keeps only the low eight bits of the value, so they are taken here: 2085 gives
  // 37. A reason whose low byte is zero, such as 2048, would look like success and becomes 1
  // instead.
  return reason & 0xFF ? reason & 0xFF : 1;
}

int RunCrtmqm(const tool_args& args) {
  std::string msg;
  return Print(CreateQmgr(args.operands[0], args.Has('q'), msg), msg);
}

int RunStrmqm(const tool_args& args) {
  std::string name = NameOperand(args), msg;
  if (name.empty()) return Usage(args);
  return Print(StartQmgr(name, msg), msg);
}

// The last of -c, -w, -i and -p given chooses the mode.
int RunEndmqm(const tool_args& args) {
  EndMode mode = EndMode::Controlled;
  for (const auto& option : args.options)
    mode = option.first == 'c'   ? EndMode::Controlled
           : option.first == 'w' ? EndMode::Wait
                                 : EndMode::Immediate;
  std::string name = NameOperand(args), msg;
  if (name.empty()) return Usage(args);
  return Print(EndQmgr(name, mode, msg), msg);
}

int RunDltmqm(const tool_args& args) {
  std::string msg;
  return Print(DeleteQmgr(args.operands[0], msg), msg);
}

int RunDspmq(const tool_args& args) {
  const char* only = args.Value('m');
  bool found = false;
  for (const auto& [name, status] : QmgrStatuses()) {
    if (only && name != only) continue;
    found = true;
    std::printf("%-58s STATUS(%s)\n", ("QMNAME(" + name + ")").c_str(), status.c_str());
  }
  if (only && !found)
    return Print(kExitUnknown, std::string("AMQ7048E: The queue manager name '") + only +
                                   "' is either not valid or not known.");
  return kExitOk;
}

// runmqsc: echoes each command numbered, then its answer; exit 0 when all
// succeeded, 10 when some failed, 20 when the queue manager is unusable.
int RunRunmqsc(const tool_args& args) {
  const std::string name = NameOperand(args);
  if (name.empty()) return Usage(args);
  Store s;
  if (OpenQmgr(name, s) != MQRC_NONE || QmgrStatus(s) != QmStatus::Running) {
    std::cout << "AMQ8146E: Queue manager not available.\n";
    StoreClose(s);
    return 20;
  }
  std::cout << "Starting MQSC for queue manager " << s.qmgr << ".\n\n";
  int read = 0, syntax = 0, failed = 0;
  std::string text;
  while (ReadMqscCommand(std::cin, text)) {
    std::printf("%6d : %s\n", ++read, text.c_str());
    MqscCommand cmd;
    std::string error;
    if (!ParseMqsc(text, cmd, error)) {
      std::cout << "AMQ8405E: Syntax error: " << error << ".\n";
      ++syntax;
      continue;
    }
    if (cmd.verb == "END") break;
    const MqscResult r = ExecMqsc(s, cmd);
    for (const auto& line : r.lines)
      std::cout << line << '\n';
    if (!r.ok) ++(r.syntax ? syntax : failed);
  }
  StoreClose(s);
  std::cout << read << " MQSC command" << (read == 1 ? "" : "s") << " read.\n";
  std::cout << (syntax ? std::to_string(syntax) : "No") << " command"
            << (syntax == 1 ? " has" : "s have") << " a syntax error.\n";
  std::cout << (failed ? "One or more valid MQSC commands could not be processed.\n"
                       : "All valid MQSC commands were processed.\n");
  return failed || syntax ? 10 : 0;
}

namespace {

// Runs the command of row on argv[1..argc).
int Run(const tool_command& row, int argc, char** argv) {
  tool_args args;
  if (!ParseToolArgs(row, argc, argv, args)) return Usage(args);
  return row.run(args);
}

} // namespace

} // namespace qmlite

int main(int argc, char** argv) {
  using namespace qmlite;
  // Called by a command's own name (a link such as bin/dmpmqlog), it is
  // that command.
  const char* slash = std::strrchr(argv[0], '/');
  if (const tool_command* row = FindToolCommand(slash ? slash + 1 : argv[0]))
    return Run(*row, argc, argv);
  if (argc == 2 && std::strcmp(argv[1], "--commands") == 0) {
    PrintToolRows();
    return kExitOk;
  }
  if (argc >= 2)
    if (const tool_command* row = FindToolCommand(argv[1])) return Run(*row, argc - 1, argv + 1);
  return ToolList();
}
