// Input and output files of a run: name templates and their inserts,
// generic series names, opening (standard output, "null", the overwrite
// question, the access mode), the rules that close an output file, and the
// start and end of the progress text that accompanies reading a file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>

struct run_context;
struct os_file;

// Expands the inserts of tmpl (%i %I %n %N %o %O, %% and the date and time
// inserts) into name, which holds 256 bytes; the date and time are *when.
// 0, or 2208 with msg_text when the name would pass 255 characters.
int ExpandFileNameAt(run_context* rc, const char* tmpl, const std::tm* when, char* name);
// The same at the current local time.
int ExpandFileName(run_context* rc, const char* tmpl, char* name);

// The next name of a generic series (gen_dir gen_base "$" number gen_ext);
// on the second output file renames the first to number 1. 0 or 2208.
int NextGenericName(run_context* rc, char* name);

// Opens the next input file (open_input) and/or the next output file
// (open_output), each only when its template is set and none is open.
// prompt_allowed lets the overwrite question be asked. 0, or 2208 with the
// text in msg_text. open_input OPEN_NEXT_OF_SERIES asks for a later file of
// an input series (or of a generic load, whose first file was opened
// elsewhere): when it cannot be opened the result is SERIES_ENDED, no text.
inline constexpr int OPEN_NEXT_OF_SERIES = 2;
int OpenFiles(run_context* rc, int prompt_allowed, int open_input, int open_output);

// A move under syncpoint opens (and asks about) its output file before its
// first get: refused or unopenable after it, the file would back the
// message out and raise its BackoutCount on every try. Named as for the
// first message; not for standard output, null, an append or an existing
// file that is not a regular one. 0, or the failure of the open. A file
// opened so that gets no message is removed at the end (an existing one
// is then left as it was).
int OpenOutputAhead(run_context* rc, int prompt_allowed);

// Ends the progress text on standard error; with the delimited pre-count it
// first shows the number of messages found.
void EndProgress(run_context* rc, int line_feed);

// The mode handed to the library: kind 'r' or 'w' composed with the -a text
// (null when not given). mode holds 21 bytes.
void ComposeAccessMode(const char* fopen_mode, char kind, char* mode);
// True when mode follows the C grammar: r, w or a, then at most one '+',
// at most one of b and t, and an 'x' only after w, last.
bool IsValidAccessMode(const char* mode);

// Opens a message file for writing in mode (as ComposeAccessMode gives it),
// with a large buffer; a regular file is written behind (see
// runtime/os_file.h). A name ending in ".zst" or ".gz" is written
// compressed (runtime/os_compress.h), behind whatever the file; an append
// to a file that holds data goes on in that data's kind,
// compressed or not. Null when the mode is invalid or the file cannot be
// opened, errno telling why.
os_file* OpenOutputStream(const char* name, const char* mode);
// Opens the file that is to replace name (or to become it), written behind
// beside it, compressed as name's ending asks; its name goes to
// out_temp_file. Null, errno telling why.
os_file* OpenBeside(run_context* rc, const char* name);
// Opens a file of messages for reading in mode, with a large buffer; with
// decode a compressed file (told by its first bytes, whatever its name) is
// read decoded. Null with errno when the mode is invalid or it cannot be
// opened.
os_file* OpenInputStream(const char* name, const char* mode, bool decode = true);

// Closes the output file (standard output is only flushed) with its end
// line; the next message opens the next file of the series. A file written
// in place of an existing one, or holding messages taken off a queue, is
// synced; the first is renamed over the old file; the directory entry of a
// regular file reaches the disk. 0, or 2102 with msg_text when the data
// could not be written or synced (2208 when the rename failed).
int CloseOutputFile(run_context* rc);
// The end of the run's output, after a run that ended with run_status:
// the open file is closed as the last part of its series, or the last file
// that the limits closed is marked as the last part. After a failed run a
// file written in place of an existing one does not replace it: it is
// removed, or, when the run took messages off a queue, left beside it
// under its own name. 0, or the failure of the close.
int FinishOutputFile(run_context* rc, int run_status);
// Writes the buffered data of the open output file (none open: nothing to
// do), waiting until the file has taken all of it, and clears out_dirty. 0,
// or 2102 with msg_text.
int FlushOutputFile(run_context* rc);
// After a backout: cuts the open output file back to its end at the last
// commit (warns where it can not), and it ends there.
void CutBackOutput(run_context* rc);
// Closes the input file, if one is open.
void CloseInputFile(run_context* rc);

// Rotation. The longest message the open file has room for under
// limit_size, -1 when it has room for none; INT64_MAX when no size limit
// applies before a write (no file, no limit, or a compressed file, whose
// size is known only after a message).
std::int64_t OutputRoomFor(const run_context* rc);
// Before a message of msg_len bytes is written: the open file has too
// little room left under limit_size.
bool OutputRoomTooSmall(const run_context* rc);
// After delivery (numbered output files): a message, age or size limit of
// the open file has been reached at the time now.
bool OutputLimitReached(const run_context* rc, std::int64_t now);
// While waiting on a queue: seconds until the open file, holding at least
// one message, reaches limit_age (0 when it has); -1 when no age limit
// applies.
std::int64_t OutputAgeLeft(const run_context* rc, std::int64_t now);
