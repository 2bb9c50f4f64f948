// The option scanner and the cross-option checks over a command line made
// of the input's NUL- or line-separated words. Destination list files
// ("file:") are left out: they read the disk, which would make the run
// depend on the machine.
#include <cstring>
#include <string>

#include "frame/command_line.h"
#include "frame/option_checks.h"
#include "frame/usage.h"
#include "fuzz_support.h"

namespace {

constexpr std::size_t kMaxWords = 64;

std::vector<std::string> Words(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> words{"trove"};
  std::string word;
  for (std::size_t i = 0; i < size && words.size() < kMaxWords; ++i) {
    char ch = static_cast<char>(data[i]);
    if (ch != '\0' && ch != '\n') {
      word += ch;
      continue;
    }
    words.push_back(word);
    word.clear();
  }
  if (!word.empty() && words.size() < kMaxWords) words.push_back(word);
  return words;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (memmem(data, size, "file:", 5)) return 0;
  static std::FILE* no_answers = std::tmpfile(); // interactive help reads nothing
  std::rewind(no_answers);
  g_console = {500, 0, 0, 0, 0, stderr, no_answers};
  fuzz::context c(nullptr, 0);
  std::vector<std::string> words = Words(data, size);
  std::vector<char*> argv;
  for (std::string& w : words)
    argv.push_back(w.data());
  argv.push_back(nullptr);
  int exit_code = 0;
  if (ScanCommandLine(c.rc, static_cast<int>(words.size()), argv.data(), &exit_code))
    CheckOptions(c.rc, &exit_code);
  return 0;
}
