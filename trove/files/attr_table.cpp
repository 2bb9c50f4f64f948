// The attribute table and the field setter shared by both readers.
#include "files/attr_table.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "files/file_format.h"
#include "files/hex_codec.h"

#define ROW(type, field, version, code, show)                                                      \
  { type, offsetof(MQMD, field), sizeof(MQMD::field), version, code, #field, show }

constexpr AttrRow AttrTable[] = {
    ROW(AT_INTEGER, Version, 2, "VER", SHOW_ALWAYS),
    ROW(AT_INTEGER, Report, 0, "RPT", SHOW_ALWAYS),
    ROW(AT_INTEGER, MsgType, 0, "MST", SHOW_ALWAYS),
    ROW(AT_INTEGER, Expiry, 0, "EXP", SHOW_ALWAYS),
    ROW(AT_INTEGER, Feedback, 0, "FDB", SHOW_ALWAYS),
    ROW(AT_INTEGER, Encoding, 0, "ENC", SHOW_ALWAYS),
    ROW(AT_INTEGER, CodedCharSetId, 0, "CCS", SHOW_ALWAYS),
    ROW(AT_STRING, Format, 0, "FMT", SHOW_ALWAYS),
    ROW(AT_INTEGER, Priority, 0, "PRI", SHOW_ALWAYS),
    ROW(AT_INTEGER, Persistence, 0, "PER", SHOW_ALWAYS),
    ROW(AT_HEX, MsgId, 0, "MSI", SHOW_ALWAYS),
    ROW(AT_HEX, CorrelId, 0, "COI", SHOW_ALWAYS),
    ROW(AT_INTEGER, BackoutCount, 0, "BOC", SHOW_ALWAYS),
    ROW(AT_STRING, ReplyToQ, 0, "RTQ", SHOW_ALWAYS),
    ROW(AT_STRING, ReplyToQMgr, 0, "RTM", SHOW_ALWAYS),
    ROW(AT_STRING, UserIdentifier, 0, "USR", SHOW_ALWAYS),
    ROW(AT_HEX, AccountingToken, 0, "ACC", SHOW_ALWAYS),
    ROW(AT_STRING, ApplIdentityData, 0, "AID", SHOW_IF_CHAR),
    ROW(AT_HEX, ApplIdentityData, 0, "AIX", SHOW_IF_HEX),
    ROW(AT_INTEGER, PutApplType, 0, "PAT", SHOW_ALWAYS),
    ROW(AT_STRING, PutApplName, 0, "PAN", SHOW_ALWAYS),
    ROW(AT_STRING, PutDate, 0, "PTD", SHOW_ALWAYS),
    ROW(AT_STRING, PutTime, 0, "PTT", SHOW_ALWAYS),
    ROW(AT_STRING, ApplOriginData, 0, "AOD", SHOW_IF_CHAR),
    ROW(AT_HEX, ApplOriginData, 0, "AOX", SHOW_IF_HEX),
    ROW(AT_STRING, StrucId, 0, "", SHOW_ALWAYS), // named for the browse listing only
    ROW(AT_HEX, GroupId, 2, "GRP", SHOW_ALWAYS),
    ROW(AT_INTEGER, MsgSeqNumber, 2, "MSQ", SHOW_ALWAYS),
    ROW(AT_INTEGER, Offset, 2, "OFF", SHOW_ALWAYS),
    ROW(AT_INTEGER, MsgFlags, 2, "MSF", SHOW_ALWAYS),
    ROW(AT_INTEGER, OriginalLength, 2, "ORL", SHOW_ALWAYS),
    // After every row they stand for, so that a field name finds the
    // character row first.
    ROW(AT_HEX, Format, 0, "FMX", SHOW_AS_TWIN),
    ROW(AT_HEX, ReplyToQ, 0, "RQX", SHOW_AS_TWIN),
    ROW(AT_HEX, ReplyToQMgr, 0, "RMX", SHOW_AS_TWIN),
    ROW(AT_HEX, UserIdentifier, 0, "USX", SHOW_AS_TWIN),
    ROW(AT_HEX, PutApplName, 0, "PAX", SHOW_AS_TWIN),
    ROW(AT_HEX, PutDate, 0, "PDX", SHOW_AS_TWIN),
    ROW(AT_HEX, PutTime, 0, "PTX", SHOW_AS_TWIN),
    {AT_END, 0, 0, 0, "", "", SHOW_ALWAYS},
};

#undef ROW

static_assert(std::size(AttrTable) == ATTR_TABLE_ROWS + 1);

namespace {

// A code's three bytes as one number; a slot of the look-up table holds
// the code's number and, in the top byte, its row's index plus one, so a
// look-up reads one word of a table that spans a few cache lines. The
// multiplier that sends every code to a slot of its own is found at
// compile time.
constexpr int kSlotBits = 7;

constexpr std::uint32_t CodeKey(const char* code) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 16;
}

constexpr std::uint32_t SlotOf(std::uint32_t key, std::uint32_t multiplier) {
  return (key * multiplier) >> (32 - kSlotBits);
}

struct CodeSlots {
  std::uint32_t multiplier;
  std::array<std::uint32_t, 1 << kSlotBits> slots;
};

constexpr CodeSlots kCodeSlots = [] {
  for (std::uint32_t multiplier = 0x9E3779B1u;; multiplier += 2) {
    CodeSlots t{multiplier, {}};
    bool clash = false;
    for (int r = 0; !clash && AttrTable[r].type != AT_END; ++r) {
      const char* code = AttrTable[r].code;
      if (code[0] == '\0') continue;
      // Not a constant expression, so a code of another length stops the
      // build; so does a code used twice, for which no multiplier is found.
      if (code[1] == '\0' || code[2] == '\0' || code[ATTR_CODE_LEN] != '\0') throw "attribute code";
      std::uint32_t& slot = t.slots[SlotOf(CodeKey(code), multiplier)];
      clash = slot != 0;
      slot = CodeKey(code) | static_cast<std::uint32_t>(r + 1) << 24;
    }
    if (!clash) return t;
  }
}();

} // namespace

