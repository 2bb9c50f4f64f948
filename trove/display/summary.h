// The queue summary (-ds), the totals lines that end a run, and the
// supporting displays. Everything goes to standard error.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mqi/mqi.h"

struct run_context;
struct queue_handle;

// Adds the current message to the summary statistics. Always 0.
int AddToSummary(run_context* rc);
// The summary report of a run; queue is the first input queue or null.
void PrintSummary(run_context* rc, const queue_handle* queue);

// One totals line: "Read", "Written" or "Counted".
void PrintTotalsLine(const char* label, std::int32_t files, std::int32_t messages,
                     std::uint64_t bytes, int show_files);
// The same line into buf of size bytes (with its line feed).
void FormatTotalsLine(char* buf, std::size_t size, const char* label, std::int32_t files,
                      std::int32_t messages, std::uint64_t bytes, int show_files);
// digits (an optional '-' then decimal digits, possibly after blanks)
// with commas between groups of three; out holds 40 bytes.
void GroupThousands(const char* digits, char* out);

// A histogram bucket: a label and its exclusive upper bound (0: no bound).
struct bucket {
  const char* label;
  std::uint64_t bound;
};
extern const bucket AgeBuckets[];
extern const bucket SizeBuckets[];
// Index of the first bucket whose bound lies above value, else the last.
int BucketIndex(const bucket* table, int count, std::uint64_t value);

void PrintTitle(const char* title);
void PrintHistogram(const char* title, const std::int32_t* counters, const bucket* buckets,
                    int count, int per_row);
void PrintIds(const run_context* rc, const MQBYTE* msgid, const MQBYTE* correlid);
void PrintAgeLine(const char* label, std::int64_t age_cs);
