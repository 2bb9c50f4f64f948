// Identity of a process that owns connections and units of work: its pid
// and its start time, so a recycled pid is not taken for the dead owner.
#pragma once

#include <cstdint>

namespace qmlite {

struct ProcessId {
  int64_t pid = 0;
  int64_t start = 0; // clock ticks after boot, field 22 of /proc/<pid>/stat
};

ProcessId SelfProcess();
// Start time of `pid`, or -1 when no such process exists.
int64_t ProcessStart(int64_t pid);
bool ProcessAlive(const ProcessId& p);

int64_t NowMs(); // wall clock, milliseconds since the epoch

} // namespace qmlite
