// Message rows in the store: inserted, removed or hidden in a unit, and
// found in queue order (what a message is to a queue: qmlite/session/).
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

// Stores a row for the message on queue `qid`: available at once, or
// pending in the unit of store connection `uow_conn` (0: none).
MQLONG MsgRowInsert(Store& s, int64_t qid, const MQMD& md, const void* data, int64_t len,
                    int64_t uow_conn, int64_t now_ms, std::span<const unsigned char> props);
// Deletes row `id`, or hides it in the unit of `uow_conn`.
MQLONG MsgRowRemove(Store& s, int64_t id, int64_t uow_conn);

// Where a search of a queue starts: at its front, after a cursor
// (prio_key, id) among the same priority or among the lower ones, or at
// the cursor's own row.
enum class MsgSearch { First, AfterSame, AfterLower, At };

// The ids a search must match; a null one matches any.
struct MsgIds {
  const MQBYTE *msgid = nullptr, *correlid = nullptr, *groupid = nullptr;
};

// The available rows of one search, in queue order, one at a time; the
// index of an id given is used.  Data() and Props() are those of the row
// Next() gave, until the next call or Release(), which lets the rows go
// before one of them is changed.
class MsgScan {
public:
  MsgScan(Store& s, MsgSearch from, int64_t qid, int64_t prio_key, int64_t id, const MsgIds& ids);
  ~MsgScan();
  MsgScan(const MsgScan&) = delete;
  MsgScan& operator=(const MsgScan&) = delete;
  bool Next(MsgRow& m);
  std::span<const unsigned char> Data() const;
  std::span<const unsigned char> Props() const;
  void Release();

private:
  sqlite3_stmt* st_;
};

// Changes with every commit of another connection to the database.
int64_t DataVersion(Store& s);
// What queue `qid` holds: the bytes of its rows, and its rows in a unit.
int64_t StoredBytes(Store& s, int64_t qid);
int64_t PendingCount(Store& s, int64_t qid);

} // namespace qmlite
