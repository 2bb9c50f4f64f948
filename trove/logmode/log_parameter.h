// The -j argument: where the log records come from, and the dump utility's
// arguments when it has to be run.
#pragma once

struct run_context;

// Parses "<file or directory>[(<start>[-<end>])]" into log_file and the
// display text log_command ("dmpmqlog -m QM -f F -s S -e E ", or "-b " for
// the start). With a queue manager named before -j, that slot is marked
// connected. Returns 1 when accepted, 0 after printing the refusal.
int ParseLogParameter(run_context* rc, const char* text);

// The dump utility's argument vector for the parameter last parsed
// (log_args): program, then the same parts log_command shows, each its own
// argument (user text is never re-split), then a null. argv needs room for
// LOG_ARGV_SIZE pointers; they point into rc and stay valid until the next
// parse. Returns the number of arguments before the null.
inline constexpr int LOG_ARGV_SIZE = 10;
int LogCommandArgv(const run_context* rc, const char* program, const char** argv);
