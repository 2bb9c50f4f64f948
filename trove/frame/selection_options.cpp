// Selection options: -r -z -P -g -G -H and the search strings -s -S -e -E
// -x -X (time selection -T is in selection_time.cpp).
#include <cctype>
#include <cstring>
#include <limits>

#include "frame/ebcdic.h"
#include "frame/option_handlers.h"
#include "frame/queue_names.h"
#include "frame/selection.h"
#include "ground/option_letters.h"
#include "runtime/cs.h"
#include "runtime/format.h"
#include "runtime/option_text.h"
#include "runtime/out.h"

namespace {

constexpr int kOptionsError = MQRC_OPTIONS_ERROR;
constexpr int kTextLimit = 99;
// 198 hex digits decode to 99 bytes, so the longest hex or character string fits text[100] and
// leaves its last byte zero.
constexpr int kHexLimit = 198;
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

using sc = search_coding;

constexpr search_kind kSearchKinds[] = {
    {'s', &run_context::ascii_search, sc::ascii, false, kTextLimit, "ASCII", "search string",
     "ASCII"},
    {'S', &run_context::ascii_not_search, sc::ascii, true, kTextLimit, "ASCII 'not'",
     "search string", "ASCII"},
    {'e', &run_context::ebcdic_search, sc::ebcdic, false, kTextLimit, "Ebcdic", "search string",
     "EBCDIC"},
    {'E', &run_context::ebcdic_not_search, sc::ebcdic, true, kTextLimit, "Ebcdic 'not'",
     "search string", "EBCDIC"},
    {'x', &run_context::hex_search, sc::hex, false, kHexLimit, "Hex", "hex search string", "HEX"},
    {'X', &run_context::hex_not_search, sc::hex, true, kHexLimit, "Hex 'not'", "search string",
     "HEX"},
};

// The id field each id letter of -g fills.
struct id_kind {
  char letter;
  MQBYTE (run_context::*id)[24];
};

constexpr id_kind kIdKinds[] = {
    {'m', &run_context::sel_msgid},
    {'c', &run_context::sel_correlid},
    {'g', &run_context::sel_groupid},
};

std::int32_t Clamp(std::int64_t v) {
  return static_cast<std::int32_t>(v > kInt32Max ? kInt32Max : v);
}

const id_kind* FindIdKind(char letter) {
  for (const id_kind& k : kIdKinds)
    if (k.letter == letter) return &k;
  return nullptr;
}

// Pairs of hex digits into out (at most size bytes); stops at the first
// character that is not a hex digit, and drops a last odd digit.
std::size_t DecodeHex(const char* text, MQBYTE* out, std::size_t size) {
  std::size_t n = 0;
  for (; n < size; ++n) {
    int high = HexDigit(text[2 * n]);
    // The second digit is read only after a valid first one, so the scan cannot step over the
    // terminator. "4A7" yields the single byte 0x4A.
    int low = high < 0 ? -1 : HexDigit(text[2 * n + 1]);
    if (low < 0) break;
    out[n] = static_cast<MQBYTE>(high << 4 | low);
  }
  return n;
}

bool AllHex(const char* text) {
  for (; *text; ++text)
    if (HexDigit(*text) < 0) return false;
  return true;
}

void StoreSearch(search_string* entry, const search_kind& kind, const char* arg, std::size_t len) {
  std::memset(entry->text, 0, sizeof entry->text);
  if (kind.coding == sc::hex) {
    entry->len =
        static_cast<std::uint32_t>(DecodeHex(arg, reinterpret_cast<MQBYTE*>(entry->text), len / 2));
    return;
  }
  for (std::size_t i = 0; i < len; ++i) {
    auto c = static_cast<unsigned char>(arg[i]);
    entry->text[i] = static_cast<char>(kind.coding == sc::ebcdic ? AsciiToEbcdic[c] : c);
  }
  entry->len = static_cast<std::uint32_t>(len);
}

// A decimal number with an optional fraction, read in single precision.
float ReadDecimal(const char** p, const char* end) {
  double value = 0;
  for (; *p < end && std::isdigit(static_cast<unsigned char>(**p)); ++*p)
    value = value * 10 + (**p - '0');
  if (*p < end && **p == '.') {
    double scale = 0.1;
    for (++*p; *p < end && std::isdigit(static_cast<unsigned char>(**p)); ++*p, scale /= 10)
      value += (**p - '0') * scale;
  }
  return static_cast<float>(value);
}

// A sum of "<number>[blanks][unit]" terms; a number counts as bytes without
// a unit only when it ends the text. Truncated to whole bytes.
std::int32_t ParseSize(const char* p, const char* end) {
  double total = 0;
  while (p < end) {
    if (!std::isdigit(static_cast<unsigned char>(*p)) && *p != '.') {
      ++p;
      continue;
    }
    float number = ReadDecimal(&p, end);
    while (p < end && *p == ' ')
      ++p;
    if (p == end) {
      total += number;
    } else if (std::int64_t factor = UnitFactor(ByteUnits, *p)) {
      total += static_cast<double>(number) * static_cast<double>(factor);
      ++p;
    }
  }
  return total >= static_cast<double>(kInt32Max) ? static_cast<std::int32_t>(kInt32Max)
                                                 : static_cast<std::int32_t>(total);
}

// Sets one size bound from the text [p, end); a bound may be set once.
bool SetSizeBound(std::int32_t* bound, const char* name, const char* p, const char* end) {
  // An empty side of the comma leaves its bound alone, so ",500" sets only the upper one and a
  // later option can still set the lower. The -1 from InitRunContext marks a bound as unset.
  if (p == end) return true;
  if (*bound != -1) {
    Err("You can only specify the '%s' message size once\n", name);
    return false;
  }
  *bound = ParseSize(p, end);
  return true;
}

} // namespace

