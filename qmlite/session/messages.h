// Message rows: the one place messages enter and leave a queue, inside the
// caller's write transaction, and so where the recovery log is written.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "qmlite/core/store_messages.h"

namespace qmlite {

// A message with the properties of its handles (`props`, an MQRFH2 whose
// fields describe the data) in front of its data, as it leaves the
// queue's rows: for a transmission or dead-letter queue, and the log.
struct Folded {
  MQMD md;
  const void* data;
  int64_t len;
  std::vector<unsigned char> bytes; // holds the data when props were folded in
};
Folded FoldProperties(const MQMD& md, const void* data, int64_t len,
                      std::span<const unsigned char> props);

// Stores the message on queue `qid`: available at once, or pending in the
// unit of store connection `uow_conn` (0: none).  The stored depth counts
// committed messages only: it changes here outside a unit, at commit inside.
// `props` holds the properties set through message handles, if any.
MQLONG InsertMessage(Store& s, int64_t qid, const MQMD& md, const void* data, int64_t len,
                     int64_t uow_conn, int64_t now_ms, std::span<const unsigned char> props = {});

// Removes message `id` of queue `qid`: deleted, or hidden in the unit of
// `uow_conn` (the stored depth changes at once, or when that unit commits).
MQLONG RemoveMessage(Store& s, int64_t qid, int64_t id, int64_t uow_conn);

} // namespace qmlite
