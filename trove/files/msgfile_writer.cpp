// The message file writer. Lines are formatted into a block buffer and
// handed to the stream a block at a time, so the cost per byte is a table
// lookup and the cost per line a few buffer appends, never a printf.
#include "files/msgfile_writer.h"

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "files/attr_table.h"
#include "files/file_format.h"
#include "files/hex_codec.h"
#include "frame/run_context.h"
#include "runtime/format.h"
#include "runtime/out.h"

namespace {

// Which failure text a write gets: hex, attribute and header lines name the
// file only; string, text and raw data add the library's error number.
enum class FailText { Plain, WithErrno };

constexpr std::size_t kBlockSize = 32 * 1024;
constexpr std::size_t kPiece = 1024; // bytes formatted per step of a long run

struct Block {
  run_context* rc = nullptr;
  FailText text = FailText::Plain; // kind of the line being written
  int status = 0;
  std::size_t used = 0;
  char buf[kBlockSize];
};

void SetWriteFailure(Block* b, int err) {
  run_context* rc = b->rc;
  if (b->text == FailText::WithErrno)
    BufPrintN(rc->msg_text, sizeof rc->msg_text, "Can not write to file '%s' RC(%d)",
              rc->cur_out_file, err);
  else
    BufPrintN(rc->msg_text, sizeof rc->msg_text, "Can not write to file '%s'", rc->cur_out_file);
  b->status = MQRC_RESOURCE_PROBLEM;
}

// A failure seen here is charged to the line whose write ran into it.
void Flush(Block* b) {
  if (b->used != 0 && b->status == 0) {
    errno = 0;
    if (std::fwrite(b->buf, 1, b->used, b->rc->out_fp) != b->used) SetWriteFailure(b, errno);
  }
  b->used = 0;
}

// Room for n <= kBlockSize bytes at the end of the block.
char* Reserve(Block* b, std::size_t n) {
  if (kBlockSize - b->used < n) Flush(b);
  char* at = b->buf + b->used;
  b->used += n;
  return at;
}

void Put(Block* b, const char* text, std::size_t n) {
  for (std::size_t step; n != 0; text += step, n -= step) {
    step = n < kPiece ? n : kPiece;
    std::memcpy(Reserve(b, step), text, step);
  }
}

void PutChar(Block* b, char c) { *Reserve(b, 1) = c; }

// The line kind and its blank: "X ", "S ", "T ", "A ".
void PutPrefix(Block* b, char kind) {
  char* at = Reserve(b, DATA_PREFIX_LEN);
  at[0] = kind;
  at[1] = ' ';
}

void PutEmptyLine(Block* b, char kind) {
  PutPrefix(b, kind);
  PutChar(b, '\n');
}

void PutRepeated(Block* b, char c, std::size_t n) {
  for (std::size_t step; n != 0; n -= step) {
    step = n < kPiece ? n : kPiece;
    std::memset(Reserve(b, step), c, step);
  }
}

void PutHex(Block* b, const unsigned char* bytes, std::size_t n) {
  for (std::size_t step; n != 0; bytes += step, n -= step) {
    step = n < kPiece ? n : kPiece;
    HexEncode(Reserve(b, 2 * step), bytes, step);
  }
}

// The ASCII column's view of the bytes: unprintable ones as '.'.
void PutShown(Block* b, const unsigned char* bytes, std::size_t n) {
  for (std::size_t step; n != 0; bytes += step, n -= step) {
    step = n < kPiece ? n : kPiece;
    char* out = Reserve(b, step);
    for (std::size_t i = 0; i < step; ++i)
      out[i] = IsPrintable(bytes[i]) ? static_cast<char>(bytes[i]) : COLUMN_UNPRINTABLE;
  }
}

// The bytes between the quotes of an S line, '"' and '~' escaped by '~'.
void PutEscaped(Block* b, const unsigned char* bytes, std::size_t n) {
  for (std::size_t step; n != 0; bytes += step, n -= step) {
    step = n < kPiece ? n : kPiece;
    char* out = Reserve(b, 2 * step);
    char* p = out;
    for (std::size_t i = 0; i < step; ++i) {
      char c = static_cast<char>(bytes[i]);
      if (c == STRING_QUOTE || c == STRING_ESCAPE) *p++ = STRING_ESCAPE;
      *p++ = c;
    }
    b->used -= static_cast<std::size_t>(out + 2 * step - p); // give back unused room
  }
}

// A line formatted by BufPrintN into line[size]: n is its result.
void PutFormatted(Block* b, const char* line, std::size_t size, int n) {
  if (n > 0)
    Put(b, line, static_cast<std::size_t>(n) < size ? static_cast<std::size_t>(n) : size - 1);
}

// The transfer loop hands the writer a width of at least 10; callers that
// do not pass through it get the same correction.
std::size_t BytesPerHexLine(const run_context* rc) {
  if (rc->data_width <= 0) return 25;
  return rc->data_width < 10 ? 10 : static_cast<std::size_t>(rc->data_width);
}

void WriteHexLines(Block* b, const unsigned char* bytes, std::size_t length) {
  b->text = FailText::Plain;
  std::size_t width = BytesPerHexLine(b->rc);
  bool columns = (b->rc->opts & FMT_ASCII_COLS) != 0;
  if (length == 0) PutEmptyLine(b, LINE_HEX);
  for (std::size_t done = 0; done < length && b->status == 0;) {
    std::size_t k = length - done < width ? length - done : width;
    PutPrefix(b, LINE_HEX);
    PutHex(b, bytes + done, k);
    if (columns) {
      PutRepeated(b, ' ', 2 * (width + 1 - k)); // keeps '<' in one column
      PutChar(b, COLUMN_OPEN);
      PutShown(b, bytes + done, k);
      PutChar(b, COLUMN_CLOSE);
    }
    PutChar(b, '\n');
    done += k;
  }
}

void WriteStringLines(Block* b, const unsigned char* bytes, std::size_t length) {
  b->text = FailText::WithErrno;
  std::size_t piece = 2 * BytesPerHexLine(b->rc) - 2; // about as long as a hex line
  if (length == 0) PutEmptyLine(b, LINE_STRING);
  for (std::size_t done = 0; done < length && b->status == 0;) {
    std::size_t k = length - done < piece ? length - done : piece;
    PutPrefix(b, LINE_STRING);
    PutChar(b, STRING_QUOTE);
    PutEscaped(b, bytes + done, k);
    PutChar(b, STRING_QUOTE);
    PutChar(b, '\n');
    done += k;
  }
}

void WriteTextLine(Block* b, const unsigned char* bytes, std::size_t length) {
  b->text = FailText::WithErrno;
  PutPrefix(b, LINE_TEXT);
  Put(b, reinterpret_cast<const char*>(bytes), length);
  PutChar(b, '\n');
}

// A set of byte values, one lookup per byte.
using CharSet = std::array<bool, 256>;

// Safe characters of -dA: the same in ASCII and EBCDIC.
constexpr CharSet kSafe = [] {
  CharSet t{};
  for (int c = 0; c < 256; ++c)
    t[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  for (const char* p = " *'()<>+,-./:=?_"; *p != '\0'; ++p)
    t[static_cast<unsigned char>(*p)] = true;
  return t;
}();

constexpr CharSet kPrintable = [] {
  CharSet t{};
  for (int c = 0; c < 256; ++c)
    t[c] = IsPrintable(static_cast<unsigned char>(c));
  return t;
}();

// Bytes from p on whose membership of set is in_set. Eight bytes are
// classified at a time into a mask whose lowest set bit ends the run: on
// mixed data a test per byte would mispredict at nearly every run's end.
std::size_t RunLength(const unsigned char* p, std::size_t n, const CharSet& set, bool in_set) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    unsigned ends = 0;
    for (unsigned k = 0; k < 8; ++k)
      ends |= static_cast<unsigned>(set[p[i + k]] != in_set) << k;
    if (ends != 0) return i + static_cast<std::size_t>(__builtin_ctz(ends));
  }
  while (i < n && set[p[i]] == in_set)
    ++i;
  return i;
}

