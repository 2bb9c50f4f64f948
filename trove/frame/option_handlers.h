// The option handlers, by family; the option table names them. Each follows
// option_handler (option_table.h): 0 accepted, else the run's exit code
// after its message.
#pragma once

#include "frame/option_table.h"
#include "ground/run_context.h"

// Shows the usage rows of letter after a refusal; returns 2046.
int RefuseWithUsage(char letter);

// command_line.cpp: -?
int OptHelp(run_context* rc, option_scan* scan, const char* arg);

// options_files.cpp: -a -f -F -L -n -j -k -K
int OptAccessMode(run_context* rc, option_scan* scan, const char* arg);
int OptMarksIgnore(run_context* rc, option_scan* scan, const char* arg);
int OptMarksCheck(run_context* rc, option_scan* scan, const char* arg);
int OptFile(run_context* rc, option_scan* scan, const char* arg);
int OptLimits(run_context* rc, option_scan* scan, const char* arg);
int OptDelimited(run_context* rc, option_scan* scan, const char* arg);
int OptLogMode(run_context* rc, option_scan* scan, const char* arg);

// options_display.cpp: -d -v -V
int OptDisplay(run_context* rc, option_scan* scan, const char* arg);
int OptVerbose(run_context* rc, option_scan* scan, const char* arg);
int OptDiagnostics(run_context* rc, option_scan* scan, const char* arg);

// options_message.cpp: -A -c -C -O
int OptAttribute(run_context* rc, option_scan* scan, const char* arg);
int OptConvert(run_context* rc, option_scan* scan, const char* arg);
int OptContext(run_context* rc, option_scan* scan, const char* arg);
int OptGeneral(run_context* rc, option_scan* scan, const char* arg);

// selection_options.cpp, selection_time.cpp: -r -T -z -P -g -G -H, and
// -s -S -e -E -x -X (told apart by scan->letter)
int OptRange(run_context* rc, option_scan* scan, const char* arg);
int OptTime(run_context* rc, option_scan* scan, const char* arg);
int OptSize(run_context* rc, option_scan* scan, const char* arg);
int OptPriority(run_context* rc, option_scan* scan, const char* arg);
int OptGetById(run_context* rc, option_scan* scan, const char* arg);
int OptDeadLetter(run_context* rc, option_scan* scan, const char* arg);
int OptSelector(run_context* rc, option_scan* scan, const char* arg);
int OptSearch(run_context* rc, option_scan* scan, const char* arg);

// queue_names.cpp: -i -I -o -$
int OptInputQueue(run_context* rc, option_scan* scan, const char* arg);
int OptOutputQueue(run_context* rc, option_scan* scan, const char* arg);
int OptSeparator(run_context* rc, option_scan* scan, const char* arg);

// options_qmgr.cpp: -m, and -l -u -U
int OptQmgr(run_context* rc, option_scan* scan, const char* arg);
int OptSlotText(run_context* rc, option_scan* scan, const char* arg);

// options_rate.cpp: -D -R
int OptDelay(run_context* rc, option_scan* scan, const char* arg);
int OptRate(run_context* rc, option_scan* scan, const char* arg);

// options_general.cpp: -h -p -q -b -t -w
int OptStripHeaders(run_context* rc, option_scan* scan, const char* arg);
int OptPurge(run_context* rc, option_scan* scan, const char* arg);
int OptQuiet(run_context* rc, option_scan* scan, const char* arg);
int OptBuffer(run_context* rc, option_scan* scan, const char* arg);
int OptBatch(run_context* rc, option_scan* scan, const char* arg);
int OptWait(run_context* rc, option_scan* scan, const char* arg);
