// Integrity marks of a message file. The header of a file announces an
// end line ("* Check = XXH3-64 ..."), a file of a series says which part it
// is ("* Part  = n"), and the last line ("* End   = ...") gives the number
// of messages, the number of bytes and the XXH3-64 checksum of everything
// after the "* TROVE" line (which holds the creation time) up to it, and,
// in a series, the part once more with the number of parts on the last
// one. All are comment lines, which
// every reader of the format passes over. A reader of a file that
// announces the end line can tell a whole file from one cut short anywhere
// or changed; a file without the announcement reads as before.
#pragma once

#include <xxhash.h>
#if defined(__x86_64__)
// The library's run-time choice of the widest vector code the processor
// runs (its plain entry points use SSE2 only); the checksum is the same.
#include <xxh_x86dispatch.h>
#endif

#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/os_posix.h"

struct run_context;
enum class codec_kind : unsigned char; // codec/codec.h

// The state of the file being written and of the file being read. The
// checksum states come from the library, whose layout may change between
// its versions.
struct file_marks {
  file_marks() : out_hash(XXH3_createState()), in_hash(XXH3_createState()) {}
  ~file_marks() {
    XXH3_freeState(out_hash);
    XXH3_freeState(in_hash);
  }
  file_marks(const file_marks&) = delete;
  file_marks& operator=(const file_marks&) = delete;
  bool usable() const { return out_hash != nullptr && in_hash != nullptr; }

  // Output.
  XXH3_state_t* out_hash;
  bool out_active = false; // the open output file carries marks
  bool out_series = false;
  std::uint64_t out_bytes = 0;
  std::int32_t out_msgs = 0;
  std::int32_t out_part = 0;
  // The last file closed before the end of its series was known: its end
  // line is written again with the number of parts when the run ends.
  char last_path[256] = "";
  std::int64_t last_end_at = -1;
  codec_kind last_codec{}; // none, or its kind: its end line then is a frame of its own
  char last_end_line[160] = "";
  std::vector<os_file_id> written; // output files this run completed

  // Input.
  XXH3_state_t* in_hash;
  bool in_section = false;     // a header was read and the file has not ended
  bool in_tracking = false;    // bytes count towards the checksum
  bool in_announced = false;   // the header announced an end line
  bool in_ended = false;       // the end line was read and agreed
  bool in_unended = false;     // the last line read has no line end: the file ends in it
  bool in_after_blank = false; // the last line read was empty: no message is open
  bool in_cut_open = false;    // the file was cut short, read on with -k, not after an empty line
  bool in_crlf = false;        // the header line ends in CR LF: the file's lines were converted
  std::uint64_t in_bytes = 0;
  std::int32_t in_msgs = 0;
  std::int32_t in_part = 0;
  std::int32_t in_parts = 0;    // on the end line of a series' last part
  std::int32_t series_part = 0; // of the file of the series read before
  bool series_final = false;    // that file was the last part
  char series_file[256] = "";
};

// --- Writing ---------------------------------------------------------------

// Starts the marks of the output file whose header is being written, when
// the layout is a message file (not -dH, -dr, -dT, counting or null), and
// formats the header lines they add into buf (size bytes); their length.
std::size_t BeginOutputMarks(run_context* rc, char* buf, std::size_t size);

// Bytes written to the output file: counted and checksummed.
inline void OutputMarksAdd(run_context* rc, const void* data, std::size_t n);
// A message block written whole.
void OutputMarksMessage(run_context* rc);

// Writes the end line to the open output file; last: the file ends its
// series. Nothing without marks. 0, or 2102 with msg_text.
int WriteEndLine(run_context* rc, bool last);
// After the file has been closed, where it is now (cur_out_file, or the
// name it waits under until it is put in place): notes it among the files
// written and, unless it was the last, as the one whose end line the end
// of the run completes.
void OutputFileDone(run_context* rc, const char* path, bool last);
// At the end of the run with no file open: the last file of a series that
// its limits closed is marked as the last part. 0, or 2102 with msg_text.
int MarkLastPart(run_context* rc);
// The output of a run (or of a generic unload's queue) is over.
void ForgetWrittenFiles(run_context* rc);
// Whether the file with this identity was completed by this run.
bool WrittenByRun(const run_context* rc, const os_file_id& id);

// --- Reading ---------------------------------------------------------------

// Every physical line of a message file as read, n bytes with its line
// end and a NUL after them. Comment lines are looked at for the marks; a
// disagreeing end line, or a message line after it, gives 2208 with
// msg_text (a warning only with -k).
int InputMarksLine(run_context* rc, const char* line, std::size_t n);
// Whole data or attribute lines read as a piece, each ending in a line
// feed.
inline void InputMarksText(run_context* rc, const char* text, std::size_t n);
// Whether the file announced an end line and ends inside the line last
// read: a format error there is the cut, not a fault of the writer.
bool InputCutShort(const run_context* rc);
// The file just ended cut short (read on with -k) while a message was open:
// the cut fell in that message's lines.
bool InputCutInMessage(const run_context* rc);
// The first line of a message has been read.
void InputMarksMessage(run_context* rc);
// The input file has ended: 0, or 2208 with msg_text when it announced an
// end line that did not come. Reports the file's check with -K.
int InputMarksEnd(run_context* rc);
// An input series ended at a file that does not exist: 0, or 2208 with
// msg_text when the last file read says further parts follow.
int InputSeriesEnd(run_context* rc);

// A series is read from its first file on.
void InputMarksNewSeries(run_context* rc);

// Frees the state (the run context may then be reused or dropped).
void ReleaseFileMarks(run_context* rc);

#include "ground/run_context.h"

inline void OutputMarksAdd(run_context* rc, const void* data, std::size_t n) {
  file_marks* m = rc->marks;
  if (m == nullptr || !m->out_active) return;
  XXH3_64bits_update(m->out_hash, data, n);
  m->out_bytes += n;
}

// Lines of a file whose line ends became CR LF, one at a time.
void InputMarksCrLfText(file_marks* m, const char* text, std::size_t n);

inline void InputMarksText(run_context* rc, const char* text, std::size_t n) {
  file_marks* m = rc->marks;
  if (m == nullptr || !m->in_tracking || n == 0) return;
  if (m->in_crlf) return InputMarksCrLfText(m, text, n);
  XXH3_64bits_update(m->in_hash, text, n);
  m->in_bytes += n;
}
