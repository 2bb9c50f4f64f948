#include "qmlite/core/store_status.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "qmlite/core/store_sql.h"

namespace qmlite {

struct StatusCounts {
  uint64_t* shared = nullptr; // [0] writes begun, [1] writes ended
  bool known = false;         // `value` may be answered while the counts stay at `seen`
  uint64_t seen = 0;
  int value = 0;
  unsigned open_writes = 0; // this store's writes in its open transaction
};

namespace {

constexpr size_t kCountsBytes = 2 * sizeof(uint64_t);

uint64_t Load(uint64_t& v) { return std::atomic_ref<uint64_t>(v).load(); }
void Count(uint64_t& v) { std::atomic_ref<uint64_t>(v).fetch_add(1); }

// Opens the file of counts, making it when missing.  It is made whole
// under another name and linked into place, so an existing file is never
// written over: counts set back to zero could bring a reader's last count
// round again after a change.
int OpenCountsFile(const std::string& dir) {
  const std::string path = dir + "/status";
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd >= 0 || errno != ENOENT) return fd;
  std::string temp = path + ".XXXXXX";
  const int t = mkostemp(temp.data(), O_CLOEXEC);
  if (t < 0) return -1;
  // The database's own permissions, so that whoever may use it may count.
  struct stat db {};
  if (stat((dir + "/qm.db").c_str(), &db) == 0) fchmod(t, db.st_mode & 0666);
  const char zeros[kCountsBytes] = {};
  // Written, not only sized: a mapped page with no block behind it would
  // fault on a full file system.
  if (pwrite(t, zeros, kCountsBytes, 0) == static_cast<ssize_t>(kCountsBytes))
    link(temp.c_str(), path.c_str()); // another process may have linked its own first
  unlink(temp.c_str());
  close(t);
  return open(path.c_str(), O_RDWR | O_CLOEXEC);
}

int ReadStored(Store& s, int dflt) {
  const std::string v = AttrGet(s, "STATUS", std::to_string(dflt));
  return static_cast<int>(std::strtol(v.c_str(), nullptr, 10));
}

} // namespace

void OpenStatusCounts(Store& s) {
  const int fd = OpenCountsFile(s.dir);
  if (fd < 0) return;
  struct stat st {};
  void* p = fstat(fd, &st) == 0 && st.st_size >= static_cast<off_t>(kCountsBytes)
                ? mmap(nullptr, kCountsBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                : MAP_FAILED;
  close(fd);
  if (p == MAP_FAILED) return;
  s.status = new StatusCounts;
  s.status->shared = static_cast<uint64_t*>(p);
}

void CloseStatusCounts(Store& s) {
  if (s.status == nullptr) return;
  EndStatusWrites(s);
  munmap(s.status->shared, kCountsBytes);
  delete s.status;
  s.status = nullptr;
}

void EndStatusWrites(Store& s) {
  StatusCounts* c = s.status;
  if (c == nullptr) return;
  for (; c->open_writes > 0; --c->open_writes)
    Count(c->shared[1]);
}

int StatusRead(Store& s, int dflt) {
  StatusCounts* c = s.status;
  // Inside a transaction the answer is the transaction's snapshot.
  if (c == nullptr || !sqlite3_get_autocommit(s.db)) return ReadStored(s, dflt);
  // No write has begun since the value was read, and none was under way then.
  if (c->known && Load(c->shared[0]) == c->seen) return c->value;
  // Ended first: equal counts then mean that every write begun so far had
  // ended, its commit before the read that follows.
  const uint64_t ended = Load(c->shared[1]);
  const uint64_t begun = Load(c->shared[0]);
  const int v = ReadStored(s, dflt);
  // Kept only if no write began while it was read.
  c->known = begun == ended && Load(c->shared[0]) == begun;
  c->seen = begun;
  c->value = v;
  return v;
}

MQLONG StatusWrite(Store& s, int value) {
  StatusCounts* c = s.status;
  if (c == nullptr) return MQRC_RESOURCE_PROBLEM;
  Count(c->shared[0]);
  const MQLONG rc = AttrSet(s, "STATUS", std::to_string(value));
  ++c->open_writes;
  // Outside a transaction (or after a failure that ended it) the write has
  // been committed or undone by now.
  if (sqlite3_get_autocommit(s.db)) EndStatusWrites(s);
  return rc;
}

} // namespace qmlite
