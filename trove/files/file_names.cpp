// File name templates, generic series names, opening and closing of the
// input and output files, rotation rules and the file progress text.
#include "files/file_names.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "codec/codec.h"
#include "files/file_marks.h"
#include "files/output_stage.h"
#include "ground/run_context.h"
#include "runtime/clock.h"
#include "runtime/os_compress.h"
#include "runtime/os_file.h"
#include "runtime/out.h"
#include "runtime/progress_line.h"

namespace {

constexpr int NAME_SIZE = 256; // the name fields of the run context

const char* const kMonthAbbr[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kMonthName[] = {"January",   "February", "March",    "April",
                                  "May",       "June",     "July",     "August",
                                  "September", "October",  "November", "December"};
const char* const kDayAbbr[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kDayName[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                "Thursday", "Friday", "Saturday"};

// What an insert may draw on.
struct insert_src {
  const run_context* rc;
  const std::tm* t;
};
using insert_fn = int (*)(const insert_src&, char* out);

// The number of the file being opened. OpenInput raises files_read before it builds the name, so
// the first input file is 1; OpenOutput raises files_written only after a successful open, hence
// the + 1 here.
std::int32_t FileNumber(const run_context* rc) {
  return rc->files_read != 0 ? rc->files_read : rc->files_written + 1;
}

// 11, 12 and 13 match none of the tests and fall through to "th".
const char* OrdinalSuffix(int day) {
  if (day == 1 || day == 21 || day == 31) return "st";
  if (day == 2 || day == 22) return "nd";
  if (day == 3 || day == 23) return "rd";
  return "th";
}

// The inserts after '%'. Longer forms of one letter come before shorter
// ones, so the first row that matches is the longest form.
struct insert_row {
  // Matched as a prefix of the text after '%', and its length is what the expansion skips.
  const char* code;
  insert_fn fn;
};
// On 3 March, %mmm gives March, %mm gives 03, %m gives Mar and %dd gives 3rd. Moving "m" above
// "mm" would turn %mm into Mar followed by a plain m. Each function returns the length it wrote,
// which must fit the 64-byte piece of ExpandFileNameAt.
const insert_row kInserts[] = {
    {"%", [](const insert_src&, char* o) { return BufPrint(o, "%%"); }},
    {"i", [](const insert_src& s, char* o) { return BufPrint(o, "%d", s.rc->msg_number); }},
    {"I", [](const insert_src& s, char* o) { return BufPrint(o, "%5.5d", s.rc->msg_number); }},
    {"n", [](const insert_src& s, char* o) { return BufPrint(o, "%d", FileNumber(s.rc)); }},
    {"N", [](const insert_src& s, char* o) { return BufPrint(o, "%5.5d", FileNumber(s.rc)); }},
    {"o", [](const insert_src& s, char* o) { return BufPrint(o, "%d", s.rc->msgs_selected + 1); }},
    {"O",
     [](const insert_src& s, char* o) { return BufPrint(o, "%5.5d", s.rc->msgs_selected + 1); }},
    {"C",
     [](const insert_src& s, char* o) {
       return BufPrint(o, "%4.4d%2.2d%2.2d", s.t->tm_year + 1900, s.t->tm_mon + 1, s.t->tm_mday);
     }},
    {"c",
     [](const insert_src& s, char* o) {
       return BufPrint(o, "%2.2d%2.2d%2.2d", s.t->tm_year % 100, s.t->tm_mon + 1, s.t->tm_mday);
     }},
    {"t",
     [](const insert_src& s, char* o) {
       return BufPrint(o, "%2.2d%2.2d%2.2d", s.t->tm_hour, s.t->tm_min, s.t->tm_sec);
     }},
    {"yy", [](const insert_src& s, char* o) { return BufPrint(o, "%2.2d", s.t->tm_year % 100); }},
    {"y", [](const insert_src& s, char* o) { return BufPrint(o, "%4.4d", s.t->tm_year + 1900); }},
    {"mmm",
     [](const insert_src& s, char* o) { return BufPrint(o, "%s", kMonthName[s.t->tm_mon]); }},
    {"mm", [](const insert_src& s, char* o) { return BufPrint(o, "%2.2d", s.t->tm_mon + 1); }},
    {"m", [](const insert_src& s, char* o) { return BufPrint(o, "%s", kMonthAbbr[s.t->tm_mon]); }},
    {"dd", [](const insert_src& s,
              char* o) { return BufPrint(o, "%d%s", s.t->tm_mday, OrdinalSuffix(s.t->tm_mday)); }},
    {"d", [](const insert_src& s, char* o) { return BufPrint(o, "%2.2d", s.t->tm_mday); }},
    {"DD", [](const insert_src& s, char* o) { return BufPrint(o, "%s", kDayName[s.t->tm_wday]); }},
    {"D", [](const insert_src& s, char* o) { return BufPrint(o, "%s", kDayAbbr[s.t->tm_wday]); }},
    {"HH", [](const insert_src& s, char* o) { return BufPrint(o, "%d", s.t->tm_hour); }},
    {"H", [](const insert_src& s, char* o) { return BufPrint(o, "%2.2d", s.t->tm_hour); }},
    {"hh", [](const insert_src& s, char* o) { return BufPrint(o, "%d", s.t->tm_hour % 12); }},
    {"h", [](const insert_src& s, char* o) { return BufPrint(o, "%2.2d", s.t->tm_hour % 12); }},
    {"M", [](const insert_src& s, char* o) { return BufPrint(o, "%2.2d", s.t->tm_min); }},
    {"S", [](const insert_src& s, char* o) { return BufPrint(o, "%2.2d", s.t->tm_sec); }},
    {"P", [](const insert_src& s,
             char* o) { return BufPrint(o, "%s", s.t->tm_hour < 12 ? "AM" : "PM"); }},
    {"p", [](const insert_src& s,
             char* o) { return BufPrint(o, "%s", s.t->tm_hour < 12 ? "am" : "pm"); }},
    {"J", [](const insert_src& s, char* o) { return BufPrint(o, "%3.3d", s.t->tm_yday + 1); }},
    {"j", [](const insert_src& s, char* o) { return BufPrint(o, "%3.3d", s.t->tm_yday); }},
};

// Null for an unknown insert and also for a '%' at the end of the template, since no code is
// empty.
const insert_row* FindInsert(const char* after_percent) {
  for (const insert_row& row : kInserts)
    if (std::strncmp(after_percent, row.code, std::strlen(row.code)) == 0) return &row;
  return nullptr;
}

// Copies at most max characters of src into dst.
void CopyAtMost(char* dst, const char* src, std::size_t max) {
  // dst needs max + 1 bytes, as the closing zero comes on top of max.
  std::size_t n = std::strlen(src);
  if (n > max) n = max;
  std::memcpy(dst, src, n);
  dst[n] = '\0';
}

// With GENERIC set the template is not used: the name comes from gen_dir, gen_base, gen_ext and
// the next number.
int BuildName(run_context* rc, const char* tmpl, char* name) {
  return (rc->opts2 & GENERIC) ? NextGenericName(rc, name) : ExpandFileName(rc, tmpl, name);
}

} // namespace

int ExpandFileNameAt(run_context* rc, const char* tmpl, const std::tm* when, char* name) {
  const insert_src src{rc, when};
  char piece[64];
  std::size_t len = 0;
  for (const char* p = tmpl; *p;) {
    int n = 1;
    const char* text = p;
    if (*p == '%') {
      const insert_row* row = FindInsert(p + 1);
      // An unknown insert is dropped with its character; a lone '%' too.
      std::size_t skip = row ? 1 + std::strlen(row->code) : (p[1] ? 2 : 1);
      n = row ? row->fn(src, piece) : 0;
      text = piece;
      p += skip;
    } else {
      ++p;
    }
    if (len + static_cast<std::size_t>(n) >= NAME_SIZE) {
      return Fail(rc, MQRC_FILE_SYSTEM_ERROR,
                  "File name of template '%.200s' is longer than %d characters", tmpl,
                  NAME_SIZE - 1);
    }
    std::memcpy(name + len, text, static_cast<std::size_t>(n));
    len += static_cast<std::size_t>(n);
  }
  name[len] = '\0';
  return 0;
}

int ExpandFileName(run_context* rc, const char* tmpl, char* name) {
  // The clock is read once per name, so the date and time inserts of one name agree with each
  // other even across midnight.
  std::tm local = LocalTime(WallSecs());
  return ExpandFileNameAt(rc, tmpl, &local, name);
}

int NextGenericName(run_context* rc, char* name) {
  char numbered[NAME_SIZE * 3];
  std::int32_t number;
  if (rc->files_read != 0) {
    number = rc->files_read + 1;
  } else {
    if (rc->files_written == 0) {
      // The first file of an unload was opened without a number; a second
      // file gives it number 1.
      BufPrintN(numbered, sizeof numbered, "%s%s%c%d%s", rc->gen_dir, rc->gen_base, '$', 1,
                rc->gen_ext);
      bool staged = rc->out_stage && RenameStaged(rc->out_stage, rc->cur_out_file, numbered);
      if (!staged && OsRename(rc->cur_out_file, numbered) != 0) {
        return Fail(rc, MQRC_FILE_SYSTEM_ERROR, "Can not rename file '%s' to '%.300s'",
                    rc->cur_out_file, numbered);
      }
      rc->files_written = 1;
    }
    number = rc->files_written + 1;
  }
  int n = BufPrintN(numbered, sizeof numbered, "%s%s%c%d%s", rc->gen_dir, rc->gen_base, '$', number,
                    rc->gen_ext);
  if (n < 0 || n >= NAME_SIZE) {
    return Fail(rc, MQRC_FILE_SYSTEM_ERROR, "File name '%.300s' is longer than %d characters",
                numbered, NAME_SIZE - 1);
  }
  std::memcpy(name, numbered, static_cast<std::size_t>(n) + 1);
  return 0;
}

// Makes an fopen mode from the user's text, or just kind when there is none. For output "b"
// becomes "wb" and "ab" stays "ab"; for input "wb" loses its w and becomes "rb". mode needs 21
// bytes: at most 20 characters and the closing zero. The result may still be refused by
// IsValidAccessMode.
void ComposeAccessMode(const char* fopen_mode, char kind, char* mode) {
  if (!fopen_mode) {
    mode[0] = kind;
    mode[1] = '\0';
    return;
  }
  char text[21];
  std::size_t n = 0;
  for (const char* p = fopen_mode; *p && n < 20; ++p) {
    // Input drops the output letters: reading never truncates or appends.
    if (kind == 'r' && (*p == 'a' || *p == 'w')) continue;
    text[n++] = *p;
  }
  text[n] = '\0';
  // Output takes an 'a' as it stands: the mode then appends.
  bool as_is = std::strchr(text, kind) || (kind == 'w' && std::strchr(text, 'a'));
  if (as_is) {
    CopyAtMost(mode, text, 20);
  } else {
    mode[0] = kind;
    // One character less than above, because kind already takes the first place.
    CopyAtMost(mode + 1, text, 19);
  }
}

// Accepts r, w or a, then at most one '+' and one of b and t in either order, and for w a final x.
// So "wb+x" passes, while "wbx+", "rbt" and an empty text do not.
bool IsValidAccessMode(const char* mode) {
  if (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a') return false;
  int plus = 0, kind = 0, x = 0;
  for (const char* p = mode + 1; *p; ++p) {
    if (x) return false; // 'x' comes last
    if (*p == '+')
      ++plus;
    else if (*p == 'b' || *p == 't')
      ++kind;
    else if (*p == 'x' && mode[0] == 'w')
      ++x;
    else
      return false;
  }
  return plus <= 1 && kind <= 1;
}

namespace {

// What an output file is compressed with: its name's ending asks, but an
// append goes on in the kind of the data the file already holds.
codec_kind OutputCodec(const char* name, const char* mode) {
  if (std::strchr(mode, 'a') == nullptr) return CodecForName(name);
  os_file* fp = OsFileOpen(name, "r");
  if (fp == nullptr) return CodecForName(name);
  char head[kCodecMagicSize];
  std::size_t n = OsFileRead(fp, head, sizeof head);
  OsFileClose(fp);
  return n == 0 ? CodecForName(name) : CodecDetect(head, n);
}

// fp, just opened for writing name: compressed when asked, and written
// behind when it is a regular file or compressed (the thread compresses).
// Null (fp closed, errno set) without memory for the codec.
os_file* WriterFor(os_file* fp, codec_kind kind) {
  if (int err = OsFileCompress(fp, kind)) {
    OsFileClose(fp);
    errno = err;
    return nullptr;
  }
  OsFileWriteBehind(fp);
  return fp;
}

} // namespace

os_file* OpenOutputStream(const char* name, const char* mode) {
  if (!IsValidAccessMode(mode)) return nullptr;
  codec_kind kind = OutputCodec(name, mode);
  os_file* fp = OsFileOpen(name, mode); // a FIFO's wait ends on a stop
  return fp != nullptr ? WriterFor(fp, kind) : nullptr;
}

os_file* OpenInputStream(const char* name, const char* mode, bool decode) {
  if (!IsValidAccessMode(mode)) return nullptr;
  os_file* fp = OsFileOpen(name, mode); // a FIFO's wait ends on a stop
  if (fp == nullptr || !decode) return fp;
  if (int err = OsFileDecode(fp)) {
    OsFileClose(fp);
    errno = err;
    return nullptr;
  }
  return fp;
}

os_file* OpenBeside(run_context* rc, const char* name) {
  os_file* fp = OsFileCreateBeside(name, rc->out_temp_file, sizeof rc->out_temp_file);
  if (fp) fp = WriterFor(fp, CodecForName(name));
  if (fp) return fp;
  if (rc->out_temp_file[0] != '\0') OsRemove(rc->out_temp_file); // no memory to compress
  rc->out_temp_file[0] = '\0';
  return nullptr;
}

namespace {

// Starts the "Loading" progress text for an input file just opened.
// The percentage counts the bytes read against the file's size: of a
// compressed file those are not its bytes, and it has none.
void StartFileProgress(run_context* rc, os_file* fp, const char* name) {
  std::int64_t size = OsFileCodec(fp) == codec_kind::none ? OsFileSize(fp) : -1;
  EndProgress(rc, 0);
  rc->progress_total = 0;
  // The count before a delimited load is reported wherever standard error
  // goes; the percentage only on a terminal.
  bool shown = (rc->opts2 & DELIM_PRECOUNT) || ProgressWanted(rc->opts & QUIET, rc->out_file);
  if (!shown || size <= 0) return;
  rc->progress_total = size;
  SetProgressActive(true);
  rc->progress_start = WallSecs();
  char label[NAME_SIZE + 16];
  BufPrintN(label, sizeof label, "Loading '%s' ", name);
  if (ProgressOnTerminal()) Err("\n");
  StartProgressLine(label);
  if (ProgressOnTerminal()) RewriteTail(":  0%");
}

// Whether the file of the input stream fp is one the run has written, or
// is writing in place.
bool IsOwnOutput(const run_context* rc, os_file* fp) {
  os_file_id in, out;
  if (!OsFileId(fp, &in)) return false;
  if (WrittenByRun(rc, in)) return true;
  return rc->out_fp != nullptr && !OsFileIsStdout(rc->out_fp) && rc->out_temp_file[0] == '\0' &&
         OsPathFileId(rc->cur_out_file, &out) && out == in;
}

// next_of_series: a missing file is the series' quiet end, not a failure.
int OpenInput(run_context* rc, bool next_of_series) {
  char name[NAME_SIZE];
  ++rc->files_read;
  int status = BuildName(rc, rc->in_file, name);
  if (status) return status;
  if (std::strcmp(name, rc->cur_in_file) == 0) {
    return Fail(rc, MQRC_FILE_SYSTEM_ERROR, "Duplicate input file '%s'\n", name);
  }
  std::memcpy(rc->cur_in_file, name, sizeof name);
  rc->in_file_bytes = 0;
  rc->cur_line = 0; // line numbers in messages count within each file
  char mode[21];
  ComposeAccessMode(rc->fopen_mode, 'r', mode);
  // A delimited file's bytes are messages, compressed or not, as they stand.
  os_file* fp = OpenInputStream(name, mode, !(rc->opts2 & DELIMITED));
  if (!fp) {
    --rc->files_read;
    if (next_of_series) return SERIES_ENDED;
    if (OsStopRequested()) return MQRC_FILE_SYSTEM_ERROR; // a FIFO's wait broken off: interrupted
    if (rc->fopen_mode)
      return Fail(rc, MQRC_FILE_SYSTEM_ERROR, "Can not open input file '%s'(%s)\n", name, mode);
    return Fail(rc, MQRC_FILE_SYSTEM_ERROR, "Can not open input file '%s'\n", name);
  }
  if (IsOwnOutput(rc, fp)) {
    OsFileClose(fp);
    return Fail(rc, MQRC_FILE_SYSTEM_ERROR,
                "Input file '%s' is a file this run writes: it can not be read as well\n", name);
  }
  if (rc->files_read == 1 && !(rc->opts2 & GENERIC)) InputMarksNewSeries(rc); // generic: its loader
  rc->in_fp = fp;
  StartFileProgress(rc, fp, name);
  return 0;
}

// The overwrite question: 0 to go ahead, 2208 when the file is to be kept.
int ConfirmOverwrite(run_context* rc, int prompt_allowed) {
  const char* name = rc->cur_out_file;
  if (!OsFileExists(name)) return 0;
  for (;;) {
    char answer[102];
    bool read = prompt_allowed;
    if (prompt_allowed) {
      Err("File '%s' exists - overwrite (y)es/(n)o/(a)ll ?\n", name);
      read = OsReadAnswer(answer, sizeof answer, stdin) == os_answer::line;
    }
    if (OsStopRequested()) return MQRC_FILE_SYSTEM_ERROR; // the run ends as interrupted
    if (!read || answer[0] == 'n') {
      return Fail(rc, MQRC_FILE_SYSTEM_ERROR, "File '%s' already exists.\n", name);
    }
    if (answer[0] == 'y') return 0;
    if (answer[0] == 'a') {
      rc->opts |= FORCE_OVERWRITE;
      return 0;
    }
  }
}

// The output file may be the open input file (by another name, a link or
// a symlink): a plain rewrite is read to its end from the old file while
// the new one is written beside it, but a series or an append would read
// what it writes. 0, or 2208 with msg_text.
int CheckNotInput(run_context* rc, const char* name, bool appending) {
  os_file_id in, out;
  if (!rc->in_fp || !OsFileId(rc->in_fp, &in) || !OsPathFileId(name, &out) || in != out) return 0;
  if (!appending && !(rc->opts & (IN_FILE_INSERTS | OUT_FILE_INSERTS))) return 0;
  return Fail(rc, MQRC_FILE_SYSTEM_ERROR,
              "Output file '%s' is the input file '%s': a run can not %s the file it reads\n", name,
              rc->cur_in_file, appending ? "append to" : "write a series over");
}

// A compressed file that a killed run left ending inside a frame can take
// no append: the decoder would read the new frame as the rest of the cut
// one, and refuse it as damaged with every message the append added. Where
// its frames end is checked before a message is written after them.
int CheckAppendable(run_context* rc, const char* name) {
  if (!OsIsRegularPath(name)) return 0;
  os_file* fp = OpenInputStream(name, "r", true);
  if (fp == nullptr) return 0; // the open for writing says why
  int err = OsFileCheckFrameEnd(fp);
  int status = 0;
  if (err != 0) {
    const char* why = OsFileFailure(fp);
    status = Fail(rc, MQRC_FILE_SYSTEM_ERROR, "Can not append to file '%s': %s\n", name,
                  why ? why : std::strerror(err));
  }
  OsFileClose(fp);
  return status;
}

// The new file that replaces name, opened for writing; null with msg_text
// when it cannot be made.
os_file* OpenReplacement(run_context* rc, const char* name, const char* mode) {
  if (!IsValidAccessMode(mode)) return nullptr;
  os_file* fp = OpenBeside(rc, name);
  if (!fp)
    Fail(rc, MQRC_FILE_SYSTEM_ERROR,
         "Can not open output file '%s': no file can be made beside it to replace it RC(%d)\n",
         name, errno);
  return fp;
}

// The directory entry of a file that the run created, or renamed into
// place, reaches the disk before the run may report success.
int SyncDirectoryOf(run_context* rc, const char* name) {
  int err = OsSyncDirectoryOf(name);
  if (err == 0) return 0;
  return Fail(rc, MQRC_RESOURCE_PROBLEM, "Error syncing the directory of file '%s'RC(%d)", name,
              err);
}

// Messages got in a unit of work leave their queue when the unit is
// committed, which follows a flush: their lines must then be on the disk,
// not only with the system, or a power cut after the commit loses them.
bool SyncBeforeCommit(const run_context* rc, const os_file* fp) {
  return (rc->opts & GET) && rc->use_syncpoint && !OsFileIsStdout(fp) && OsFileIsRegular(fp);
}

// Where the just drained output file ends: what a backout cuts it back to
// once a commit has taken it.
void NoteDrained(run_context* rc) {
  os_file* fp = rc->out_fp;
  rc->out_drained = {OsFileDrainedEnd(fp), OsFileTell(fp), OsFileWrittenOut(fp)};
}

int OpenOutput(run_context* rc, int prompt_allowed) {
  char next[NAME_SIZE];
  int status = BuildName(rc, rc->out_file, next);
  if (status) return status;
  // A template whose inserts give the name of the file this run has just
  // written would replace that file's messages by the next ones.
  if (rc->files_written > 0 && std::strcmp(next, rc->cur_out_file) == 0) {
    return Fail(rc, MQRC_FILE_SYSTEM_ERROR, "Duplicate output file '%s'\n", next);
  }
  std::memcpy(rc->cur_out_file, next, sizeof next);
  const char* name = rc->cur_out_file;
  bool null_file = std::strcmp(name, "null") == 0;
  if (null_file || std::strcmp(name, "stdout") == 0) {
    rc->out_fp = OsFileStdout();
    if (!rc->out_fp)
      return Fail(rc, MQRC_STORAGE_NOT_AVAILABLE, "Unable to allocate the output file");
    if (null_file) rc->out_null = 1;
    return 0;
  }
  char mode[21];
  ComposeAccessMode(rc->fopen_mode, 'w', mode);
  bool appending = mode[0] == 'a';
  // A staged file replaces its old one only with the rest of its set, which
  // the generic unload asked about as a whole.
  bool staging = rc->out_stage != nullptr;
  if (!(rc->opts & FORCE_OVERWRITE) && !staging && !appending && IsValidAccessMode(mode)) {
    status = ConfirmOverwrite(rc, prompt_allowed);
    if (status) return status;
  }
  if ((status = CheckNotInput(rc, name, appending)) != 0) return status;
  if (appending && (status = CheckAppendable(rc, name)) != 0) return status;
  // An existing file is replaced only by a complete one: the new file is
  // written beside it and renamed over it when closed.
  bool replacing =
      staging || (!appending && std::strchr(mode, 'x') == nullptr && OsIsRegularPath(name));
  os_file* fp = replacing ? OpenReplacement(rc, name, mode) : OpenOutputStream(name, mode);
  if (!fp && replacing && rc->msg_text[0]) return MQRC_FILE_SYSTEM_ERROR;
  if (!fp && OsStopRequested()) return MQRC_FILE_SYSTEM_ERROR; // as for the input
  if (!fp) {
    if (rc->fopen_mode)
      return Fail(rc, MQRC_FILE_SYSTEM_ERROR, "Can not open output file '%s'(%s)\n", name, mode);
    return Fail(rc, MQRC_FILE_SYSTEM_ERROR, "Can not open output file '%s'\n", name);
  }
  // The new file's name must outlast a power cut too, before a commit
  // trusts its lines (beside an old file, the name is the temporary one).
  if (SyncBeforeCommit(rc, fp) && !appending &&
      (status = SyncDirectoryOf(rc, replacing ? rc->out_temp_file : name)) != 0) {
    OsFileClose(fp);
    OsRemove(replacing ? rc->out_temp_file : name); // new and empty
    if (replacing) rc->out_temp_file[0] = '\0';
    return status;
  }
  rc->out_fp = fp;
  NoteDrained(rc);
  rc->out_kept = rc->out_drained;
  ++rc->files_written;
  rc->out_file_msgs = 0;
  rc->out_base_msgs = rc->msgs_written;
  rc->out_base_bytes = rc->bytes_written;
  rc->out_file_open_time = WallSecs();
  return 0;
}

} // namespace

int OpenFiles(run_context* rc, int prompt_allowed, int open_input, int open_output) {
  rc->msg_text[0] = '\0';
  if (open_input && rc->in_file[0] && !rc->in_fp) {
    int status = OpenInput(rc, open_input == OPEN_NEXT_OF_SERIES);
    if (status) return status;
  }
  if (open_output && rc->out_file[0] && !rc->out_fp) return OpenOutput(rc, prompt_allowed);
  return 0;
}

int OpenOutputAhead(run_context* rc, int prompt_allowed) {
  if (!rc->out_file[0] || rc->out_fp || (rc->opts2 & GENERIC)) return 0;
  char mode[21];
  ComposeAccessMode(rc->fopen_mode, 'w', mode);
  if (mode[0] == 'a') return 0; // what it appends could not be taken back
  std::int32_t number = rc->msg_number;
  rc->msg_number = 1;
  char name[NAME_SIZE];
  int status = ExpandFileName(rc, rc->out_file, name);
  // A FIFO or a device is opened when the first message is there for it (a
  // FIFO's open waits for its reader); anything else, a directory too, is
  // opened now, so that what can not be written is refused before a get.
  bool ahead = status == 0 && std::strcmp(name, "null") != 0 && std::strcmp(name, "stdout") != 0 &&
               !OsIsSpecialPath(name);
  if (ahead) status = OpenOutput(rc, prompt_allowed);
  rc->msg_number = number;
  if (ahead && status == 0) rc->out_ahead = 1;
  return status;
}

void EndProgress(run_context* rc, int line_feed) {
  if (!ProgressActive()) return;
  if (rc->opts2 & DELIM_PRECOUNT) {
    char text[100];
    int n = BufPrintN(text, sizeof text, ": %d messages found", rc->precount_msgs);
    if (rc->delim_start_prop.len != 0 || rc->delim_start_prop.text[0] != '\0')
      BufPrintN(text + n, sizeof text - static_cast<std::size_t>(n), " (%d with properties)",
                rc->props_count);
    EndProgressLine(text, line_feed != 0);
    rc->precount_msgs = 0;
    rc->props_count = 0;
  } else if (rc->progress_queue) {
    ClearProgressLine(); // the totals follow on a clean line
    rc->progress_queue = 0;
    rc->progress_total = 0;
  } else {
    EndProgressLine("", line_feed != 0);
  }
  SetProgressActive(false);
}

namespace {

int FlushFailed(run_context* rc, int err) {
  return Fail(rc, MQRC_RESOURCE_PROBLEM, "Error flushing data to file '%s'RC(%d)", rc->cur_out_file,
              err);
}

} // namespace

int FlushOutputFile(run_context* rc) {
  if (rc->out_fp) {
    int err = SyncBeforeCommit(rc, rc->out_fp) ? OsFileSync(rc->out_fp) : OsFileDrain(rc->out_fp);
    if (err) return FlushFailed(rc, err);
    if (rc->use_syncpoint) NoteDrained(rc); // only a unit of work is cut back
  }
  rc->out_dirty = 0;
  return 0;
}

// A backed-out unit's messages are on their queue again: the open output
// file is cut back to where it ended at the last commit, so that it holds
// each message the queue no longer has and none that it has. It is then
// written no more, and ends there. A pipe, a FIFO or a device can not be
// cut: while nothing of the unit has left the buffer, the buffer forgets
// it. Otherwise (the console, data gone out, or committed without a
// drain), a warning says that it may hold messages that are on the queue
// too.
void CutBackOutput(run_context* rc) {
  os_file* fp = rc->out_fp;
  if (fp == nullptr || !(rc->opts & GET)) return;
  // On a pipe the console's offset is not known (-1 throughout): what it
  // was written tells instead.
  std::int64_t out = OsFileWrittenOut(fp);
  if (OsFileTell(fp) == rc->out_kept.pos && out == rc->out_kept.out) return;
  int err = rc->out_kept.end >= 0                  ? OsFileCutBack(fp, rc->out_kept.end)
            : rc->out_kept.out == rc->out_kept.pos ? OsFileDropUnwritten(fp, rc->out_kept.out)
                                                   : EINVAL;
  if (err != 0) {
    Err("Warning: file '%s' could not be cut back to its last commit: it may hold messages that "
        "were backed out onto the queue\n",
        rc->cur_out_file);
    return;
  }
  if (rc->marks != nullptr) rc->marks->out_active = false; // no end line: the run failed
  rc->out_cut = 1;
}

namespace {

// What becomes of a file written in place of an existing one.
enum class outcome { replace, discard, set_aside };

// What the removed file held was written nowhere: the totals lose it, and
// so do the uncommitted ones (the last messages written, so in this file
// for as many as it held).
void UncountDiscardedFile(run_context* rc) {
  auto msgs = rc->msgs_written - rc->out_base_msgs;
  auto bytes = rc->bytes_written - rc->out_base_bytes;
  rc->msgs_written = rc->out_base_msgs;
  rc->bytes_written = rc->out_base_bytes;
  --rc->files_written;
  if (rc->uncommitted_written <= msgs) {
    rc->uncommitted_written = 0;
    rc->uncommitted_written_bytes = 0;
  } else {
    rc->uncommitted_written -= msgs;
    rc->uncommitted_written_bytes -= bytes;
  }
}

// A new file that could not replace the old one: removed, or, when it may
// hold messages taken off a queue, left beside it.
void KeepOldFile(run_context* rc, outcome how) {
  if (rc->out_stage) { // the old files of the whole set are kept together
    OsRemove(rc->out_temp_file);
  } else if (how == outcome::set_aside) {
    Err("File '%s' was not replaced; what this run wrote is in '%s'\n", rc->cur_out_file,
        rc->out_temp_file);
  } else {
    OsRemove(rc->out_temp_file);
    UncountDiscardedFile(rc);
    Err("File '%s' was left as it was\n", rc->cur_out_file);
  }
}

// A new file that could not be written whole, of messages that are all
// still at their source (an input file, a queue browsed, a log): it is
// removed rather than left to pass for part of its series, and what it
// held counts as not written. Not a file appended to: what it held before
// stays.
void RemoveUnwrittenFile(run_context* rc) {
  char mode[21];
  ComposeAccessMode(rc->fopen_mode, 'w', mode);
  if (mode[0] == 'a') return;
  OsRemove(rc->cur_out_file);
  UncountDiscardedFile(rc);
  Err("File '%s' could not be written whole and was removed\n", rc->cur_out_file);
}

// A file opened ahead of the first message that got none is not left
// behind: a new one is removed, one written in place of an existing file
// too, so the old file stays untouched.
void DropOutput(run_context* rc) {
  if (rc->marks != nullptr) rc->marks->out_active = false;
  OsFileClose(rc->out_fp);
  rc->out_fp = nullptr;
  OsRemove(rc->out_temp_file[0] ? rc->out_temp_file : rc->cur_out_file);
  rc->out_temp_file[0] = '\0';
  rc->out_ahead = 0;
  --rc->files_written;
}

// Closes the open output file with its end line (last: as the last part
// of its series) and puts a replacing file in place of the old one. The
// data reach the disk first where a crash would lose what the file stands
// for: the old file it replaces, or messages taken off a queue.
int CloseOutput(run_context* rc, bool last, outcome how) {
  os_file* fp = rc->out_fp;
  rc->out_ahead = 0;
  rc->out_full = 0;
  rc->out_dirty = 0;
  int status = WriteEndLine(rc, last);
  rc->out_fp = nullptr;
  bool replacing = rc->out_temp_file[0] != '\0';
  bool console = OsFileIsStdout(fp);
  bool regular = !console && OsFileIsRegular(fp);
  bool sync = regular && (replacing || (rc->opts & GET));
  bool cut = rc->out_cut != 0; // already on the disk, closed as it stands
  rc->out_cut = 0;
  int err = cut ? 0 : sync ? OsFileSync(fp) : OsFileDrain(fp);
  int closed = OsFileClose(fp);
  if (err == 0 && !cut) err = closed;
  if (status == 0 && err != 0) status = FlushFailed(rc, err);
  if (replacing) {
    if (status != 0 && how == outcome::replace)
      how = (rc->opts & GET) ? outcome::set_aside : outcome::discard;
    if (how == outcome::replace && rc->out_stage) { // put in place with the rest of its set
      StageFile(rc->out_stage, rc->out_temp_file, rc->cur_out_file);
      OutputFileDone(rc, rc->out_temp_file, last);
      rc->out_temp_file[0] = '\0';
      return 0;
    }
    if (how == outcome::replace && OsReplaceFile(rc->out_temp_file, rc->cur_out_file) != 0) {
      status = Fail(rc, MQRC_FILE_SYSTEM_ERROR, "Can not rename file '%s' to '%s'",
                    rc->out_temp_file, rc->cur_out_file);
      how = outcome::set_aside;
    }
    if (how != outcome::replace) KeepOldFile(rc, how);
    rc->out_temp_file[0] = '\0';
  } else if (status != 0 && regular && !(rc->opts & GET)) {
    RemoveUnwrittenFile(rc);
  }
  if (status == 0 && regular) status = SyncDirectoryOf(rc, rc->cur_out_file);
  if (status == 0 && !console) OutputFileDone(rc, rc->cur_out_file, last);
  return status;
}

} // namespace

int CloseOutputFile(run_context* rc) {
  return rc->out_fp ? CloseOutput(rc, false, outcome::replace) : 0;
}

int FinishOutputFile(run_context* rc, int run_status) {
  int status = 0;
  // (An age listing, -dT, writes its messages without counting them in
  // out_file_msgs.)
  if (rc->out_fp && rc->out_ahead && rc->msgs_written == rc->out_base_msgs) {
    DropOutput(rc);
  } else if (rc->out_fp) {
    outcome how = run_status == 0    ? outcome::replace
                  : (rc->opts & GET) ? outcome::set_aside
                                     : outcome::discard;
    status = CloseOutput(rc, run_status == 0, how); // a failed run's series is not complete
  } else if (run_status == 0) {
    status = MarkLastPart(rc);
  }
  ForgetWrittenFiles(rc);
  return status;
}

void CloseInputFile(run_context* rc) {
  if (!rc->in_fp) return;
  OsFileClose(rc->in_fp);
  rc->in_fp = nullptr;
}

// A compressed file's size is known only once its data are through the
// codec: it is checked after each message (OutputLimitReached). A message
// takes at most twice its length (hex) and 1024 bytes of attribute lines.
std::int64_t OutputRoomFor(const run_context* rc) {
  if (!rc->out_fp || rc->limit_size == 0 || OsFileCodec(rc->out_fp) != codec_kind::none)
    return std::numeric_limits<std::int64_t>::max();
  std::int64_t room = rc->limit_size - OsFileTell(rc->out_fp);
  return room < 1024 ? -1 : (room - 1024) / 2;
}

bool OutputRoomTooSmall(const run_context* rc) {
  return static_cast<std::int64_t>(rc->msg_len) > OutputRoomFor(rc);
}

bool OutputLimitReached(const run_context* rc, std::int64_t now) {
  if (!rc->out_fp) return false;
  if (rc->limit_msgs != 0 && rc->out_file_msgs >= rc->limit_msgs) return true;
  if (rc->limit_age != 0 && now - rc->out_file_open_time >= rc->limit_age) return true;
  return rc->limit_size != 0 && OsFileStoredBytes(rc->out_fp, rc->limit_size) >= rc->limit_size;
}

// Seconds until the age limit is due, 0 when it already is, and -1 when there is nothing to wait
// for: no open file, no message in it or no age limit. Opened at 1000 with a limit of 60, the file
// has 15 left at 1045 and 0 at 1070.
std::int64_t OutputAgeLeft(const run_context* rc, std::int64_t now) {
  if (!rc->out_fp || rc->out_file_msgs < 1 || rc->limit_age == 0) return -1;
  std::int64_t left = rc->out_file_open_time + rc->limit_age - now;
  return left > 0 ? left : 0;
}
