// The message file writer. Lines are formatted into a block buffer and
// handed to the stream a block at a time, so the cost per byte is a table
// lookup and the cost per line a few buffer appends, never a printf.
#include "files/msgfile_writer.h"

#include <array>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "files/attr_table.h"
#include "files/file_format.h"
#include "files/file_marks.h"
#include "files/hex_codec.h"
#include "ground/run_context.h"
#include "kernels/byte_kernels.h"
#include "runtime/format.h"
#include "runtime/os_file.h"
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
    b->status =
        Fail(rc, MQRC_RESOURCE_PROBLEM, "Can not write to file '%s' RC(%d)", rc->cur_out_file, err);
  else
    b->status = Fail(rc, MQRC_RESOURCE_PROBLEM, "Can not write to file '%s'", rc->cur_out_file);
}

// A failure seen here is charged to the line whose write ran into it.
void Flush(Block* b) {
  if (b->used != 0 && b->status == 0) {
    if (int err = OsFileWrite(b->rc->out_fp, b->buf, b->used))
      SetWriteFailure(b, err);
    else
      OutputMarksAdd(b->rc, b->buf, b->used);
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

// The ASCII column's view of the bytes: unprintable ones as '.'. Sixteen
// at a time where there are as many, the last group overlapping the one
// before it.
char* ShowBytes(char* out, const unsigned char* bytes, std::size_t n) {
  if (KernelShowPrintable(out, bytes, n, COLUMN_UNPRINTABLE) == n) return out + n;
  std::size_t i = 0;
  for (; i < n; ++i)
    out[i] = IsPrintable(bytes[i]) ? static_cast<char>(bytes[i]) : COLUMN_UNPRINTABLE;
  return out + n;
}

void PutShown(Block* b, const unsigned char* bytes, std::size_t n) {
  for (std::size_t step; n != 0; bytes += step, n -= step) {
    step = n < kPiece ? n : kPiece;
    ShowBytes(Reserve(b, step), bytes, step);
  }
}

// What an S line has before and after its bytes.
constexpr char kStringOpen[] = {LINE_STRING, ' ', STRING_QUOTE};
constexpr char kStringClose[] = {STRING_QUOTE, '\n'};

// Bytes of bytes[0..n) before the first '"' or '~', sixteen tested a step.
std::size_t Unescaped(const unsigned char* bytes, std::size_t n) {
  std::size_t i = KernelFindEither(bytes, n, STRING_QUOTE, STRING_ESCAPE);
  while (i < n && bytes[i] != STRING_QUOTE && bytes[i] != STRING_ESCAPE)
    ++i;
  return i;
}

// The bytes between the quotes of an S line, '"' and '~' escaped by '~',
// at out; the end. The bytes between escapes go in one copy.
char* Escape(char* out, const unsigned char* bytes, std::size_t n) {
  for (std::size_t i = 0;;) {
    std::size_t plain = Unescaped(bytes + i, n - i);
    std::memcpy(out, bytes + i, plain);
    out += plain;
    i += plain;
    if (i == n) return out;
    *out++ = STRING_ESCAPE;
    *out++ = static_cast<char>(bytes[i++]);
  }
}

void PutEscaped(Block* b, const unsigned char* bytes, std::size_t n) {
  for (std::size_t step; n != 0; bytes += step, n -= step) {
    step = n < kPiece ? n : kPiece;
    char* out = Reserve(b, 2 * step);
    char* p = Escape(out, bytes, step);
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

// The message data is read once, mostly from memory: asked for this far
// ahead, past the page ends where the processor's own prefetching stops.
constexpr std::size_t kReadAhead = 2048;

// Bytes of the hex line of k bytes: prefix, digits, with columns the
// blanks, '<', the shown bytes and '>', line feed.
std::size_t HexLineSize(std::size_t k, std::size_t width, bool columns) {
  return DATA_PREFIX_LEN + 2 * k + (columns ? 2 * (width + 1 - k) + k + 2 : 0) + 1;
}

// Whole hex lines without columns, as many as the data and the block
// allow, formatted in place: the kernel's digits of every line first (its
// steps run on past each line), then each line's prefix and line feed.
// The bytes done; 0 when the kernel is not there or not one line fits.
std::size_t PutWholeHexLines(Block* b, const unsigned char* bytes, std::size_t length,
                             std::size_t width) {
  std::size_t step_end = (width + kHexRowStep - 1) / kHexRowStep * kHexRowStep;
  std::size_t size = HexLineSize(width, width, false);
  std::size_t room = kBlockSize - b->used;
  if (length < step_end || room < size + 2 * step_end) return 0;
  // Line r reads up to r * width + step_end and writes up to
  // r * size + DATA_PREFIX_LEN + 2 * step_end, its line feed going one past
  // that when the width is a whole number of steps.
  std::size_t rows = (length - step_end) / width + 1;
  std::size_t fit = (room - size - 2 * step_end) / size + 1;
  if (rows > fit) rows = fit;
  char* at = b->buf + b->used;
  if (KernelHexRows(at + DATA_PREFIX_LEN, size, bytes, width, rows, kReadAhead) != rows) return 0;
  for (std::size_t r = 0; r < rows; ++r, at += size) {
    at[0] = LINE_HEX;
    at[1] = ' ';
    at[size - 1] = '\n';
  }
  b->used += rows * size;
  return rows * width;
}

void WriteHexLines(Block* b, const unsigned char* bytes, std::size_t length) {
  b->text = FailText::Plain;
  std::size_t width = BytesPerHexLine(b->rc);
  bool columns = (b->rc->opts & FMT_ASCII_COLS) != 0;
  if (length == 0) PutEmptyLine(b, LINE_HEX);
  for (std::size_t done = 0; done < length && b->status == 0;) {
    if (!columns) {
      if (std::size_t n = PutWholeHexLines(b, bytes + done, length - done, width)) {
        done += n;
        continue;
      }
    }
    std::size_t k = length - done < width ? length - done : width;
    std::size_t size = HexLineSize(k, width, columns);
    if (kBlockSize - b->used >= size) {
      // The whole line fits: formatted in place, the block filled no
      // differently than piece by piece.
      char* at = b->buf + b->used;
      __builtin_prefetch(bytes + done + kReadAhead);
      at[0] = LINE_HEX;
      at[1] = ' ';
      char* p = HexEncode(at + DATA_PREFIX_LEN, bytes + done, k);
      if (columns) {
        std::size_t blanks = 2 * (width + 1 - k);
        std::memset(p, ' ', blanks);
        p += blanks;
        *p++ = COLUMN_OPEN;
        p = ShowBytes(p, bytes + done, k);
        *p++ = COLUMN_CLOSE;
      }
      *p = '\n';
      b->used += size;
      done += k;
      continue;
    }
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
    if (kBlockSize - b->used >= DATA_PREFIX_LEN + 2 * k + 3) {
      // Room for the line with every byte escaped: formatted in place, the
      // block filled no differently than piece by piece.
      char* at = b->buf + b->used;
      std::memcpy(at, kStringOpen, sizeof kStringOpen);
      char* p = Escape(at + sizeof kStringOpen, bytes + done, k);
      std::memcpy(p, kStringClose, sizeof kStringClose);
      b->used = static_cast<std::size_t>(p + sizeof kStringClose - b->buf);
      done += k;
      continue;
    }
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

// A set's bytes as pairs of nibbles for a 16-entry table lookup each: the
// high nibbles whose sets of low nibbles are the same share a class bit,
// and a byte is in the set when its two entries share a bit.
struct NibbleClasses {
  std::array<unsigned char, 16> low{}, high{};
};

constexpr NibbleClasses ClassesOf(const CharSet& set) {
  NibbleClasses t;
  std::array<unsigned, 8> lows_of_class{};
  int classes = 0;
  for (int h = 0; h < 16; ++h) {
    unsigned lows = 0;
    for (int l = 0; l < 16; ++l)
      lows |= static_cast<unsigned>(set[h * 16 + l]) << l;
    if (lows == 0) continue;
    int k = 0;
    while (k < classes && lows_of_class[k] != lows)
      ++k;
    if (k == classes) {
      if (classes == 8) throw "a set of more than eight classes";
      lows_of_class[classes++] = lows;
    }
    t.high[h] |= static_cast<unsigned char>(1 << k);
    for (int l = 0; l < 16; ++l)
      if (lows >> l & 1) t.low[l] |= static_cast<unsigned char>(1 << k);
  }
  return t;
}

// The byte values of the S lines of a layout.
struct RunSet {
  const CharSet& member;
  NibbleClasses classes;
};

constexpr RunSet kSafeRuns{kSafe, ClassesOf(kSafe)};
constexpr RunSet kPrintableRuns{kPrintable, ClassesOf(kPrintable)};

constexpr bool SameSet(const RunSet& s) {
  for (int c = 0; c < 256; ++c)
    if (s.member[c] != ((s.classes.low[c & 15] & s.classes.high[c >> 4]) != 0)) return false;
  return true;
}
static_assert(SameSet(kSafeRuns) && SameSet(kPrintableRuns));

// Membership bits of a chunk of the data, bit i % 64 of word i / 64 for
// byte i, so the runs' ends come from bit scans of where the bits change:
// on mixed data a test per byte would mispredict at nearly every run's end.
constexpr std::size_t kMapChunk = 4096;
using RunMap = std::array<std::uint64_t, kMapChunk / 64>;

// The bits of p[0..n), n <= kMapChunk; bits past n are 0.
void Classify(const RunSet& set, const unsigned char* p, std::size_t n, RunMap& map) {
  std::size_t i =
      KernelClassify(set.classes.low.data(), set.classes.high.data(), p, n, map.data(), kReadAhead);
  std::size_t w = i / 64;
  if (i % 64 != 0) map[w++] &= (std::uint64_t{1} << i % 64) - 1;
  for (; w < map.size(); ++w)
    map[w] = 0;
  for (; i < n; ++i)
    map[i / 64] |= std::uint64_t{set.member[p[i]]} << i % 64;
}

// Short runs, the usual ones on mixed data, go as whole lines with stores
// of sixteen bytes, when sixteen can be read and the block has room for
// those stores and for all that the general writers would reserve for the
// line (35 bytes at most either way): the block then fills exactly as it
// would through them.
constexpr std::size_t kShortRun = 16;
constexpr std::size_t kShortLineRoom = 64;

// The S line of run[0..k) at out, 0 < k <= 16 with 16 bytes readable, and
// its end; null when the run holds a byte to escape, which only a set
// with kEscapes can.
template <bool kEscapes> char* PutShortString(char* out, const unsigned char* run, std::size_t k) {
  if constexpr (kEscapes) {
    if (Unescaped(run, kShortRun) < k) return nullptr;
  }
  std::memcpy(out, kStringOpen, sizeof kStringOpen);
  std::memcpy(out + sizeof kStringOpen, run, kShortRun);
  std::memcpy(out + sizeof kStringOpen + k, kStringClose, sizeof kStringClose);
  return out + sizeof kStringOpen + k + sizeof kStringClose;
}

// The X line of run[0..k) at out, 0 < k <= 16 with 16 bytes readable, and
// its end.
inline char* PutShortHex(char* out, const unsigned char* run, std::size_t k) {
  out[0] = LINE_HEX;
  out[1] = ' ';
  HexEncodeSixteen(out + DATA_PREFIX_LEN, run);
  out[DATA_PREFIX_LEN + 2 * k] = '\n';
  return out + DATA_PREFIX_LEN + 2 * k + 1;
}

// -dA and -dp: the block starts with an S line, even an empty one.
template <const RunSet& kSet>
void WriteAlternatingRuns(Block* b, const unsigned char* data, std::size_t length) {
  constexpr bool kEscapes = kSet.member[static_cast<unsigned char>(STRING_QUOTE)] ||
                            kSet.member[static_cast<unsigned char>(STRING_ESCAPE)];
  bool in = length != 0 && kSet.member[data[0]];
  if (!in) WriteStringLines(b, data, 0);
  std::size_t width = BytesPerHexLine(b->rc);
  std::size_t short_hex = (b->rc->opts & FMT_ASCII_COLS) ? 0
                          : width < kShortRun            ? width
                                                         : kShortRun;
  // Short lines are stored through out, kept out of the block between the
  // calls of the general writers so that it can stay in a register.
  char* out = b->buf + b->used;
  char* const room_end = b->buf + kBlockSize - kShortLineRoom;
  auto write_run = [&](std::size_t start, std::size_t end) {
    const unsigned char* run = data + start;
    std::size_t k = end - start;
    bool string = in;
    in = !in;
    bool room = out <= room_end && start + kShortRun <= length;
    if (string && room && k <= kShortRun) {
      if (char* next = PutShortString<kEscapes>(out, run, k)) {
        out = next;
        return;
      }
    } else if (!string && room && k <= short_hex) {
      out = PutShortHex(out, run, k);
      return;
    }
    b->used = static_cast<std::size_t>(out - b->buf);
    if (string)
      WriteStringLines(b, run, k);
    else
      WriteHexLines(b, run, k);
    out = b->buf + b->used;
  };
  RunMap map;
  std::size_t start = 0;                    // of the run not yet written
  std::uint64_t before = std::uint64_t{in}; // bit of the byte before the word
  for (std::size_t chunk = 0; chunk < length && b->status == 0; chunk += kMapChunk) {
    std::size_t n = length - chunk < kMapChunk ? length - chunk : kMapChunk;
    Classify(kSet, data + chunk, n, map);
    for (std::size_t w = 0; w * 64 < n; ++w) {
      std::uint64_t bits = map[w];
      // A byte unlike the one before it ends a run. The bits past the data
      // are 0: a change there is at the data's end, where the run ends anyway.
      std::uint64_t ends = bits ^ (bits << 1 | before);
      before = bits >> 63;
      for (; ends != 0; ends &= ends - 1) {
        std::size_t end = chunk + w * 64 + static_cast<std::size_t>(std::countr_zero(ends));
        write_run(start, end);
        start = end;
      }
    }
  }
  if (start < length && b->status == 0) write_run(start, length);
  b->used = static_cast<std::size_t>(out - b->buf);
  // The last line's kind, for a failure the block's last flush runs into.
  b->text = in ? FailText::Plain : FailText::WithErrno;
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
  if (b->status != 0) return;
  if (int err = OsFileWrite(b->rc->out_fp, data, length)) SetWriteFailure(b, err);
}

void WriteFileData(Block* b) {
  run_context* rc = b->rc;
  const auto* data = reinterpret_cast<const unsigned char*>(rc->msg_data);
  auto length = static_cast<std::size_t>(rc->msg_len > 0 ? rc->msg_len : 0);
  if (rc->opts2 & FMT_RAW)
    WriteRaw(b, data, length);
  else if (rc->opts & FMT_ASCII_LINES)
    WriteAlternatingRuns<kSafeRuns>(b, data, length);
  else if (rc->opts2 & FMT_PRINTABLE)
    WriteAlternatingRuns<kPrintableRuns>(b, data, length);
  else if (rc->opts2 & FMT_TEXT)
    WriteTextLayout(b, data, length);
  else
    WriteHexLines(b, data, length);
}

bool RowShown(const AttrRow* row, const MQMD* md, std::uint32_t opts) {
  if (row->code[0] == '\0' || row->show == SHOW_AS_TWIN || md->Version < row->min_version)
    return false;
  bool as_char = (opts & APPLDATA_CHAR) != 0;
  return row->show == SHOW_ALWAYS || (row->show == SHOW_IF_CHAR) == as_char;
}

// Characters of a string field up to its first NUL.
std::size_t StringLength(const char* field, std::size_t length) {
  const void* nul = std::memchr(field, '\0', length);
  return nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - field) : length;
}

// Whether a string line gives the field back as it is. The reader takes
// the value up to the line end and fills the rest of the field with
// blanks, and an empty value leaves the field's default: so a line end in
// the value, a NUL after the first character, or a leading NUL in a field
// that is not its default would come back changed.
bool StringFormExact(const char* field, std::size_t length, std::size_t offset) {
  std::size_t n = StringLength(field, length);
  if (n == 0) {
    static const MQMD defaults = [] {
      MQMD md;
      SetReadDefaults(&md);
      return md;
    }();
    return std::memcmp(field, reinterpret_cast<const char*>(&defaults) + offset, length) == 0;
  }
  if (n != length) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (IsLineEnd(static_cast<unsigned char>(field[i]))) return false;
  return true;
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

// The longest attribute line: prefix, code, blank, the 48-byte queue
// names in hex as 96 digits, line feed.
constexpr std::size_t kAttrLineMax = DATA_PREFIX_LEN + ATTR_CODE_LEN + 1 + 2 * 48 + 1;
static_assert(sizeof(MQMD::ReplyToQ) == 48 && sizeof(MQMD::ReplyToQMgr) == 48 &&
                  sizeof(MQMD::AccountingToken) <= 48 && sizeof(MQMD::ApplIdentityData) <= 48,
              "no attribute value is longer than 96 characters");

// The attribute line of row for md at at; its end.
char* FormatAttribute(char* at, const AttrRow* row, const MQMD* md) {
  const char* field = reinterpret_cast<const char*>(md) + row->offset;
  auto length = static_cast<std::size_t>(row->length);
  // A character field that would not survive as characters goes in its
  // hex form, which the reader takes for the same field.
  if (row->type == AT_STRING &&
      !StringFormExact(field, length, static_cast<std::size_t>(row->offset)))
    row = FindHexTwin(row);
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
  return p;
}

// A line is a function of its row and its field's bytes: the memory's
// lines serve every later message whose descriptor has those bytes too.
// Fields are compared as the 8-byte words of the descriptor they touch.
constexpr std::size_t kWords = (sizeof(MQMD) + 7) / 8;
static_assert(kWords <= 64, "one bit per word of the descriptor");
static_assert(ATTR_TABLE_ROWS <= ATTR_MEMORY_ROWS &&
                  ATTR_TABLE_ROWS * kAttrLineMax <= sizeof(attr_lines_memory::text),
              "the memory holds the lines of every row");

// The words of a and b that differ, one bit each.
std::uint64_t ChangedWords(const MQMD* a, const MQMD* b) {
  const auto* x = reinterpret_cast<const unsigned char*>(a);
  const auto* y = reinterpret_cast<const unsigned char*>(b);
  auto differs = [&](std::size_t w, auto width) {
    decltype(width) u, v;
    std::memcpy(&u, x + 8 * w, sizeof u);
    std::memcpy(&v, y + 8 * w, sizeof v);
    return std::uint64_t{u != v} << w;
  };
  std::uint64_t changed = 0;
  constexpr std::size_t kWhole = sizeof(MQMD) / 8;
  for (std::size_t w = 0; w < kWhole; ++w)
    changed |= differs(w, std::uint64_t{});
  if constexpr (sizeof(MQMD) % 8 == 4) changed |= differs(kWhole, std::uint32_t{});
  static_assert(sizeof(MQMD) % 8 == 0 || sizeof(MQMD) % 8 == 4, "MQMD is made of 4-byte fields");
  return changed;
}

std::uint64_t WordsOf(const AttrRow* row) {
  auto first = static_cast<unsigned>(row->offset) / 8;
  auto last = static_cast<unsigned>(row->offset + row->length - 1) / 8;
  std::uint64_t upto_last = last == 63 ? ~std::uint64_t{0} : (std::uint64_t{1} << (last + 1)) - 1;
  return upto_last & ~((std::uint64_t{1} << first) - 1);
}

// The rows shown for this descriptor version and -dc, as the memory's
// lines, none of them formatted yet.
void ChooseRows(attr_lines_memory* m, std::int32_t version, bool as_char, std::uint32_t opts) {
  m->version = version;
  m->as_char = as_char;
  m->lines = 0;
  MQMD probe{};
  probe.Version = version;
  for (const AttrRow* row = AttrTable; row->type != AT_END; ++row)
    if (RowShown(row, &probe, opts)) {
      m->row[m->lines] = static_cast<std::uint16_t>(row - AttrTable);
      m->words[m->lines] = WordsOf(row);
      ++m->lines;
    }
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
  const MQMD* md = rc->cur_msg;
  attr_lines_memory* m = &rc->attr_lines;
  bool as_char = (rc->opts & APPLDATA_CHAR) != 0;
  std::uint64_t changed = ~std::uint64_t{0};
  if (m->lines != 0 && m->version == md->Version && m->as_char == as_char)
    changed = ChangedWords(md, &m->md);
  else
    ChooseRows(m, md->Version, as_char, rc->opts);
  // Room for every line at its longest, the unused part given back: the
  // block then fills as it would line by line.
  std::size_t room = static_cast<std::size_t>(m->lines) * kAttrLineMax;
  char* const start = Reserve(b, room);
  char* out = start;
  // Lines of unchanged fields that follow each other in the memory go in
  // one copy: the run of them [copy_from, copy_to) not yet copied.
  std::size_t copy_from = 0, copy_to = 0;
  for (int i = 0; i < m->lines; ++i) {
    std::size_t kept_end = m->end[i];
    if ((changed & m->words[i]) == 0) {
      copy_to = kept_end;
    } else {
      std::memcpy(out, m->text + copy_from, copy_to - copy_from);
      out = FormatAttribute(out + (copy_to - copy_from), &AttrTable[m->row[i]], md);
      copy_from = copy_to = kept_end;
    }
    m->end[i] = static_cast<std::uint16_t>(out - start + (copy_to - copy_from));
  }
  std::memcpy(out, m->text + copy_from, copy_to - copy_from);
  out += copy_to - copy_from;
  b->used -= static_cast<std::size_t>(start + room - out);
  std::memcpy(m->text, start, static_cast<std::size_t>(out - start));
  m->md = *md;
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
  if (OsFileWrite(rc->out_fp, line, n) != 0) {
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
  // The first line, with its creation time, stays out of the checksum: a
  // file written again from the same messages ends as it did.
  Flush(&b);
  char marks[96];
  std::size_t marks_len = BeginOutputMarks(rc, marks, sizeof marks);
  if (source != nullptr) {
    const char* qmgr = rc->qm[rc->in_qm].qmgr_name;
    if (qmgr[0] != '\0')
      PutFormatted(&b, line, sizeof line, BufPrintN(line, sizeof line, FILE_QMGR_FORMAT, qmgr));
    if (source->queue_name[0] != '\0')
      PutFormatted(&b, line, sizeof line,
                   BufPrintN(line, sizeof line, FILE_QUEUE_FORMAT, source->queue_name));
  }
  Put(&b, marks, marks_len);
  PutChar(&b, '\n');
  Flush(&b);
  return b.status;
}

namespace {

// Out of line, so that the null output does not pay for its frame.
[[gnu::noinline]] int WriteRecord(run_context* rc) {
  if (rc->opts & SHOW_TIME_ON_Q) {
    int status = WriteTimeOnQueue(rc);
    rc->dest_count = 1;
    rc->dest_bytes = static_cast<std::uint64_t>(rc->msg_len);
    if (status == 0) { // its lines are drained before a commit like message blocks
      rc->out_dirty += 1;
      CountDelivered(rc);
    }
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
  OutputMarksMessage(rc);
  rc->out_file_msgs += 1;
  rc->out_dirty += 1;
  CountDelivered(rc);
  return 0;
}

} // namespace

int WriteFileMessage(run_context* rc) {
  if (rc->out_null || (rc->opts2 & COUNT)) {
    CountDelivered(rc);
    return 0;
  }
  return WriteRecord(rc);
}
