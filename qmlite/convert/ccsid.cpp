/*
 * Converts text by mapping each CCSID to an iconv name and running the bytes through a descriptor
 * the thread keeps per direction. ConvertChars checks both CCSIDs against the table before it asks
 * Converter for a descriptor, because the lookup gives null for an unknown one. WholeCharacters
 * uses no descriptor and looks at the bytes alone.
 */
#include "qmlite/convert/ccsid.h"

#include <iconv.h>

#include <cerrno>
#include <map>
#include <utility>

namespace qmlite {
namespace {

// CCSID to the name glibc's iconv knows it by.
constexpr struct {
  MQLONG ccsid;
  const char* name;
} kCharsets[] = {
    {37, "IBM037"},    {273, "IBM273"},      {277, "IBM277"},     {278, "IBM278"},
    {280, "IBM280"},   {284, "IBM284"},      {285, "IBM285"},     {297, "IBM297"},
    {437, "IBM437"},   {500, "IBM500"},      {819, "ISO-8859-1"}, {850, "IBM850"},
    {852, "IBM852"},   {923, "ISO-8859-15"}, {1047, "IBM1047"},   {1140, "IBM1140"},
    {1148, "IBM1148"}, {1208, "UTF-8"},      {1250, "CP1250"},    {1251, "CP1251"},
    {1252, "CP1252"},  {5348, "CP1252"},     {367, "ASCII"},
};

const char* Name(MQLONG ccsid) {
  for (const auto& c : kCharsets)
    if (c.ccsid == ccsid) return c.name;
  return nullptr;
}

// Opened descriptors, one per direction, kept for the thread's lifetime.
struct Converters {
  std::map<std::pair<MQLONG, MQLONG>, iconv_t> open;
  ~Converters() {
    for (auto& [key, cd] : open)
      iconv_close(cd);
  }
};

// Both CCSIDs must be in the table, as their names go straight to iconv_open. A failed open is
// returned but not kept, so the next call tries again.
iconv_t Converter(MQLONG from, MQLONG to) {
  thread_local Converters cache;
  const auto key = std::make_pair(from, to);
  if (auto it = cache.open.find(key); it != cache.open.end()) return it->second;
  const iconv_t cd = iconv_open(Name(to), Name(from));
  if (cd != reinterpret_cast<iconv_t>(-1)) cache.open.emplace(key, cd);
  return cd;
}

} // namespace

bool KnownCcsid(MQLONG ccsid) { return Name(ccsid) != nullptr; }

bool ConvertChars(MQLONG from, MQLONG to, std::span<const unsigned char> in,
                  std::vector<unsigned char>& out) {
  out.clear();
  if (!KnownCcsid(from) || !KnownCcsid(to)) return false;
  const iconv_t cd = Converter(from, to);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  // The descriptor is reused, so it is put back to its initial state in case an earlier conversion
  // stopped partway.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  out.resize(in.size() * 4 + 16);
  char* src = const_cast<char*>(reinterpret_cast<const char*>(in.data()));
  char* dst = reinterpret_cast<char*>(out.data());
  size_t src_left = in.size(), dst_left = out.size();
  const size_t rc = iconv(cd, &src, &src_left, &dst, &dst_left);
  if (rc == static_cast<size_t>(-1) || rc > 0) return false; // invalid, or substituted
  out.resize(out.size() - dst_left);
  return true;
}

size_t WholeCharacters(MQLONG ccsid, std::span<const unsigned char> text, size_t room) {
  if (room >= text.size()) return text.size();
  size_t n = room;
  // With 'a' then E2 82 AC and room 3, n steps back from AC over 82 to E2, giving 1. The early
  // return above keeps text[n] in range.
  if (ccsid == 1208)
    while (n > 0 && (text[n] & 0xC0) == 0x80) // text[n] continues the character before it
      --n;
  return n;
}

} // namespace qmlite
