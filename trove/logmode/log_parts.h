// The stored parts of large messages: "AQM Put Part" records are logged
// before the "AQM Put Message" record that ends their chain of PrevLSNs,
// so they wait in the run's list (run_context::log_parts) until joined.
#pragma once

#include <cstdint>

#include "logmode/log_source.h"
#include "mqi/mqi.h"

struct run_context;

// One list element, from CSGetMem with capacity data bytes after it. Never
// released during the run; a free element (length 0) takes a later part of
// at most its capacity.
struct log_part {
  log_part* next;
  std::int32_t capacity;
  std::int32_t length;         // bytes held; 0 = free
  char lsn[LOG_LSN_SIZE];      // LSN of the part's record
  char prev_lsn[LOG_LSN_SIZE]; // the part's PrevLSN; empty = first of its chain
  std::int32_t reported;       // already reported as left over
  std::int32_t in_chain;       // on the chain now being joined
  log_part* older;             // next older part of that chain
  MQBYTE data[];
};

// A free part of at least length bytes (reused, or new at the list's end),
// or null when memory is exhausted. lsn and prev_lsn are set; length stays
// 0 until the caller has filled the data.
log_part* TakeLogPart(run_context* rc, std::int32_t length, const char* prev_lsn);

// Appends to msg_buf, after the *held bytes of the put record's data, the
// parts of the chain that prev_lsn starts: the oldest needed first, taking
// parts back until the lengths reach expected or the chain begins. A first
// part that was never stored appends nothing. The joined parts become free.
// 0, 2242 after a diagnostic (a missing or repeated LSN further back), or
// the buffer's 2071.
int AppendLogParts(run_context* rc, const char* prev_lsn, std::int32_t* held,
                   std::int32_t expected);

// Reports each part still holding data that was not reported before, as
// left over by message messages_seen. 2110 when there was one, else 0.
int ReportLeftoverParts(run_context* rc);
