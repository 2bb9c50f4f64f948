// The selection summary printed at the start of a run.
#include <cinttypes>

#include "frame/ebcdic.h"
#include "frame/selection.h"
#include "mq/reason_text.h"
#include "runtime/format.h"
#include "runtime/out.h"

namespace {

// Writes the selection settings of the run context as readable lines and, on the way, puts the
// message index range in order. PrintSelection drives the rest: it picks the wording of the range,
// normalises the range, and then calls one printer per group of conditions. The printers only read
// the context and skip a condition whose flag is off or whose field holds its unset value.
// NormaliseRange can also be called alone, and is the one step that changes the context.
enum class range_line { none, up_to, only, span, onwards };

// Chosen from the range as given, before it is normalised.
range_line RangeLine(const run_context* rc) {
  if (rc->range_first == 0) return rc->range_last == 0 ? range_line::none : range_line::up_to;
  if (rc->range_last == 0) return range_line::onwards;
  return rc->range_first == rc->range_last ? range_line::only : range_line::span;
}

void PrintRange(const run_context* rc, range_line line) {
  switch (line) {
  case range_line::none:
    break;
  case range_line::up_to:
    Err("  Message index up to %d.\n", rc->range_last);
    break;
  case range_line::only:
    Err("  Message index %d only.\n", rc->range_first);
    break;
  case range_line::span:
    Err("  Message indexes %d -> %d.\n", rc->range_first, rc->range_last);
    break;
  case range_line::onwards:
    Err("  Message indexes %d onwards.\n", rc->range_first);
    break;
  }
}

// Two upper-case hex digits per byte into out (room for 2 * len + 1).
const char* HexText(const MQBYTE* bytes, std::size_t len, char* out) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (std::size_t i = 0; i < len; ++i) {
    // The high half goes first, so 0x4F becomes '4' then 'F'. The shift relies on MQBYTE being
    // unsigned.
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0xF];
  }
  out[2 * len] = '\0';
  return out;
}

// A bound of -1 means not given, so 0 is a real bound and is printed.
void PrintBounds(const run_context* rc) {
  char units[100];
  if (rc->sql_selector) Err("  Messages matching selector '%s'\n", rc->sql_selector);
  if (rc->size_atleast != -1)
    Err("  Message size greater or equal to %s\n",
        FormatUnits(rc->size_atleast, units, ByteUnits, 3));
  if (rc->size_below != -1)
    Err("  Message size less than %s\n", FormatUnits(rc->size_below, units, ByteUnits, 3));
  if (rc->prio_min != -1) Err("  Message priority greater or equal to %d\n", rc->prio_min);
  if (rc->prio_max != -1) Err("  Message priority less than or equal to %d\n", rc->prio_max);
}

void PrintIds(const run_context* rc) {
  // This one buffer serves all three identifiers, since MQ identifiers are 24 bytes each. Every
  // text is printed before the next overwrites it.
  char hex[2 * sizeof rc->sel_msgid + 1];
  if (rc->opts & BY_MSGID) Err("  Message Identifier 0x'%s'\n", HexText(rc->sel_msgid, 24, hex));
  if (rc->opts & BY_CORRELID)
    Err("  Correlation Identifier 0x'%s'\n", HexText(rc->sel_correlid, 24, hex));
  if (rc->opts & BY_GROUPID) Err("  Group Identifier 0x'%s'\n", HexText(rc->sel_groupid, 24, hex));
}

