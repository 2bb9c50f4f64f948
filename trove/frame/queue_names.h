// Queue names as the command line gives them: a queue with an optional
// queue manager part, in quotes or not, or "file:" and a list file of
// further names. Fields written here are 48-character MQ name fields,
// zero-filled after the name (no terminator when all 48 are used).
#pragma once

#include <cstddef>

struct run_context;

// Splits text into qmgr_out and queue_out, or (for "file:<name>") empties
// queue_out and reads the list file into the input (is_input) or output
// list. separator 0 means the first of '#', ',', '\', '/' in the text.
// A text in single quotes also sets MATCH_CASE. Returns 1 when accepted,
// 0 after printing the refusal.
int SplitQueueName(run_context* rc, char separator, const char* text, char* qmgr_out,
                   char* queue_out, int is_input);

// The same split for the reply queue of -Ar: no list files, no MATCH_CASE,
// and the reply queue's own messages.
int SplitReplyQueue(char separator, const char* text, char* qmgr_out, char* queue_out);

// Adds text (a name or a list file) to in_list or out_list, growing the list
// 10, 20, 40... entries. Returns 1, or 0 after printing the refusal.
int AddQueueToList(run_context* rc, const char* text, int is_input);

// Reads the list file name (name_len characters, not terminated) line by
// line into the list: blanks around a line are dropped, empty lines and
// lines starting with '*' skipped. A relative name found inside a list file
// is looked up beside that file. Returns 1, or 0 after printing the refusal
// (a file that cannot be read, a file that includes itself).
int ReadQueueListFile(run_context* rc, const char* name, std::size_t name_len, int is_input);
