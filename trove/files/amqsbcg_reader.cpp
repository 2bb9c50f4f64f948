// The browse-listing reader: "name : value" pairs of the descriptor
// section, then the hex dump up to the listing's next MQ call line.
#include "files/amqsbcg_reader.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "files/attr_table.h"
#include "files/file_format.h"
#include "files/hex_codec.h"
#include "files/msgfile_reader.h"
#include "files/msgfile_shared.h"
#include "ground/run_context.h"
#include "runtime/out.h"

namespace {

bool IsSeparator(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ':'; }

const char* LineEnd(const run_context* rc) { return rc->line_buf + rc->line_len; }

bool StartsWith(const run_context* rc, const char* mark) {
  std::size_t n = std::strlen(mark);
  return static_cast<std::size_t>(rc->line_len) >= n && std::memcmp(rc->line_buf, mark, n) == 0;
}

// Sets tok / tok_end to the token at p: a quoted text without its quotes
// (the closing quote becomes the string end), or a run of non-separators.
void TakeToken(run_context* rc, char* p) {
  char* end = rc->line_buf + rc->line_len;
  if (*p == '\'') {
    ++p;
    auto* quote = static_cast<char*>(std::memchr(p, '\'', static_cast<std::size_t>(end - p)));
    if (quote != nullptr) *quote = '\0';
    rc->tok_end = quote != nullptr ? quote : end;
  } else {
    char* q = p;
    while (q < end && !IsSeparator(*q))
      ++q;
    rc->tok_end = q;
  }
  rc->tok = p;
}

std::size_t TokenLength(const run_context* rc) {
  return static_cast<std::size_t>(rc->tok_end - rc->tok);
}

// The next name (is_value false) or value of a pair. The section may end
// before a name (*section_end); the file may end nowhere in a section.
int PairToken(run_context* rc, bool is_value, bool* section_end) {
  int eof, end_of_section;
  int status = NextDescriptorToken(rc, &eof, &end_of_section);
  if (status != 0) return status;
  if (eof) {
    rc->stop_flag = 1;
    return ReportLineError(rc, ERR_EOF);
  }
  if (end_of_section && is_value) return ReportLineError(rc, ERR_END_OF_SECTION);
  *section_end = end_of_section != 0;
  return 0;
}

// X'digits': the digits between the quotes as an "A" line's hex value.
int ApplyHexToken(run_context* rc, const AttrRow* row) {
  const char* t = rc->tok;
  std::size_t len = TokenLength(rc);
  const void* close = len > 2 ? std::memchr(t + 2, '\'', len - 2) : nullptr;
  if (len < 3 || t[0] != 'X' || t[1] != '\'' || close == nullptr)
    return ReportLineError(rc, ERR_BAD_HEX_VALUE);
  auto digits = static_cast<std::size_t>(static_cast<const char*>(close) - (t + 2));
  if (ApplyAttrValue(rc->cur_msg, row, t + 2, digits) != 0) return ReportLineError(rc, ERR_BAD_HEX);
  return 0;
}

int ApplyPair(run_context* rc) {
  const AttrRow* row = FindAttrByName(rc->tok, TokenLength(rc));
  if (row == nullptr) {
    return Fail(rc, MQRC_FILE_SYSTEM_ERROR,
                "Unrecognised attribute '%.*s' on line %" PRId64 " of file '%s'",
                static_cast<int>(TokenLength(rc)), rc->tok, rc->cur_line, rc->cur_in_file);
  }
  bool section_end = false;
  int status = PairToken(rc, true, &section_end);
  if (status != 0) return status;
  if (row->type == AT_HEX) return ApplyHexToken(rc, row);
  ApplyAttrValue(rc->cur_msg, row, rc->tok, TokenLength(rc));
  return 0;
}

// Skips to the next descriptor section and past its heading. A message
// announced by its MQGET line whose heading does not come before the next
// MQ call or the end (a damaged line) would be passed over unseen: refused.
int FindDescriptor(run_context* rc, int* eof) {
  bool announced = rc->line_len > 0 && StartsWith(rc, LISTING_MESSAGE_CALL);
  int status;
  for (;;) {
    status = ReadFileLine(rc, 1, eof);
    if (status != 0 || StartsWith(rc, LISTING_MD_MARK)) break;
    if (announced && (*eof || StartsWith(rc, LISTING_MQ_CALL)))
      return ReportLineError(rc, ERR_NO_DESCRIPTOR);
    if (*eof) break;
    announced = announced || StartsWith(rc, LISTING_MESSAGE_CALL);
  }
  if (status != 0 || *eof) return status;
  int eof_after; // an end here is met by the first token: a truncated section
  return ReadFileLine(rc, 1, &eof_after);
}

// Only version 2 fields at their defaults: the message had a version 1
// descriptor.
void DetectVersion(MQMD* md) {
  static const MQBYTE24 no_group = {};
  if (std::memcmp(md->GroupId, no_group, sizeof no_group) == 0 && md->MsgSeqNumber == 1 &&
      md->Offset == 0 && md->MsgFlags == MQMF_NONE && md->OriginalLength == MQOL_UNDEFINED)
    md->Version = MQMD_VERSION_1;
}

// A dump line: its offset, hex digits straight before the first colon.
// Other lines with a colon (a dead-letter or property block) are no data.
const char* DumpDigits(const run_context* rc) {
  const char* p = rc->line_buf;
  const char* end = LineEnd(rc);
  while (p < end && *p == ' ')
    ++p;
  const char* offset = p;
  while (p < end && HexValue(static_cast<unsigned char>(*p)) >= 0)
    ++p;
  return p > offset && p < end && *p == ':' ? p + 1 : nullptr;
}

const char* FirstNonBlank(const run_context* rc) {
  const char* p = rc->line_buf;
  while (p < LineEnd(rc) && *p == ' ')
    ++p;
  return p;
}

// The numbers of a length line (blanks before it allowed): *total is *shown
// when the line gives one number. False for a line not of that form.
bool ParseLengthLine(const run_context* rc, std::int64_t* shown, std::int64_t* total) {
  const char* p = FirstNonBlank(rc);
  const char* end = LineEnd(rc);
  auto take_word = [&](std::string_view word) {
    if (static_cast<std::size_t>(end - p) < word.size() || std::memcmp(p, word.data(), word.size()))
      return false;
    p += word.size();
    return true;
  };
  auto take_number = [&](std::int64_t* n) {
    const char* first = p;
    for (*n = 0; p < end && *p >= '0' && *p <= '9' && *n < INT32_MAX; ++p)
      *n = *n * 10 + (*p - '0');
    return p > first && p < end && *p == ' ';
  };
  if (!take_word(LISTING_LENGTH_MARK) || !take_number(shown)) return false;
  *total = *shown;
  if (take_word(" of ") && !take_number(total)) return false;
  if (!take_word(" bytes")) return false;
  while (p < end && *p == ' ')
    ++p;
  return p == end;
}

bool IsLengthLine(const run_context* rc) {
  const char* p = FirstNonBlank(rc);
  const char* end = LineEnd(rc);
  std::size_t n = std::strlen(LISTING_LENGTH_MARK);
  return static_cast<std::size_t>(end - p) >= n && std::memcmp(p, LISTING_LENGTH_MARK, n) == 0;
}

// A dump that holds other than the whole message (the listing was cut, or
// its program showed only the start of a long message) would load as a
// different message: refused, or with -k a warning and loaded as it is.
int CheckDumpLength(run_context* rc, bool seen, std::int64_t shown, std::int64_t total) {
  char what[160];
  if (!seen) {
    std::snprintf(what, sizeof what, "Message data without its length line");
  } else if (rc->msg_len != shown) {
    std::snprintf(what, sizeof what,
                  "Message data of %" PRId32 " bytes where its length line gives %" PRId64 "%s",
                  rc->msg_len, shown, rc->msg_len < shown ? " (the listing is cut short)" : "");
  } else if (shown != total) {
    std::snprintf(what, sizeof what,
                  "Message data of only %" PRId64 " of the message's %" PRId64 " bytes", shown,
                  total);
  } else {
    return 0;
  }
  if (!(rc->opts3 & MARKS_IGNORE)) return ReportLineError(rc, what);
  Err("Warning: %s on line %" PRId64 " of file '%s'; read all the same (-k)\n", what, rc->cur_line,
      rc->cur_in_file);
  return 0;
}

int ReadDump(run_context* rc) {
  bool seen = false;
  std::int64_t shown = 0, total = 0;
  for (;;) {
    int eof;
    int status = ReadFileLine(rc, 1, &eof);
    if (status != 0) return status;
    if (eof || StartsWith(rc, LISTING_MQ_CALL)) return CheckDumpLength(rc, seen, shown, total);
    if (!seen && IsLengthLine(rc)) {
      if (!ParseLengthLine(rc, &shown, &total)) return ReportLineError(rc, ERR_BAD_LENGTH_LINE);
      seen = true;
      continue;
    }
    const char* digits = DumpDigits(rc);
    if (digits == nullptr) continue;
    status = MakeRoomForLine(rc);
    if (status != 0) return status;
    auto* out = reinterpret_cast<unsigned char*>(rc->msg_buf + rc->msg_len);
    std::size_t room = static_cast<std::size_t>(rc->msg_buf_size - rc->msg_len);
    HexDecoded d = HexDecode(digits, LineEnd(rc), out, room, true);
    if (d.bad) return ReportLineError(rc, ERR_BAD_HEX);
    rc->msg_len += static_cast<std::int32_t>(d.bytes);
  }
}

} // namespace

