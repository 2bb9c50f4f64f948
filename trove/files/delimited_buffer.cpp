// The work buffer of delimited input and the delimiter search in it.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "files/delimited.h"
#include "files/delimited_search.h"
#include "ground/run_context.h"
#include "kernels/byte_kernels.h"
#include "runtime/cs.h"
#include "runtime/os_file.h"
#include "runtime/os_posix.h"
#include "runtime/out.h"

namespace {

constexpr std::int64_t kGrowStep = 100000;
constexpr std::int64_t kReadAhead = 20000;
constexpr std::int64_t kMaxBuffer = INT32_MAX;

// The unread bytes, and those before dbuf_pos the message still needs,
// move to dest; the positions move with them.
void Relocate(run_context* rc, char* keep, char* dest) {
  rc->dbuf_marks.len = 0;
  std::int32_t kept = static_cast<std::int32_t>(rc->dbuf_base + rc->dbuf_end - keep);
  if (kept > 0) std::memmove(dest, keep, static_cast<std::size_t>(kept));
  char* mark = rc->dbuf_mark ? rc->dbuf_mark : keep;
  rc->dbuf_mark = dest + (mark - keep);
  rc->dbuf_pos = dest + (rc->dbuf_pos - keep);
  rc->dbuf_end = kept;
}

// The buffer grows by at least kGrowStep and by half its size, so one long
// message costs a number of moves that grows with the logarithm of its
// length, not with the length; the unread part first moves to the start,
// and a large area then usually grows in place.
// A message that outgrows the buffer may be one that never ends (/dev/zero,
// a pipe without delimiters): a stop request ends its read as a failure.
int MoveToLargerBuffer(run_context* rc, char* keep) {
  if (rc->dbuf_base && OsStopRequested())
    return Fail(rc, MQRC_FILE_SYSTEM_ERROR, "Interrupted while reading file '%s'", rc->cur_in_file);
  std::int64_t size = rc->dbuf_size + kGrowStep;
  if (size > kMaxBuffer) {
    return Fail(rc, MQRC_STORAGE_NOT_AVAILABLE, "Unable to allocate %d bytes message storage",
                static_cast<int>(kMaxBuffer));
  }
  size = std::min(std::max(size, rc->dbuf_size + rc->dbuf_size / std::int64_t{2}), kMaxBuffer);
  char* old = rc->dbuf_base;
  if (old) Relocate(rc, keep, old);
  const std::ptrdiff_t mark = old ? rc->dbuf_mark - old : 0, pos = old ? rc->dbuf_pos - old : 0;
  auto* grown = static_cast<char*>(CSResizeMem(old, static_cast<std::size_t>(size)));
  if (!grown) {
    return Fail(rc, MQRC_STORAGE_NOT_AVAILABLE, "Unable to allocate %d bytes message storage",
                static_cast<int>(size));
  }
  rc->dbuf_marks.len = 0;
  if (old) {
    rc->dbuf_mark = grown + mark;
    rc->dbuf_pos = grown + pos;
  } else {
    Relocate(rc, keep, grown);
  }
  rc->dbuf_base = grown;
  rc->dbuf_size = static_cast<std::int32_t>(size);
  return 0;
}

// Reads until the buffer is full or the file ends.
int ReadIntoBuffer(run_context* rc) {
  while (rc->dbuf_end < rc->dbuf_size) {
    if (!rc->in_fp) {
      rc->dbuf_eof = 1;
      return 0;
    }
    auto room = static_cast<std::size_t>(rc->dbuf_size - rc->dbuf_end);
    std::size_t n = OsFileRead(rc->in_fp, rc->dbuf_base + rc->dbuf_end, room);
    rc->dbuf_end += static_cast<std::int32_t>(n);
    rc->in_file_bytes += n;
    if (n == room) continue;
    rc->dbuf_eof = 1;
    if (OsFileError(rc->in_fp) == 0) return 0;
    return Fail(rc, MQRC_FILE_SYSTEM_ERROR, "Error reading from input file RC(%d)\n",
                OsFileError(rc->in_fp));
  }
  return 0;
}

// FillDelimBuffer has nothing to do, as before most messages.
inline bool Enough(const run_context* rc, std::int64_t wanted) {
  return rc->dbuf_end - (rc->dbuf_pos - rc->dbuf_base) >= wanted || rc->dbuf_eof;
}

} // namespace

int FillDelimBuffer(run_context* rc, std::int64_t wanted) {
  if (Enough(rc, wanted)) return 0;
  char* keep = rc->dbuf_mark && rc->dbuf_mark < rc->dbuf_pos ? rc->dbuf_mark : rc->dbuf_pos;
  // Moved to the start, the bytes kept before dbuf_pos and the wanted ones
  // may fit as they are: an emptied buffer (the next file of a series)
  // always does.
  if (!rc->dbuf_base || (rc->dbuf_pos - keep) + wanted > rc->dbuf_size) {
    int status = MoveToLargerBuffer(rc, keep);
    if (status) return status;
  } else {
    Relocate(rc, keep, rc->dbuf_base);
  }
  return ReadIntoBuffer(rc);
}

