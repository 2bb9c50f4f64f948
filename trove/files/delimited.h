// Delimited (non-TROVE) input files: each message is a stretch of the file
// between delimiters (by default one line), or the whole file; property
// text before a message travels in an MQRFH2 header in front of its data.
//
// Work buffer (run-context dbuf_* fields, from CSGetMem, owned by this
// reader and kept across messages and files): dbuf_base/dbuf_size, the data
// read so far ends at dbuf_base + dbuf_end, dbuf_pos is the start of the
// unread part and dbuf_eof tells that the file has been read to its end.
// dbuf_mark, when it lies before dbuf_pos, marks bytes the message being
// located still needs (its start delimiter and property text); the buffer
// keeps them when it moves, and the mark moves with them.
//
// Message views: msg_data points into the work buffer (no properties) or
// into delim_buf (with properties) and is valid until the next read;
// msg_buf is left alone, except in whole-file mode where the file is read
// into it.
#pragma once

#include <cstdint>

struct run_context;
struct delimiter;

// Turns the text form of a delimiter into its bytes in place: "\<digits>"
// is the byte with that decimal code, "\\" a backslash, "\n" a line feed.
// *len receives the byte count. 0, or 3229 with msg_text.
int UnescapeDelimiter(run_context* rc, char* text, std::uint32_t* len);

// Checks and prepares the four delimiters, once per run before the first
// message; repeated calls leave prepared delimiters as they are. 0, or
// 3229 with msg_text.
int PrepareDelimiters(run_context* rc);

// Bracket balancing of the delimiters themselves: [begin, end) may not
// leave an opened bracket unclosed nor close one with the wrong bracket.
// A closing bracket at the top level is accepted, since the data can open
// it (an end delimiter of "}" ends a brace-delimited text). Does nothing
// under DELIM_NO_BRACKETS. 0, or 3229 with msg_text.
int CheckBrackets(run_context* rc, const char* begin, const char* end);

// Makes at least wanted unread bytes available unless the file ends first;
// the buffer grows (by 100000 bytes, or by half its size when that is more)
// when the consumed part is too small to make room. 0; 2071 or 2208 with msg_text (the end-of-file
// flag is then set).
int FillDelimBuffer(run_context* rc, std::int64_t wanted);

// Empties the work buffer for a new pass or file.
void ResetDelimitedInput(run_context* rc);

// Searches the unread data for d. A candidate counts only when the brackets
// from dbuf_pos balance up to it (keep set) or through it (keep clear).
// With keep clear a line feed delimiter also matches the end of the data
// at end of file (*found_real then 0, the delimiter's length counts as 0).
// advance moves dbuf_pos to the match (keep) or past it. Returns the match,
// or null when more data is needed or the delimiter is not there.
char* FindDelimiter(run_context* rc, const delimiter* d, int keep, int* found_real, int advance);

// FindDelimiter, reading more of the file until it matches; at the end of
// the file without a match stop_flag is set and *match is null. 0, or the
// status of FillDelimBuffer.
int FindDelimiterFill(run_context* rc, const delimiter* d, int keep, int* found_real, char** match,
                      int advance);

// Reads the next message: msg_data / msg_len / cur_msg, or stop_flag at
// the end of the file. In the counting pass (DELIM_PRECOUNT) the message is
// only located, and props_count counts those with properties. 0, or a
// reason with msg_text (msg_len is then 0).
int ReadDelimitedMessage(run_context* rc);

// Whole-file mode: the open input file becomes one message in msg_buf and
// is closed; without an open file stop_flag is set. 0; 2071 or 2208 with
// msg_text.
int ReadWholeFile(run_context* rc);
