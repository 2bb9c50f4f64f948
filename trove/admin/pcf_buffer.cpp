// Building a PCF request: the MQCFH, then one structure per parameter,
// growing the buffer when a structure does not fit.
#include "admin/pcf_buffer.h"

#include <algorithm>
#include <cstring>

#include "runtime/cs.h"

namespace {

constexpr std::int32_t kCfhLength = MQCFH_STRUC_LENGTH;
constexpr std::int32_t kParameterCountAt = 32;
// Larger requests are refused rather than risk overflowing the sizes.
constexpr std::int64_t kMaxBufferSize = 64 * 1024 * 1024;

void PutLong(MQBYTE* at, MQLONG value) { std::memcpy(at, &value, sizeof value); }

MQLONG GetLong(const MQBYTE* at) {
  MQLONG value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// Room for length more bytes at used: the buffer doubles at least, with
// spare bytes beyond the new size.
int MakeRoom(pcf_buffer* pcf, std::int64_t length) {
  if (pcf->size - pcf->used >= length) return 0;
  if (!pcf->can_grow) return MQRC_STORAGE_NOT_AVAILABLE;
  std::int64_t new_size = pcf->size + std::max<std::int64_t>(pcf->size, length);
  if (new_size > kMaxBufferSize) return MQRC_STORAGE_NOT_AVAILABLE;
  auto* grown =
      static_cast<MQBYTE*>(CSGetMem(static_cast<std::size_t>(new_size + pcf->grow_extra)));
  if (!grown) return MQRC_STORAGE_NOT_AVAILABLE;
  std::memcpy(grown, pcf->buffer, static_cast<std::size_t>(pcf->used));
  CSFreeMem(pcf->buffer);
  pcf->buffer = grown;
  pcf->size = static_cast<std::int32_t>(new_size);
  pcf->capacity = pcf->size;
  if (pcf->owner_ptr) *pcf->owner_ptr = grown;
  return 0;
}

// Counts the structure just written at used and moves past it.
void Append(pcf_buffer* pcf, std::int32_t length) {
  MQBYTE* count = pcf->buffer + kParameterCountAt;
  PutLong(count, GetLong(count) + 1);
  pcf->used += length;
}

void PutHead(MQBYTE* at, MQLONG type, MQLONG length, MQLONG parameter) {
  PutLong(at, type);
  PutLong(at + 4, length);
  PutLong(at + 8, parameter);
}

} // namespace

int PcfStart(pcf_buffer* pcf, MQBYTE** owner, MQLONG type, MQLONG version, MQLONG command) {
  std::memset(pcf, 0, sizeof *pcf);
  std::memcpy(pcf->eyecatcher, "MQPP", 4);
  pcf->buffer = static_cast<MQBYTE*>(CSGetMem(PCF_START_SIZE));
  pcf->owner_ptr = owner;
  if (owner) *owner = pcf->buffer;
  if (!pcf->buffer) return MQRC_STORAGE_NOT_AVAILABLE;
  const MQLONG head[9] = {type, kCfhLength, version, command, 1, MQCFC_LAST, MQCC_OK, MQRC_NONE, 0};
  std::memcpy(pcf->buffer, head, sizeof head);
  pcf->can_grow = 1;
  pcf->used = kCfhLength;
  pcf->size = PCF_START_SIZE;
  pcf->capacity = PCF_START_SIZE;
  pcf->grow_extra = PCF_GROW_EXTRA;
  return 0;
}

void PcfRelease(pcf_buffer* pcf) {
  CSFreeMem(pcf->buffer);
  pcf->buffer = nullptr;
  if (pcf->owner_ptr) *pcf->owner_ptr = nullptr;
}

int PcfAddString(pcf_buffer* pcf, MQLONG parameter, const char* text, std::int32_t length) {
  if (length < 0) return MQRC_STORAGE_NOT_AVAILABLE;
  // The string padded to a multiple of four bytes.
  std::int64_t struc = (static_cast<std::int64_t>(length) + MQCFST_STRUC_LENGTH_FIXED + 3) & ~3LL;
  if (int status = MakeRoom(pcf, struc)) return status;
  MQBYTE* at = pcf->buffer + pcf->used;
  auto struc32 = static_cast<std::int32_t>(struc);
  PutHead(at, MQCFT_STRING, struc32, parameter);
  PutLong(at + 12, MQCCSI_DEFAULT);
  PutLong(at + 16, length);
  std::memcpy(at + MQCFST_STRUC_LENGTH_FIXED, text, static_cast<std::size_t>(length));
  // The padding is sent as zeros rather than whatever the buffer held.
  std::memset(at + MQCFST_STRUC_LENGTH_FIXED + length, 0,
              static_cast<std::size_t>(struc32 - MQCFST_STRUC_LENGTH_FIXED - length));
  Append(pcf, struc32);
  return 0;
}

int PcfAddInteger(pcf_buffer* pcf, MQLONG parameter, MQLONG value) {
  if (int status = MakeRoom(pcf, MQCFIN_STRUC_LENGTH)) return status;
  MQBYTE* at = pcf->buffer + pcf->used;
  PutHead(at, MQCFT_INTEGER, MQCFIN_STRUC_LENGTH, parameter);
  PutLong(at + 12, value);
  Append(pcf, MQCFIN_STRUC_LENGTH);
  return 0;
}

int PcfAddIntegerList(pcf_buffer* pcf, MQLONG parameter, const MQLONG* values, std::int32_t count) {
  if (count < 0) return MQRC_STORAGE_NOT_AVAILABLE;
  std::int64_t struc = MQCFIL_STRUC_LENGTH_FIXED + 4LL * count;
  if (int status = MakeRoom(pcf, struc)) return status;
  MQBYTE* at = pcf->buffer + pcf->used;
  auto struc32 = static_cast<std::int32_t>(struc);
  PutHead(at, MQCFT_INTEGER_LIST, struc32, parameter);
  PutLong(at + 12, count);
  std::memcpy(at + MQCFIL_STRUC_LENGTH_FIXED, values, 4 * static_cast<std::size_t>(count));
  Append(pcf, struc32);
  return 0;
}
