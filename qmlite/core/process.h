// Identity of a process that owns connections and units of work: its pid,
// its start time, the boot it runs in and its pid namespace, so that a
// recycled pid, a process of an earlier boot or one another namespace
// numbers differently is never taken for the owner.
#pragma once

#include <cstdint>
#include <string>

#include "mqi/mqi.h"

namespace qmlite {

struct ProcessId {
  int64_t pid = 0;
  int64_t start = 0; // clock ticks after boot, field 22 of /proc/<pid>/stat
  std::string boot;  // /proc/sys/kernel/random/boot_id ("" when unknown)
  std::string pidns; // the link /proc/self/ns/pid ("" when unknown)
};

// This process; false when its start time cannot be read (a connection
// must not be registered then: nobody could tell later that it ended).
bool SelfProcess(ProcessId& out);

// True only when the process has certainly ended: a process that exists
// but cannot be examined, or one of another pid namespace, counts as alive,
// since backing out the unit of a live owner loses its work.
bool ProcessGone(const ProcessId& p);

int64_t NowMs(); // wall clock, milliseconds since the epoch

// PutDate "YYYYMMDD" and PutTime "HHMMSSTH" in UTC.
void StampPutTime(MQMD& md);

} // namespace qmlite