// The extern declaration in selection.h gives this const object external linkage; without it the
// name would be local to this source.
const std::span<const search_kind> SearchKinds{kSearchKinds};

// Takes three forms: "5" selects message 5 alone, "5..10" runs from 5 to 10, and "5#10" is a start
// and a count, ending at 5 + 10 - 1 = 14. If the start is left out, range_first keeps its value;
// while that is 0, the count itself becomes the end.
int OptRange(run_context* rc, option_scan*, const char* arg) {
  const char* p;
  std::int32_t first = LeadingDigits(arg, &p);
  if (p != arg) rc->range_first = first;
  const char* rest = p;
  if (*p == '#') {
    ++p;
  } else if (p[0] == '.' && p[1] == '.') {
    p += 2;
  }
  const char* end;
  std::int32_t second = LeadingDigits(p, &end);
  if (*end != '\0' || (p == rest && *rest != '\0')) {
    Err("Invalid message range parameter '%s'\n", arg);
    return kOptionsError;
  }
  if (*rest == '\0')
    rc->range_last = rc->range_first;
  else if (*rest == '.')
    rc->range_last = second;
  else
    rc->range_last = rc->range_first ? Clamp(std::int64_t{rc->range_first} + second - 1) : second;
  rc->opts |= SELECTING;
  return 0;
}

int OptSize(run_context* rc, option_scan*, const char* arg) {
  const char* end = arg + std::strlen(arg);
  const char* comma = std::strchr(arg, ',');
  if (!SetSizeBound(&rc->size_atleast, "larger than", arg, comma ? comma : end))
    return kOptionsError;
  if (comma && !SetSizeBound(&rc->size_below, "less than", comma + 1, end)) return kOptionsError;
  rc->opts |= SELECTING;
  return 0;
}

// Either side may be left out: "3" or "3," sets only the minimum and ",5" only the maximum, and
// the other bound keeps its value.
int OptPriority(run_context* rc, option_scan*, const char* arg) {
  const char* comma = std::strchr(arg, ',');
  if (arg[0] != '\0' && arg != comma) rc->prio_min = LeadingInt(arg);
  if (comma && comma[1] != '\0') rc->prio_max = LeadingInt(comma + 1);
  rc->opts |= SELECTING;
  return 0;
}

