// Options that shape the messages put or got: -A -c -C -O.
#include <cstdlib>
#include <cstring>
#include <limits>

#include "frame/option_handlers.h"
#include "frame/queue_names.h"
#include "ground/option_letters.h"
#include "runtime/option_text.h"
#include "runtime/out.h"

namespace {

constexpr int kOptionsError = MQRC_OPTIONS_ERROR;

// The descriptor fields of the number letters of -A.
struct number_attr {
  char letter;
  MQLONG MQMD::*field;
};

constexpr number_attr kNumberAttrs[] = {
    {'c', &MQMD::CodedCharSetId},
    {'e', &MQMD::Expiry},
    {'p', &MQMD::Priority},
};

struct msg_type_name {
  const char* name;
  MQLONG type;
};

constexpr msg_type_name kMsgTypes[] = {
    {"REQUEST", MQMT_REQUEST},
    {"REPLY", MQMT_REPLY},
    {"DATAGRAM", MQMT_DATAGRAM},
    {"REPORT", MQMT_REPORT},
};

const number_attr* NumberAttr(char letter) {
  for (const number_attr& a : kNumberAttrs)
    if (a.letter == letter) return &a;
  return nullptr;
}

MQMD* OverrideDescriptor(run_context* rc) {
  if (!rc->attr_md) {
    static constexpr MQMD kDefault = MQMD_DEFAULT;
    rc->attr_override = kDefault;
    rc->attr_md = &rc->attr_override;
  }
  return rc->attr_md;
}

int SetMsgType(MQMD* md, const char* value) {
  for (const msg_type_name& t : kMsgTypes) {
    if (!SameNoCase(value, t.name)) continue;
    md->MsgType = t.type;
    return 0;
  }
  Err("Unrecognised -At: parameter '%s'\n", value);
  return kOptionsError;
}

// The text letters of -A: f, r and t (the default).
int SetTextAttr(run_context* rc, MQMD* md, char letter, const char* value) {
  switch (letter) {
  case 'f':
    CopyField(md->Format, sizeof md->Format, value, strnlen(value, sizeof md->Format));
    return 0;
  case 'r':
    if (!SplitReplyQueue(rc->queue_sep, value, md->ReplyToQMgr, md->ReplyToQ)) return kOptionsError;
    md->MsgType = MQMT_REQUEST;
    rc->attr_flags |= ATTR_MSGTYPE;
    return 0;
  default:
    return SetMsgType(md, value);
  }
}

// The optional "(text)" after "S"; returns the last character used.
const char* CfhText(run_context* rc, const char* p) {
  if (p[1] != '(') return p;
  const char* text = p + 2;
  const char* close = std::strchr(text, ')');
  if (!close) return p + 1;
  if (close - text == 4 && std::strncmp(text, "CFH3", 4) == 0) {
    Out("CFH3 Processing Active\n");
    rc->cfh_flags |= CFH3_PROCESSING;
  }
  return close;
}

} // namespace

int OptAttribute(run_context* rc, option_scan*, const char* arg) {
  if (arg[0] == '\0' || arg[1] != ':') {
    Err("':' missing as second character in parameter '-A %s'\n", arg);
    return kOptionsError;
  }
  MQMD* md = OverrideDescriptor(rc);
  const sub_letter* row = FindSubLetter(kAttributeLetters, arg[0]);
  if (!row) {
    Err("Unrecognised 'A' flag '%c'\n", arg[0]);
    return kOptionsError;
  }
  int result = 0;
  if (const number_attr* a = NumberAttr(arg[0]))
    md->*a->field = LeadingInt(arg + 2);
  else
    result = SetTextAttr(rc, md, arg[0], arg + 2);
  if (result == 0) SetSubLetter(rc, *row);
  return result;
}

int OptConvert(run_context* rc, option_scan*, const char* arg) {
  const char* end;
  rc->conv_ccsid = LeadingInt(arg, &end);
  rc->conv_encoding = 0;
  if (*end == ':') {
    // The encoding is read as hexadecimal: "1208:111" gives CCSID 1208 and encoding 0x111, which
    // is 273. If it is absent, zero or beyond 32-bit range, conv_encoding stays 0 and becomes
    // MQENC_NATIVE below.
    unsigned long encoding = std::strtoul(end + 1, nullptr, 16);
    if (encoding <= static_cast<unsigned long>(std::numeric_limits<std::int32_t>::max()))
      rc->conv_encoding = static_cast<std::int32_t>(encoding);
  }
  if (rc->conv_encoding == 0) rc->conv_encoding = MQENC_NATIVE;
  rc->opts |= CONVERT;
  return 0;
}

int OptContext(run_context* rc, option_scan*, const char* arg) {
  if (std::strlen(arg) > 1) {
    Err("The context parameter can only be a single letter\n\n");
    return RefuseWithUsage('C');
  }
  for (const sub_letter& row : kContextLetters.rows)
    rc->*row.word &= ~row.bit;
  const sub_letter* row = FindSubLetter(kContextLetters, arg[0]);
  if (!row) {
    Err("I did not understand your context parameter\n\n");
    return RefuseWithUsage('C');
  }
  SetSubLetter(rc, *row);
  return 0;
}

int OptGeneral(run_context* rc, option_scan*, const char* arg) {
  for (const char* p = arg; *p; ++p) {
    const sub_letter* row = FindSubLetter(kGeneralLetters, *p);
    if (!row) {
      Err("I did not understand your options parameter '%c'\n\n", *p);
      return RefuseWithUsage('O');
    }
    SetSubLetter(rc, *row);
    if (*p == 'S') p = CfhText(rc, p);
  }
  return 0;
}
