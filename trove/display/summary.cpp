// The queue summary (-ds): age and size histograms, extremes, averages and
// how full the queue is.
#include "display/summary.h"

#include <cstdio>
#include <cstring>

#include "ground/run_context.h"
#include "runtime/format.h"
#include "runtime/out.h"

// Bounds are in seconds and must ascend, because the first one above the age wins. Months and
// years are whole weeks: 7862400 is 91 days and 31449600 is 364. The closing 0 is not compared
// with anything. PrintHistogram takes its column width from the first label, so the labels must
// stay equally long.
const bucket AgeBuckets[AGE_BUCKETS] = {
    {"< 2  secs", 2},        {"< 10 secs", 10},       {"< 1   min", 60},
    {"< 1  hour", 3600},     {"< 1   day", 86400},    {"< 1  week", 604800},
    {"< 2 weeks", 1209600},  {"< 4 weeks", 2419200},  {"< 3 month", 7862400},
    {"< 6 month", 15724800}, {"< 1  year", 31449600}, {"> 1  year", 0},
};
// Bounds are in bytes and exclusive: a message of 1024 bytes counts under "<  4KB", not "<  1KB".
const bucket SizeBuckets[SIZE_BUCKETS] = {
    {"< 100B", 100},     {"<  1KB", 1024},     {"<  4KB", 4096},     {"<100KB", 102400},
    {"<  1MB", 1048576}, {"< 10MB", 10485760}, {"< 50MB", 52428800}, {"> 50MB", 0},
};

// The scan stops before the last entry, whose bound of 0 no value could lie below; whatever passes
// the other bounds falls there. It needs count to be at least 1.
int BucketIndex(const bucket* table, int count, std::uint64_t value) {
  for (int i = 0; i < count - 1; ++i)
    if (value < table[i].bound) return i;
  return count - 1;
}