// -dA and -dp: the block starts with an S line, even an empty one.
void WriteAlternatingRuns(Block* b, const unsigned char* data, std::size_t length,
                          const CharSet& in_string) {
  std::size_t pos = 0;
  for (bool first = true; b->status == 0; first = false) {
    std::size_t run = RunLength(data + pos, length - pos, in_string, true);
    if (run != 0 || first) WriteStringLines(b, data + pos, run);
    pos += run;
    if (pos == length) break;
    run = RunLength(data + pos, length - pos, in_string, false);
    WriteHexLines(b, data + pos, run);
    pos += run;
    if (pos == length) break;
  }
}

bool IsLineEnd(unsigned char c) { return c == '\n' || c == '\r'; }

// -dt: printable runs as T lines, line ends dropped, other runs as hex.
void WriteTextLayout(Block* b, const unsigned char* data, std::size_t length) {
  std::size_t pos = 0;
  for (bool first = true; b->status == 0; first = false) {
    std::size_t run = RunLength(data + pos, length - pos, kPrintable, true);
    if (run != 0 || first || (pos + run < length && IsLineEnd(data[pos + run])))
      WriteTextLine(b, data + pos, run);
    pos += run;
    if (pos == length) break;
    unsigned char c = data[pos];
    if (IsLineEnd(c)) {
      ++pos; // one line end: LF, LF CR, CR or CR LF
      if (pos < length && IsLineEnd(data[pos]) && data[pos] != c) ++pos;
      continue;
    }
    run = RunLength(data + pos, length - pos, kPrintable, false);
    WriteHexLines(b, data + pos, run);
    pos += run;
    if (pos == length) break;
  }
}

