// trove with its allocator armed: TROVE_FAIL_ALLOC=N makes the Nth CSGetMem
// of the run return null. A program of the tests only; trove itself has no
// such switch.
#include <cstdlib>

#include "frame/entry.h"
#include "runtime/cs.h"
#include "runtime/os_posix.h"

int main(int argc, char** argv) {
  if (const char* n = OsGetEnv("TROVE_FAIL_ALLOC")) CSFailAllocAfter(std::atol(n));
  return RunTrove(argc, argv) & 0xFF;
}
