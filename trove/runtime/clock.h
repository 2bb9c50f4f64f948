// The wall clock as the engine and the file opener read it.
#pragma once

#include <cstdint>
#include <ctime>

#include "runtime/os_posix.h"

// Seconds since 1970.
inline std::int64_t WallSecs() {
  std::int64_t secs = 0;
  int millis = 0;
  OsWallClock(&secs, &millis);
  return secs;
}

// The local calendar time of secs; all zero when it cannot be converted.
inline std::tm LocalTime(std::int64_t secs) {
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm local{};
  if (std::tm* p = std::localtime(&t)) local = *p;
  return local;
}
