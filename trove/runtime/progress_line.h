// The progress line: text rewritten in place at the end of the current line
// of standard error, drawn only when standard error is a terminal. It never
// shares a line with other output: before anything else is printed (the
// guard of runtime/out.h) it leaves the screen, and the next update draws it
// again below that output. To a file or a pipe nothing is rewritten.
#pragma once

// The progress line. StartProgressLine prints label at the start of a line
// (on a terminal; otherwise keeps it for EndProgressLine) and the tail
// follows it. Without a label the tail follows whatever the line holds.
void StartProgressLine(const char* label);
// Replaces the tail by text: blanks what the new text does not cover, backs
// up to the start of the tail, writes text and flushes. After the line was
// cleared for other output, the label and text are drawn anew.
void RewriteTail(const char* text);
// Ends the progress line with text as its tail and, when line_feed, a line
// feed. Not on a terminal, a text that is not empty is printed as one plain
// line after the label.
void EndProgressLine(const char* text, bool line_feed);
// Takes the progress line (label and tail) off the screen and forgets it.
void ClearProgressLine();
// Characters of rewritable text now on the line.
int TailLength();
// Forgets the line without touching the screen (a line feed ended it).
void ForgetTail();

// Standard error is a terminal, where the progress is drawn (asked once).
bool ProgressOnTerminal();
// Test seam: answers ProgressOnTerminal from now on.
void SetProgressOnTerminal(bool on);

// Whether a progress is drawn for a run: standard error is a terminal, the
// run is not quiet, and its message file (out_file) does not go to that
// terminal as "stdout" (its lines would be torn by the progress line).
bool ProgressWanted(bool quiet, const char* out_file);
// Whether a progress text is active (Loading ... :  n%).
bool ProgressActive();
void SetProgressActive(bool active);
