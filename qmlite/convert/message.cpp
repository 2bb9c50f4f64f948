#include "qmlite/convert/message.h"

#include <cstddef>
#include <cstring>

#include "qmlite/convert/ccsid.h"
#include "qmlite/convert/headers.h"

namespace qmlite {
namespace {

// How one part of the message (a header or the data after the headers) is
// written.
struct Part {
  char format[8]; // in ASCII, whatever the part's character set
  MQLONG ccsid, encoding;
};

// A header's fields, by offset: characters and integers.
struct Span {
  size_t offset, length;
};
struct HeaderLayout {
  const char* format;
  const char* struc_id;
  size_t fixed;
  std::vector<Span> chars;
  std::vector<size_t> longs;
  size_t encoding, ccsid, next_format; // what describes the part after it
};

const HeaderLayout kRfh2{MQFMT_RF_HEADER_2,
                         MQRFH_STRUC_ID,
                         kRfh2Fixed,
                         {{0, 4}, {20, 8}},
                         {4, 8, 12, 16, 28, 32},
                         12,
                         16,
                         20};
const HeaderLayout kDlh{MQFMT_DEAD_LETTER_HEADER,
                        MQDLH_STRUC_ID,
                        sizeof(MQDLH),
                        {{0, 4}, {12, 48}, {60, 48}, {116, 8}, {128, 28}, {156, 8}, {164, 8}},
                        {4, 8, 108, 112, 124},
                        108,
                        112,
                        116};

// Headers that are not converted here but chain the description of the
// part after them, as MQDLH and MQRFH2 do: a CodedCharSetId of MQCCSI_INHERIT
// is resolved through them too.
constexpr size_t kXqhMd = offsetof(MQXQH, MsgDesc);
const HeaderLayout kXqh{MQFMT_XMIT_Q_HEADER,
                        MQXQH_STRUC_ID,
                        sizeof(MQXQH),
                        {},
                        {},
                        kXqhMd + offsetof(MQMD, Encoding),
                        kXqhMd + offsetof(MQMD, CodedCharSetId),
                        kXqhMd + offsetof(MQMD, Format)};
const HeaderLayout kMde{MQFMT_MD_EXTENSION,
                        MQMDE_STRUC_ID,
                        MQMDE_LENGTH_2,
                        {},
                        {},
                        offsetof(MQMDE, Encoding),
                        offsetof(MQMDE, CodedCharSetId),
                        offsetof(MQMDE, Format)};

bool Same(const Part& p, const ConvertTarget& to) {
  return p.ccsid == to.ccsid && p.encoding == to.encoding;
}

// Characters of a fixed-length field: their length must not change.
bool FixedChars(const Part& p, const ConvertTarget& to, unsigned char* field, size_t n) {
  std::vector<unsigned char> conv;
  if (!ConvertChars(p.ccsid, to.ccsid, {field, n}, conv) || conv.size() != n) return false;
  std::memcpy(field, conv.data(), n);
  return true;
}

void Relong(unsigned char* field, const Part& p, const ConvertTarget& to) {
  WriteLong(field, ReadLong(field, p.encoding), to.encoding);
}

// The StrucLength of an MQRFH2 (with its name/value lengths) or the fixed
// length of an MQDLH; 0 when the header does not fit the data.
size_t HeaderLength(const HeaderLayout& l, const Part& p, std::span<const unsigned char> rest) {
  if (rest.size() < l.fixed) return 0;
  if (&l != &kRfh2) return l.fixed;
  const int32_t len = ReadLong(rest.data() + 8, p.encoding);
  if (len < static_cast<int32_t>(l.fixed) || static_cast<size_t>(len) > rest.size()) return 0;
  return static_cast<size_t>(len);
}

// The MQRFH2 name/value lengths; NameValueData stays in NameValueCCSID.
bool NameValueLengths(unsigned char* h, size_t len, const Part& p, const ConvertTarget& to) {
  for (size_t pos = kRfh2Fixed; pos + 4 <= len;) {
    const int32_t nv = ReadLong(h + pos, p.encoding);
    Relong(h + pos, p, to);
    pos += 4;
    if (nv < 0 || static_cast<size_t>(nv) > len - pos) return false;
    pos += static_cast<size_t>(nv);
  }
  return true;
}

// Converts one header in place in `h`; `p` becomes the part after it.
MQLONG Header(const HeaderLayout& l, Part& p, const ConvertTarget& to, unsigned char* h,
              size_t len) {
  // The structure id and the next format are read as ASCII.
  const ConvertTarget ascii{1208, to.encoding};
  unsigned char id[4], next_format[8];
  std::memcpy(id, h, 4);
  std::memcpy(next_format, h + l.next_format, 8);
  if (!FixedChars(p, ascii, id, 4) || !FixedChars(p, ascii, next_format, 8))
    return MQRC_NOT_CONVERTED;
  if (std::memcmp(id, l.struc_id, 4) != 0) return MQRC_FORMAT_ERROR;
  const MQLONG next_ccsid = ReadLong(h + l.ccsid, p.encoding);
  const MQLONG next_encoding = ReadLong(h + l.encoding, p.encoding);
  if (&l == &kRfh2 && !NameValueLengths(h, len, p, to)) return MQRC_FORMAT_ERROR;
  for (const Span& f : l.chars)
    if (!FixedChars(p, to, h + f.offset, f.length)) return MQRC_NOT_CONVERTED;
  for (const size_t off : l.longs)
    Relong(h + off, p, to);
  // MQCCSI_INHERIT (the part after it is in this header's character set)
  // is answered with that character set, as IBM MQ never returns it.
  if (next_ccsid != MQCCSI_INHERIT) {
    if (next_ccsid <= 0) return MQRC_NOT_CONVERTED;
    p.ccsid = next_ccsid;
  }
  WriteLong(h + l.ccsid, to.ccsid, to.encoding);
  p.encoding = next_encoding;
  WriteLong(h + l.encoding, to.encoding, to.encoding);
  std::memcpy(p.format, next_format, 8);
  return MQRC_NONE;
}

const HeaderLayout* LayoutOf(const char* format) {
  if (FormatIs(format, MQFMT_RF_HEADER_2)) return &kRfh2;
  if (FormatIs(format, MQFMT_DEAD_LETTER_HEADER)) return &kDlh;
  return nullptr;
}

// The data after the headers.
MQLONG Body(const Part& p, const ConvertTarget& to, std::span<const unsigned char> rest,
            std::vector<unsigned char>& out) {
  std::vector<unsigned char> conv;
  if (FormatIs(p.format, MQFMT_STRING)) {
    if (!ConvertChars(p.ccsid, to.ccsid, rest, conv)) return MQRC_NOT_CONVERTED;
    out.insert(out.end(), conv.begin(), conv.end());
    return MQRC_NONE;
  }
  if (!Same(p, to)) {
    // A format of IBM MQ's own (MQ...) that qmlite does not convert, or
    // one without a conversion routine.
    const bool builtin = std::memcmp(p.format, "MQ", 2) == 0 && !FormatIs(p.format, MQFMT_NONE);
    return builtin ? MQRC_NOT_CONVERTED : MQRC_FORMAT_ERROR;
  }
  out.insert(out.end(), rest.begin(), rest.end());
  return MQRC_NONE;
}

const HeaderLayout* ChainLayoutOf(const char* format) {
  if (const HeaderLayout* l = LayoutOf(format)) return l;
  if (FormatIs(format, MQFMT_XMIT_Q_HEADER)) return &kXqh;
  if (FormatIs(format, MQFMT_MD_EXTENSION)) return &kMde;
  return nullptr;
}

} // namespace

bool ResolveInheritedCcsids(MQLONG qm_ccsid, const MQMD& md, std::span<const unsigned char> in,
                            std::vector<unsigned char>& out) {
  if (ChainLayoutOf(md.Format) == nullptr) return false; // the usual case: no header
  Part p{{}, md.CodedCharSetId == MQCCSI_Q_MGR ? qm_ccsid : md.CodedCharSetId, md.Encoding};
  std::memcpy(p.format, md.Format, 8);
  bool copied = false;
  size_t pos = 0;
  for (const HeaderLayout* l = ChainLayoutOf(p.format); l; l = ChainLayoutOf(p.format)) {
    // Headers readable as ASCII only: others are passed on as they are.
    const size_t len = HeaderLength(*l, p, in.subspan(pos));
    if (len == 0 || std::memcmp(in.data() + pos, l->struc_id, 4) != 0) break;
    const unsigned char* h = in.data() + pos;
    MQLONG ccsid = ReadLong(h + l->ccsid, p.encoding);
    if (ccsid == MQCCSI_INHERIT) {
      if (!copied) out.assign(in.begin(), in.end());
      copied = true;
      WriteLong(out.data() + pos + l->ccsid, p.ccsid, p.encoding);
      ccsid = p.ccsid;
    }
    p.ccsid = ccsid;
    p.encoding = ReadLong(h + l->encoding, p.encoding);
    std::memcpy(p.format, h + l->next_format, 8);
    pos += len;
  }
  return copied;
}

MQLONG ConvertMessage(const ConvertTarget& to, MQLONG qm_ccsid, MQMD& md,
                      std::span<const unsigned char> in, std::vector<unsigned char>& out) {
  Part p{{}, md.CodedCharSetId == MQCCSI_Q_MGR ? qm_ccsid : md.CodedCharSetId, md.Encoding};
  std::memcpy(p.format, md.Format, 8);
  out.clear();
  size_t pos = 0;
  for (const HeaderLayout* l = LayoutOf(p.format); l; l = LayoutOf(p.format)) {
    const size_t len = HeaderLength(*l, p, in.subspan(pos));
    if (len == 0) return MQRC_FORMAT_ERROR;
    out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(pos),
               in.begin() + static_cast<std::ptrdiff_t>(pos + len));
    const size_t at = out.size() - len;
    const MQLONG rc = Header(*l, p, to, out.data() + at, len);
    if (rc != MQRC_NONE) return rc;
    pos += len;
  }
  const MQLONG rc = Body(p, to, in.subspan(pos), out);
  if (rc != MQRC_NONE) return rc;
  md.CodedCharSetId = to.ccsid;
  md.Encoding = to.encoding;
  return MQRC_NONE;
}

} // namespace qmlite
