// qmlite: administration of the stand-in queue manager, in the commands
// an IBM MQ administrator knows.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string_view>

#include "qmlite/admin/control.h"
#include "qmlite/admin/mqsc_exec.h"
#include "qmlite/admin/reason_name.h"
#include "qmlite/core/home.h"
#include "qmlite/core/qmgr_attrs.h"
#include "qmlite/tool/tool.h"

namespace qmlite {
namespace {

constexpr struct {
  const char* name;
  int (*run)(int, char**);
  const char* usage;
} kCommands[] = {
    {"crtmqm", RunCrtmqm, "crtmqm [-q] QMNAME          create a queue manager (-q: the default)"},
    {"strmqm", RunStrmqm, "strmqm [QMNAME]             start it"},
    {"endmqm", RunEndmqm, "endmqm [-c|-w|-i|-p] [QMNAME] end it (controlled, wait, immediate)"},
    {"dltmqm", RunDltmqm, "dltmqm QMNAME               delete an ended queue manager"},
    {"dspmq", RunDspmq, "dspmq [-m QMNAME]           show queue managers and their status"},
    {"runmqsc", RunRunmqsc, "runmqsc [QMNAME]            run MQSC commands from standard input"},
    {"amqsput", RunAmqsput, "amqsput Q [QMNAME] [options] put lines, or generated messages"},
    {"amqsget", RunAmqsget, "amqsget Q [QMNAME] [options] get messages (destructive)"},
    {"amqsbcg", RunAmqsbcg, "amqsbcg Q [QMNAME]          browse messages"},
    {"strmqcsv", RunStrmqcsv, "strmqcsv [QMNAME]           start the command server"},
    {"endmqcsv", RunEndmqcsv, "endmqcsv [QMNAME]           stop the command server"},
    {"dmpmqlog", RunDmpmqlog, "dmpmqlog [-m QMNAME] [-b|-s LSN] [-e LSN] [-f DIR] dump the log"},
    {"compact", RunCompact, kCompactUsage},
};

int Print(int code, const std::string& msg) {
  (code == kExitOk ? std::cout : std::cerr) << msg << '\n';
  return code;
}

// The single queue-manager name operand after the options, or the default.
bool NameOperand(int argc, char** argv, int first, std::string& name) {
  if (argc - first > 1) return false;
  name = argc > first ? argv[first] : DefaultQmgr();
  return !name.empty();
}

} // namespace

int Usage(const char* text) {
  std::cerr << "usage: qmlite " << text << '\n';
  return kExitBadArgs;
}

int ReportMqi(const char* what, const char* verb, MQLONG reason) {
  std::fprintf(stderr, "qmlite %s: %s failed: RC(%d) %s\n", what, verb, static_cast<int>(reason),
               ReasonName(reason));
  return reason & 0xFF ? reason & 0xFF : 1;
}

int RunCrtmqm(int argc, char** argv) {
  bool make_default = false;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    if (std::strcmp(argv[i], "-q") != 0) return Usage(kCommands[0].usage);
    make_default = true;
  }
  if (argc - i != 1) return Usage(kCommands[0].usage);
  std::string msg;
  return Print(CreateQmgr(argv[i], make_default, msg), msg);
}

int RunStrmqm(int argc, char** argv) {
  std::string name, msg;
  if (!NameOperand(argc, argv, 1, name)) return Usage(kCommands[1].usage);
  return Print(StartQmgr(name, msg), msg);
}

int RunEndmqm(int argc, char** argv) {
  EndMode mode = EndMode::Controlled;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    const std::string_view o = argv[i];
    if (o == "-c")
      mode = EndMode::Controlled;
    else if (o == "-w")
      mode = EndMode::Wait;
    else if (o == "-i" || o == "-p")
      mode = EndMode::Immediate;
    else
      return Usage(kCommands[2].usage);
  }
  std::string name, msg;
  if (!NameOperand(argc, argv, i, name)) return Usage(kCommands[2].usage);
  return Print(EndQmgr(name, mode, msg), msg);
}

int RunDltmqm(int argc, char** argv) {
  std::string msg;
  if (argc != 2) return Usage(kCommands[3].usage);
  return Print(DeleteQmgr(argv[1], msg), msg);
}

int RunDspmq(int argc, char** argv) {
  const char* only = nullptr;
  if (argc == 3 && std::strcmp(argv[1], "-m") == 0)
    only = argv[2];
  else if (argc != 1)
    return Usage(kCommands[4].usage);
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
int RunRunmqsc(int argc, char** argv) {
  std::string name;
  if (!NameOperand(argc, argv, 1, name)) return Usage(kCommands[5].usage);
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

} // namespace qmlite

int main(int argc, char** argv) {
  using namespace qmlite;
  // Called by a command's own name (a link such as bin/dmpmqlog), it is
  // that command.
  const char* slash = std::strrchr(argv[0], '/');
  const char* self = slash ? slash + 1 : argv[0];
  for (const auto& c : kCommands)
    if (std::strcmp(self, c.name) == 0) return c.run(argc, argv);
  if (argc >= 2) {
    for (const auto& c : kCommands)
      if (std::strcmp(argv[1], c.name) == 0) return c.run(argc - 1, argv + 1);
  }
  std::cerr << "usage: qmlite COMMAND [ARGS]\n";
  for (const auto& c : kCommands)
    std::cerr << "  " << c.usage << '\n';
  return kExitBadArgs;
}