int OptGetById(run_context* rc, option_scan*, const char* arg) {
  bool hex = arg[0] == kGetByIdLetters.lead;
  const sub_letter* row = FindSubLetter(kGetByIdLetters, hex ? arg[1] : arg[0]);
  const id_kind* kind = row && row->word ? FindIdKind(row->letter) : nullptr;
  if (!kind) {
    if (hex)
      Err("Unrecognised 'g' flag '%c', please specify 'm','c' or 'g'\n", arg[1]);
    else
      Err("Unrecognised 'g' flag '%c', please specify 'm',c','g' or 'x'\n", arg[0]);
    return kOptionsError;
  }
  MQBYTE* id = rc->*kind->id;
  if (hex) {
    std::size_t n = DecodeHex(arg + 2, id, sizeof rc->sel_msgid);
    std::memset(id + n, 0, sizeof rc->sel_msgid - n);
  } else {
    std::size_t n = strnlen(arg + 1, sizeof rc->sel_msgid);
    std::memcpy(id, arg + 1, n);
    std::memset(id + n, ' ', sizeof rc->sel_msgid - n);
  }
  SetSubLetter(rc, *row);
  return 0;
}

int OptDeadLetter(run_context* rc, option_scan*, const char* arg) {
  if (arg[0] == '\0' || arg[1] != ':') {
    Err("':' missing as second character in parameter '-G %s'\n", arg);
    return kOptionsError;
  }
  const sub_letter* row = FindSubLetter(kDeadLetterLetters, arg[0]);
  if (!row) {
    Err("Unrecognised 'G' flag '%c'\n", arg[0]);
    return 0;
  }
  if (arg[0] == 'r') {
    rc->dlq_reason = LeadingInt(arg + 2);
  } else if (arg[0] == 't') {
    if (!SplitQueueName(rc, rc->queue_sep, arg + 2, rc->dlq_qmgr_mask, rc->dlq_queue_mask, 0))
      return kOptionsError;
    rc->dlq_qmgr_mask_len = static_cast<std::int32_t>(strnlen(rc->dlq_qmgr_mask, MQ_NAME_LEN));
    rc->dlq_queue_mask_len = static_cast<std::int32_t>(strnlen(rc->dlq_queue_mask, MQ_NAME_LEN));
  }
  SetSubLetter(rc, *row);
  // i only reverses the outcome of the other selections.
  if (arg[0] != 'i') rc->opts |= SELECTING;
  return 0;
}

int OptSelector(run_context* rc, option_scan*, const char* arg) {
  std::size_t size = std::strlen(arg) + 1;
  char* copy = static_cast<char*>(CSGetMem(size));
  if (!copy) {
    Err("Can not allocate memory for the SQL92 selector.\n");
    return MQRC_STORAGE_NOT_AVAILABLE;
  }
  std::memcpy(copy, arg, size);
  // The earlier selector is freed only once the new copy exists, so a failed allocation leaves it
  // in place. A repeated option replaces the selector.
  CSFreeMem(rc->sql_selector);
  rc->sql_selector = copy;
  rc->opts |= SELECTING;
  return 0;
}

int OptSearch(run_context* rc, option_scan* scan, const char* arg) {
  const search_kind* kind = &kSearchKinds[0];
  for (const search_kind& k : kSearchKinds)
    if (k.letter == scan->letter) kind = &k;
  search_string* list = rc->*kind->list;
  search_string* entry = nullptr;
  // Running downwards leaves entry at the lowest free index, so strings are stored in the order
  // given. A length of 0 marks an entry as free.
  for (int i = MAX_SEARCH_STRINGS - 1; i >= 0; --i)
    if (list[i].len == 0) entry = &list[i];
  if (!entry) {
    Err("Sorry, you can only specify %d %s search strings\n", MAX_SEARCH_STRINGS, kind->count_name);
    return kOptionsError;
  }
  std::size_t len = std::strlen(arg);
  if (len > static_cast<std::size_t>(kind->limit)) {
    Err("Sorry the %s is limited to %d characters\n", kind->limit_name, kind->limit);
    return kOptionsError;
  }
  // Checked before storing because DecodeHex stops at a bad digit without reporting it, which
  // would leave a shortened string to search for.
  if (kind->coding == sc::hex && !AllHex(arg)) {
    Err("Sorry the %shex search string does not appear to be hex\n",
        kind->negated ? "negative " : "");
    return kOptionsError;
  }
  StoreSearch(entry, *kind, arg, len);
  rc->opts |= SELECTING;
  return 0;
}