int NextDescriptorToken(run_context* rc, int* eof, int* end_of_section) {
  *eof = 0;
  *end_of_section = 0;
  char* end = rc->line_buf + rc->line_len;
  char* p = rc->line_buf;
  if (rc->tok != nullptr) p = rc->tok_end < end ? p + (rc->tok_end - rc->line_buf) + 1 : end;
  for (;;) {
    while (p < end && IsSeparator(*p))
      ++p;
    if (p < end && *p == '*') p = end; // a heading such as "** Identity Context"
    if (p < end) break;
    int status = ReadFileLine(rc, 1, eof);
    if (status != 0 || *eof) return status;
    if (StartsWith(rc, LISTING_SECTION_MARK)) {
      *end_of_section = 1;
      return 0;
    }
    p = rc->line_buf;
    end = p + rc->line_len;
  }
  TakeToken(rc, p);
  return 0;
}

int ReadDescriptorMessage(run_context* rc) {
  SetReadDefaults(rc->cur_msg);
  rc->msg_len = 0;
  int eof;
  int status = FindDescriptor(rc, &eof);
  if (status != 0) return status;
  if (eof) {
    rc->stop_flag = 1;
    return 0;
  }
  for (;;) {
    bool section_end = false;
    status = PairToken(rc, false, &section_end);
    if (status == 0 && section_end) break;
    if (status == 0) status = ApplyPair(rc);
    if (status != 0) return status;
  }
  // Loading such a message without the header bytes would corrupt it.
  if (StartsWith(rc, LISTING_DLH_MARK)) return ReportLineError(rc, ERR_DLH_SECTION);
  DetectVersion(rc->cur_msg);
  return ReadDump(rc);
}
