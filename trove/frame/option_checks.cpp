/*
 * Judges the scanned options as a set and settles the flags that follow from them. CheckOptions
 * runs the groups in a fixed order over one run_context; the first refusal prints its message and
 * ends the checks. Some groups also write to the context: ages become times, a file name may move
 * from input to output, and file limits are switched on or off. Later groups read what earlier
 * ones wrote, so the order is part of the result.
 */
#include "frame/option_checks.h"

#include <cstring>

#include "ground/run_context.h"
#include "runtime/out.h"

namespace {

constexpr int OPTIONS_ERROR = MQRC_OPTIONS_ERROR;

bool HasInputQueues(const run_context* rc) { return rc->in_list != nullptr; }
bool HasOutputQueue(const run_context* rc) {
  return rc->out_queue[0] != '\0' || rc->out_list != nullptr;
}
// Finds an insert anywhere in the name, as in "out%i.msg". Both cases are listed because strstr
// tells them apart.
bool HasIndexInsert(const char* name) {
  static constexpr const char* kInserts[] = {"%i", "%n", "%o", "%I", "%N", "%O"};
  for (const char* insert : kInserts)
    if (std::strstr(name, insert)) return true;
  return false;
}

// Rate rules: the target must be a queue, and a repeated rate replays a
// browsed input queue.
bool CheckRate(const run_context* rc) {
  if (rc->rate == 0) return true;
  if (!HasOutputQueue(rc)) {
    Err("'Required rate' processing requires that the target is a Queue.\n");
    return false;
  }
  // Consumption of several queues is driven by the queue manager's
  // callbacks, which rate control cannot pace.
  if (rc->in_list && rc->in_list->used > 1) {
    Err("'Required rate' processing requires a single input queue.\n");
    return false;
  }
  // Following the target depth needs one queue whose depth can be asked.
  if (rc->rate == -1 && (rc->out_list || (rc->opts2 & INDIVIDUAL_QUEUES))) {
    Err("'Required rate' processing with '*' requires a single target queue.\n");
    return false;
  }
  // With no repeat time the two rules below do not apply.
  if (rc->rate_secs == 0) return true;
  if (!HasInputQueues(rc)) {
    Err("Repeated 'Required rate' processing requires that the input is a queue.\n");
    return false;
  }
  // A destructive get would leave no messages behind for the next round to replay.
  if (rc->opts & GET) {
    Err("Repeated 'Required rate' processing requires that you browse the input queue.\n");
    return false;
  }
  return true;
}

// Ages become absolute bounds on the put time.
void ResolveAges(run_context* rc) {
  // Two ages given the wrong way round are swapped so that they enclose a window. Ages of 100
  // (younger) and 300 (older) become 300 and 100, giving the bounds now-300 and now-100. An age of
  // 0 means not given, so a single bound is left as it is.
  if (rc->younger_age_secs && rc->older_age_secs && rc->younger_age_secs < rc->older_age_secs) {
    std::int32_t t = rc->younger_age_secs;
    rc->younger_age_secs = rc->older_age_secs;
    rc->older_age_secs = t;
  }
  if (rc->younger_age_secs) rc->younger_than_time = rc->now - rc->younger_age_secs;
  if (rc->older_age_secs) rc->older_than_time = rc->now - rc->older_age_secs;
}

// The checks on sources and sinks, in the order users meet them.
bool CheckSourcesAndSinks(run_context* rc) {
  if (rc->opts3 & MARKS_CHECK) {
    // A check reads the files to their end and writes nothing.
    if (!rc->in_file[0] || std::strchr(rc->in_file, '*') || rc->out_file[0] || HasInputQueues(rc) ||
        HasOutputQueue(rc) || rc->log_mode || (rc->opts2 & DELIMITED)) {
      Err("-K checks message files only: name one input file or series and no queue or "
          "output file.\n");
      return false;
    }
    // Naming an output here makes the checks below see a file-to-file run, so adding the count
    // display is refused.
    std::strcpy(rc->out_file, "null");
  }
  // The scan stores the first file name as the input. When the input is a queue, that lone name
  // must be the output, so it moves over. This has to come before the summary default, which would
  // otherwise fill out_file and leave the name standing as a second input.
  if (rc->in_file[0] && !rc->out_file[0] && HasInputQueues(rc)) {
    std::memcpy(rc->out_file, rc->in_file, sizeof rc->out_file);
    rc->in_file[0] = '\0';
  }
  if (rc->opts & SUMMARY) {
    if (!rc->out_file[0]) std::strcpy(rc->out_file, "stdout");
    if (HasOutputQueue(rc)) {
      Err("Sorry, you can't specify an output queue with summary display.\n");
      return false;
    }
  }
  if ((rc->opts2 & COUNT) && (rc->out_file[0] || HasOutputQueue(rc))) {
    Err("Sorry, you can't specify an output queue/file with the count display.\n");
    return false;
  }
  // Still reachable after the move above: with an input queue and two file names, out_file is
  // taken and in_file stays set.
  if (HasInputQueues(rc) && rc->in_file[0]) {
    Err("Please don't specify both an input queue and an input file.\n");
    return false;
  }
  if (!rc->log_mode && !HasInputQueues(rc) && !rc->in_file[0]) {
    Err("Please enter either an input queue or an input file.\n");
    return false;
  }
  if (HasOutputQueue(rc) && rc->out_file[0]) {
    Err("Please enter either an output queue or an output file, not both.\n");
    return false;
  }
  if (HasInputQueues(rc) && !(rc->opts & GET) && (rc->opts & PURGE)) {
    Err("Purge is not valid when you are browsing the Input Queue\n");
    return false;
  }
  return true;
}

// The selector is passed to the queue manager, so it needs a queue input.
bool CheckSelector(const run_context* rc) {
  if (!rc->sql_selector) return true;
  if (rc->log_mode || !HasInputQueues(rc)) {
    Err("SQL92 Selection is only supported when the input is a queue\n");
    return false;
  }
  if (rc->opts & PURGE) {
    Err("The purge option is not supported when using the SQL92 selector\n");
    return false;
  }
  return true;
}

// Index inserts and generic names decide how output files are limited.
bool CheckFileNames(run_context* rc) {
  // Must run after CheckSourcesAndSinks, because a name moved from in_file to out_file has to be
  // judged as an output name.
  if (HasIndexInsert(rc->in_file)) rc->opts |= IN_FILE_INSERTS;
  if (HasIndexInsert(rc->out_file)) {
    rc->opts |= OUT_FILE_INSERTS;
    rc->limits_active = 1;
  }
  // A '*' counts as an insert, which also satisfies the -L rule below. The default size of
  // 524288000 (500 * 1024 * 1024) is used only when no limits are active yet, so values from -L
  // are kept.
  if (std::strchr(rc->out_file, '*')) {
    rc->opts |= OUT_FILE_INSERTS;
    rc->opts2 |= GENERIC;
    if (!rc->limits_active) {
      rc->limits_active = 1;
      rc->limit_msgs = 0;
      rc->limit_size = 524288000;
    }
  }
  if (std::strchr(rc->in_file, '*')) {
    rc->opts2 |= GENERIC;
    if (rc->limits_active) {
      rc->limits_active = 0;
      rc->limit_msgs = 0;
      rc->limit_size = 0;
      rc->limit_age = 0;
      Err("-L parameters are ignored in generic load\n\n");
    }
  } else if (rc->limits_active && !(rc->opts & OUT_FILE_INSERTS)) {
    Err("The use of -L parameters requires the use of file index inserts\n");
    return false;
  }
  return true;
}

// Summary and count only describe messages, so they are refused when GET would also remove them
// from the queue.
bool CheckBrowseOnlyDisplays(const run_context* rc) {
  if (!(rc->opts & GET)) return true;
  if (rc->opts & SUMMARY) {
    Err("Sumary option is not valid with move, use browse\n");
    return false;
  }
  if (rc->opts2 & COUNT) {
    Err("Count option is not valid with move, use browse\n");
    return false;
  }
  return true;
}

} // namespace

// The error code is stored first, so every early return already carries it, and only a run that
// passes all the checks resets it to 0. The context may already be changed when a later check
// refuses.
int CheckOptions(run_context* rc, int* exit_code) {
  *exit_code = OPTIONS_ERROR;
  if (!CheckRate(rc)) return 0;
  ResolveAges(rc);
  if (!CheckSourcesAndSinks(rc)) return 0;
  if (!CheckSelector(rc)) return 0;
  if (!CheckFileNames(rc)) return 0;
  if (!CheckBrowseOnlyDisplays(rc)) return 0;
  *exit_code = 0;
  return 1;
}
