/*
 * Maps queue manager names to directories under one home directory, and resolves the blank name
 * through a small text file there. Nothing is cached: the home directory is worked out again at
 * each use, so a changed environment takes effect at once. OpenQmgr ties the parts together:
 * default, name check, directory, store.
 */
#include "qmlite/core/home.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "qmlite/core/store.h"

namespace qmlite {
namespace fs = std::filesystem;

std::string HomeDir() {
  // A variable that is set but empty counts as unset, here and for HOME.
  if (const char* h = std::getenv("QMLITE_HOME"); h && *h) return h;
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    const passwd* pw = getpwuid(getuid());
    home = pw ? pw->pw_dir : "/tmp";
  }
  return std::string(home) + "/.qmlite";
}

std::string QmgrDir(std::string_view name) { return HomeDir() + "/" + std::string(name); }

bool ValidName(std::string_view name) {
  if (name.empty() || name.size() > MQ_Q_MGR_NAME_LENGTH) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '%';
  });
}

bool ValidObjectName(std::string_view name) {
  if (name.empty() || name.size() > MQ_Q_NAME_LENGTH) return false;
  // Each character is tested as a name of length one, so the length limit is applied above, not
  // here.
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return c == '/' || ValidName(std::string_view(&c, 1)); });
}

std::string FieldName(const char* field, size_t len) {
  size_t n = 0;
  while (n < len && field[n] != ' ' && field[n] != '\0')
    ++n;
  return std::string(field, n);
}

// A longer name is cut without notice and no NUL is added: "QM1" in 48 bytes is 3 characters and
// 45 blanks.
void SetField(char* field, size_t len, std::string_view name) {
  const size_t n = std::min(len, name.size());
  std::memcpy(field, name.data(), n);
  std::memset(field + n, ' ', len - n);
}

std::string DefaultQmgr() {
  std::ifstream in(HomeDir() + "/default");
  std::string name;
  std::getline(in, name);
  return name;
}

void SetDefaultQmgr(std::string_view name) {
  const std::string path = HomeDir() + "/default";
  if (name.empty()) {
    fs::remove(path);
    return;
  }
  std::ofstream(path) << name << '\n';
}

std::vector<std::string> ListQmgrs() {
  std::vector<std::string> out;
  // With an error code, a missing home directory gives an empty list, not an exception.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(HomeDir(), ec))
    if (e.is_directory() && fs::exists(e.path() / "qm.db")) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

MQLONG OpenQmgr(std::string_view name, Store& s) {
  const std::string real = name.empty() ? DefaultQmgr() : std::string(name);
  // With no default set, the empty name is refused here too.
  if (!ValidName(real)) return MQRC_Q_MGR_NAME_ERROR;
  const MQLONG rc = StoreOpen(s, QmgrDir(real), false);
  if (rc == MQRC_NONE) s.qmgr = real;
  return rc;
}

} // namespace qmlite
