// strmqcsv, endmqcsv and dmpmqlog: the command server's switch and the
// recovery log's dump, in the words of IBM MQ's commands.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "qmlite/admin/control.h"
#include "qmlite/cmdserver/server.h"
#include "qmlite/core/home.h"
#include "qmlite/core/qmgr_attrs.h"
#include "qmlite/log/log_dump.h"
#include "qmlite/log/log_format.h"
#include "qmlite/tool/tool.h"

namespace qmlite {
namespace {

// Switches a queue manager's command server on or off and dumps a recovery log. The two switch
// commands share one path that opens the store, insists on a running queue manager and then sets
// the switch. The dump parses its range, opens a store by name or by directory and writes to
// standard output; it makes no check that the queue manager is running. Errors go to stderr, and
// each outcome is returned as an exit code.
constexpr const char* kDmpUsage = "dmpmqlog [-m QMNAME] [-b | -s LSN] [-e LSN] [-f DIRECTORY]";

// Opens a running queue manager for strmqcsv/endmqcsv; the exit code when not.
int OpenRunning(int argc, char** argv, const char* usage, Store& s) {
  if (argc > 2) return Usage(usage);
  const std::string name = argc == 2 ? argv[1] : DefaultQmgr();
  if (OpenQmgr(name, s) != MQRC_NONE) {
    std::fprintf(stderr,
                 "AMQ7048E: The queue manager name '%s' is either not valid or not known.\n",
                 name.c_str());
    return kExitUnknown;
  }
  if (QmgrStatus(s) == QmStatus::Running) return kExitOk;
  std::fprintf(stderr, "AMQ8146E: Queue manager '%s' not available.\n", s.qmgr.c_str());
  return kExitNotRunning;
}

int SwitchCommandServer(int argc, char** argv, bool start) {
  Store s;
  const char* usage = start ? "strmqcsv [QMNAME]" : "endmqcsv [QMNAME]";
  int code = OpenRunning(argc, argv, usage, s);
  // OpenRunning has already printed the reason, so its code is passed on unchanged.
  if (code != kExitOk) return code;
  if (SetCommandServer(s, start) != MQRC_NONE) {
    std::fprintf(stderr, "AMQ8101E: Unexpected error.\n");
    return kExitFailed;
  }
  std::printf(start ? "AMQ8027I: Command server started.\n" : "Command server ended.\n");
  return kExitOk;
}

// An empty dir selects the queue manager's own log; when dir is set, qmgr is not used.
struct DumpOptions {
  std::string qmgr, dir;
  DumpRange range;
};

bool ParseDump(int argc, char** argv, DumpOptions& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    // -b is the one option without a value, so it is handled before the check that a value
    // follows.
    if (a == "-b") {
      o.range.from_base = true;
      continue;
    }
    if (i + 1 >= argc || a.size() != 2 || a[0] != '-') return false;
    const std::string v = argv[++i];
    if (a == "-m")
      o.qmgr = v;
    else if (a == "-f")
      o.dir = v;
    else if (a == "-s" && ParseLsnText(v, o.range.start))
      continue;
    else if (a == "-e" && ParseLsnText(v, o.range.end))
      continue;
    else
      return false;
  }
  // -b and -s both choose where the dump starts and exclude each other; a start of 0 or more
  // counts as given.
  return !(o.range.from_base && o.range.start >= 0);
}

// The store whose log is dumped: a directory given with -f, else the
// queue manager's own.
bool OpenLog(const DumpOptions& o, Store& s, std::string& path) {
  if (o.dir.empty()) {
    const std::string name = o.qmgr.empty() ? DefaultQmgr() : o.qmgr;
    path = QmgrDir(name);
    return OpenQmgr(name, s) == MQRC_NONE;
  }
  path = o.dir;
  if (StoreOpen(s, o.dir, false) != MQRC_NONE) return false;
  // Only a directory was given, so the name is read from the attributes kept in the store itself.
  s.qmgr = AttrGet(s, "QMNAME");
  return true;
}

} // namespace

int RunStrmqcsv(int argc, char** argv) { return SwitchCommandServer(argc, argv, true); }
int RunEndmqcsv(int argc, char** argv) { return SwitchCommandServer(argc, argv, false); }

int RunDmpmqlog(int argc, char** argv) {
  DumpOptions o;
  if (!ParseDump(argc, argv, o)) return Usage(kDmpUsage);
  Store s;
  std::string path;
  if (!OpenLog(o, s, path)) {
    std::fprintf(stderr,
                 "AMQ7048E: The queue manager name '%s' is either not valid or not known.\n",
                 (o.dir.empty() ? o.qmgr : o.dir).c_str());
    return kExitUnknown;
  }
  if (DumpLog(s, path, o.range, stdout) != MQRC_NONE) {
    std::fprintf(stderr, "AMQ8101E: Unexpected error reading the log.\n");
    return kExitFailed;
  }
  return kExitOk;
}

} // namespace qmlite
