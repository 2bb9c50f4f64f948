#include "frame/command_line.h"

#include <string>

#include "frame/option_handlers.h"
#include "frame/usage.h"
#include "ground/run_context.h"
#include "runtime/os_posix.h"
#include "runtime/out.h"

namespace {

constexpr int kOptionsError = MQRC_OPTIONS_ERROR;

// One option as read from the command line.
struct read_option {
  const option_def* def; // null: '?' stands for an unknown letter or a missing argument
  const char* arg;
  bool usage_request; // -q? or an argument of exactly "?"
};

bool IsIntroducer(char c) { return c == '-' || c == '/'; }

// Starts the next argument; false when the options have ended.
bool StartArgument(option_scan* scan) {
  if (scan->index >= scan->argc) return false;
  const char* a = scan->argv[scan->index];
  if (!IsIntroducer(a[0]) || a[1] == '\0') return false;
  scan->next = a + 1;
  return true;
}

// The argument of a letter that takes one: the rest of this argument, or
// the next argument. One leading ':' is skipped. Null when none is left.
const char* TakeArgument(option_scan* scan) {
  const char* arg = nullptr;
  if (*scan->next != '\0') {
    arg = scan->next;
  } else if (scan->index + 1 < scan->argc) {
    arg = scan->argv[++scan->index];
  }
  scan->next = nullptr;
  ++scan->index;
  if (arg && *arg == ':') ++arg;
  return arg;
}

// Reads one option at scan->next (which is not empty).
read_option ReadOption(option_scan* scan) {
  const char* group = scan->argv[scan->index];
  char letter = *scan->next++;
  scan->letter = letter;
  read_option opt{FindOption(letter), nullptr, false};
  if (opt.def && opt.def->takes_arg) {
    opt.arg = TakeArgument(scan);
    if (!opt.arg) opt.def = nullptr;
    opt.usage_request = opt.arg && opt.arg[0] == '?' && opt.arg[1] == '\0';
    return opt;
  }
  opt.usage_request = opt.def && group[0] == '-' && group[1] == letter && group[2] == '?';
  if (*scan->next == '\0') {
    scan->next = nullptr;
    ++scan->index;
  }
  return opt;
}

// Shows what a help request asks for; the run then ends with 2046.
int ShowRequestedHelp(const read_option& opt) {
  if (opt.def->letter == '?') {
    ShowBanner();
    InteractiveHelp(nullptr);
  } else {
    ShowUsage(opt.def->letter);
  }
  return kOptionsError;
}

int HandleOption(run_context* rc, option_scan* scan, const read_option& opt) {
  if (!opt.def) return OptHelp(rc, scan, nullptr);
  if (opt.usage_request) return ShowRequestedHelp(opt);
  ++scan->ordinal;
  return opt.def->handler(rc, scan, opt.arg);
}

// The text from `from` on as asterisks; one ':' there stays, since the
// scanner does not take it as part of the password.
void MaskFrom(std::string* text, std::size_t from) {
  if (from < text->size() && (*text)[from] == ':') ++from;
  text->replace(from, std::string::npos, text->size() - from, '*');
}

// What the argument after an option group holds.
enum class next_arg { option, password, value };

// The -U password of option group a shown as asterisks (a ':' before it
// stays); *next tells what the following argument holds.
std::string MaskedArgument(const char* a, next_arg* next) {
  std::string text(a);
  *next = next_arg::option;
  if (!IsIntroducer(a[0]) || a[1] == '\0') return text;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const option_def* def = FindOption(text[i]);
    if (!def || !def->takes_arg) continue;
    std::size_t from = i + 1;
    if (from == text.size()) {
      *next = def->letter == 'U' ? next_arg::password : next_arg::value;
    } else if (def->letter == 'U') {
      MaskFrom(&text, from);
    }
    break;
  }
  return text;
}

} // namespace

int RefuseWithUsage(char letter) {
  ShowUsage(letter);
  return kOptionsError;
}

int OptHelp(run_context*, option_scan* scan, const char* arg) {
  ShowBanner();
  if (scan->letter != '\0' && scan->letter != '?')
    Err("-%c is not a valid parameter.\n\n", scan->letter);
  if (arg)
    InteractiveHelp(arg);
  else
    ShowUsage(0);
  return kOptionsError;
}

int ScanCommandLine(run_context* rc, int argc, char** argv, int* exit_code) {
  option_scan scan{argc, argv, 1, nullptr, '\0', 0, 0, 0, 0};
  *exit_code = kOptionsError;
  for (;;) {
    if (!scan.next || *scan.next == '\0') {
      if (!StartArgument(&scan)) break;
      if (ShowLongOption(argv[scan.index])) {
        *exit_code = 0;
        return 0;
      }
    }
    read_option opt = ReadOption(&scan);
    int status = HandleOption(rc, &scan, opt);
    if (status != 0) {
      *exit_code = status;
      return 0;
    }
  }
  if (argc <= 1) {
    // An empty command line asks for the usage.
    *exit_code = 0;
    ShowBanner();
    ShowUsage(0);
    return 0;
  }
  if (scan.index != argc) {
    // A word that is no option (a forgotten dash) must not pass for a run.
    ShowBanner();
    Err("'%s' is not a valid parameter.\n\n", argv[scan.index]);
    ShowUsage(0);
    return 0;
  }
  *exit_code = 0;
  return 1;
}

void EchoArguments(int argc, char** argv) {
  if (!OsGetEnv("OSTRA_TROVE_PARMS")) return;
  next_arg next = next_arg::option;
  for (int i = 0; i < argc; ++i) {
    std::string shown = argv[i];
    if (i == 0 || next == next_arg::value) {
      next = next_arg::option;
    } else if (next == next_arg::password) {
      MaskFrom(&shown, 0);
      next = next_arg::option;
    } else {
      shown = MaskedArgument(argv[i], &next);
    }
    Out("argv[%d] = '%s'\n", i, shown.c_str());
  }
}