void ResetDelimitedInput(run_context* rc) {
  rc->dbuf_end = 0;
  rc->dbuf_pos = rc->dbuf_base;
  rc->dbuf_mark = rc->dbuf_base;
  rc->dbuf_eof = 0;
  rc->dbuf_marks.len = 0;
}

namespace {

// Where a search that ran out of data stopped, so the next one, over the
// same data and more, goes on from there instead of from the start: the
// bracket scan covers the range up to r.from + at.  Offsets, not pointers,
// since the work buffer may move in between.
struct search_resume {
  std::int64_t at = -1; // -1: nothing searched yet
  bracket_scan scan;
};

// Inlined into the once-per-message search, where the range is known to
// start at dbuf_pos and run to the end of the data.
[[gnu::always_inline]] inline char* Search(run_context* rc, const delimiter* d,
                                           const search_range& r, int* found_real,
                                           search_resume* resume) {
  *found_real = 1;
  if (d->len == 0) return const_cast<char*>(r.from);
  const char* data_end = rc->dbuf_base + rc->dbuf_end;
  const char* stop = r.last && r.last < data_end ? r.last + 1 : data_end;
  bool brackets = !(rc->opts3 & DELIM_NO_BRACKETS);
  bracket_scan own;
  bracket_scan& scan = resume ? resume->scan : own;
  const char* p = r.from;
  if (resume && resume->at >= 0) {
    p += resume->at;
  } else {
    StartBracketScan(&scan, false);
    if (brackets && r.bracket_from < r.from) ScanBrackets(&scan, r.bracket_from, r.from);
  }
  // Taking in a delimiter without brackets leaves the balance as it is.
  bool through = false;
  for (std::uint32_t i = 0; r.takes_candidate && !through && i < d->len; ++i)
    through = IsBracket(d->text[i]);
  // Once the scan is bad no longer range can balance either: the search
  // ends as if no candidate followed.
  for (; !scan.bad; ++p) {
    if (brackets) {
      p = ScanBracketsUntil(&scan, p, stop, d->text[0]);
      if (p == stop || scan.bad) break;
    } else {
      const char* hit =
          static_cast<const char*>(std::memchr(p, d->text[0], static_cast<std::size_t>(stop - p)));
      if (!hit) {
        p = stop;
        break;
      }
      p = hit;
    }
    if (data_end - p < d->len) { // the rest of it is still in the file
      if (resume) resume->at = p - r.from;
      return nullptr;
    }
    bool whole = d->len == 1 || std::memcmp(p + 1, d->text + 1, d->len - 1) == 0;
    if (whole &&
        (!brackets || (through ? BracketsBalancedWith(&scan, p, d->len) : BracketsBalanced(&scan))))
      return const_cast<char*>(p);
    // The candidate's first byte is data like any other.
    if (brackets) ScanBrackets(&scan, p, p + 1);
  }
  if (resume) resume->at = p - r.from;
  // The last line needs no line feed. Its brackets are not judged: nothing
  // follows that could balance them, and refusing would drop the data.
  if (r.end_of_data && IsLineFeed(d) && rc->dbuf_eof && data_end > r.bracket_from) {
    *found_real = 0;
    return const_cast<char*>(data_end);
  }
  return nullptr;
}

constexpr std::int64_t kMarkBytes = 64 * (std::size(delim_marks{}.bits) - 1);

// What the marks are made for: the delimiter byte, and whether brackets
// count.
std::int32_t MarkKey(char stop, bool brackets) {
  return static_cast<unsigned char>(stop) | (brackets ? 0x100 : 0);
}

// Marks whole sixty-fours of the data read from at on, up to kMarkBytes;
// false when there is not one left (or the vector level has no kernel).
bool MarkFrom(run_context* rc, const char* at, char stop, bool brackets) {
  delim_marks& m = rc->dbuf_marks;
  std::int64_t n = std::min(rc->dbuf_base + rc->dbuf_end - at, kMarkBytes);
  m.len = n >= 64 ? static_cast<std::int32_t>(
                        KernelMarkBrackets(at, static_cast<std::size_t>(n), stop, brackets, m.bits))
                  : 0;
  m.bits[m.len / 64] = 0;
  m.at = at;
  m.key = MarkKey(stop, brackets);
  return m.len != 0;
}

// The sixty-four bits of the marks from the one of at on; the zero word
// after the last fills in past their end.
inline std::uint64_t MarksFrom(const delim_marks& m, const char* at) {
  auto bit = static_cast<std::size_t>(at - m.at);
  std::size_t w = bit / 64, shift = bit % 64;
  return (m.bits[w] >> shift) | ((m.bits[w + 1] << 1) << (63 - shift));
}

// A one-byte delimiter that is no bracket is searched for among the marked
// bytes only, sixty-four bytes from the message start at a time: in a
// short line without brackets the first mark ends the search. Brackets
// are taken into the scan one by one, and the first delimiter where it
// balances matches. Without a match *resume holds the offset of the first
// byte not taken in and the scan of those before it, for the plain search
// to go on from.
[[gnu::always_inline]] inline char* MarkedSearch(run_context* rc, char stop, bool brackets,
                                                 search_resume* resume) {
  const char* from = rc->dbuf_pos;
  const delim_marks& m = rc->dbuf_marks;
  const std::int32_t key = MarkKey(stop, brackets);
  bracket_scan& scan = resume->scan;
  bool scanning = false; // the scan starts at the first bracket
  const char* p = from;
  for (;;) {
    // Unsigned, a place before the marks is as far out as one after them.
    bool marked = m.key == key &&
                  reinterpret_cast<std::uintptr_t>(p) - reinterpret_cast<std::uintptr_t>(m.at) <
                      static_cast<std::uintptr_t>(m.len);
    if (!marked && !MarkFrom(rc, p, stop, brackets)) break;
    for (std::uint64_t marks = MarksFrom(m, p); marks != 0; marks &= marks - 1) {
      const char* q = p + __builtin_ctzll(marks);
      if (*q == stop) {
        if (!scanning || BracketsBalanced(&scan)) return const_cast<char*>(q);
        continue; // unbalanced, the range takes the delimiter in as data
      }
      if (!scanning) StartBracketScan(&scan, false);
      scanning = true;
      TakeBracket(&scan, *q);
      if (scan.bad) {
        resume->at = q - from;
        return nullptr;
      }
    }
    p = std::min(p + 64, m.at + m.len);
  }
  if (!scanning) StartBracketScan(&scan, false);
  resume->at = p - from;
  return nullptr;
}

// The per-message search, starting at dbuf_pos, going on from where
// *resume left it.
[[gnu::always_inline]] inline char* Find(run_context* rc, const delimiter* d, int keep,
                                         int* found_real, int advance, search_resume* resume) {
  search_range r{rc->dbuf_pos, rc->dbuf_pos, nullptr, !keep, !keep};
  char* match = nullptr;
  if (resume->at < 0 && d->len == 1 && !IsBracket(d->text[0])) {
    *found_real = 1;
    match = MarkedSearch(rc, d->text[0], !(rc->opts3 & DELIM_NO_BRACKETS), resume);
  }
  if (!match) match = Search(rc, d, r, found_real, resume);
  if (match && advance) rc->dbuf_pos = keep || !*found_real ? match : match + d->len;
  return match;
}

} // namespace

