// The message file reader: shared buffers, line reading, and the own
// format's message blocks.
#include "files/msgfile_reader.h"

#include <cinttypes>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "files/attr_table.h"
#include "files/file_format.h"
#include "files/file_marks.h"
#include "files/hex_codec.h"
#include "files/msgfile_shared.h"
#include "ground/run_context.h"
#include "runtime/cs.h"
#include "runtime/msg_buffer.h"
#include "runtime/os_compress.h"
#include "runtime/os_file.h"
#include "runtime/out.h"

namespace {

constexpr std::int64_t kLineBufUnit = 1024;

// The longest line a message's data can take: the largest message a queue
// manager takes, 104857600 bytes, on one X line with its column of
// characters (three characters a byte), and room for the lead and the line
// end. A longer line is no use to any reader and is refused before it
// takes more memory: an endless line (/dev/zero, a file of one line of
// gigabytes, a few KiB compressed) would otherwise be read whole.
constexpr std::int64_t kLongestLine = 3 * std::int64_t{104857600} + 16;

// A line area from the general heap, with the -Vm trace: a new one, or
// old grown with what it holds (null on failure, old as it was).
char* NewLineArea(run_context* rc, std::int64_t size, std::int32_t* rounded, char* old = nullptr) {
  *rounded = RoundedSize(size, kLineBufUnit);
  if (TraceMemory(rc)) Err("Allocating %d bytes\n", *rounded);
  auto* p = static_cast<char*>(std::realloc(old, static_cast<std::size_t>(*rounded)));
  if (p == nullptr) {
    if (TraceMemory(rc)) Err("Allocation failed\n");
    Fail(rc, MQRC_STORAGE_NOT_AVAILABLE, "Unable to allocate %d bytes line storage", *rounded);
    return nullptr;
  }
  if (TraceMemory(rc)) Err("Allocation success %p\n", static_cast<void*>(p));
  return p;
}

void FreeLineArea(run_context* rc) {
  if (rc->line_buf == nullptr) return;
  if (TraceMemory(rc)) Err("Freeing %p\n", static_cast<void*>(rc->line_buf));
  std::free(rc->line_buf);
  rc->line_buf = nullptr;
  rc->line_buf_size = 0;
}

// Doubles the line buffer keeping what it holds: the line that did not fit
// is read on from where it stopped, which also works on a pipe. Grown in
// place (realloc moves a large block by its pages, not by a copy), a long
// line never takes twice its memory. Rare, and kept out of the line
// reading that calls it. Never past the longest line and its NUL: a line
// that fills that is refused.
[[gnu::cold, gnu::noinline]] int GrowLineBuffer(run_context* rc) {
  if (rc->line_buf_size > kLongestLine) {
    return Fail(rc, MQRC_FILE_SYSTEM_ERROR,
                "Line %" PRId64 " of file '%s' is longer than %" PRId64
                " bytes: no message's data take a line that long",
                rc->cur_line + 1, rc->cur_in_file, kLongestLine);
  }
  const std::int64_t want = 2 * static_cast<std::int64_t>(rc->line_buf_size);
  std::int32_t size;
  char* p = NewLineArea(rc, want < kLongestLine + 1 ? want : kLongestLine + 1, &size, rc->line_buf);
  if (p == nullptr) return MQRC_STORAGE_NOT_AVAILABLE;
  rc->line_buf = p;
  rc->line_buf_size = size;
  return 0;
}

// Where an endless input (/dev/zero, a pipe of empty lines) would keep the
// reader for ever, a line that outgrows the buffer or one that is skipped,
// a stop request ends the read as a failure: the message being read is not
// complete. Between messages the transfer loop ends the run after the last.
bool StopWhileReading(run_context* rc) {
  if (!OsStopRequested()) return false;
  Fail(rc, MQRC_FILE_SYSTEM_ERROR, "Interrupted while reading line %" PRId64 " of file '%s'",
       rc->cur_line + 1, rc->cur_in_file);
  return true;
}

// Compressed data cut short or damaged, with -k: what decoded before is
// the file, as a plain file cut short is read to its end. The failure
// becomes that end, so the warning comes once.
bool ReadOnDecodeFailure(run_context* rc) {
  const char* why = OsFileFailure(rc->in_fp);
  if (why == nullptr || !(rc->opts3 & MARKS_IGNORE)) return false;
  Err("Warning: Can not read file '%s': %s; read all the same (-k)\n", rc->cur_in_file, why);
  OsFileEndAtFailure(rc->in_fp);
  return true;
}

// A read that failed: the message being read is not complete, and what
// follows a gap must not be read as if it came next.
int ReadFailed(run_context* rc) {
  if (const char* why = OsFileFailure(rc->in_fp)) // compressed data damaged or cut short
    return Fail(rc, MQRC_FILE_SYSTEM_ERROR, "Can not read file '%s': %s\n", rc->cur_in_file, why);
  if (StopWhileReading(rc)) return MQRC_FILE_SYSTEM_ERROR;
  return Fail(rc, MQRC_FILE_SYSTEM_ERROR, "Error reading line %" PRId64 " of file '%s' RC(%d)",
              rc->cur_line + 1, rc->cur_in_file, OsFileError(rc->in_fp));
}

// One physical line, with its line feed, into line_buf. *len is -1 at the
// end of the stream; a read error fails. A NUL ends the line's text, and
// what the same read took after it is lost, as with fgets; *nul (when
// asked) tells that the line held one.
int ReadPhysicalLine(run_context* rc, std::int64_t* len, bool* nul = nullptr) {
  if (rc->line_buf == nullptr) {
    int status = AllocLineBuffer(rc, 1);
    if (status != 0) return status;
  }
  std::size_t have = 0;
  for (;;) {
    if (have > 0 && StopWhileReading(rc)) return MQRC_FILE_SYSTEM_ERROR;
    char* at = rc->line_buf + have;
    std::size_t got;
    std::size_t took =
        OsFileReadLine(rc->in_fp, at, static_cast<std::size_t>(rc->line_buf_size) - have, &got);
    if (took == 0) {
      *at = '\0';
      if (OsFileError(rc->in_fp) != 0 && !ReadOnDecodeFailure(rc)) return ReadFailed(rc);
      if (have == 0) {
        *len = -1;
        return 0;
      }
      break;
    }
    at[got] = '\0';
    if (nul != nullptr && got < took) *nul = true;
    rc->in_file_bytes += got;
    have += got;
    bool full = have == static_cast<std::size_t>(rc->line_buf_size) - 1;
    if (!full || rc->line_buf[have - 1] == '\n') break;
    int status = GrowLineBuffer(rc);
    if (status != 0) return status;
  }
  *len = static_cast<std::int64_t>(have);
  if (rc->opts & IN_AMQSBCG) return 0;
  int status = InputMarksLine(rc, rc->line_buf, have);
  // With -k the part of a line that a cut left is no line: the file ends
  // before it, in the message it belongs to.
  if (status == 0 && (rc->opts3 & MARKS_IGNORE) && InputCutShort(rc)) *len = -1;
  return status;
}

// The line's text without its line end (LF, or CR LF from a Windows file).
std::int64_t StripLineEnd(char* text, std::int64_t len) {
  if (len > 0 && text[len - 1] == '\n') {
    text[--len] = '\0';
    if (len > 0 && text[len - 1] == '\r') text[--len] = '\0';
  }
  return len;
}

void ClearLine(run_context* rc) {
  rc->line_len = 0;
  rc->line_buf[0] = '\0';
  rc->line_last = rc->line_buf;
}

// MakeRoomFor when the buffer is too small: rare, and kept out of the
// per-line path.
[[gnu::cold, gnu::noinline]] int GrowForLine(run_context* rc, std::int64_t need) {
  std::int64_t want = 4 * need; // grows geometrically: few copies for a long message
  int status = EnsureMessageBuffer(rc, want > INT32_MAX ? INT32_MAX : static_cast<int>(want));
  if (status != 0 || need < rc->msg_buf_size) return status;
  return Fail(rc, MQRC_STORAGE_NOT_AVAILABLE, "Unable to allocate %d bytes message storage",
              INT32_MAX);
}

// Grows msg_buf, when needed, so that len more bytes fit after msg_len (no
// data line decodes to more bytes than it has characters).
int MakeRoomFor(run_context* rc, std::int32_t len) {
  std::int64_t need = static_cast<std::int64_t>(rc->msg_len) + len;
  return need < rc->msg_buf_size ? 0 : GrowForLine(rc, need);
}

// --- Data lines --------------------------------------------------------

const char* SkipBlanks(const char* p, const char* end) {
  while (p < end && *p == ' ')
    ++p;
  return p;
}

int DecodeHexLine(run_context* rc, const char* p, const char* end, char* out, std::size_t room) {
  HexDecoded d =
      HexDecode(SkipBlanks(p, end), end, reinterpret_cast<unsigned char*>(out), room, false);
  if (d.bad) return ReportLineError(rc, ERR_BAD_HEX);
  rc->msg_len += static_cast<std::int32_t>(d.bytes);
  return 0;
}

// Between the quotes "~" escapes '"' and '~' only.
int DecodeQuotedString(run_context* rc, const char* p, const char* end, char* out) {
  char* o = out;
  for (;;) {
    const char* stop = p;
    while (stop < end && *stop != STRING_QUOTE && *stop != STRING_ESCAPE)
      ++stop;
    std::memcpy(o, p, static_cast<std::size_t>(stop - p));
    o += stop - p;
    p = stop;
    if (p >= end) return ReportLineError(rc, ERR_NO_CLOSING_QUOTE);
    if (*p == STRING_QUOTE) break;
    if (p + 1 >= end || (p[1] != STRING_QUOTE && p[1] != STRING_ESCAPE))
      return ReportLineError(rc, ERR_BAD_ESCAPE);
    *o++ = p[1];
    p += 2;
  }
  rc->msg_len += static_cast<std::int32_t>(o - out);
  return 0;
}

int DecodeStringLine(run_context* rc, const char* p, const char* end, char* out) {
  p = SkipBlanks(p, end);
  if (p < end && *p == STRING_QUOTE) return DecodeQuotedString(rc, p + 1, end, out);
  while (end > p && end[-1] == ' ')
    --end; // unquoted: trailing blanks dropped
  std::memcpy(out, p, static_cast<std::size_t>(end - p));
  rc->msg_len += static_cast<std::int32_t>(end - p);
  return 0;
}

// "T text" stands for the text and one line feed; a bare "T" for nothing.
void DecodeTextLine(run_context* rc, const char* line, const char* end, char* out) {
  if (end - line < static_cast<std::ptrdiff_t>(DATA_PREFIX_LEN)) return;
  auto n = static_cast<std::size_t>(end - line) - DATA_PREFIX_LEN;
  std::memcpy(out, line + DATA_PREFIX_LEN, n);
  out[n] = '\n';
  rc->msg_len += static_cast<std::int32_t>(n + 1);
}

bool IsDataLine(char kind) { return kind == LINE_HEX || kind == LINE_STRING || kind == LINE_TEXT; }

// Decodes the data line [line, line + len), without its line end, after
// msg_len, making room for it first.
int DecodeDataLine(run_context* rc, const char* line, std::int32_t len) {
  int status = MakeRoomFor(rc, len);
  if (status != 0) return status;
  const char* end = line + len;
  char* out = rc->msg_buf + rc->msg_len;
  switch (line[0]) {
  case LINE_HEX:
    return DecodeHexLine(rc, line + 1, end, out,
                         static_cast<std::size_t>(rc->msg_buf_size - rc->msg_len));
  case LINE_STRING:
    return DecodeStringLine(rc, line + 1, end, out);
  default:
    DecodeTextLine(rc, line, end, out);
    return 0;
  }
}

// The lines that follow as long as wanted accepts their first character,
// each handled where it lies in the stream's buffer while it is there
// whole: each is a line ReadFileLine would return as it stands (it fits the
// line buffer and has no NUL, and a wanted line is neither empty nor a
// comment), and it is counted as that would count it. Any other line is
// left to ReadFileLine.
// The lines lie one after the other in the stream's buffer, which is not
// refilled meanwhile: they are checksummed as one piece.
template <typename Wanted, typename Handle>
int HandleBufferedLines(run_context* rc, Wanted wanted, Handle handle) {
  const auto max = static_cast<std::size_t>(rc->line_buf_size) - 1;
  const char* first = nullptr;
  const char* end = nullptr;
  int status = 0;
  while (status == 0) {
    std::string_view line = OsFileBufferedLine(rc->in_fp, max);
    if (line.empty() || !wanted(line[0])) break;
    OsFileTake(rc->in_fp, line.size());
    rc->cur_line += 1;
    rc->in_file_bytes += line.size();
    if (first == nullptr) first = line.data();
    end = line.data() + line.size();
    std::size_t len = line.size() - 1;
    if (len > 0 && line[len - 1] == '\r') --len;
    status = handle(rc, line.data(), static_cast<std::int32_t>(len));
  }
  if (first != nullptr) InputMarksText(rc, first, static_cast<std::size_t>(end - first));
  return status;
}

bool IsAttrLine(char kind) { return kind == LINE_ATTR; }

// Applies the attribute line [line, line + len) to cur_msg.
int ApplyAttrLine(run_context* rc, const char* line, std::int32_t len) {
  if (len < ATTR_CODE_COL + ATTR_CODE_LEN) return ReportLineError(rc, ERR_SHORT_ATTR);
  const AttrRow* row = FindAttrByCode(line + ATTR_CODE_COL);
  if (row == nullptr) return ReportLineError(rc, ERR_UNKNOWN_ATTR);
  if (len <= ATTR_VALUE_COL) return 0; // no value: the default stays
  if (ApplyAttrValue(rc->cur_msg, row, line + ATTR_VALUE_COL,
                     static_cast<std::size_t>(len - ATTR_VALUE_COL)) != 0)
    return ReportLineError(rc, ERR_BAD_HEX);
  return 0;
}

bool StartsWith(const char* text, std::int64_t len, const char* mark) {
  auto n = static_cast<std::int64_t>(std::strlen(mark));
  return len >= n && std::memcmp(text, mark, static_cast<std::size_t>(n)) == 0;
}

bool IsBlankLine(const char* text, std::int64_t len) {
  for (std::int64_t i = 0; i < len; ++i)
    if (std::strchr(" \t\r\n", text[i]) == nullptr) return false;
  return true;
}

} // namespace