namespace {

constexpr std::int64_t MB = 1048576;

// Put time of the current message as UTC seconds, and its hundredths; a
// date or time that does not convert counts as the epoch.
std::int64_t PutSeconds(const MQMD* md, int* hundredths) {
  // PutTime is eight characters with no terminator; the ninth, zeroed byte ends the string for
  // sscanf.
  char time[9] = {};
  std::memcpy(time, md->PutTime, 8);
  // Hours, minutes and seconds are parsed just to reach the last two digits: "14302575" gives 75
  // hundredths. All four fields must convert, or the hundredths are 0.
  int h = 0, m = 0, s = 0, cs = 0;
  *hundredths = std::sscanf(time, "%2d%2d%2d%2d", &h, &m, &s, &cs) == 4 ? cs : 0;
  std::int64_t put = PutTimeUtc(md->PutDate, md->PutTime);
  return put < 0 ? 0 : put;
}

void KeepIds(const MQMD* md, MQBYTE* msgid, MQBYTE* correlid) {
  std::memcpy(msgid, md->MsgId, sizeof md->MsgId);
  std::memcpy(correlid, md->CorrelId, sizeof md->CorrelId);
}

// Expects msgs_selected to count the current message already: at 1 it seeds all four extremes,
// whatever the fields held before. Later messages must beat an extreme strictly, so on a tie the
// earlier message keeps its place and its identifiers. Whole seconds decide the age; the
// hundredths are stored along with them for printing.
void UpdateExtremes(run_context* rc, std::int64_t age, std::int64_t age_cs) {
  const MQMD* md = rc->cur_msg;
  bool first = rc->msgs_selected == 1;
  if (first || age < rc->youngest_age) {
    rc->youngest_age = age;
    rc->youngest_age_cs = age_cs;
    KeepIds(md, rc->youngest_msgid, rc->youngest_correlid);
  }
  if (first || age > rc->oldest_age) {
    rc->oldest_age = age;
    rc->oldest_age_cs = age_cs;
    KeepIds(md, rc->oldest_msgid, rc->oldest_correlid);
  }
  if (first || rc->msg_len < rc->smallest_len) {
    rc->smallest_len = rc->msg_len;
    KeepIds(md, rc->smallest_msgid, rc->smallest_correlid);
  }
  if (first || rc->msg_len > rc->biggest_len) {
    rc->biggest_len = rc->msg_len;
    KeepIds(md, rc->biggest_msgid, rc->biggest_correlid);
  }
}

// Writes two digits for each of the 24 bytes, high half first (0x4F becomes "4F"), and a
// terminator, so out must hold 49 bytes.
void HexId(const MQBYTE* id, char* out) {
  static const char kHex[] = "0123456789ABCDEF";
  for (int i = 0; i < 24; ++i) {
    out[2 * i] = kHex[id[i] >> 4];
    out[2 * i + 1] = kHex[id[i] & 15];
  }
  out[48] = '\0';
}

// Divides by msgs_selected, so the caller must make sure that it is not 0; the same holds for
// SizeExtremes.
void AgeExtremes(const run_context* rc) {
  PrintAgeLine("Youngest", rc->youngest_age_cs);
  PrintIds(rc, rc->youngest_msgid, rc->youngest_correlid);
  PrintAgeLine("Oldest", rc->oldest_age_cs);
  PrintIds(rc, rc->oldest_msgid, rc->oldest_correlid);
  PrintAgeLine("Average", rc->total_age_cs / rc->msgs_selected);
}

void SizeExtremes(const run_context* rc) {
  // One buffer serves all three lines because each is printed before the next is formatted.
  char text[100];
  Err("Smallest Message : %s\n", FormatUnits(rc->smallest_len, text, ByteUnits, 0));
  PrintIds(rc, rc->smallest_msgid, rc->smallest_correlid);
  Err("Biggest  Message : %s\n", FormatUnits(rc->biggest_len, text, ByteUnits, 0));
  PrintIds(rc, rc->biggest_msgid, rc->biggest_correlid);
  auto average = rc->total_len / static_cast<std::uint64_t>(rc->msgs_selected);
  Err("Average  Message : %s\n",
      FormatUnits(static_cast<std::int64_t>(average), text, ByteUnits, 0));
}

double Percent(double part, double whole) { return whole > 0 ? part / whole * 100 : 0.0; }

char* Bytes(std::int64_t value, char* text) {
  return FormatUnits(value, text, ByteUnits, UNITS_SHORT | UNITS_TWO_DECIMALS);
}
char* Megabytes(std::int64_t value, char* text) {
  return FormatUnits(value, text, MegabyteUnits, UNITS_SHORT | UNITS_TWO_DECIMALS);
}

// Needs a positive max_depth. cur_max_file_size counts megabytes, so the bytes read are divided by
// MB before the two are compared.
void DepthRows(const run_context* rc, const queue_handle* q) {
  char cur[100], max[100];
  auto bytes = static_cast<double>(rc->bytes_read);
  Err("Messages          %11d %11d  %5.1f %%\n", rc->msgs_read, q->max_depth,
      Percent(rc->msgs_read, q->max_depth));
  double pct;
  if (q->cur_max_file_size > 0) {
    Megabytes(q->cur_max_file_size, max);
    pct = Percent(bytes / MB, q->cur_max_file_size);
  } else {
    // With no file limit known, the most the queue could hold stands in for it: 4194304 bytes
    // times a depth of 5000 is 20971520000, shown as 20000 megabytes. The cast comes before the
    // multiplication because such a product does not fit 32 bits.
    std::int64_t product = static_cast<std::int64_t>(q->max_msg_len) * q->max_depth;
    if (product > MB)
      Megabytes(product / MB, max);
    else
      Bytes(product, max);
    // Taken from the undivided product, so the rounding of the displayed maximum does not reach
    // the percentage.
    pct = Percent(bytes, static_cast<double>(product));
  }
  Err("Message Bytes      %11s %11s %5.1f %%\n",
      Bytes(static_cast<std::int64_t>(rc->bytes_read), cur), max, pct);
}

void FileRows(const run_context* rc, const queue_handle* q) {
  char cur[100], max[100];
  // Each message counts 364 bytes beyond its own length: 1000 messages of 1000 bytes make 1364000.
  std::int64_t data =
      static_cast<std::int64_t>(rc->msgs_read) * 364 + static_cast<std::int64_t>(rc->bytes_read);
  Err("Data Bytes         %11s %11s %5.1f %%\n", Bytes(data, cur),
      Megabytes(q->cur_max_file_size, max),
      Percent(static_cast<double>(data) / MB, q->cur_max_file_size));
  Err("Queue File Size    %11s %11s %5.1f %%\n", Megabytes(q->cur_q_file_size, cur),
      Megabytes(q->cur_max_file_size, max), Percent(q->cur_q_file_size, q->cur_max_file_size));
}

void QueueSizeSummary(const run_context* rc, const queue_handle* q) {
  // Without a queue, or with neither limit known, not even the title appears. Below, each group of
  // rows depends on its own limit.
  if (!q || (q->max_depth <= 0 && q->cur_max_file_size <= 0)) return;
  PrintTitle("Queue Size Summary");
  Err("\n                     Current     Maximum     Full\n");
  Err("                    ---------   ---------  -------\n");
  if (q->max_depth > 0) DepthRows(rc, q);
  if (q->cur_max_file_size > 0) FileRows(rc, q);
}

} // namespace

