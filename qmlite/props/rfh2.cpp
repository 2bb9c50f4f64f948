/*
 * Reads and rewrites the MQRFH2 headers at the front of a message as a chain, in which the
 * descriptor describes the first header and each header describes what follows it. ReadChain
 * yields views whose folders point into the caller's buffer, so that buffer must outlive them and
 * stay unchanged. ChainProperties and StripProperties work from those views and parse folders
 * through Read. When StripProperties drops a header, it relinks the chain so that the part before
 * describes what now comes next.
 */
#include "qmlite/props/rfh2.h"

#include <cstring>

#include "qmlite/convert/ccsid.h"
#include "qmlite/convert/headers.h"
#include "qmlite/props/folder.h"

namespace qmlite {
namespace {

constexpr MQLONG kUtf8 = 1208;

std::string_view Text(std::span<const unsigned char> data, size_t at, size_t n) {
  return {reinterpret_cast<const char*>(data.data()) + at, n};
}

// A folder read in UTF-8, whatever NameValueCCSID it was written in.
bool Read(std::string_view folder, MQLONG nv_ccsid, FolderInfo& info, Properties* out) {
  // A folder whose CCSID KnownCcsid does not accept is parsed as it stands, like UTF-8, rather
  // than refused.
  if (nv_ccsid == kUtf8 || !KnownCcsid(nv_ccsid)) return ReadFolder(folder, info, out);
  std::vector<unsigned char> utf8;
  const auto* p = reinterpret_cast<const unsigned char*>(folder.data());
  if (!ConvertChars(nv_ccsid, kUtf8, {p, folder.size()}, utf8)) return false;
  return ReadFolder(std::string_view(reinterpret_cast<const char*>(utf8.data()), utf8.size()), info,
                    out);
}

bool IsPropertyFolder(std::string_view folder, MQLONG nv_ccsid) {
  FolderInfo info;
  return Read(folder, nv_ccsid, info, nullptr) && info.properties;
}

void PutLong(std::vector<unsigned char>& out, size_t at, int32_t v, MQLONG encoding) {
  WriteLong(out.data() + at, v, encoding);
}

// Sets the fields that describe what follows: in the descriptor, or in
// the header written at `at` of `out` (its integers in `enc`).
struct ChainSlot {
  MQMD* md = nullptr;
  size_t at = 0;
  MQLONG enc = 0;
};

void SetNext(const ChainSlot& slot, std::vector<unsigned char>& out, const Rfh2View& h) {
  if (slot.md) {
    std::memcpy(slot.md->Format, h.next_format, 8);
    slot.md->Encoding = h.next_encoding;
    slot.md->CodedCharSetId = h.next_ccsid;
    return;
  }
  // These are the offsets ReadChain reads the same fields from. The integers go out in the
  // header's own encoding, not in the one they announce for the next part.
  PutLong(out, slot.at + 12, h.next_encoding, slot.enc);
  PutLong(out, slot.at + 16, h.next_ccsid, slot.enc);
  std::memcpy(out.data() + slot.at + 20, h.next_format, 8);
}

} // namespace

std::vector<Rfh2View> ReadChain(const MQMD& md, std::span<const unsigned char> data) {
  std::vector<Rfh2View> chain;
  MQLONG encoding = md.Encoding;
  const char* format = md.Format;
  for (size_t off = 0; FormatIs(format, MQFMT_RF_HEADER_2) && off + kRfh2Fixed <= data.size();) {
    const unsigned char* h = data.data() + off;
    const int32_t len = ReadLong(h + 8, encoding);
    // The signed comparison comes first, so a negative length never reaches the cast to size_t.
    // The loop condition keeps `off` within the data, so the subtraction cannot wrap.
    if (std::memcmp(h, MQRFH_STRUC_ID, 4) != 0 || len < static_cast<int32_t>(kRfh2Fixed) ||
        static_cast<size_t>(len) > data.size() - off)
      break;
    Rfh2View v;
    v.offset = off;
    v.length = static_cast<size_t>(len);
    v.encoding = encoding;
    v.next_encoding = ReadLong(h + 12, encoding);
    v.next_ccsid = ReadLong(h + 16, encoding);
    std::memcpy(v.next_format, h + 20, 8);
    v.flags = ReadLong(h + 28, encoding);
    v.nv_ccsid = ReadLong(h + 32, encoding);
    bool whole = true;
    for (size_t pos = kRfh2Fixed; pos < v.length;) {
      // With fewer than four bytes left nv is -1, and since nv < 0 is tested first, v.length - pos
      // is not computed once pos has passed the end.
      const int32_t nv = pos + 4 <= v.length ? ReadLong(h + pos, encoding) : -1;
      pos += 4;
      if (nv < 0 || static_cast<size_t>(nv) > v.length - pos) {
        whole = false;
        break;
      }
      v.folders.push_back(Text(data, off + pos, static_cast<size_t>(nv)));
      pos += static_cast<size_t>(nv);
    }
    // A header with a bad folder length stays out of the chain and ends it, so its bytes count as
    // message data.
    if (!whole) break;
    encoding = v.next_encoding;
    // Points into the data rather than at v.next_format, because v no longer exists when the loop
    // condition reads it.
    format = reinterpret_cast<const char*>(h + 20);
    off += v.length;
    chain.push_back(std::move(v));
  }
  return chain;
}

void AppendRfh2(std::vector<unsigned char>& out, const std::vector<std::string>& folders,
                MQLONG self_encoding, const char* format, MQLONG encoding, MQLONG ccsid,
                MQLONG flags) {
  const size_t at = out.size();
  // Each folder adds a four-byte length field and its text: folders of 8 and 12 bytes make
  // kRfh2Fixed + 28.
  size_t len = kRfh2Fixed;
  for (const std::string& f : folders)
    len += 4 + f.size();
  out.resize(at + kRfh2Fixed);
  std::memcpy(out.data() + at, MQRFH_STRUC_ID, 4);
  PutLong(out, at + 4, MQRFH_VERSION_2, self_encoding);
  PutLong(out, at + 8, static_cast<int32_t>(len), self_encoding);
  PutLong(out, at + 12, encoding, self_encoding);
  PutLong(out, at + 16, ccsid, self_encoding);
  std::memcpy(out.data() + at + 20, format, 8);
  PutLong(out, at + 28, flags, self_encoding);
  PutLong(out, at + 32, kUtf8, self_encoding);
  for (const std::string& f : folders) {
    const size_t p = out.size();
    out.resize(p + 4);
    PutLong(out, p, static_cast<int32_t>(f.size()), self_encoding);
    out.insert(out.end(), f.begin(), f.end());
  }
}

void ChainProperties(const std::vector<Rfh2View>& chain, Properties& out) {
  for (const Rfh2View& h : chain)
    for (const std::string_view f : h.folders) {
      // A separate list per folder means one that fails partway adds nothing to `out`.
      FolderInfo info;
      Properties props;
      if (Read(f, h.nv_ccsid, info, &props)) out.insert(out.end(), props.begin(), props.end());
    }
}

Properties Rfh2Properties(std::span<const unsigned char> rfh2) {
  Properties props;
  if (rfh2.empty()) return props;
  MQMD md = MQMD_DEFAULT;
  std::memcpy(md.Format, MQFMT_RF_HEADER_2, 8);
  md.Encoding = MQENC_NATIVE;
  ChainProperties(ReadChain(md, rfh2), props);
  return props;
}

bool StripProperties(const std::vector<Rfh2View>& chain, MQMD& md,
                     std::span<const unsigned char> data, std::vector<unsigned char>& out) {
  // Every folder is classified before anything is written, so a chain without property folders
  // leaves both `out` and `md` as they were.
  std::vector<std::vector<bool>> is_props(chain.size());
  bool any = false;
  for (size_t k = 0; k < chain.size(); ++k)
    for (const std::string_view f : chain[k].folders) {
      is_props[k].push_back(IsPropertyFolder(f, chain[k].nv_ccsid));
      any = any || is_props[k].back();
    }
  if (!any) return false;
  out.clear();
  // The slot is whatever describes the next part written: the descriptor at first, then the last
  // header kept.
  ChainSlot slot{&md};
  for (size_t k = 0; k < chain.size(); ++k) {
    const Rfh2View& h = chain[k];
    std::vector<std::string> kept;
    for (size_t f = 0; f < h.folders.size(); ++f)
      if (!is_props[k][f]) kept.emplace_back(h.folders[f]);
    // A header that had no folders to begin with is kept. After a dropped one the slot stays put,
    // so a second dropped header in a row overwrites the fields with its own.
    if (kept.empty() && !h.folders.empty()) {
      SetNext(slot, out, h);
      continue;
    }
    const size_t at = out.size();
    if (kept.size() == h.folders.size()) {
      out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(h.offset),
                 data.begin() + static_cast<std::ptrdiff_t>(h.offset + h.length));
    } else {
      AppendRfh2(out, kept, h.encoding, h.next_format, h.next_encoding, h.next_ccsid, h.flags);
      // AppendRfh2 writes 1208 here, but the kept folders are still in their stored character set,
      // so its CCSID must be put back.
      PutLong(out, at + 32, h.nv_ccsid, h.encoding);
    }
    slot = ChainSlot{nullptr, at, h.encoding};
  }
  // chain.back() exists because `any` needs at least one header; what follows the last one is
  // copied unchanged.
  const size_t body = chain.back().offset + chain.back().length;
  out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(body), data.end());
  return true;
}

} // namespace qmlite