int ReportLineError(run_context* rc, const char* what) {
  return Fail(rc, MQRC_FILE_SYSTEM_ERROR, "%s on line %" PRId64 " of file '%s'%s", what,
              rc->cur_line, rc->cur_in_file,
              InputCutShort(rc) ? ": the file was cut short in that line, before the end line its "
                                  "header announces"
                                : "");
}

int MakeRoomForLine(run_context* rc) { return MakeRoomFor(rc, rc->line_len); }

int AllocLineBuffer(run_context* rc, int size) {
  FreeLineArea(rc);
  std::int32_t rounded;
  char* p = NewLineArea(rc, size, &rounded);
  if (p == nullptr) return MQRC_STORAGE_NOT_AVAILABLE;
  rc->line_buf = p;
  rc->line_buf_size = rounded;
  ClearLine(rc);
  return 0;
}

int ReadFileLine(run_context* rc, int force, int* eof) {
  rc->tok = nullptr;
  rc->tok_end = nullptr;
  *eof = 0;
  if (!force && rc->line_len != 0) return 0;
  for (;;) {
    std::int64_t len;
    int status = ReadPhysicalLine(rc, &len);
    if (status != 0) return status;
    if (len < 0) {
      *eof = 1;
      ClearLine(rc);
      return (rc->opts & IN_AMQSBCG) ? 0 : InputMarksEnd(rc);
    }
    rc->cur_line += 1;
    len = StripLineEnd(rc->line_buf, len);
    bool skipped = len == 0 || (rc->line_buf[0] == LINE_COMMENT && !(rc->opts & IN_AMQSBCG));
    if (skipped && StopWhileReading(rc)) return MQRC_FILE_SYSTEM_ERROR;
    if (skipped) continue;
    rc->line_len = static_cast<std::int32_t>(len);
    rc->line_last = rc->line_buf + len - 1;
    return 0;
  }
}

