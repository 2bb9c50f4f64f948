// File options: -a -f -F -k -K, and the parsers of -L, -n and -j.
#include <cstring>

#include "files/file_limits.h"
#include "frame/delim_option.h"
#include "frame/option_handlers.h"
#include "ground/run_context.h"
#include "logmode/log_parameter.h"
#include "runtime/out.h"

namespace {

constexpr int kOptionsError = MQRC_OPTIONS_ERROR;
constexpr std::size_t kMaxFileName = 255;

int Result(int accepted) { return accepted ? 0 : kOptionsError; }

} // namespace

int OptMarksIgnore(run_context* rc, option_scan*, const char*) {
  rc->opts3 |= MARKS_IGNORE;
  return 0;
}

int OptMarksCheck(run_context* rc, option_scan*, const char*) {
  rc->opts3 |= MARKS_CHECK;
  return 0;
}

int OptAccessMode(run_context* rc, option_scan*, const char* arg) {
  rc->fopen_mode = arg;
  return 0;
}

// The first name is the input file, the second the output file. A longer
// name than the field holds is refused rather than cut, since a shortened
// name would be another file.
int OptFile(run_context* rc, option_scan* scan, const char* arg) {
  if (scan->letter == 'F') rc->opts |= FORCE_OVERWRITE;
  if (scan->files_named >= 2) {
    Err("Sorry, you can only specify one input and one output file\n");
    return kOptionsError;
  }
  std::size_t len = std::strlen(arg);
  if (len > kMaxFileName) {
    Err("The file name '%s' is too long.\n", arg);
    return kOptionsError;
  }
  char* field = scan->files_named == 0 ? rc->in_file : rc->out_file;
  std::memcpy(field, arg, len + 1);
  ++scan->files_named;
  return 0;
}

int OptLimits(run_context* rc, option_scan*, const char* arg) {
  return Result(ParseLimits(rc, arg));
}

int OptDelimited(run_context* rc, option_scan* scan, const char* arg) {
  return Result(ParseDelimiterOption(rc, scan->letter, arg));
}

int OptLogMode(run_context* rc, option_scan*, const char* arg) {
  if (!ParseLogParameter(rc, arg)) return kOptionsError;
  rc->log_mode = 1;
  return 0;
}
