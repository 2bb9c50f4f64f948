// Header stripping (-h): a dead-letter header and a transmission header in
// front of the data give their descriptor fields back to the message.
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "engine/process_message.h"
#include "ground/run_context.h"

namespace {

// EBCDIC byte to the ASCII shown for it; every byte not listed shows as '.'.
struct display_run {
  std::uint8_t from, to; // EBCDIC range
  const char* ascii;     // one character per byte of the range
};
// Each string must hold exactly to - from + 1 characters, as 0x4C to 0x50 has five bytes and
// "<(+|&" five characters. A string one short would put its terminating zero into the table.
constexpr display_run kDisplayRuns[] = {
    {0x40, 0x40, " "},         {0x4A, 0x4A, "$"},          {0x4C, 0x50, "<(+|&"},
    {0x5A, 0x5A, "!"},         {0x5B, 0x5B, "\x9C"},       {0x5C, 0x5E, "*);"},
    {0x60, 0x61, "-/"},        {0x6A, 0x6A, "\xDD"},       {0x6B, 0x6F, ",%_>?"},
    {0x7A, 0x7F, ":#@'=\""},   {0x81, 0x89, "abcdefghi"},  {0x8B, 0x8B, "{"},
    {0x8D, 0x8E, "(+"},        {0x91, 0x99, "jklmnopqr"},  {0x9B, 0x9B, "}"},
    {0x9D, 0x9D, ")"},         {0xA1, 0xA1, "~"},          {0xA2, 0xA9, "stuvwxyz"},
    {0xBA, 0xBB, "[]"},        {0xBF, 0xBF, "-"},          {0xC0, 0xC0, "{"},
    {0xC1, 0xC9, "ABCDEFGHI"}, {0xD0, 0xD0, "}"},          {0xD1, 0xD9, "JKLMNOPQR"},
    {0xE2, 0xE9, "STUVWXYZ"},  {0xF0, 0xF9, "0123456789"},
};

constexpr std::array<std::uint8_t, 256> MakeDisplayTable() {
  std::array<std::uint8_t, 256> t{};
  for (auto& b : t)
    b = '.';
  for (const display_run& r : kDisplayRuns)
    for (int e = r.from; e <= r.to; ++e)
      t[e] = static_cast<std::uint8_t>(r.ascii[e - r.from]);
  return t;
}
constexpr std::array<std::uint8_t, 256> kEbcdicDisplay = MakeDisplayTable();

// EBCDIC CCSIDs as ascending ranges.
struct ccsid_range {
  // Both ends are inclusive; a single CCSID has lo equal to hi.
  std::uint16_t lo, hi;
};
// The ranges must stay ascending and must not overlap, because IsEbcdicCcsid finds them by binary
// search. A new CCSID goes in at its sorted place, not at the end.
constexpr ccsid_range kEbcdicCcsids[] = {
    {37, 37},       {256, 256},     {273, 273},     {277, 278},     {280, 280},     {284, 286},
    {290, 290},     {297, 297},     {300, 300},     {420, 421},     {424, 425},     {500, 500},
    {803, 803},     {833, 838},     {870, 871},     {875, 875},     {880, 880},     {918, 918},
    {924, 924},     {930, 931},     {933, 933},     {935, 935},     {937, 937},     {939, 939},
    {1025, 1027},   {1047, 1047},   {1097, 1097},   {1112, 1112},   {1122, 1123},   {1130, 1130},
    {1132, 1132},   {1137, 1137},   {1140, 1149},   {1279, 1279},   {1364, 1364},   {1388, 1388},
    {1390, 1390},   {1399, 1399},   {4133, 4133},   {4325, 4325},   {4369, 4374},   {4376, 4376},
    {4378, 4378},   {4380, 4381},   {4386, 4386},   {4393, 4393},   {4396, 4396},   {4516, 4516},
    {4520, 4520},   {4596, 4596},   {4899, 4899},   {4929, 4929},   {4931, 4934},   {4966, 4967},
    {4971, 4971},   {4976, 4976},   {5014, 5014},   {5026, 5026},   {5029, 5029},   {5031, 5031},
    {5033, 5033},   {5035, 5035},   {5123, 5123},   {5143, 5143},   {5484, 5484},   {8229, 8229},
    {8448, 8448},   {8478, 8478},   {8482, 8482},   {8489, 8489},   {8492, 8492},   {8612, 8612},
    {8692, 8692},   {9025, 9026},   {9028, 9028},   {9030, 9030},   {9122, 9122},   {9125, 9125},
    {9127, 9127},   {9131, 9131},   {12325, 12325}, {12544, 12544}, {12588, 12588}, {12712, 12712},
    {12788, 12788}, {13218, 13219}, {13221, 13221}, {13223, 13223}, {16421, 16421}, {16684, 16684},
    {16884, 16884}, {17314, 17314}, {20517, 20517}, {20980, 20980}, {24613, 24613}, {25076, 25076},
    {29172, 29172}, {32805, 32805}, {33058, 33058}, {33268, 33268}, {33698, 33699}, {37364, 37364},
    {41460, 41460}, {45556, 45556}, {49652, 49652}, {53748, 53748}, {61696, 61696}, {61711, 61712},
};

// Works in place and loses information: a byte without an entry, a zero byte included, becomes
// '.'. The cast to an unsigned byte keeps the index from being negative where char is signed.
void Translate(char* field, std::size_t len) {
  for (std::size_t i = 0; i < len; ++i)
    field[i] = static_cast<char>(kEbcdicDisplay[static_cast<std::uint8_t>(field[i])]);
}

// Copies the full fixed width and adds no terminator, as descriptor fields are padded rather than
// terminated.
void CopyText(char* dst, const char* src, std::size_t len, bool ebcdic) {
  std::memcpy(dst, src, len);
  if (ebcdic) Translate(dst, len);
}

// The swap is done on the unsigned value; 0x01000000 becomes 1, for example.
MQLONG Swapped(MQLONG v, bool swap) {
  return swap ? static_cast<MQLONG>(__builtin_bswap32(static_cast<std::uint32_t>(v))) : v;
}

// Compares the full width of the field, so the trailing blanks of the MQFMT constants count as
// well.
bool FormatIs(const MQMD* md, const char* format) {
  return std::memcmp(md->Format, format, MQ_FORMAT_LENGTH) == 0;
}

// The length is cast to a signed type so that the comparison stays signed. A message of exactly
// the header's length qualifies and is left with no data after the strip.
bool Holds(const run_context* rc, const char* format, std::size_t header_len) {
  return FormatIs(rc->cur_msg, format) && rc->msg_len >= static_cast<std::int32_t>(header_len);
}

// Only moves the window over the buffer; nothing is copied. The caller must have checked that
// msg_len is at least len.
void Skip(run_context* rc, std::int32_t len) {
  rc->msg_data += len;
  rc->msg_len -= len;
}

// Replaces the descriptor's encoding, character set, format and put details with those kept in the
// header. The header's reason and destination names are dropped.
void StripDeadLetter(run_context* rc, bool swap, bool ebcdic) {
  MQDLH dlh;
  // Copied to a local because msg_data need not be aligned for the structure.
  std::memcpy(&dlh, rc->msg_data, sizeof dlh);
  MQMD* md = rc->cur_msg;
  md->Encoding = Swapped(dlh.Encoding, swap);
  md->CodedCharSetId = Swapped(dlh.CodedCharSetId, swap);
  md->PutApplType = Swapped(dlh.PutApplType, swap);
  // The descriptor now names the format of what follows the header, which lets StripHeaders
  // recognize a transmission header behind it.
  CopyText(md->Format, dlh.Format, sizeof md->Format, ebcdic);
  CopyText(md->PutApplName, dlh.PutApplName, sizeof md->PutApplName, ebcdic);
  CopyText(md->PutDate, dlh.PutDate, sizeof md->PutDate, ebcdic);
  CopyText(md->PutTime, dlh.PutTime, sizeof md->PutTime, ebcdic);
  Skip(rc, sizeof(MQDLH));
}

// Overwrites only the version-1 part of the descriptor with the one embedded in the header; the
// fields behind it keep their values. Encoding and CodedCharSetId are overwritten too, so swap and
// ebcdic must have been worked out beforehand.
void StripXmit(run_context* rc, bool swap, bool ebcdic) {
  std::memcpy(rc->cur_msg, rc->msg_data + offsetof(MQXQH, MsgDesc), sizeof(MQMD1));
  if (swap || ebcdic) ConvertMqmd(rc->cur_msg, swap, ebcdic);
  Skip(rc, sizeof(MQXQH));
}

} // namespace

