// strmqcsv, endmqcsv and dmpmqlog: the command server's switch and the
// recovery log's dump, in the words of IBM MQ's commands.
#include <cstdio>
#include <cstring>
#include <string>

#include "qmlite/admin/control.h"
#include "qmlite/cmdserver/server.h"
#include "qmlite/core/home.h"
#include "qmlite/core/qmgr_attrs.h"
#include "qmlite/log/log_dump.h"
#include "qmlite/log/log_format.h"
#include "qmlite/tool/tool.h"

namespace qmlite {
namespace {

// Opens a running queue manager for strmqcsv/endmqcsv; the exit code when not.
int OpenRunning(const tool_args& args, Store& s) {
  const std::string name = args.Operand(0, DefaultQmgr());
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

int SwitchCommandServer(const tool_args& args, bool start) {
  Store s;
  int code = OpenRunning(args, s);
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

// The options of dmpmqlog; false when an LSN does not read as one, or -b
// and -s are both given.
bool DumpOptionsOf(const tool_args& args, DumpOptions& o) {
  for (const auto& [letter, value] : args.options) {
    switch (letter) {
    case 'm':
      o.qmgr = value;
      break;
    case 'f':
      o.dir = value;
      break;
    case 'b':
      o.range.from_base = true;
      break;
    case 's':
      if (!ParseLsnText(value, o.range.start)) return false;
      break;
    case 'e':
      if (!ParseLsnText(value, o.range.end)) return false;
      break;
    }
  }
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

int RunStrmqcsv(const tool_args& args) { return SwitchCommandServer(args, true); }
int RunEndmqcsv(const tool_args& args) { return SwitchCommandServer(args, false); }

int RunDmpmqlog(const tool_args& args) {
  DumpOptions o;
  if (!DumpOptionsOf(args, o)) return Usage(args);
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