int ParseAttributeLine(run_context* rc) { return ApplyAttrLine(rc, rc->line_buf, rc->line_len); }

namespace {

// With -k a file cut short ends in the message the cut fell in: it is left
// out rather than loaded with part of its lines, so that what is loaded is
// the whole messages before the cut.
int LeaveOutCutMessage(run_context* rc, std::int64_t first_line, int* end) {
  Err("Warning: the message at line %" PRId64 " of file '%s' is cut short: left out (-k)\n",
      first_line, rc->cur_in_file);
  rc->msg_len = 0;
  *end = 1;
  return 0;
}

} // namespace

int ReadFileMessage(run_context* rc, int* end) {
  *end = 0;
  SetReadDefaults(rc->cur_msg);
  rc->msg_len = 0;
  int eof;
  int status = ReadFileLine(rc, 0, &eof);
  if (status != 0) return status;
  if (eof) {
    *end = 1;
    return 0;
  }
  const std::int64_t first_line = rc->cur_line;
  if (rc->line_buf[0] == LINE_ATTR || rc->line_buf[0] == LINE_NO_MQMD) InputMarksMessage(rc);
  if (rc->line_buf[0] == LINE_NO_MQMD) {
    status = ReadFileLine(rc, 1, &eof);
  } else if (rc->line_buf[0] != LINE_ATTR) {
    return Fail(rc, MQRC_FILE_SYSTEM_ERROR,
                "Expected message attribute at line % " PRId64 " of file '%s'", rc->cur_line,
                rc->cur_in_file);
  }
  while (status == 0 && !eof && rc->line_buf[0] == LINE_ATTR) {
    status = ParseAttributeLine(rc);
    if (status == 0) status = HandleBufferedLines(rc, IsAttrLine, ApplyAttrLine);
    if (status == 0) status = ReadFileLine(rc, 1, &eof);
  }
  if (status != 0) return status;
  if (eof && InputCutInMessage(rc)) return LeaveOutCutMessage(rc, first_line, end);
  if (eof || !IsDataLine(rc->line_buf[0])) {
    return Fail(rc, MQRC_FILE_SYSTEM_ERROR, "Expected message at line %" PRId64 " of file '%s'",
                rc->cur_line, rc->cur_in_file);
  }
  while (status == 0 && !eof && IsDataLine(rc->line_buf[0])) {
    status = DecodeDataLine(rc, rc->line_buf, rc->line_len);
    if (status == 0) status = HandleBufferedLines(rc, IsDataLine, DecodeDataLine);
    if (status == 0) status = ReadFileLine(rc, 1, &eof);
  }
  if (status == 0 && eof && InputCutInMessage(rc)) return LeaveOutCutMessage(rc, first_line, end);
  return status;
}

int RecogniseInputFile(run_context* rc, int* empty) {
  *empty = 0;
  for (;;) {
    std::int64_t len;
    bool nul = false; // a file of NULs (a device, a file zeroed by a crash) is not blank
    int status = ReadPhysicalLine(rc, &len, &nul);
    if (status != 0) return status;
    if (len < 0) {
      *empty = 1;
      ClearLine(rc);
      return 0;
    }
    rc->cur_line += 1;
    const char* text = rc->line_buf;
    bool blank = !nul && IsBlankLine(text, len);
    if (blank && StopWhileReading(rc)) return MQRC_FILE_SYSTEM_ERROR;
    if (blank) continue;
    bool listing = StartsWith(text, len, LISTING_MARK);
    bool own = StartsWith(text, len, OWN_FORMAT_MARK) || StartsWith(text, len, OLD_FORMAT_MARK);
    ClearLine(rc); // the recognised line is consumed
    if (listing) rc->opts |= IN_AMQSBCG;
    if (listing || own) return 0;
    return Fail(rc, MQRC_FILE_SYSTEM_ERROR, "File '%s' does not appear to be a TROVE file",
                rc->cur_in_file);
  }
}
