// The commands the command server carries out: each takes a checked
// request and returns its response messages (at least one; the server
// frames them with MQCFH headers and marks the last).
#pragma once

#include <span>
#include <string>
#include <vector>

#include "qmlite/cmdserver/pcf_message.h"
#include "qmlite/core/qmgr_attrs.h"
#include "qmlite/core/store.h"

namespace qmlite {

// What a command sees.  `user` is the request's UserIdentifier: the
// command is done with that user's authority.
struct CommandContext {
  Store& s;
  const QmgrDef& qm;
  const PcfRequest& req;
  std::string user;
  bool zos; // the queue manager's platform is z/OS
};

struct PcfResponse {
  MQLONG cc = MQCC_OK, reason = MQRC_NONE;
  PcfWriter params;
};
using Responses = std::vector<PcfResponse>;

// A failed command's single response; `param` (if not 0) is reported as
// MQIACF_PARAMETER_ID.
Responses Failure(MQLONG reason, MQLONG param = 0);

// The parameters a command takes: structure type and whether it must be there.
struct ParamRule {
  MQLONG id, type;
  bool required;
};
// 0, or the fault of the first parameter breaking the rules: unknown for
// its structure type, given twice, or missing.
PcfFault CheckParams(const PcfRequest& req, std::span<const ParamRule> rules);

// Inquire Queue and Inquire Queue Status.
Responses InquireQueue(const CommandContext& c);
Responses InquireQueueStatus(const CommandContext& c);

} // namespace qmlite
