// Message rows: the one place messages enter and leave a queue, inside the
// caller's write transaction, and so where the recovery log is written.
#pragma once

#include <cstdint>
#include <span>

#include "qmlite/core/store.h"

namespace qmlite {

// A message row as MQGET reads it (its data is fetched separately).
struct MsgRow {
  int64_t id = 0, prio_key = 0;
  bool persistent = false;
  int64_t expires = 0; // ms since the epoch; 0 never
  int64_t backout = 0, put_ms = 0;
  MQMD md; // version 2, as stored
  int64_t length = 0;
};

// Stores the message on queue `qid`: available at once, or pending in the
// unit of store connection `uow_conn` (0: none).  The stored depth counts
// committed messages only: it changes here outside a unit, at commit inside.
// `props` holds the properties set through message handles, if any.
MQLONG InsertMessage(Store& s, int64_t qid, const MQMD& md, const void* data, int64_t len,
                     int64_t uow_conn, int64_t now_ms, std::span<const unsigned char> props = {});

// Removes message `id` of queue `qid`: deleted, or hidden in the unit of
// `uow_conn` (the stored depth changes at once, or when that unit commits).
MQLONG RemoveMessage(Store& s, int64_t qid, int64_t id, int64_t uow_conn);

// Reads the row the candidate statements (Sql::MsgFirst/MsgAfter) return.
void ReadMsgRow(sqlite3_stmt* st, MsgRow& m);
constexpr int kMsgDataColumn = 8;
constexpr int kMsgPropsColumn = 9;

} // namespace qmlite
