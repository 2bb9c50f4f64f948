// Integrity marks of message files: written with the header and at the
// close of a file, checked line by line as a file is read.
#include "files/file_marks.h"

#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <string>
#include <string_view>

#include "codec/codec.h"
#include "files/file_format.h"
#include "runtime/os_compress.h"
#include "runtime/os_file.h"
#include "runtime/out.h"

namespace {

// The state, made on first use. Without the few hundred bytes it needs no
// file could be checked or marked, so the process ends.
file_marks* Marks(run_context* rc) {
  if (rc->marks == nullptr) {
    rc->marks = new file_marks;
    if (!rc->marks->usable()) {
      Err("Unable to allocate the checksum state of the message files\n");
      std::abort();
    }
  }
  return rc->marks;
}

bool StartsWith(const char* text, std::size_t n, const char* mark) {
  std::size_t len = std::strlen(mark);
  return n >= len && std::memcmp(text, mark, len) == 0;
}

// What an end line holds.
struct end_values {
  std::int32_t msgs;
  std::uint64_t bytes;
  std::uint64_t digest;
  std::int32_t part;  // 0 outside a series
  std::int32_t parts; // 0 while the number of parts is not known
};

// The end line with its line feed into line (size bytes); its length.
std::size_t FormatEndLine(const end_values& v, char* line, std::size_t size) {
  int n = BufPrintN(line, size, "%s%d messages, %" PRIu64 " bytes, XXH3 %016" PRIX64, END_MARK,
                    v.msgs, v.bytes, v.digest);
  if (v.part != 0)
    n += BufPrintN(line + n, size - static_cast<std::size_t>(n), ", part %d", v.part);
  if (v.parts != 0) n += BufPrintN(line + n, size - static_cast<std::size_t>(n), " of %d", v.parts);
  line[n++] = '\n';
  return static_cast<std::size_t>(n);
}

// The values of an end line's text after its mark; false when it is not
// one the writer writes.
bool ParseEndLine(const char* text, end_values* v) {
  *v = {};
  int used = 0;
  if (std::sscanf(text, "%d messages, %" SCNu64 " bytes, XXH3 %16" SCNx64 "%n", &v->msgs, &v->bytes,
                  &v->digest, &used) != 3 ||
      used == 0)
    return false;
  text += used;
  if (std::sscanf(text, ", part %d%n", &v->part, &used) == 1) {
    text += used;
    if (std::sscanf(text, " of %d%n", &v->parts, &used) == 1) text += used;
  }
  return text[std::strspn(text, " \r\n")] == '\0';
}

// The checked file is wrong: the text in msg_text and 2208, or, with -k,
// a warning and 0 (the file then reads on without its marks).
[[gnu::format(printf, 2, 3)]] int Refuse(run_context* rc, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(rc->msg_text, sizeof rc->msg_text, fmt, args);
  va_end(args);
  file_marks* m = Marks(rc);
  m->in_tracking = false;
  m->in_announced = false;
  m->in_ended = false;
  if (!(rc->opts3 & MARKS_IGNORE)) return MQRC_FILE_SYSTEM_ERROR;
  Err("Warning: %s; read all the same (-k)\n", rc->msg_text);
  rc->msg_text[0] = '\0';
  return 0;
}

void AddLine(file_marks* m, const char* line, std::size_t n) {
  // A file whose line ends became CR LF on the way checks as written.
  bool crlf = n >= 2 && line[n - 2] == '\r' && line[n - 1] == '\n';
  XXH3_64bits_update(m->in_hash, line, crlf ? n - 2 : n);
  if (crlf) XXH3_64bits_update(m->in_hash, "\n", 1);
  m->in_bytes += crlf ? n - 1 : n;
}

} // namespace

void InputMarksCrLfText(file_marks* m, const char* text, std::size_t n) {
  for (const char* end = text + n; text < end;) {
    const auto* lf =
        static_cast<const char*>(std::memchr(text, '\n', static_cast<std::size_t>(end - text)));
    const char* next = lf != nullptr ? lf + 1 : end;
    AddLine(m, text, static_cast<std::size_t>(next - text));
    text = next;
  }
}

