#include "qmlite/core/process.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace qmlite {
namespace {

enum class Stat { Running, Ended, Unreadable };

// Start time of `pid` from /proc/<pid>/stat.  A zombie has ended.
Stat ReadStart(int64_t pid, int64_t& start) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return errno == ENOENT || errno == ESRCH ? Stat::Ended : Stat::Unreadable;
  char buf[1024];
  const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = '\0';
  // The command name (field 2) may hold blanks and parentheses: count the
  // fields after its last ')'.  Field 3 (state) follows it.
  const char* p = std::strrchr(buf, ')');
  if (!p) return Stat::Unreadable;
  if (p[1] == ' ' && p[2] == 'Z') return Stat::Ended;
  for (int field = 2; field < 22 && p; ++field)
    p = std::strchr(p + 1, ' ');
  if (!p) return Stat::Unreadable;
  start = std::strtoll(p + 1, nullptr, 10);
  return Stat::Running;
}

std::string BootId() {
  static const std::string id = [] {
    char buf[64] = {};
    FILE* f = std::fopen("/proc/sys/kernel/random/boot_id", "r");
    if (f && std::fgets(buf, sizeof buf, f)) buf[std::strcspn(buf, "\n")] = '\0';
    if (f) std::fclose(f);
    return std::string(buf);
  }();
  return id;
}

std::string PidNamespace() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/ns/pid", buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

} // namespace

// Not cached: a forked child is another owner.
bool SelfProcess(ProcessId& out) {
  out.pid = getpid();
  out.boot = BootId();
  out.pidns = PidNamespace();
  return ReadStart(out.pid, out.start) == Stat::Running;
}

bool ProcessGone(const ProcessId& p) {
  if (p.pid <= 0) return true;
  if (!p.boot.empty() && !BootId().empty() && p.boot != BootId()) return true; // before a reboot
  if (!p.pidns.empty() && p.pidns != PidNamespace()) return false; // its pid means nothing here
  if (kill(static_cast<pid_t>(p.pid), 0) != 0 && errno == ESRCH) return true;
  int64_t start = 0;
  switch (ReadStart(p.pid, start)) {
  case Stat::Ended:
    return true;
  case Stat::Unreadable:
    return false;
  case Stat::Running:
    break;
  }
  return start != p.start;
}

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void StampPutTime(MQMD& md) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  // The date and the time to the second change once a second: formatted
  // then, and only the hundredths at every put.
  thread_local time_t second = -1;
  thread_local char text[14];
  if (ts.tv_sec != second) {
    std::tm tm{};
    gmtime_r(&ts.tv_sec, &tm);
    char buf[80];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    std::memcpy(text, buf, sizeof text);
    second = ts.tv_sec;
  }
  const long hundredths = ts.tv_nsec / 10000000;
  std::memcpy(md.PutDate, text, 8);
  std::memcpy(md.PutTime, text + 8, 6);
  md.PutTime[6] = static_cast<MQCHAR>('0' + hundredths / 10);
  md.PutTime[7] = static_cast<MQCHAR>('0' + hundredths % 10);
}

} // namespace qmlite