// The bytes in one piece, straight to the stream.
void WriteRaw(Block* b, const unsigned char* data, std::size_t length) {
  Flush(b);
  b->text = FailText::WithErrno;
  errno = 0;
  if (b->status == 0 && std::fwrite(data, 1, length, b->rc->out_fp) != length)
    SetWriteFailure(b, errno);
}

void WriteFileData(Block* b) {
  run_context* rc = b->rc;
  const auto* data = reinterpret_cast<const unsigned char*>(rc->msg_data);
  auto length = static_cast<std::size_t>(rc->msg_len > 0 ? rc->msg_len : 0);
  if (rc->opts2 & FMT_RAW)
    WriteRaw(b, data, length);
  else if (rc->opts & FMT_ASCII_LINES)
    WriteAlternatingRuns(b, data, length, kSafe);
  else if (rc->opts2 & FMT_PRINTABLE)
    WriteAlternatingRuns(b, data, length, kPrintable);
  else if (rc->opts2 & FMT_TEXT)
    WriteTextLayout(b, data, length);
  else
    WriteHexLines(b, data, length);
}

bool RowShown(const AttrRow* row, const MQMD* md, std::uint32_t opts) {
  if (row->code[0] == '\0' || md->Version < row->min_version) return false;
  bool as_char = (opts & APPLDATA_CHAR) != 0;
  return row->show == SHOW_ALWAYS || (row->show == SHOW_IF_CHAR) == as_char;
}

// Characters of a string field up to its first NUL.
std::size_t StringLength(const char* field, std::size_t length) {
  const void* nul = std::memchr(field, '\0', length);
  return nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - field) : length;
}

// A character value that a string line cannot give back byte for byte: a
// line end inside it, or a NUL in a field that is not all NULs (the reader
// fills the rest of a field with blanks).
bool LosesBytes(const char* field, std::size_t length) {
  std::size_t n = StringLength(field, length);
  for (std::size_t i = 0; i < n; ++i)
    if (IsLineEnd(static_cast<unsigned char>(field[i]))) return true;
  return n != 0 && n != length;
}

