#include "qmlite/core/process.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace qmlite {

int64_t ProcessStart(int64_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return -1;
  char buf[1024];
  const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = '\0';
  // The command name (field 2) may hold blanks and parentheses: count the
  // fields after its last ')'.  Field 3 (state) follows it.
  const char* p = std::strrchr(buf, ')');
  if (!p) return -1;
  if (p[1] == ' ' && p[2] == 'Z') return -1; // a zombie has finished
  for (int field = 2; field < 22 && p; ++field)
    p = std::strchr(p + 1, ' ');
  return p ? std::strtoll(p + 1, nullptr, 10) : -1;
}

// Not cached: a forked child is another owner.
ProcessId SelfProcess() { return {getpid(), ProcessStart(getpid())}; }

bool ProcessAlive(const ProcessId& p) { return ProcessStart(p.pid) == p.start; }

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace qmlite