namespace {

bool IsBlankOrComment(const char* line, std::size_t n) {
  if (n != 0 && line[0] == LINE_COMMENT) return true;
  for (std::size_t i = 0; i < n; ++i)
    if (line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '\n') return false;
  return true;
}

// A header line starts a checked stretch, after it: the file's own, or
// that of a file joined to it.
int StartSection(run_context* rc, const char* line, std::size_t n) {
  file_marks* m = Marks(rc);
  int status = 0;
  if (m->in_announced && !m->in_ended)
    status = Refuse(rc,
                    "File '%s' was cut short: a new header on line %" PRId64
                    " comes before the end line its header announces",
                    rc->cur_in_file, rc->cur_line + 1);
  XXH3_64bits_reset(m->in_hash);
  m->in_bytes = 0;
  m->in_msgs = 0;
  m->in_part = 0;
  m->in_parts = 0;
  m->in_announced = false;
  m->in_ended = false;
  m->in_section = true;
  m->in_tracking = true; // from the line after it, as the writer counts
  m->in_crlf = n >= 2 && line[n - 2] == '\r';
  m->in_unended = n == 0 || line[n - 1] != '\n'; // the first line comes before the marks
  return status;
}

int CheckEndLine(run_context* rc, const char* line) {
  file_marks* m = rc->marks;
  end_values v;
  bool agrees = ParseEndLine(line + std::strlen(END_MARK), &v) && v.msgs == m->in_msgs &&
                v.bytes == m->in_bytes && v.digest == XXH3_64bits_digest(m->in_hash) &&
                v.part == m->in_part;
  if (!agrees && m->in_unended) // the file ends inside its end line
    return Refuse(rc, "File '%s' was cut short in its end line, line %" PRId64, rc->cur_in_file,
                  rc->cur_line + 1);
  if (!ParseEndLine(line + std::strlen(END_MARK), &v))
    return Refuse(rc, "The end line on line %" PRId64 " of file '%s' can not be read",
                  rc->cur_line + 1, rc->cur_in_file);
  std::uint64_t digest = XXH3_64bits_digest(m->in_hash);
  if (v.msgs != m->in_msgs)
    return Refuse(rc, "File '%s' holds %d messages where its end line says %d", rc->cur_in_file,
                  m->in_msgs, v.msgs);
  if (v.bytes != m->in_bytes)
    return Refuse(rc, "File '%s' holds %" PRIu64 " bytes before its end line, which says %" PRIu64,
                  rc->cur_in_file, m->in_bytes, v.bytes);
  if (v.digest != digest)
    return Refuse(rc,
                  "File '%s' has changed since it was written: its checksum is %016" PRIX64
                  " where its end line says %016" PRIX64,
                  rc->cur_in_file, digest, v.digest);
  if (v.part != m->in_part)
    return Refuse(rc, "File '%s' says it is part %d of its series where its end line says %d",
                  rc->cur_in_file, m->in_part, v.part);
  m->in_ended = true;
  m->in_tracking = false;
  m->in_parts = v.parts;
  return 0;
}

// In a series read in turn each part follows the one before.
int CheckPart(run_context* rc) {
  file_marks* m = rc->marks;
  if (!(rc->opts & IN_FILE_INSERTS)) return 0;
  if (m->series_final)
    return Refuse(rc, "File '%s' follows '%s', the last part of its series", rc->cur_in_file,
                  m->series_file);
  if (m->in_part != m->series_part + 1)
    return Refuse(rc, "File '%s' is part %d of its series where part %d was expected",
                  rc->cur_in_file, m->in_part, m->series_part + 1);
  return 0;
}

void ReportCheck(const run_context* rc) {
  const file_marks* m = rc->marks;
  if (!m->in_ended) {
    Err("File '%s': no integrity marks, %d messages\n", rc->cur_in_file, m->in_msgs);
    return;
  }
  Err("File '%s': %d messages, %" PRIu64 " bytes, checksum correct", rc->cur_in_file, m->in_msgs,
      m->in_bytes);
  if (m->in_part != 0) Err(", part %d", m->in_part);
  if (m->in_parts != 0) Err(" of %d", m->in_parts);
  Err("\n");
}

} // namespace