// The decimal text of v, as %d writes it.
char* PutDecimal(char* at, std::int32_t v) {
  char digits[10];
  int n = 0;
  std::uint32_t u = v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
  do {
    digits[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  if (v < 0) *at++ = '-';
  while (n != 0)
    *at++ = digits[--n];
  return at;
}

// The longest attribute line: prefix, code, blank, the 32-byte hex fields
// as 64 digits, line feed.
constexpr std::size_t kAttrLineMax = DATA_PREFIX_LEN + ATTR_CODE_LEN + 1 + 2 * 32 + 1;
static_assert(sizeof(MQMD::AccountingToken) == 32 && sizeof(MQMD::ApplIdentityData) == 32 &&
                  sizeof(MQMD::ReplyToQ) <= 2 * 32,
              "no attribute value is longer than 64 characters");

// One attribute line is formatted in place in one piece of the block.
void WriteAttribute(Block* b, const AttrRow* row, const MQMD* md) {
  const char* field = reinterpret_cast<const char*>(md) + row->offset;
  auto length = static_cast<std::size_t>(row->length);
  // -dc application data that would not survive as characters goes as hex,
  // which the reader accepts for the same field.
  if (row->show == SHOW_IF_CHAR && LosesBytes(field, length)) row = FindHexTwin(row);
  char* at = Reserve(b, kAttrLineMax);
  at[0] = LINE_ATTR;
  at[1] = ' ';
  std::memcpy(at + DATA_PREFIX_LEN, row->code, ATTR_CODE_LEN);
  char* p = at + DATA_PREFIX_LEN + ATTR_CODE_LEN;
  *p++ = ' ';
  if (row->type == AT_INTEGER) {
    std::int32_t v;
    std::memcpy(&v, field, sizeof v);
    p = PutDecimal(p, v);
  } else if (row->type == AT_STRING) {
    std::size_t n = StringLength(field, length);
    std::memcpy(p, field, n);
    p += n;
  } else {
    p = HexEncode(p, reinterpret_cast<const unsigned char*>(field), length);
  }
  *p++ = '\n';
  b->used -= static_cast<std::size_t>(at + kAttrLineMax - p); // give back unused room
}

void WriteFileAttributes(Block* b) {
  run_context* rc = b->rc;
  b->text = FailText::Plain;
  if (rc->opts2 & NO_MQMD) {
    if (!(rc->opts2 & FMT_RAW)) {
      PutChar(b, LINE_NO_MQMD);
      PutChar(b, '\n');
    }
    return;
  }
  for (const AttrRow* row = AttrTable; row->type != AT_END; ++row)
    if (RowShown(row, rc->cur_msg, rc->opts)) WriteAttribute(b, row, rc->cur_msg);
}

// A message in the file counts as uncommitted too: until the flush before
// the commit it may not have reached the file, so a backed-out run does not
// report it as completed.
void CountDelivered(run_context* rc) {
  rc->dest_count = 1;
  rc->dest_bytes = static_cast<std::uint64_t>(rc->msg_len);
  rc->msgs_written += 1;
  rc->uncommitted_written += 1;
  rc->bytes_written += static_cast<std::uint64_t>(rc->msg_len);
  rc->uncommitted_written_bytes += static_cast<std::uint64_t>(rc->msg_len);
}

// -dT: the message's age in place of its block.
int WriteTimeOnQueue(run_context* rc) {
  const MQMD* md = rc->cur_msg;
  char line[256];
  int prefix = BufPrintN(line, sizeof line, "%5d. MsgId:", rc->msg_number);
  char* end = HexEncode(line + prefix, md->MsgId, sizeof md->MsgId);
  *end++ = '\n';
  std::memset(end, ' ', static_cast<std::size_t>(prefix));
  end += prefix;
  std::time_t put = PutTimeUtc(md->PutDate, md->PutTime);
  if (put > 0)
    FormatDuration(end, static_cast<std::int32_t>(rc->now - put));
  else
    std::strcpy(end, "Unknown");
  end += std::strlen(end);
  std::memcpy(end, "\n\n", 2);
  auto n = static_cast<std::size_t>(end + 2 - line);
  if (std::fwrite(line, 1, n, rc->out_fp) != n) {
    Out("Error writing to file '%s'\n", rc->cur_out_file);
    return MQRC_FILE_SYSTEM_ERROR;
  }
  return 0;
}

// The header's creation time: the first header of the process sets it.
char header_created[32];

} // namespace

int WriteFileHeader(run_context* rc, const queue_handle* source) {
  if (rc->opts2 & NO_HEADER) return 0;
  if (header_created[0] == '\0') {
    std::time_t t = std::time(nullptr);
    if (ctime_r(&t, header_created) == nullptr) std::strcpy(header_created, "\n");
  }
  Block b;
  b.rc = rc;
  char line[128];
  PutFormatted(&b, line, sizeof line,
               BufPrintN(line, sizeof line, FILE_HEADER_FORMAT, FILE_VERSION, header_created));
  if (source != nullptr) {
    const char* qmgr = rc->qm[rc->in_qm].qmgr_name;
    if (qmgr[0] != '\0')
      PutFormatted(&b, line, sizeof line, BufPrintN(line, sizeof line, FILE_QMGR_FORMAT, qmgr));
    if (source->queue_name[0] != '\0')
      PutFormatted(&b, line, sizeof line,
                   BufPrintN(line, sizeof line, FILE_QUEUE_FORMAT, source->queue_name));
  }
  PutChar(&b, '\n');
  Flush(&b);
  return b.status;
}

int WriteFileMessage(run_context* rc) {
  if (rc->out_null || (rc->opts2 & COUNT)) {
    CountDelivered(rc);
    return 0;
  }
  if (rc->opts & SHOW_TIME_ON_Q) {
    int status = WriteTimeOnQueue(rc);
    rc->dest_count = 1;
    rc->dest_bytes = static_cast<std::uint64_t>(rc->msg_len);
    if (status == 0) CountDelivered(rc);
    return status;
  }
  Block b; // the buffer is left uninitialised: it is only ever written first
  b.rc = rc;
  if (rc->opts & MSG_INDEX) {
    char line[32];
    PutFormatted(&b, line, sizeof line,
                 BufPrintN(line, sizeof line, FILE_INDEX_FORMAT, rc->msgs_selected));
  }
  WriteFileAttributes(&b);
  WriteFileData(&b);
  PutChar(&b, '\n'); // a failure seen now is charged to the last data line
  Flush(&b);
  if (b.status != 0) return b.status;
  rc->out_file_msgs += 1;
  rc->out_dirty += 1;
  CountDelivered(rc);
  return 0;
}
