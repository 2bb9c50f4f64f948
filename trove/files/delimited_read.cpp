// Building the messages of delimited input: locating the start and end
// delimiters and the property text, the MQRFH2 in front of the data, and
// the whole file as one message.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "files/delimited.h"
#include "files/delimited_search.h"
#include "files/file_names.h"
#include "ground/run_context.h"
#include "runtime/cs.h"
#include "runtime/os_file.h"
#include "runtime/os_posix.h"
#include "runtime/out.h"

namespace {

constexpr std::int64_t kMaxWholeFile = 999999999;
constexpr std::int32_t kRfh2Fixed = MQRFH_STRUC_LENGTH_FIXED_2 + 4; // with NameValueLength

// The parts of the message being read, as offsets from dbuf_mark: reading
// on to the end delimiter may move the work buffer.
struct message_parts {
  std::int32_t start;      // the start message delimiter
  std::uint32_t start_len; // its length when it was really found
  bool has_props;
  std::int32_t props_begin;
  std::int32_t props_end;
  std::int32_t data_begin;
  std::int32_t data_end;
};

std::int64_t Pad4(std::int64_t n) { return (n + 3) & ~std::int64_t{3}; }

// IBM MQ's default descriptor with Version 1 and the given format.
constexpr MQMD DefaultDescriptor(const char (&format)[MQ_FORMAT_LENGTH + 1]) {
  MQMD md = MQMD_DEFAULT;
  md.Version = MQMD_VERSION_1;
  for (int i = 0; i < MQ_FORMAT_LENGTH; ++i)
    md.Format[i] = format[i];
  return md;
}
constexpr MQMD kStringDescriptor = DefaultDescriptor(MQFMT_STRING);
constexpr MQMD kRfh2Descriptor = DefaultDescriptor(MQFMT_RF_HEADER_2);

// Copied in 16-byte blocks, the last one overlapping, which the compiler
// unrolls into plain vector moves: cheaper than comparing first, and than
// the string move GCC makes of the assignment or a call to memcmp (each a
// tenth or more of the time of a short line).
void SetDescriptor(run_context* rc, const MQMD& wanted) {
  using block = std::uint64_t __attribute__((vector_size(16)));
  auto* to = reinterpret_cast<unsigned char*>(rc->cur_msg);
  const auto* from = reinterpret_cast<const unsigned char*>(&wanted);
  static_assert(sizeof(MQMD) >= sizeof(block));
  block last;
  std::memcpy(&last, from + sizeof(MQMD) - sizeof last, sizeof last);
#pragma GCC unroll 32
  for (std::size_t i = 0; i + sizeof(block) <= sizeof(MQMD); i += sizeof(block)) {
    block v;
    std::memcpy(&v, from + i, sizeof v);
    std::memcpy(to + i, &v, sizeof v);
  }
  std::memcpy(to + sizeof(MQMD) - sizeof last, &last, sizeof last);
}

// Where a text ending at the delimiter at delim_at ends. A line feed
// delimiter also takes a carriage return before it, so CR LF files read as
// LF files; with the delimiter included the line feed takes the place of
// the carriage return.
char* TextEnd(char* begin, char* delim_at, const delimiter* d, int real, bool include) {
  bool crlf = real && IsLineFeed(d) && delim_at > begin && delim_at[-1] == '\r';
  if (include && crlf) delim_at[-1] = '\n';
  if (include) return real && !crlf ? delim_at + d->len : delim_at;
  return crlf ? delim_at - 1 : delim_at;
}

// Finds a property text that lies between dbuf_pos and the message
// start; only the data already read is searched. *first becomes the start
// property delimiter when there is such a text.
int LocateProperties(run_context* rc, char* start, message_parts* m, char** first) {
  const delimiter* open = &rc->delim_start_prop;
  const delimiter* close = &rc->delim_end_prop;
  int real = 0;
  search_range before_start{rc->dbuf_pos, rc->dbuf_pos, start, false, false};
  char* sp = SearchDelimiter(rc, open, before_start, &real);
  if (!sp) return 0;
  search_range after_open{sp, sp + open->len, nullptr, true, true};
  char* ep = SearchDelimiter(rc, close, after_open, &real);
  if (!ep) return 0;
  if (ep > start) {
    return Fail(rc, MQRC_FILE_SYSTEM_ERROR, "Missing end property delimiter '%.*s' .\n",
                static_cast<int>(close->len), close->text);
  }
  bool include = rc->opts2 & DELIM_INCLUDE_PROPS;
  char* begin = include ? sp : sp + open->len;
  m->has_props = true;
  m->props_begin = static_cast<std::int32_t>(begin - sp);
  m->props_end = static_cast<std::int32_t>(TextEnd(begin, ep, close, real, include) - sp);
  *first = sp;
  return 0;
}

// The start message delimiter and any property text before it; dbuf_pos
// ends after the start delimiter.
int LocateStart(run_context* rc, message_parts* m) {
  bool props = rc->delim_start_prop.len != 0;
  char* start = nullptr;
  int real = 0;
  rc->dbuf_mark = rc->dbuf_pos;
  // Without a start delimiter the message starts where the last one ended;
  // the search for its end reads on as needed.
  if (!props && rc->delim_start_msg.len == 0) return 0;
  int status = FindDelimiterFill(rc, &rc->delim_start_msg, 1, &real, &start, props ? 0 : 1);
  if (status || rc->stop_flag) return status;
  char* first = start;
  if (props && (status = LocateProperties(rc, start, m, &first)) != 0) return status;
  m->start = static_cast<std::int32_t>(start - first);
  m->start_len = real ? rc->delim_start_msg.len : 0;
  rc->dbuf_mark = first;
  rc->dbuf_pos = start + m->start_len;
  return 0;
}

int LocateEnd(run_context* rc, message_parts* m) {
  const delimiter* d = &rc->delim_end_msg;
  char* end = nullptr;
  int real = 0;
  int status = FindDelimiterFill(rc, d, 0, &real, &end, 1);
  if (status || rc->stop_flag) return status;
  char* base = rc->dbuf_mark;
  bool include = rc->opts2 & DELIM_INCLUDE_MSG;
  char* begin = base + m->start + (include ? 0 : m->start_len);
  m->data_begin = static_cast<std::int32_t>(begin - base);
  m->data_end = static_cast<std::int32_t>(TextEnd(begin, end, d, real, include) - base);
  return 0;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Copies from p through the first closer after it (or to end).
const char* CopyThrough(const char* p, const char* end, char closer, char** out) {
  const char* stop = static_cast<const char*>(std::memchr(p + 1, closer, end - p - 1));
  stop = stop ? stop + 1 : end;
  std::memcpy(*out, p, static_cast<std::size_t>(stop - p));
  *out += stop - p;
  return stop;
}

// Copies property text without the white space around tags; tags and
// quoted texts are copied unchanged. Returns the length written.
std::int32_t CompactProperties(const char* p, const char* end, char* out) {
  char* o = out;
  bool boundary = true;
  while (p < end) {
    char c = *p;
    if (IsBlank(c)) {
      if (!boundary) *o++ = c;
      ++p;
    } else if (c == '<') {
      while (o > out && IsBlank(o[-1]))
        --o;
      boundary = true;
      p = CopyThrough(p, end, '>', &o);
    } else {
      // A quoted text is content like a word: blanks after it stay.
      boundary = false;
      if (c == '"' || c == '\'') {
        p = CopyThrough(p, end, c, &o);
      } else {
        *o++ = c;
        ++p;
      }
    }
  }
  return static_cast<std::int32_t>(o - out);
}

// delim_buf holds at least need bytes; it is replaced only when too small.
int EnsureDelimBuf(run_context* rc, std::int64_t need) {
  if (need <= rc->delim_buf_size) return 0;
  std::int64_t size = (need + 1023) / 1024 * 1024;
  void* buf = size <= INT32_MAX ? CSGetMem(static_cast<std::size_t>(size)) : nullptr;
  if (!buf) {
    Err("Can not allocate buffer for message and properties (%d)\n",
        static_cast<int>(size <= INT32_MAX ? size : INT32_MAX));
    return MQRC_STORAGE_NOT_AVAILABLE;
  }
  CSFreeMem(rc->delim_buf);
  rc->delim_buf = static_cast<char*>(buf);
  rc->delim_buf_size = static_cast<std::int32_t>(size);
  return 0;
}

void WriteRfh2(char* out, MQLONG name_value_len) {
  MQRFH2 header = MQRFH2_DEFAULT; // RFH , version 2, encoding 546, CCSID -2, flags 0, 1208
  header.StrucLength = kRfh2Fixed + name_value_len;
  std::memcpy(header.Format, MQFMT_STRING, MQ_FORMAT_LENGTH);
  std::memcpy(out, &header, sizeof header);
  std::memcpy(out + sizeof header, &name_value_len, sizeof name_value_len);
}

// MQRFH2, NameValueLength, the property text padded with blanks to a
// multiple of 4, then the data: all in delim_buf.
int BuildWithProperties(run_context* rc, const char* props, const char* props_end, const char* data,
                        std::int32_t len) {
  int status = EnsureDelimBuf(rc, Pad4(props_end - props) + kRfh2Fixed + len);
  if (status) return status;
  char* text = rc->delim_buf + kRfh2Fixed;
  std::int32_t text_len = static_cast<std::int32_t>(props_end - props);
  if (rc->opts2 & DELIM_KEEP_WHITESPACE)
    std::memcpy(text, props, static_cast<std::size_t>(text_len));
  else
    text_len = CompactProperties(props, props_end, text);
  auto padded = static_cast<std::int32_t>(Pad4(text_len));
  std::memset(text + text_len, ' ', static_cast<std::size_t>(padded - text_len));
  WriteRfh2(rc->delim_buf, padded);
  std::memcpy(text + padded, data, static_cast<std::size_t>(len));
  rc->msg_data = rc->delim_buf;
  rc->msg_len = kRfh2Fixed + padded + len;
  SetDescriptor(rc, kRfh2Descriptor);
  return 0;
}

int Deliver(run_context* rc, const message_parts& m) {
  char* base = rc->dbuf_mark;
  if (rc->opts2 & DELIM_PRECOUNT) {
    if (m.has_props) ++rc->props_count;
    return 0;
  }
  char* data = base + m.data_begin;
  std::int32_t len = m.data_end - m.data_begin;
  if (m.has_props)
    return BuildWithProperties(rc, base + m.props_begin, base + m.props_end, data, len);
  rc->msg_data = data;
  rc->msg_len = len;
  SetDescriptor(rc, kStringDescriptor);
  return 0;
}

// msg_buf becomes a buffer of size bytes when it is smaller, keeping the
// first kept bytes.
int EnsureWholeFileBuffer(run_context* rc, std::int64_t size, std::int64_t kept) {
  if (size <= rc->msg_buf_size) return 0;
  void* buf = CSGetMem(static_cast<std::size_t>(size));
  if (!buf) {
    return Fail(rc, MQRC_STORAGE_NOT_AVAILABLE, "Failed to allocate storage of %d bytes.\n",
                static_cast<int>(size));
  }
  if (kept > 0) std::memcpy(buf, rc->msg_buf, static_cast<std::size_t>(kept));
  CSFreeMem(rc->msg_buf);
  rc->msg_buf = static_cast<char*>(buf);
  rc->msg_buf_size = static_cast<std::int32_t>(size);
  return 0;
}

} // namespace

int ReadWholeFile(run_context* rc) {
  rc->msg_len = 0;
  if (!rc->in_fp) {
    rc->stop_flag = 1;
    return 0;
  }
  std::int64_t size = OsFileSize(rc->in_fp);
  if (size < 0) {
    return Fail(rc, MQRC_FILE_SYSTEM_ERROR, "Failed to find the length of the input file RC(%d)\n",
                errno);
  }
  if (size > kMaxWholeFile) {
    return Fail(rc, MQRC_FILE_SYSTEM_ERROR, "File is too large at %" PRId64 " bytes\n", size);
  }
  OsFileRewind(rc->in_fp); // a pipe cannot go back, and has given nothing yet
  // A pipe, a FIFO or a device shows no size, and a file may grow while it is
  // read: the size is only the first guess, the file is read to its end.
  std::int64_t n = 0;
  std::int64_t want = size < 65536 ? 65536 : size + 1; // room to see the end
  for (;;) {
    int status = EnsureWholeFileBuffer(rc, want, n);
    if (status) return status;
    std::size_t room = static_cast<std::size_t>(rc->msg_buf_size - n);
    std::size_t got = OsFileRead(rc->in_fp, rc->msg_buf + n, room);
    n += static_cast<std::int64_t>(got);
    if (int err = OsFileError(rc->in_fp)) {
      return Fail(rc, MQRC_FILE_SYSTEM_ERROR, "Error reading from input file RC(%d)\n", err);
    }
    if (n > kMaxWholeFile) {
      return Fail(rc, MQRC_FILE_SYSTEM_ERROR, "File is too large at more than %" PRId64 " bytes\n",
                  kMaxWholeFile);
    }
    if (got < room) break;
    if (OsStopRequested()) // the file may never end (/dev/zero)
      return Fail(rc, MQRC_FILE_SYSTEM_ERROR, "Interrupted while reading file '%s'",
                  rc->cur_in_file);
    want = rc->msg_buf_size > kMaxWholeFile / 2 ? kMaxWholeFile + 1 : 2 * rc->msg_buf_size;
  }
  rc->in_file_bytes += n;
  CloseInputFile(rc);
  rc->msg_data = rc->msg_buf;
  rc->msg_len = static_cast<std::int32_t>(n);
  SetDescriptor(rc, kStringDescriptor);
  return 0;
}

int ReadDelimitedMessage(run_context* rc) {
  rc->msg_len = 0;
  if (rc->opts2 & DELIM_WHOLE_FILE) return ReadWholeFile(rc);
  message_parts m{};
  int status = LocateStart(rc, &m);
  if (status == 0 && !rc->stop_flag) status = LocateEnd(rc, &m);
  if (status || rc->stop_flag) return status;
  return Deliver(rc, m);
}
