// Checking and preparing the delimiters of delimited input: the escapes of
// the command-line text, the combinations that cannot work, and the
// brackets of the delimiters themselves.
#include <algorithm>
#include <cstring>

#include "files/delimited.h"
#include "files/delimited_search.h"
#include "ground/run_context.h"
#include "runtime/out.h"

namespace {

// The text goes in as an argument of "%s", so a percent sign in it is printed as it stands.
int Refuse(run_context* rc, const char* text) {
  return Fail(rc, MQRCCF_PARM_VALUE_ERROR, "%s", text);
}

bool Given(const delimiter& d) { return d.len != 0; }

// Lengths are compared first, which keeps memcmp inside both texts. A code of 0 gives a zero byte
// inside a delimiter, so a string compare would stop too early.
bool Same(const delimiter& a, const delimiter& b) {
  return a.len == b.len && std::memcmp(a.text, b.text, a.len) == 0;
}

// The copy takes the terminator along, since UnescapeDelimiter reads up to it and not up to len.
void SetText(delimiter* d, const char* text) {
  d->len = static_cast<std::uint32_t>(std::strlen(text));
  std::memcpy(d->text, text, d->len + 1);
}

bool Both(std::uint32_t flags, std::uint32_t a, std::uint32_t b) {
  return (flags & a) && (flags & b);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The code of the digits at *p, which ends after them; -1 above 255. The
// value stops growing at 256, so any number of digits is read safely.
int DecimalCode(const char** p) {
  // "065" runs through 0, 6 and 65; "999" through 9, 99 and 256, which becomes -1.
  int code = 0;
  for (; IsDigit(**p); ++*p)
    code = std::min(code * 10 + (**p - '0'), 256);
  return code > 255 ? -1 : code;
}

int UnescapeAll(run_context* rc) {
  delimiter* message[] = {&rc->delim_start_msg, &rc->delim_end_msg};
  delimiter* property[] = {&rc->delim_start_prop, &rc->delim_end_prop};
  for (delimiter* d : message) {
    int status = UnescapeDelimiter(rc, d->text, &d->len);
    if (status) return status;
  }
  // The escapes are already replaced here, so this default is the line feed byte itself.
  if (!Given(rc->delim_end_msg)) SetText(&rc->delim_end_msg, "\n");
  if (!Given(rc->delim_start_prop)) return 0;
  for (delimiter* d : property) {
    int status = UnescapeDelimiter(rc, d->text, &d->len);
    if (status) return status;
  }
  if (!Given(rc->delim_end_prop)) SetText(&rc->delim_end_prop, "\n");
  return 0;
}

int CheckPropertyDelimiters(run_context* rc) {
  const delimiter& sm = rc->delim_start_msg;
  const delimiter& em = rc->delim_end_msg;
  const delimiter& sp = rc->delim_start_prop;
  const delimiter& ep = rc->delim_end_prop;
  if (Same(sp, ep) && !(rc->opts2 & DELIM_SAME_OK))
    return Refuse(rc, "Property delimiters are the same.\n");
  // Both end delimiters may be a line feed, so that the properties and the message can each end
  // with their line.
  if (Same(sp, sm) || (Same(ep, em) && !IsLineFeed(&em)) || Same(ep, sm) || Same(sp, em))
    return Refuse(rc, "Message and Property delimiters are the same.\n");
  // LocateProperties looks for the property text between dbuf_pos and the start message delimiter.
  // An empty one would match right at dbuf_pos and leave no room for it.
  if (!Given(sm))
    return Refuse(rc, "Can't use single line Message delimiters with a Property delimiter.\n");
  return 0;
}

// The four delimiters one after another, as the bracket check sees them.
int CheckDelimiterBrackets(run_context* rc) {
  // Joined in this order, a bracket opened in a start delimiter may be closed by the end delimiter
  // after it. The array has room for four full texts, and no terminators are copied.
  char all[4 * sizeof(delimiter::text)];
  std::size_t n = 0;
  for (const delimiter* d :
       {&rc->delim_start_msg, &rc->delim_end_msg, &rc->delim_start_prop, &rc->delim_end_prop}) {
    std::memcpy(all + n, d->text, d->len);
    n += d->len;
  }
  return CheckBrackets(rc, all, all + n);
}

} // namespace

// Works in place: an escape takes at least two characters and yields one byte, so out never
// overtakes p. The six characters \13\10 become the two bytes CR LF. After a refusal *len is
// unchanged but the text may be partly rewritten.
int UnescapeDelimiter(run_context* rc, char* text, std::uint32_t* len) {
  char* out = text;
  for (const char* p = text; *p;) {
    if (*p != '\\') {
      *out++ = *p++;
      continue;
    }
    ++p;
    if (IsDigit(*p)) {
      // All digits that follow belong to the code: \1234 is refused, not read as 123 and a "4".
      int code = DecimalCode(&p);
      if (code < 0)
        return Refuse(rc, "Message delimiter character code must be between 0 and 255.\n");
      *out++ = static_cast<char>(code);
    } else if (*p == '\\' || *p == 'n') {
      *out++ = *p++ == 'n' ? '\n' : '\\';
    } else {
      // A backslash at the very end also lands here, with *p at the terminator.
      return Refuse(rc, "Unrecognised Message delimiter character code.\n");
    }
  }
  *len = static_cast<std::uint32_t>(out - text);
  *out = '\0';
  return 0;
}

int CheckBrackets(run_context* rc, const char* begin, const char* end) {
  if (rc->opts3 & DELIM_NO_BRACKETS) return 0;
  bracket_scan scan;
  StartBracketScan(&scan, true);
  ScanBrackets(&scan, begin, end);
  // bad is both the flag and the character to print; it is tested first because the scan stops
  // there, with depth left as it was.
  if (scan.bad) {
    return Fail(rc, MQRCCF_PARM_VALUE_ERROR, "Unmatched delimiter '%c' bracket.\n", scan.bad);
  }
  if (scan.depth) return Refuse(rc, "Unmatched delimiter brackets.\n");
  return 0;
}

int PrepareDelimiters(run_context* rc) {
  constexpr std::uint32_t kContextSetOrPassed = CONTEXT_SET_ALL | CONTEXT_SET_IDENTITY |
                                                CONTEXT_PASS_ALL | CONTEXT_PASS_IDENTITY |
                                                CONTEXT_SET_ALL_TIMES;
  if (rc->opts & kContextSetOrPassed)
    return Refuse(rc, "A non-TROVE file should be loaded with either DEFAULT or NO context.\n");
  // Returning before the default is filled in leaves both delimiters empty, so a repeated call
  // passes this check too.
  if (rc->opts2 & DELIM_WHOLE_FILE) {
    if (Given(rc->delim_start_msg) || Given(rc->delim_end_msg))
      return Refuse(rc, "Reading entire file does not require message delimiters.\n");
    return 0;
  }
  if (Both(rc->opts2, DELIM_INCLUDE_MSG, DELIM_EXCLUDE_MSG) ||
      Both(rc->opts2, DELIM_INCLUDE_PROPS, DELIM_EXCLUDE_PROPS))
    return Refuse(rc, "You can not specify both 'include' and 'dont include' "
                      "message/property delimiters.\n");
  // Backslash and n, two characters: UnescapeAll below turns them into the line feed.
  if (!Given(rc->delim_start_msg) && !Given(rc->delim_end_msg)) SetText(&rc->delim_end_msg, "\\n");
  // Unescaped bytes must not be unescaped again ("\\" would turn into a
  // lone backslash and then into an error), whoever calls next.
  if (!(rc->opts2 & DELIM_CONFIRMED)) {
    int status = UnescapeAll(rc);
    if (status) return status;
    // Set only once every escape was accepted.
    rc->opts2 |= DELIM_CONFIRMED;
  }
  // Compared after unescaping, so \10 and \n count as the same delimiter.
  if (Same(rc->delim_start_msg, rc->delim_end_msg) && !(rc->opts2 & DELIM_SAME_OK))
    return Refuse(rc, "Message delimiters are the same.\n");
  if (Given(rc->delim_start_prop)) {
    int status = CheckPropertyDelimiters(rc);
    if (status) return status;
  }
  return CheckDelimiterBrackets(rc);
}
