#include "frame/entry.h"

#include <cstdio>
#include <cstring>

#include "admin/generic.h"
#include "admin/queue_status.h"
#include "display/summary.h"
#include "engine/consume.h"
#include "engine/progress.h"
#include "engine/select.h"
#include "engine/transfer.h"
#include "files/file_marks.h"
#include "files/file_names.h"
#include "files/trovefnc.h"
#include "frame/command_line.h"
#include "frame/interrupted.h"
#include "frame/option_checks.h"
#include "frame/selection.h"
#include "frame/usage.h"
#include "ground/run_context.h"
#include "kernels/simd_level.h"
#include "logmode/log_mode.h"
#include "mq/connect.h"
#include "mq/context_options.h"
#include "mq/open_queues.h"
#include "runtime/cs.h"
#include "runtime/format.h"
#include "runtime/os_posix.h"
#include "runtime/out.h"

namespace {

// TROVE_SIMD forces a narrower vector level than the processor's widest,
// so that every kernel can be compared with the plain code on one machine.
void ChooseSimdLevel() {
  const char* simd = OsGetEnv("TROVE_SIMD");
  if (simd == nullptr || SimdUseNamed(simd)) return;
  Err("TROVE_SIMD=%s ignored; levels this processor runs:", simd);
  for (const simd_level_name& l : kSimdLevels)
    if (SimdSupported(l.level)) Err(" %.*s", static_cast<int>(l.name.size()), l.name.data());
  Err("\n");
}

// State that belongs to the entry function alone.
struct entry_state {
  int exit_code;
  int no_report;      // set until every option check has passed
  int report_enabled; // set once the main transfer has started
  int stdin_is_tty;
};

void StartUp(run_context* rc, entry_state* es, int argc, char** argv) {
  es->exit_code = MQRC_OPTIONS_ERROR;
  es->no_report = 1;
  es->report_enabled = 0;
  es->stdin_is_tty = OsStdinIsTerminal();
  OsInstallStopHandler(); // an interrupt ends the transfer cleanly, see Cycle
  if (const char* trace = OsGetEnv("TROVE_TRACE")) CSTraceOpen(trace);
  ChooseSimdLevel();
  EchoArguments(argc, argv);

  g_console.page_lines = OsStdoutIsTerminal() ? OsTerminalRows() : 500;
  g_console.stdin_interactive = es->stdin_is_tty;

  InitRunContext(rc);
  std::int64_t secs = 0;
  int millis = 0;
  OsWallClock(&secs, &millis);
  rc->now = secs;
  rc->status_line_time = secs;
  rc->status_rate_time = secs;
  rc->start_csecs = secs * 100 + millis / 10;
}

// A list that received no queue is treated as absent.
void DropEmptyList(queue_list_array** list) {
  if (*list && (*list)->used == 0) {
    CSFreeMem(*list);
    *list = nullptr;
  }
}

int AfterScan(run_context* rc, entry_state* es) {
  ShowBanner();
  if (rc->debug & DEBUG_WORD_SIZE) Err("%dBit %s\n", 64, "LittleEndian");
  DropEmptyList(&rc->out_list);
  DropEmptyList(&rc->in_list);
  if (rc->format_test) RunFileFormatTest();
  return CheckOptions(rc, &es->exit_code);
}

bool HasOutputQueue(const run_context* rc) {
  return rc->out_queue[0] != '\0' || rc->out_list != nullptr;
}

queue_handle* FirstInputQueue(const run_context* rc) {
  return rc->in_list ? rc->in_list->handles : nullptr;
}

// A message taken off a queue with a backout threshold may go to the
// backout queue instead of the output, and then its data goes with it.
bool MayRequeue(const run_context* rc) {
  if (!(rc->opts & GET) || (rc->opts2 & NO_BACKOUT_REQUEUE) || !rc->in_list ||
      !rc->in_list->handles)
    return false;
  for (std::int32_t i = 0; i < rc->in_list->used; ++i)
    if (rc->in_list->handles[i].backout_threshold > 0) return true;
  return false;
}

int Connect(run_context* rc) {
  bool queues = (rc->in_list && !rc->log_mode) || HasOutputQueue(rc);
  if (!queues) return 0;
  // The log is read without a connection to its queue manager, but an
  // output queue there needs one, or the puts go through no connection.
  if (rc->log_mode && HasOutputQueue(rc)) rc->qm[rc->out_qm].connected = 0;
  int status = ConnectQmgr(rc, rc->in_qm);
  if (status == 0 && rc->out_qm != rc->in_qm) status = ConnectQmgr(rc, rc->out_qm);
  if (status == 0 && rc->qm[rc->in_qm].cmd_level < 700) rc->opts2 |= NO_FORCE_RFH2;
  return status;
}

void ShowSelectionAndLimits(run_context* rc) {
  // Normalises the range too, so it runs when quiet as well.
  if (rc->opts & (SELECTING | BY_MSGID | BY_CORRELID | BY_GROUPID)) PrintSelection(rc);
  if ((rc->opts & QUIET) || !rc->limits_active) return;
  char text[100];
  Err("Output file limits active:\n");
  if (rc->limit_msgs) Err("  Maximum number of messages:%d\n", rc->limit_msgs);
  if (rc->limit_size)
    Err("  Maximum file size         :%s\n",
        FormatUnits(rc->limit_size, text, ByteUnits, UNITS_SEVERAL | UNITS_SHORT));
  if (rc->limit_age)
    Err("  Maximum file age          :%s\n",
        FormatUnits(rc->limit_age, text, TimeUnitsSec, UNITS_SEVERAL | UNITS_SHORT));
  Err("\n");
}

// The output queues; options naming two context modes at once get the
// usage of -C.
int OpenOutputQueues(run_context* rc) {
  int status = OpenDestinations(rc);
  if (status == MQRC_OPTIONS_ERROR && ContextMode(rc->opts) == nullptr) ShowUsage('C');
  return status;
}

int OpenQueues(run_context* rc) {
  if (rc->in_list && !rc->log_mode) {
    int status = OpenInputQueues(rc);
    if (status) return status;
    if ((rc->opts & SUMMARY) && !(rc->opts2 & SUMMARY_NO_QSTATUS))
      InquireQueueStatus(rc, FirstInputQueue(rc));
  } else {
    rc->opts &= ~SELECTING;
  }
  return HasOutputQueue(rc) ? OpenOutputQueues(rc) : 0;
}

bool AnswerIsYes(run_context* rc) {
  bool yes = OsReadAnswer(rc->msg_text, sizeof rc->msg_text, stdin) == os_answer::line &&
             rc->msg_text[0] == 'y';
  rc->msg_text[0] = '\0'; // the answer is not a message for the report
  return yes;
}

// A transfer from one queue shows its progress on a terminal. Several input
// queues are consumed together, without a depth to count against.
void StartProgressOfQueue(run_context* rc) {
  queue_handle* h = FirstInputQueue(rc);
  if (!h || rc->log_mode || rc->in_list->used != 1 ||
      !ProgressWanted(rc->opts & QUIET, rc->out_file))
    return;
  StartQueueProgress(rc, h->queue_name, InputQueueDepth(rc, h));
}

enum class after_count { transfer, disconnect, report };

// Delimited input read from a console is counted first and confirmed.
after_count PreCount(run_context* rc, entry_state* es) {
  rc->msg_number = -1;
  int status = TransferMessages(rc, nullptr, es->stdin_is_tty);
  EndProgress(rc, 1);
  if (status != 0) {
    // A refused or failed counting pass is reported, not taken for an empty file.
    es->exit_code = status;
    return after_count::report;
  }
  if (rc->msgs_read == 0) {
    Err("No messages were found in the file with those delimiters.\n");
    return after_count::disconnect;
  }
  Err("Do you want to continue? (y/n)\n");
  if (!AnswerIsYes(rc)) return after_count::disconnect;
  rc->opts2 = (rc->opts2 & ~DELIM_PRECOUNT) | DELIM_NO_PRECOUNT | DELIM_CONFIRMED;
  ResetTransferCounters(rc);
  rc->progress_pct = 0;
  // The input that was just counted cannot be read again: a failure.
  if ((es->exit_code = OpenFiles(rc, 0, 1, 0)) != 0) {
    rc->stop_flag = 1;
    return after_count::report;
  }
  return after_count::transfer;
}

// Run flow from the connection to the end of the main transfer. Returns
// false when the run goes straight to the disconnection.
bool RunSteps(run_context* rc, entry_state* es) {
  if ((es->exit_code = Connect(rc)) != 0) return true;
  ShowSelectionAndLimits(rc);
  if (std::strchr(rc->out_file, '*')) {
    es->exit_code = GenericUnload(rc);
    return false;
  }
  if (std::strchr(rc->in_file, '*')) {
    es->exit_code = GenericLoad(rc);
    return false;
  }
  if (rc->log_mode) {
    if (rc->in_list && rc->in_list->used > 1) {
      Err("Only one queue name is allowed in log mode.\n");
      es->exit_code = MQRC_OPTIONS_ERROR;
      return true;
    }
    rc->buffer_size = 1048576;
    char queue[MQ_NAME_LEN + 1] = {};
    if (rc->in_list) std::memcpy(queue, rc->in_list->entries[0].ObjectName, MQ_NAME_LEN);
    if ((es->exit_code = StartLogMode(rc, rc->in_list ? queue : nullptr)) != 0) return true;
    // The rebuilt messages go to the output like any others: an output
    // queue left unopened would take none of them and the run still end 0.
    if (HasOutputQueue(rc) && (es->exit_code = OpenOutputQueues(rc)) != 0) return true;
  } else if ((es->exit_code = OpenQueues(rc)) != 0) {
    return true;
  }
  if ((rc->opts2 & DELIMITED) && !(rc->opts2 & (DELIM_NO_PRECOUNT | DELIM_WHOLE_FILE)))
    rc->opts2 |= g_console.stdin_interactive ? DELIM_PRECOUNT : DELIM_NO_PRECOUNT;
  rc->msg_number = -1;
  if (std::strcmp(rc->out_file, "null") == 0) rc->out_null = 1;
  if ((es->exit_code = OpenFiles(rc, es->stdin_is_tty, 1, 0)) != 0) return true;
  if (rc->msg_text[0]) {
    Err("%s\n", rc->msg_text);
    rc->msg_text[0] = '\0';
    return true;
  }
  // Without its data a message would be selected, or requeued, with what
  // the buffer held before, over the length the queue manager reported:
  // past the buffer's end for a message larger than it.
  if ((rc->out_null || (rc->opts & SUMMARY)) && !SelectionNeedsData(rc) &&
      !(rc->out_null && MayRequeue(rc)))
    rc->opts2 |= NO_DATA;
  if (rc->opts2 & FULL_DATA) rc->opts2 &= ~NO_DATA;
  if (rc->opts2 & DELIM_PRECOUNT) {
    switch (PreCount(rc, es)) {
    case after_count::disconnect:
      return false;
    case after_count::report:
      return true;
    case after_count::transfer:
      break;
    }
  }
  es->report_enabled = 1;
  rc->msg_number = -1;
  StartProgressOfQueue(rc);
  es->exit_code = TransferMessages(rc, FirstInputQueue(rc), es->stdin_is_tty);
  EndProgress(rc, 1);
  if (es->exit_code && rc->msg_number < 0) es->report_enabled = 0;
  return true;
}

bool HasOutputSide(const run_context* rc) {
  return rc->out_hobj != -1 || rc->out_list || rc->out_file[0];
}

void PrintReport(run_context* rc, const entry_state* es) {
  if (es->report_enabled) PrintInterrupted(rc);
  if (rc->opts & QUIET) {
    if (rc->opts2 & COUNT) Out("%d", rc->msgs_written);
    return;
  }
  if (es->report_enabled) {
    if (rc->opts & SUMMARY) {
      PrintSummary(rc, FirstInputQueue(rc));
    } else {
      PrintTotalsLine("Read", rc->files_read, rc->msgs_read, rc->bytes_read, 1);
      if (rc->opts2 & COUNT)
        PrintTotalsLine("Counted", 0, rc->msgs_written, rc->bytes_written, 0);
      else if (HasOutputSide(rc) && !rc->out_null)
        PrintTotalsLine("Written", rc->files_written, rc->msgs_written, rc->bytes_written, 1);
    }
  }
  if (!rc->rolled_back) return;
  Err("\nOperation rolled back, completed operations as follows:\n");
  PrintTotalsLine("Read", rc->files_read, rc->msgs_read - rc->uncommitted_read,
                  rc->bytes_read - rc->uncommitted_read_bytes, 1);
  if (HasOutputSide(rc))
    PrintTotalsLine("Written", rc->files_written, rc->msgs_written - rc->uncommitted_written,
                    rc->bytes_written - rc->uncommitted_written_bytes, 1);
}

// The output file is closed here rather than by the process exit, which
// would lose a failure to write its last data: the run fails with it. A
// failure of the run itself keeps its own text.
bool CloseOutput(run_context* rc, entry_state* es) {
  char kept[sizeof rc->msg_text];
  std::memcpy(kept, rc->msg_text, sizeof kept);
  int status = FinishOutputFile(rc, es->exit_code);
  if (status == 0) return false;
  if (es->exit_code == 0)
    es->exit_code = status;
  else
    std::memcpy(rc->msg_text, kept, sizeof kept);
  return true;
}

void Disconnect(run_context* rc) {
  DisconnectQmgr(rc, rc->out_qm);
  DisconnectQmgr(rc, rc->in_qm);
  ReleaseConsumeState(rc);
}

int RunOnce(int argc, char** argv) {
  static run_context rc; // large; one per process
  entry_state es{};
  StartUp(&rc, &es, argc, argv);
  if (!ScanCommandLine(&rc, argc, argv, &es.exit_code)) return es.exit_code;
  if (!AfterScan(&rc, &es)) return es.exit_code;
  es.no_report = 0;
  if (RunSteps(&rc, &es)) {
    CloseOutput(&rc, &es);
    if (rc.msg_text[0]) Err("%s\n", rc.msg_text);
    if (!es.no_report) PrintReport(&rc, &es);
  } else if (CloseOutput(&rc, &es)) {
    Err("%s\n", rc.msg_text);
  }
  Disconnect(&rc);
  ReleaseFileMarks(&rc);
  return es.exit_code;
}

} // namespace

int RunTrove(int argc, char** argv) { return InterruptedStatus(RunOnce(argc, argv)); }
