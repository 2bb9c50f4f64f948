// Walking a PCF reply: one structure after the other, into and out of
// groups, with every length and count checked against the bytes received.
#include <cstring>

#include "admin/pcf_buffer.h"

namespace {

constexpr std::int32_t kCfhLength = MQCFH_STRUC_LENGTH;
constexpr std::int32_t kParameterCountAt = 32;
constexpr std::int32_t kGroupLength = MQCFGR_STRUC_LENGTH;
constexpr std::int32_t kGroupCountAt = 12;
// A group's StrucLength field holds the enclosing group's offset while the
// group is open, so no stack is needed however deep groups nest.
constexpr std::int32_t kGroupLinkAt = 4;

MQLONG GetLong(const MQBYTE* at) {
  MQLONG value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

void PutLong(MQBYTE* at, MQLONG value) { std::memcpy(at, &value, sizeof value); }

// How the length of a structure's value is found.
enum class value_len {
  none,          // no value (group, filler)
  four,          // one 32-bit integer
  eight,         // one 64-bit integer
  at12,          // a length field at offset 12
  at16,          // a length field at offset 16
  struc_less16,  // StrucLength - 16
  count16_len20, // a count at 16 times an item length at 20
};

struct walk_row {
  MQLONG type;
  std::int32_t value_at; // offset of the value in the structure
  value_len len;
  std::int32_t step; // bytes the cursor advances; 0: the StrucLength
};

const walk_row kWalk[] = {
    {MQCFT_INTEGER, 12, value_len::four, 0},
    {MQCFT_STRING, 20, value_len::at16, 0},
    {MQCFT_INTEGER_LIST, 16, value_len::struc_less16, 0},
    {MQCFT_STRING_LIST, 24, value_len::count16_len20, 0},
    {MQCFT_BYTE_STRING, 16, value_len::at12, 0},
    {MQCFT_GROUP, 0, value_len::none, kGroupLength},
    {MQCFT_INTEGER64, 16, value_len::eight, 0},
    {1000, 0, value_len::none, 4},
    {1001, 20, value_len::at16, 0},
    {1002, 24, value_len::count16_len20, 0},
};

const walk_row* FindRow(MQLONG type) {
  for (const walk_row& row : kWalk)
    if (row.type == type) return &row;
  return nullptr;
}

// The value length by the row's rule, or -1 when it is negative or does
// not fit in the structure of struc bytes at s.
std::int64_t ValueLength(const walk_row& row, const MQBYTE* s, std::int32_t struc) {
  std::int64_t n = 0;
  switch (row.len) {
  case value_len::none:
    return 0;
  case value_len::four:
    n = 4;
    break;
  case value_len::eight:
    n = 8;
    break;
  case value_len::at12:
    n = GetLong(s + 12);
    break;
  case value_len::at16:
    n = GetLong(s + 16);
    break;
  case value_len::struc_less16:
    n = struc - 16;
    break;
  case value_len::count16_len20: {
    std::int64_t count = GetLong(s + 16), item = GetLong(s + 20);
    n = (count < 0 || item < 0) ? -1 : count * item;
    break;
  }
  }
  return (n < 0 || row.value_at + n > struc) ? -1 : n;
}

// The ParameterCount field the next structure is counted against.
MQBYTE* OpenCount(pcf_buffer* pcf) {
  if (pcf->group_offset == 0) return pcf->buffer + kParameterCountAt;
  return pcf->buffer + pcf->group_offset + kGroupCountAt;
}

// Closes every open group whose parameters are all seen. false when the
// walk is over: the MQCFH has no parameter left.
bool SkipFinished(pcf_buffer* pcf) {
  while (pcf->group_offset != 0 && GetLong(OpenCount(pcf)) <= 0) {
    MQBYTE* group = pcf->buffer + pcf->group_offset;
    pcf->group_offset = GetLong(group + kGroupLinkAt);
    PutLong(group + kGroupLinkAt, kGroupLength);
  }
  return pcf->group_offset != 0 || GetLong(OpenCount(pcf)) > 0;
}

void CountOne(MQBYTE* count) { PutLong(count, GetLong(count) - 1); }

} // namespace

int PcfStartParse(pcf_buffer* pcf, std::int32_t received) {
  if (received < kCfhLength || received > pcf->capacity) return MQRC_STORAGE_NOT_AVAILABLE;
  std::memcpy(pcf->eyecatcher, "MQPP", 4);
  pcf->can_grow = 0;
  pcf->group_offset = 0;
  pcf->size = received;
  pcf->used = kCfhLength;
  return 0;
}

MQLONG PcfHeaderField(const pcf_buffer* pcf, std::int32_t offset) {
  return GetLong(pcf->buffer + offset);
}

pcf_step PcfNextParameter(pcf_buffer* pcf, pcf_param* out) {
  while (SkipFinished(pcf)) {
    std::int32_t left = pcf->size - pcf->used;
    if (left < 4) return pcf_step::malformed;
    MQBYTE* s = pcf->buffer + pcf->used;
    const walk_row* row = FindRow(GetLong(s));
    if (!row) return pcf_step::end;
    std::int32_t step = row->step;
    if (step == 0) {
      if (left < 8) return pcf_step::malformed;
      step = GetLong(s + 4);
      if (step < row->value_at || step > left) return pcf_step::malformed;
    } else if (step > left) {
      return pcf_step::malformed;
    }
    std::int64_t length = ValueLength(*row, s, step);
    if (length < 0) return pcf_step::malformed;
    CountOne(OpenCount(pcf));
    if (row->type == MQCFT_GROUP) {
      PutLong(s + kGroupLinkAt, pcf->group_offset);
      pcf->group_offset = pcf->used;
    }
    pcf->used += step;
    if (row->len == value_len::none) continue; // nothing to hand out
    *out = {row->type, GetLong(s + 8), s + row->value_at, static_cast<std::int32_t>(length)};
    return pcf_step::parameter;
  }
  return pcf_step::end;
}

bool PcfFirstInteger(const pcf_param* p, MQLONG* value) {
  if (p->length < 4) return false;
  *value = GetLong(p->value);
  return true;
}
