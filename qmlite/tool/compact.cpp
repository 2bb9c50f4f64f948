// compact: gives a queue manager's free space back to the file system at
// once, converting a database made before space was given back as it goes.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "qmlite/admin/control.h"
#include "qmlite/core/home.h"
#include "qmlite/core/store.h"
#include "qmlite/tool/tool.h"

namespace qmlite {

int RunCompact(const tool_args& args) {
  const std::string name = args.Operand(0, DefaultQmgr());
  Store s;
  if (name.empty() || OpenQmgr(name, s) != MQRC_NONE) {
    std::fprintf(stderr,
                 "AMQ7048E: The queue manager name '%s' is either not valid or not known.\n",
                 name.c_str());
    return kExitUnknown;
  }
  int64_t before = 0, after = 0;
  const MQLONG rc = CompactStore(s, before, after);
  if (rc != MQRC_NONE) return ReportMqi("compact", "VACUUM", rc);
  std::printf("Queue manager '%s' compacted: %" PRId64 " bytes before, %" PRId64 " after.\n",
              name.c_str(), before, after);
  return kExitOk;
}

} // namespace qmlite
