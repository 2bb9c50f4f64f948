// The command server: PCF requests put to SYSTEM.ADMIN.COMMAND.QUEUE are
// answered on their ReplyToQ.
//
// qmlite has no server process.  Instead, while a queue manager's command
// server is marked running, whoever makes a request available answers it
// at once: an MQPUT or MQPUT1 to the command queue outside syncpoint
// before it returns, an MQCMIT (or MQDISC) of a unit holding one after
// the commit, and `strmqcsv` those left waiting while it was stopped.
// Each request is taken off the queue in one transaction with its
// replies, so every request is answered exactly once whichever process
// gets there first.  While the command server is stopped requests stay on
// the queue unanswered, as they do on IBM MQ.
#pragma once

#include "mqi/mqi.h"
#include "qmlite/core/store.h"

namespace qmlite {

inline constexpr char kCommandQueue[] = "SYSTEM.ADMIN.COMMAND.QUEUE";

bool CommandServerRunning(Store& s);
// Marks the command server running or stopped; starting it answers the
// requests waiting.  0 or a reason.
MQLONG SetCommandServer(Store& s, bool running);

// Answers every request waiting on the command queue of `s`, when the
// command server is running.  Failures leave the request where it was;
// none reaches the caller, whose own work (the put or commit of the
// request) is already committed when it calls this.
void ServeCommands(Store& s) noexcept;

} // namespace qmlite