const AttrRow* FindAttrByCode(const char* code) {
  std::uint32_t key = CodeKey(code);
  std::uint32_t slot = kCodeSlots.slots[SlotOf(key, kCodeSlots.multiplier)];
  if (slot == 0 || (slot & 0xFFFFFF) != key) return nullptr;
  return &AttrTable[(slot >> 24) - 1];
}

const AttrRow* FindAttrByName(const char* name, std::size_t len) {
  for (const AttrRow* row = AttrTable; row->type != AT_END; ++row)
    if (std::strlen(row->field) == len && std::memcmp(row->field, name, len) == 0) return row;
  return nullptr;
}

const AttrRow* FindHexTwin(const AttrRow* row) {
  for (const AttrRow* twin = AttrTable; twin->type != AT_END; ++twin)
    if (twin->type == AT_HEX && twin->offset == row->offset) return twin;
  return nullptr;
}

namespace {

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// atoi's reading, bounded by end: blanks, a sign, digits; no digits give 0.
// The value wraps to 32 bits as the library's conversion does.
std::int32_t ParseInteger(const char* p, const char* end) {
  while (p < end && IsSpace(*p))
    ++p;
  bool negative = p < end && *p == '-';
  if (p < end && (*p == '-' || *p == '+')) ++p;
  std::uint32_t value = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p)
    value = value * 10 + static_cast<std::uint32_t>(*p - '0');
  return static_cast<std::int32_t>(negative ? 0u - value : value);
}

} // namespace

int ApplyAttrValue(MQMD* md, const AttrRow* row, const char* value, std::size_t len) {
  auto* field = reinterpret_cast<unsigned char*>(md) + row->offset;
  auto field_len = static_cast<std::size_t>(row->length);
  switch (row->type) {
  case AT_INTEGER: {
    std::int32_t v = ParseInteger(value, value + len);
    std::memcpy(field, &v, sizeof v);
    return 0;
  }
  case AT_STRING: {
    std::size_t n = len < field_len ? len : field_len;
    std::memcpy(field, value, n);
    std::memset(field + n, ' ', field_len - n);
    return 0;
  }
  case AT_HEX: {
    std::size_t pairs = len / 2 < field_len ? len / 2 : field_len;
    return HexDecode(value, value + 2 * pairs, field, pairs, false).bad ? -1 : 0;
  }
  default:
    return 0;
  }
}

void SetReadDefaults(MQMD* md) {
  static const MQMD defaults = [] {
    MQMD md2 = MQMD_DEFAULT;
    md2.Version = MQMD_VERSION_2;
    return md2;
  }();
  *md = defaults;
}
