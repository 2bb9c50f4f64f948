// Queue-manager control: what crtmqm, strmqm, endmqm, dltmqm and dspmq do.
// Each returns the command's exit code and sets `msg` to the line to print.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace qmlite {

// Exit codes, as IBM MQ's control commands use them.
enum : int {
  kExitOk = 0,
  kExitRunning = 5,
  kExitExists = 8,
  kExitUnknown = 16,
  kExitBadArgs = 36,
  kExitNotRunning = 40,
  kExitFailed = 71
};

enum class EndMode { Controlled, Wait, Immediate };

int CreateQmgr(const std::string& name, bool make_default, std::string& msg);
int StartQmgr(const std::string& name, std::string& msg);
int EndQmgr(const std::string& name, EndMode mode, std::string& msg);
int DeleteQmgr(const std::string& name, std::string& msg);
// Name and status word of every queue manager of the home.
std::vector<std::pair<std::string, std::string>> QmgrStatuses();

} // namespace qmlite
