// Room to take messages off a full file system.
//
// Each queue manager's directory holds a reserve file of kReserveBytes.
// When a write of the database meets a full file system, a megabyte of the
// reserve is given up and the write tried again -- unless the thread is
// putting a message into the log: puts fail with 2192 (MQRC_STORAGE_MEDIUM_FULL) instead, and go
// on failing while the reserve is out, so the room is left to connections,
// opens, browses, gets and their commits.  Gets free pages inside the
// database that later puts reuse; the reserve is put back when the file
// system has room for it and a megabyte more.
//
// Draining must never need much new room, so the log of changes (SQLite's
// WAL) is copied into the database sooner when free space runs short: it
// then never holds more new pages than half the free space, and a full
// file system leaves a log that the reserve lets be checkpointed.
#pragma once

#include <cstdint>
#include <string>

struct sqlite3;
struct sqlite3_file;

namespace qmlite {

inline constexpr int64_t kReserveBytes = 4 << 20;

// The name of the SQLite VFS that does this; StoreOpen opens with it.
const char* ReserveVfs();

// Creates or completes the reserve of the queue-manager directory `dir`
// when the file system has room for it and a megabyte more; true when it
// is whole.
bool EnsureReserve(const std::string& dir);

// After StoreOpen: checkpoints by free space as well as by the log's size
// (the threshold of PRAGMA wal_autocheckpoint).  Returns what the WAL hook
// needs freed at close (StoreClose calls EndSpaceWatch).
void* WatchSpace(sqlite3* db, const std::string& dir);
void EndSpaceWatch(void* watch);

// Commits and the log's sync.  The database commits at SQLite's FULL level,
// which syncs the log after writing a commit's frames and before the
// commit becomes visible to other connections; the file methods make that
// sync real only for a commit the calling thread has marked durable, and
// skip it for every other commit (work that need not survive a power cut,
// on the disk by the next checkpoint): only a durable commit pays more.  When the sync of a durable
// commit fails, the commit's frame is made unreadable to a later recovery and the failure goes back
// to SQLite, which fails the commit and rolls it back: no connection ever saw it.  Checkpoints'
// syncs are always made.
//
// Marks the commit of `db`'s write transaction as durable, when `durable`,
// for the scope's life.  failed(): the log is not one of these file
// methods' (it cannot be marked), and the commit must not be made.
class DurableScope {
public:
  DurableScope(sqlite3* db, bool durable);
  ~DurableScope();
  DurableScope(const DurableScope&) = delete;
  DurableScope& operator=(const DurableScope&) = delete;
  bool failed() const { return failed_; }

private:
  sqlite3_file* log_ = nullptr;
  bool failed_ = false;
};

// Marks the calling thread as putting messages for the scope's life.
class PutScope {
public:
  PutScope();
  ~PutScope();
  PutScope(const PutScope&) = delete;
  PutScope& operator=(const PutScope&) = delete;

private:
  bool outer_;
};

} // namespace qmlite