int AddToSummary(run_context* rc) {
  int hundredths = 0;
  std::int64_t put = PutSeconds(rc->cur_msg, &hundredths);
  // Ages are kept twice: whole seconds choose the bucket and the extremes, hundredths feed the
  // average and the printed ages. A put time that did not convert is 0, which makes the age the
  // whole time since the epoch.
  std::int64_t age = rc->now - put;
  std::int64_t age_cs = rc->start_csecs - (put * 100 + hundredths);
  UpdateExtremes(rc, age, age_cs);
  rc->total_age_cs += age_cs;
  rc->total_len += static_cast<std::uint64_t>(rc->msg_len);
  // A put time in the future is a huge unsigned age: the last bucket.
  ++rc->age_counts[BucketIndex(AgeBuckets, AGE_BUCKETS, static_cast<std::uint64_t>(age))];
  ++rc->size_counts[BucketIndex(SizeBuckets, SIZE_BUCKETS,
                                static_cast<std::uint64_t>(rc->msg_len))];
  return 0;
}

void PrintTitle(const char* title) {
  char rule[128];
  std::size_t n = std::strlen(title);
  // A title longer than 127 characters is printed whole, but its rule is cut to fit the buffer.
  if (n >= sizeof rule) n = sizeof rule - 1;
  std::memset(rule, '=', n);
  rule[n] = '\0';
  // No line feed follows the rule; callers start their next output with one.
  Err("\n%s\n%s", title, rule);
}

// Prints labels, dashes and counters in blocks of per_row columns: 12 buckets at 6 per row give
// two blocks. per_row must be positive or the loop would not advance, and the first label must be
// shorter than 64 characters to leave room for the terminator.
void PrintHistogram(const char* title, const std::int32_t* counters, const bucket* buckets,
                    int count, int per_row) {
  PrintTitle(title);
  Err("\n\n");
  int width = static_cast<int>(std::strlen(buckets[0].label));
  char dashes[64];
  std::memset(dashes, '-', static_cast<std::size_t>(width));
  dashes[width] = '\0';
  for (int row = 0; row < count; row += per_row) {
    int end = row + per_row < count ? row + per_row : count;
    for (int i = row; i < end; ++i)
      Err("%s ", buckets[i].label);
    Err("\n");
    for (int i = row; i < end; ++i)
      Err("%s ", dashes);
    Err("\n");
    for (int i = row; i < end; ++i)
      Err("%*d ", width, counters[i]);
    Err("\n\n");
  }
}

void PrintIds(const run_context* rc, const MQBYTE* msgid, const MQBYTE* correlid) {
  char hex[49];
  if (rc->opts & SUMMARY_MSGID) {
    HexId(msgid, hex);
    Err("     Message Id:%48.48s\n", hex);
  }
  if (rc->opts & SUMMARY_CORRELID) {
    HexId(correlid, hex);
    Err("     Correl  Id:%48.48s\n", hex);
  }
  // The blank line closes the identifiers, and is left out when neither was asked for.
  if (rc->opts & (SUMMARY_MSGID | SUMMARY_CORRELID)) Err("\n");
}

void PrintAgeLine(const char* label, std::int64_t age_cs) {
  char text[100];
  int flags = UNITS_SEVERAL | UNITS_SHORT;
  // Below 6000 hundredths, one minute, the decimals of the seconds are shown too.
  if (age_cs < 6000) flags |= UNITS_LAST_DECIMALS;
  Err("%-8.8s Message : %s\n", label, FormatUnits(age_cs, text, TimeUnitsCs, flags));
}

void PrintSummary(run_context* rc, const queue_handle* queue) {
  PrintTotalsLine("Read", rc->files_read, rc->msgs_read, rc->bytes_read, 1);
  // The histograms, extremes and averages are of the messages a selection
  // chose; the totals and the queue's fullness of every message read.
  PrintHistogram("Message Ages", rc->age_counts, AgeBuckets, AGE_BUCKETS, 6);
  // With nothing selected the extremes were not set and the averages would divide by zero; the
  // histograms still print, all counters as they stand.
  if (rc->msgs_selected > 0) AgeExtremes(rc);
  PrintHistogram("Message Sizes", rc->size_counts, SizeBuckets, SIZE_BUCKETS, 8);
  if (rc->msgs_selected > 0) SizeExtremes(rc);
  QueueSizeSummary(rc, queue);
}
