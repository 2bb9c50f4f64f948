// The `qmlite` command: one function per sub-command, each returning the
// exit code.  argv[0] is the sub-command's name.
#pragma once

#include <string>

#include "mqi/mqi.h"

namespace qmlite {

int RunCrtmqm(int argc, char** argv);
int RunStrmqm(int argc, char** argv);
int RunEndmqm(int argc, char** argv);
int RunDltmqm(int argc, char** argv);
int RunDspmq(int argc, char** argv);
int RunRunmqsc(int argc, char** argv);
int RunAmqsput(int argc, char** argv);
int RunAmqsget(int argc, char** argv);
int RunAmqsbcg(int argc, char** argv);
int RunStrmqcsv(int argc, char** argv);
int RunEndmqcsv(int argc, char** argv);
int RunDmpmqlog(int argc, char** argv);
int RunCompact(int argc, char** argv);
inline constexpr const char* kCompactUsage =
    "compact [QMNAME]            give free space back to the file system";

// Prints "qmlite <what>: <verb> failed: RC(n) NAME" on standard error and
// returns the exit code for it (the reason's low byte, at least 1).
int ReportMqi(const char* what, const char* verb, MQLONG reason);
// Prints a usage line on standard error; returns 36 (bad arguments).
int Usage(const char* text);

} // namespace qmlite