std::size_t BeginOutputMarks(run_context* rc, char* buf, std::size_t size) {
  bool message_file = !(rc->opts2 & (NO_HEADER | FMT_RAW | COUNT)) &&
                      !(rc->opts & (SHOW_TIME_ON_Q | SUMMARY)) && !rc->out_null;
  if (!message_file) {
    if (rc->marks != nullptr) rc->marks->out_active = false;
    return 0;
  }
  file_marks* m = Marks(rc);
  XXH3_64bits_reset(m->out_hash);
  m->out_active = true;
  m->out_series = (rc->opts & OUT_FILE_INSERTS) != 0;
  m->out_bytes = 0;
  m->out_msgs = 0;
  // A generic unload counts its first file only once it has a second.
  m->out_part = m->out_series ? (rc->files_written == 0 ? 1 : rc->files_written) : 0;
  m->last_path[0] = '\0'; // a part follows the file closed before
  int n = BufPrintN(buf, size, FILE_CHECK_LINE);
  if (m->out_series)
    n += BufPrintN(buf + n, size - static_cast<std::size_t>(n), FILE_PART_FORMAT, m->out_part);
  return static_cast<std::size_t>(n);
}

void OutputMarksMessage(run_context* rc) {
  if (rc->marks != nullptr && rc->marks->out_active) rc->marks->out_msgs += 1;
}

int WriteEndLine(run_context* rc, bool last) {
  file_marks* m = rc->marks;
  if (m == nullptr || !m->out_active) return 0;
  m->out_active = false;
  end_values v{m->out_msgs, m->out_bytes, XXH3_64bits_digest(m->out_hash), m->out_part,
               last ? m->out_part : 0};
  char line[sizeof m->last_end_line];
  std::size_t n = FormatEndLine(v, line, sizeof line);
  // A compressed file's end line is a frame of its own, which the end of
  // the run can replace.
  m->last_end_at = OsFileFrameBoundary(rc->out_fp);
  m->last_codec = OsFileCodec(rc->out_fp);
  if (int err = OsFileWrite(rc->out_fp, line, n)) {
    return Fail(rc, MQRC_RESOURCE_PROBLEM, "Can not write to file '%s' RC(%d)", rc->cur_out_file,
                err);
  }
  v.parts = m->out_part; // the form the end of the run writes, should this be the last part
  FormatEndLine(v, m->last_end_line, sizeof m->last_end_line);
  return 0;
}

void OutputFileDone(run_context* rc, const char* path, bool last) {
  file_marks* m = Marks(rc);
  os_file_id id;
  if (OsPathFileId(path, &id)) m->written.push_back(id);
  if (m->out_series && !last && m->last_end_at >= 0)
    BufPrintN(m->last_path, sizeof m->last_path, "%s", path);
  else
    m->last_path[0] = '\0';
  m->out_series = false;
}

int MarkLastPart(run_context* rc) {
  file_marks* m = rc->marks;
  if (m == nullptr || m->last_path[0] == '\0') return 0;
  std::string_view tail = m->last_end_line;
  std::string frame; // a compressed file's end line: a frame of its own
  int err = 0;
  if (m->last_codec != codec_kind::none &&
      (err = OsCompressFrame(m->last_codec, tail.data(), tail.size(), &frame)) == 0)
    tail = frame;
  if (err == 0) err = OsRewriteTail(m->last_path, m->last_end_at, tail.data(), tail.size());
  int status = err == 0 ? 0
                        : Fail(rc, MQRC_RESOURCE_PROBLEM, "Can not write to file '%s' RC(%d)",
                               m->last_path, err);
  m->last_path[0] = '\0';
  return status;
}

void ForgetWrittenFiles(run_context* rc) {
  if (rc->marks != nullptr) rc->marks->written.clear();
}

bool WrittenByRun(const run_context* rc, const os_file_id& id) {
  if (rc->marks == nullptr) return false;
  for (const os_file_id& w : rc->marks->written)
    if (w == id) return true;
  return false;
}