// Searches the half-open index range lo to hi. 1145 lies within 1140 to 1149 and gives true; 1150
// falls between that range and 1279 and gives false. Zero and negative values are below the first
// range and give false.
bool IsEbcdicCcsid(MQLONG ccsid) {
  std::size_t lo = 0, hi = sizeof kEbcdicCcsids / sizeof kEbcdicCcsids[0];
  while (lo < hi) {
    std::size_t mid = (lo + hi) / 2;
    if (ccsid < kEbcdicCcsids[mid].lo)
      hi = mid;
    else if (ccsid > kEbcdicCcsids[mid].hi)
      lo = mid + 1;
    else
      return true;
  }
  return false;
}

void ConvertMqmd(MQMD* md, int swap, int ebcdic) {
  if (ebcdic) {
    const std::pair<char*, std::size_t> fields[] = {
        {md->StrucId, 4},       {md->Format, 8},          {md->ReplyToQ, 48},
        {md->ReplyToQMgr, 48},  {md->UserIdentifier, 12}, {md->ApplIdentityData, 32},
        {md->PutApplName, 28},  {md->PutDate, 8},         {md->PutTime, 8},
        {md->ApplOriginData, 4}};
    for (const auto& [field, len] : fields)
      Translate(field, len);
  }
  if (swap) {
    for (MQLONG* v : {&md->Version, &md->Report, &md->MsgType, &md->Expiry, &md->Feedback,
                      &md->Encoding, &md->CodedCharSetId, &md->Priority, &md->Persistence,
                      &md->BackoutCount, &md->PutApplType})
      *v = Swapped(*v, true);
  }
}

bool HoldsDeadLetterHeader(const run_context* rc) {
  return Holds(rc, MQFMT_DEAD_LETTER_HEADER, sizeof(MQDLH));
}
bool HoldsXmitHeader(const run_context* rc) {
  return Holds(rc, MQFMT_XMIT_Q_HEADER, sizeof(MQXQH));
}

// The order matters: each header is tested once, the dead-letter header first. A transmission
// header that follows it is removed too, but a dead-letter header behind a transmission header
// stays.
void StripHeaders(run_context* rc) {
  const MQMD* md = rc->cur_msg;
  // Both taken from the descriptor as it came, before any change.
  bool swap = (md->Encoding & MQENC_INTEGER_NORMAL) != 0;
  bool ebcdic = IsEbcdicCcsid(md->CodedCharSetId);
  // A header is only read when the data holds all of it.
  if (HoldsDeadLetterHeader(rc)) StripDeadLetter(rc, swap, ebcdic);
  // Tests the Format and length as the previous step left them, so both strips can apply to one
  // message.
  if (HoldsXmitHeader(rc)) StripXmit(rc, swap, ebcdic);
}