// The put-time bounds; the local time text ends its own line.
void PrintTimes(const run_context* rc) {
  // The age and the time need separate buffers because one Err call prints both.
  char age[100];
  char when[64];
  bool trace = rc->debug & DEBUG_TIME;
  // A time of 0 means no bound. An age is shown only beside a non-zero time, so ages must have
  // been turned into times before this runs.
  if (std::int64_t t = rc->younger_than_time) {
    if (rc->younger_age_secs)
      Err("  Younger than (%s) %s", FormatDuration(age, rc->younger_age_secs),
          LocalTimeText(t, when, sizeof when));
    else
      Err("  Put after  %s", LocalTimeText(t, when, sizeof when));
    if (trace) Err("  Put after  %" PRId64 " (%" PRId64 ")", t, rc->now - t);
  }
  if (std::int64_t t = rc->older_than_time) {
    LocalTimeText(t, when, sizeof when);
    // With both bounds shown, the wider gap in "Older   than" lines it up with "Younger than".
    if (!rc->older_age_secs)
      Err("  Put before %s", when);
    else if (rc->younger_than_time)
      Err("  Older   than (%s) %s", FormatDuration(age, rc->older_age_secs), when);
    else
      Err("  Older than (%s) %s", FormatDuration(age, rc->older_age_secs), when);
    if (trace) Err("  Put before %" PRId64 " (%" PRId64 ")", t, rc->now - t);
  }
}

void PrintDeadLetter(const run_context* rc) {
  if (rc->opts2 & DLQ_TARGET) {
    // The slash form is used when a queue manager mask is set or both masks are empty. A queue
    // mask alone is printed without a slash. The precision of 48 stops the print even if a mask
    // fills its field without a terminator.
    if (rc->dlq_qmgr_mask[0] != '\0' || rc->dlq_queue_mask[0] == '\0')
      Err("  Messages targeted to %.48s/%.48s\n", rc->dlq_qmgr_mask, rc->dlq_queue_mask);
    else
      Err("  Messages targeted to %.48s\n", rc->dlq_queue_mask);
  }
  if (rc->opts2 & DLQ_REASON)
    Err("  Messages with DLQ Reason %d %s\n", rc->dlq_reason, ReasonText(rc->dlq_reason));
}

void PrintSearch(const search_kind& kind, const search_string& s) {
  // Sized for the hex form, the longest one: two characters per byte and the terminator.
  char shown[2 * sizeof s.text + 1];
  const auto* bytes = reinterpret_cast<const MQBYTE*>(s.text);
  // A length that reaches the size of the text field is cut to one less than that size, so the
  // loops below stay inside both arrays.
  std::size_t len = s.len < sizeof s.text ? s.len : sizeof s.text - 1;
  if (kind.coding == search_coding::hex) {
    HexText(bytes, len, shown);
  } else {
    // EBCDIC search text is held in EBCDIC, so it is mapped back to ASCII to be readable here.
    for (std::size_t i = 0; i < len; ++i)
      shown[i] = static_cast<char>(kind.coding == search_coding::ebcdic ? EbcdicToAscii[bytes[i]]
                                                                        : bytes[i]);
    shown[len] = '\0';
  }
  Err("  %s the %s string %s'%s'\n", kind.negated ? "Not containing" : "Containing",
      kind.shown_name, kind.coding == search_coding::hex ? "0x" : "", shown);
}

} // namespace

void NormaliseRange(run_context* rc) {
  if (rc->range_first == 0 && rc->range_last != 0) rc->range_first = 1;
  // Only a range with both ends given can be swapped; a last index of 0 means open-ended and must
  // stay last.
  if (rc->range_first != 0 && rc->range_last != 0 && rc->range_first > rc->range_last) {
    std::int32_t t = rc->range_first;
    rc->range_first = rc->range_last;
    rc->range_last = t;
  }
}

void PrintSelection(run_context* rc) {
  // This must come before NormaliseRange: a range of 0 to 1 becomes 1 to 1, which would then be
  // worded as "only" instead of "up to".
  range_line line = RangeLine(rc);
  NormaliseRange(rc);
  // Quiet runs return only now, because the range must be in order whether or not it is shown.
  if (rc->opts & QUIET) return;
  if (rc->debug & DEBUG_TIME) Err("Current Time:%" PRId64 "\n", rc->now);
  Err("%s", rc->opts2 & DLQ_INVERT ? "Inverse Message selection active:\n"
                                   : "Message selection active:\n");
  PrintRange(rc, line);
  PrintBounds(rc);
  PrintIds(rc);
  PrintTimes(rc);
  PrintDeadLetter(rc);
  for (const search_kind& kind : SearchKinds)
    for (const search_string& s : rc->*kind.list)
      if (s.len != 0) PrintSearch(kind, s);
  Err("\n");
}
