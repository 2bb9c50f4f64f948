// The usage table and everything the program says about its own use:
// banner, brief usage, the rows of one option, help topics and the pager.
// All output goes to standard error.
#pragma once

#include <cstdio>

// Program-wide console and help state, shared by the entry function and the
// usage displays (one instance for the process). Tests point the help
// streams at files of their own.
struct console_state {
  int page_lines;        // lines per page: terminal rows, 500 when not a terminal
  int stdin_interactive; // standard input is a terminal
  int lines_on_page;     // lines printed since the last page prompt
  int banner_shown;
  int quiet;           // -q or -dK seen
  std::FILE* help_out; // where usage and help go: standard error, standard output for --help
  std::FILE* help_in;  // where the pager and the help prompt read answers
};
extern console_state g_console;

// Prints the banner once per run, never when quiet.
void ShowBanner();
// Prints one usage row through the pager: asks "More <Press Enter>..." when
// the page is full. Returns PAGE_ON when the row was printed; without
// printing it, PAGE_HELP when the answer holds '?' (the caller then starts
// interactive help) and PAGE_QUIT when it starts with 'q' or a stop request
// came while it waited (the display ends).
enum { PAGE_ON, PAGE_HELP, PAGE_QUIT };
int PageLine(const char* text);
// letter 0: the brief usage; otherwise the rows of that option letter.
void ShowUsage(char letter);
// Rows matching topic (case-insensitive substring); the not-found line if none.
void ShowTopic(const char* topic);
// --help (the brief usage, unpaged) and --version (one line) on standard
// output. False, with nothing printed, for any other argument.
bool ShowLongOption(const char* arg);
// Topic help, then the "Help - Enter topic:" loop until an empty line, the
// end of input, a stop request or 'q' at the pager. topic may be null.
void InteractiveHelp(const char* topic);