char* SearchDelimiter(run_context* rc, const delimiter* d, const search_range& r, int* found_real) {
  return Search(rc, d, r, found_real, nullptr);
}

char* FindDelimiter(run_context* rc, const delimiter* d, int keep, int* found_real, int advance) {
  search_resume resume;
  return Find(rc, d, keep, found_real, advance, &resume);
}

namespace {

// A line whose delimiter the marks already show with no bracket before it
// (marks are made only for a one-byte delimiter that is no bracket): found
// without the set-up of a whole search, nor the check that enough is read,
// since the match lies in what is. Null otherwise.
[[gnu::always_inline]] inline char* MarkedLine(run_context* rc, const delimiter* d) {
  const delim_marks& m = rc->dbuf_marks;
  const char* p = rc->dbuf_pos;
  if (d->len != 1 || m.key != MarkKey(d->text[0], !(rc->opts3 & DELIM_NO_BRACKETS)) ||
      reinterpret_cast<std::uintptr_t>(p) - reinterpret_cast<std::uintptr_t>(m.at) >=
          static_cast<std::uintptr_t>(m.len))
    return nullptr;
  std::uint64_t marks = MarksFrom(m, p);
  if (marks == 0) return nullptr;
  const char* q = p + __builtin_ctzll(marks);
  return *q == d->text[0] ? const_cast<char*>(q) : nullptr;
}

[[gnu::noinline]] int SearchAndFill(run_context* rc, const delimiter* d, int keep, int* found_real,
                                    char** match, int advance) {
  int status = Enough(rc, kReadAhead) ? 0 : FillDelimBuffer(rc, kReadAhead);
  // Reading more keeps the bytes from dbuf_pos on, so each round searches
  // only what the last one had not seen.
  search_resume resume;
  while (status == 0) {
    *match = Find(rc, d, keep, found_real, advance, &resume);
    if (*match) return 0;
    if (rc->dbuf_eof) {
      rc->stop_flag = 1;
      return 0;
    }
    status = FillDelimBuffer(rc, rc->dbuf_size + kReadAhead);
  }
  return status;
}

} // namespace

int FindDelimiterFill(run_context* rc, const delimiter* d, int keep, int* found_real, char** match,
                      int advance) {
  *match = MarkedLine(rc, d);
  if (!*match) return SearchAndFill(rc, d, keep, found_real, match, advance);
  *found_real = 1;
  if (advance) rc->dbuf_pos = keep ? *match : *match + 1;
  return 0;
}
