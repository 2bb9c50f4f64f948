// Starting log mode: the -j text names a dump file to read, or a log
// directory (or nothing) for which the dump utility is run on a pipe.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files/file_names.h"
#include "ground/run_context.h"
#include "logmode/log_mode.h"
#include "logmode/log_parameter.h"
#include "logmode/log_source.h"
#include "runtime/os_file.h"
#include "runtime/out.h"

namespace {

bool ContainsNoCase(const char* text, const char* word) {
  std::size_t n = std::strlen(word);
  for (; *text; ++text) {
    std::size_t i = 0;
    while (i < n && std::tolower(static_cast<unsigned char>(text[i])) == word[i])
      ++i;
    if (i == n) return true;
  }
  return false;
}

// The text after the last ':', '/' or '\'.
const char* FilePart(const char* path) {
  const char* part = path;
  for (const char* p = path; *p; ++p)
    if (*p == ':' || *p == '/' || *p == '\\') part = p + 1;
  return part;
}

int ProcessFailed(run_context* rc, int error) {
  LogMessage(rc, "Create Process failed RC(%d) %.500s\n", error, std::strerror(error));
  return MQRC_UNEXPECTED_ERROR;
}

int OpenDumpFile(run_context* rc, const char* name) {
  if (ContainsNoCase(FilePart(name), ".log")) {
    Err(".LOG file are not supported. Please format using DMPMQLOG.\n");
    return MQRC_OPTIONS_ERROR;
  }
  rc->in_fp = OpenInputStream(name, "r");
  if (!rc->in_fp) {
    Err("Can not access MQ log file.\n");
    return MQRC_FILE_SYSTEM_ERROR;
  }
  rc->log_from_file = 1;
  return 0;
}

} // namespace

int StartLogMode(run_context* rc, const char* queue_name) {
  rc->log_scan = log_scan_state{};
  if (!queue_name) {
    Err("Please specify the name of the queue to search the log for using the -i parameter.\n");
    return MQRC_OPTIONS_ERROR;
  }
  if (std::strpbrk(queue_name, "*?")) {
    Err("Wild cards are not supported in input queue name when in log mode.\n");
    return MQRC_OPTIONS_ERROR;
  }
  Err("Searching for messages logged on queue '%s'.\n", queue_name);
  const char* name = rc->log_file + std::strspn(rc->log_file, " ");
  // Without a dot the text names a log directory; a dotted name whose file
  // part is empty is a directory too.
  if (!std::strchr(name, '.') || !*FilePart(name)) return RunDmpmqlog(rc);
  return OpenDumpFile(rc, name);
}

int RunDmpmqlog(run_context* rc) {
  const char* install = OsGetEnv("MQ_INSTALLATION_PATH");
  if (!install) {
    LogMessage(rc, "Environment variable MQ_INSTALLATION_PATH not set.\n");
    return MQRC_OPTIONS_ERROR;
  }
  char program[4096];
  int n = BufPrintN(program, sizeof program, "%s/bin/dmpmqlog", install);
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof program)
    return ProcessFailed(rc, ENAMETOOLONG);
  const char* blank = std::strchr(rc->log_command, ' ');
  LogMessage(rc, "Issuing command %s %s\n", program, blank ? blank + 1 : "");
  const char* argv[LOG_ARGV_SIZE];
  LogCommandArgv(rc, program, argv);
  int error = 0;
  rc->log_pipe = OsSpawnPiped(argv, &error);
  return rc->log_pipe ? 0 : ProcessFailed(rc, error);
}