int InputMarksLine(run_context* rc, const char* line, std::size_t n) {
  if (rc->marks != nullptr) {
    rc->marks->in_unended = n == 0 || line[n - 1] != '\n';
    // a part of a line that a cut left does not count: a message before it
    // that its empty line closed stays closed
    if (!rc->marks->in_unended)
      rc->marks->in_after_blank =
          (n == 1 && line[0] == '\n') || (n == 2 && line[0] == '\r' && line[1] == '\n');
  }
  bool comment = line[0] == LINE_COMMENT;
  if (comment && (StartsWith(line, n, OWN_FORMAT_MARK) || StartsWith(line, n, OLD_FORMAT_MARK)))
    return StartSection(rc, line, n);
  file_marks* m = rc->marks;
  if (m == nullptr || !m->in_section) return 0;
  if (m->in_ended) {
    if (comment || IsBlankOrComment(line, n)) return 0;
    return Refuse(rc, "Message line %" PRId64 " of file '%s' follows its end line",
                  rc->cur_line + 1, rc->cur_in_file);
  }
  if (!m->in_tracking) return 0;
  if (comment && m->in_announced && StartsWith(line, n, END_MARK)) return CheckEndLine(rc, line);
  AddLine(m, line, n);
  if (m->in_msgs != 0 || !comment) return 0;
  if (StartsWith(line, n, CHECK_MARK)) m->in_announced = true;
  if (StartsWith(line, n, PART_MARK)) {
    m->in_part = static_cast<std::int32_t>(std::atoi(line + std::strlen(PART_MARK)));
    return CheckPart(rc);
  }
  return 0;
}

bool InputCutInMessage(const run_context* rc) {
  return rc->marks != nullptr && rc->marks->in_cut_open;
}

bool InputCutShort(const run_context* rc) {
  const file_marks* m = rc->marks;
  return m != nullptr && m->in_section && m->in_announced && !m->in_ended && m->in_unended;
}

void InputMarksMessage(run_context* rc) {
  file_marks* m = rc->marks;
  if (m == nullptr || !m->in_section) return;
  m->in_msgs += 1;
  // The header is over: a file that announced nothing is not checked.
  if (!m->in_announced) m->in_tracking = false;
}

int InputMarksEnd(run_context* rc) {
  file_marks* m = rc->marks;
  if (m == nullptr) return 0;
  m->in_cut_open = false;
  if (!m->in_section) return 0;
  int status = 0;
  if (m->in_announced && !m->in_ended) {
    m->in_cut_open = !m->in_after_blank;
    status =
        Refuse(rc, "File '%s' was cut short: it ends without the end line its header announces",
               rc->cur_in_file);
  } else if (m->in_msgs == 0 && m->in_unended) {
    // Ended inside a line of its header, before the line that announces
    // the end line was whole: whatever followed is gone, not absent.
    status = Refuse(rc, "File '%s' was cut short in its header, line %" PRId64, rc->cur_in_file,
                    rc->cur_line);
  } else if (rc->opts3 & MARKS_CHECK)
    ReportCheck(rc);
  m->series_part = m->in_part;
  m->series_final = m->in_ended && m->in_parts != 0 && m->in_parts == m->in_part;
  std::memcpy(m->series_file, rc->cur_in_file, sizeof m->series_file);
  m->in_section = false;
  m->in_tracking = false;
  m->in_announced = false;
  m->in_ended = false;
  return status;
}

int InputSeriesEnd(run_context* rc) {
  file_marks* m = rc->marks;
  if (m == nullptr) return 0;
  int status = 0;
  if (m->series_part != 0 && !m->series_final)
    status = Refuse(rc, "File '%s' is part %d of a series whose next part, '%s', is missing",
                    m->series_file, m->series_part, rc->cur_in_file);
  m->series_part = 0;
  m->series_final = false;
  return status;
}

void InputMarksNewSeries(run_context* rc) {
  if (rc->marks == nullptr) return;
  rc->marks->series_part = 0;
  rc->marks->series_final = false;
}

void ReleaseFileMarks(run_context* rc) {
  delete rc->marks;
  rc->marks = nullptr;
}
