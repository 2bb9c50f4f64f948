// Generic file names: the pattern, and reading queue names back
// from the files of a directory.
#include <cctype>
#include <cerrno>
#include <cstring>

#include "admin/admin_mq.h"
#include "admin/generic_files.h"
#include "codec/codec.h"
#include "runtime/option_text.h"
#include "runtime/os_posix.h"
#include "runtime/out.h"

namespace {

constexpr char kDefaultExt[] = ".trv";
constexpr std::size_t kMaxExtLength = 19; // gen_ext holds 20 bytes

int NotGeneric() {
  Err("Expected a generic output file specification.\n");
  return MQRC_OPTIONS_ERROR;
}

// The length of a compression ending (".zst", ".gz") at the end of ext,
// or 0: a file type may end in one, as in ".trv.zst".
std::size_t CodecEnding(const char* ext, std::size_t n) {
  if (CodecForName(ext) == codec_kind::none) return 0;
  const char* dot = std::strrchr(ext, '.');
  return static_cast<std::size_t>(ext + n - dot);
}

// The file type after '*': '.' and letters or digits, and a compression
// ending after them, whose files are then written compressed.
int SetExtension(run_context* rc, const char* ext) {
  std::size_t n = std::strlen(ext);
  if (n > kMaxExtLength) {
    Err("Generic file type too long.\n");
    return MQRC_OPTIONS_ERROR;
  }
  const std::size_t type = n - CodecEnding(ext, n);
  for (std::size_t i = 1; i < type; ++i) {
    if (!std::isalnum(static_cast<unsigned char>(ext[i]))) {
      Err("Invalid generic file type.\n");
      return MQRC_OPTIONS_ERROR;
    }
  }
  std::memcpy(rc->gen_ext, ext, n + 1);
  rc->gen_ext_len = static_cast<std::int32_t>(n);
  return 0;
}

// What a file name says, when it is the name of a queue's file.
bool ReadFileName(const run_context* rc, const char* file, queue_entry* e) {
  std::size_t n = std::strlen(file);
  auto ext = static_cast<std::size_t>(rc->gen_ext_len);
  // The n < ext test comes first because the sizes are unsigned and n - ext would wrap. The second
  // test leaves room in base for the terminator.
  if (n < ext || n - ext >= GEN_NAME_SIZE || std::memcmp(file + n - ext, rc->gen_ext, ext) != 0)
    return false;
  int len = BufPrintN(e->path, sizeof e->path, "%s%s", rc->gen_dir, file);
  if (len < 0 || len >= GEN_NAME_SIZE) return false; // not a name this program writes
  char base[GEN_NAME_SIZE];
  std::memcpy(base, file, n - ext);
  base[n - ext] = '\0';
  // The index is cut off before base_name is saved and the "#n" after it, so base_name keeps "#n"
  // and files of one run share it. With gen_ext ".trv", "APP!IN#2$3.trv" gives index 3, base_name
  // "APP!IN#2" and name "APP/IN".
  if (char* dollar = std::strchr(base, '$')) {
    e->indexed = 1;
    e->index = LeadingInt(dollar + 1);
    *dollar = '\0';
  }
  std::memcpy(e->base_name, base, sizeof base);
  if (char* hash = std::strchr(base, '#')) *hash = '\0';
  std::size_t name_len = std::strlen(base);
  // A name can be empty here, as for a file called just ".trv" or "#1.trv".
  if (name_len == 0 || name_len > MQ_NAME_LEN) return false;
  for (std::size_t i = 0; i < name_len; ++i)
    e->name[i] = base[i] == '!' ? '/' : base[i];
  e->name[name_len] = '\0';
  return true;
}

// Compares exact names, so queue_list must be filled before the directory is scanned.
bool QueueListed(const run_context* rc, const char* name) {
  for (const queue_entry* q = rc->queue_list; q; q = q->next)
    if (std::strcmp(q->name, name) == 0) return true;
  return false;
}

// A load takes a file whose queue is one of the output names.
bool MatchesOutput(const run_context* rc, const char* name) {
  // A list of output names takes precedence over the single out_queue. GenericLoad therefore scans
  // the directory before it frees out_list.
  if (rc->out_list) return MatchesListedName(rc, rc->out_list, name);
  return MatchesName(rc, name, rc->out_queue, static_cast<int>(std::strlen(rc->out_queue)));
}

// Carries both the run context and the chosen add function through the one void pointer of the
// directory callback.
struct scan_context {
  run_context* rc;
  int (*add)(run_context*, const char*);
};

int ScanOne(void* ctx, const char* name) {
  auto* scan = static_cast<scan_context*>(ctx);
  return scan->add(scan->rc, name);
}

} // namespace

int ParseGenericFileSpec(run_context* rc, const char* pattern) {
  const char* slash = std::strrchr(pattern, '/');
  std::size_t dir_len = slash ? static_cast<std::size_t>(slash - pattern) + 1 : 0;
  if (dir_len >= sizeof rc->gen_dir) return NotGeneric();
  if (dir_len == 0) {
    std::strcpy(rc->gen_dir, "./");
  } else {
    std::memcpy(rc->gen_dir, pattern, dir_len);
    rc->gen_dir[dir_len] = '\0';
  }
  const char* rest = pattern + dir_len;
  if (rest[0] != '*') return NotGeneric();
  if (rest[1] == '\0') return SetExtension(rc, kDefaultExt);
  if (rest[1] != '.') return NotGeneric();
  return SetExtension(rc, rest + 1);
}

int AddExistingFile(run_context* rc, const char* file_name) {
  queue_entry e{};
  // A file that is not a queue's is skipped with 0, so that it does not count as a failure of the
  // scan.
  if (!ReadFileName(rc, file_name, &e)) return 0;
  e.queue_listed = QueueListed(rc, e.name) ? 1 : 0;
  return AddQueueEntry(rc, &e, &rc->file_list);
}

int AddLoadFile(run_context* rc, const char* file_name) {
  queue_entry e{};
  if (!ReadFileName(rc, file_name, &e)) return 0;
  if (IsSystemQueue(rc, e.name) || !MatchesOutput(rc, e.name)) return 0;
  return AddQueueEntry(rc, &e, &rc->queue_list);
}

int ScanDirectory(run_context* rc, int (*add)(run_context*, const char*)) {
  scan_context scan{rc, add};
  int status = OsListDir(rc->gen_dir, ScanOne, &scan);
  if (status != -1) return status;
  Err("Can not scan for files in '%s': %s.\n", rc->gen_dir, std::strerror(errno));
  return MQRC_NOT_AUTHORIZED;
}

// Each element is compared with the current head only, so the files of one run must be neighbours
// in the list. Indexes 1, 2 and 4 of one base name leave the head with min_index 1 and max_index
// 4. The range is kept on heads alone; other members do not get it here.
void MarkGroupHeads(queue_entry* list) {
  queue_entry* head = nullptr;
  for (queue_entry* e = list; e; e = e->next) {
    // A run is indexed from its head on: a file without an index is a
    // group of its own, and starts none.
    bool joins =
        head && head->indexed && e->indexed && std::strcmp(head->base_name, e->base_name) == 0;
    e->group_head = joins ? 0 : 1;
    if (!joins) {
      head = e;
      e->min_index = e->index;
      e->max_index = e->index;
    } else if (e->index < head->min_index) {
      head->min_index = e->index;
    } else if (e->index > head->max_index) {
      head->max_index = e->index;
    }
  }
}
