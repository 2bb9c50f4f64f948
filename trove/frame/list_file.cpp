// Destination list files ("file:<name>"): one queue name a line, and list
// files that name further list files.
#include <cstring>

#include "frame/queue_names.h"
#include "ground/run_context.h"
#include "runtime/option_text.h"
#include "runtime/os_file.h"
#include "runtime/os_posix.h"
#include "runtime/out.h"

namespace {

constexpr std::size_t kPathSize = 300;
constexpr int kLineSize = 500; // lines are read in pieces of 499 characters

// One list file being read; the chain leads back to the file named on the
// command line.
struct include_file {
  const include_file* parent;
  char name[kPathSize]; // as written after "file:"
  char dir[kPathSize];  // directory part of full_path; "/" for the root
  char file[kPathSize];
  char full_path[kPathSize];
  int line_no;
};

// Splits path at its last '/'. The directory loses trailing '/'s, except
// that the root stays "/" so that names beside a file there resolve.
void SplitPath(const char* path, char* dir, char* file) {
  const char* slash = std::strrchr(path, '/');
  if (!slash) {
    dir[0] = '\0';
    std::strcpy(file, path);
    return;
  }
  std::strcpy(file, slash + 1);
  std::size_t len = static_cast<std::size_t>(slash - path);
  while (len > 0 && path[len - 1] == '/')
    --len;
  if (len == 0 && path[0] == '/') len = 1;
  std::memcpy(dir, path, len);
  dir[len] = '\0';
}

// A relative name inside a list file is taken from that file's directory.
// False when the full path would not fit.
bool ResolveIncludePath(include_file* f) {
  const include_file* parent = f->parent;
  int n;
  if (f->name[0] == '/' || !parent || parent->dir[0] == '\0') {
    n = BufPrintN(f->full_path, kPathSize, "%s", f->name);
  } else {
    std::size_t dir_len = std::strlen(parent->dir);
    const char* sep = parent->dir[dir_len - 1] == '/' ? "" : "/";
    n = BufPrintN(f->full_path, kPathSize, "%s%s%s", parent->dir, sep, f->name);
  }
  if (n < 0 || static_cast<std::size_t>(n) >= kPathSize) return false;
  SplitPath(f->full_path, f->dir, f->file);
  return true;
}

// One line per inclusion, from the file named on the command line inwards.
void PrintIncludeChain(const include_file* f) {
  if (!f->parent) return;
  PrintIncludeChain(f->parent);
  Err("  File '%s' includes file '%s' on line %d.\n", f->parent->full_path, f->full_path,
      f->parent->line_no);
}

bool IsRecursive(const include_file* f) {
  for (const include_file* up = f->parent; up; up = up->parent)
    if (std::strcmp(up->full_path, f->full_path) == 0) return true;
  return false;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The line without surrounding blanks, tabs and line ends (in place).
char* Trim(char* line) {
  while (IsBlank(*line))
    ++line;
  std::size_t len = std::strlen(line);
  while (len > 0 && IsBlank(line[len - 1]))
    --len;
  line[len] = '\0';
  return line;
}

// The characters of MQ object names, the separators of a queue manager
// part, and '*' of a generic name.
bool IsNameChar(const run_context* rc, char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         std::strchr("._%/*#,\\", c) != nullptr || (rc->queue_sep != '\0' && c == rc->queue_sep);
}

// A line is a list file to include or a queue name, quoted or not. Anything
// else (a file that is no list, words, markup) is refused here, naming the
// line, rather than opened as a queue of that name.
bool IsListLine(const run_context* rc, const char* line) {
  if (StartsNoCase(line, "file:")) return true;
  std::size_t len = std::strlen(line);
  if (line[0] == '\'') {
    ++line;
    len -= len > 1 && line[len - 2] == '\'' ? 2 : 1;
  }
  if (len == 0) return false;
  for (std::size_t i = 0; i < len; ++i)
    if (!IsNameChar(rc, line[i])) return false;
  return true;
}

// Every line of the open file goes to the list; stops at the first refusal.
int ReadLines(run_context* rc, os_file* fp, include_file* f, int is_input) {
  char piece[kLineSize];
  std::size_t text = 0;
  for (std::size_t n; (n = OsFileReadLine(fp, piece, kLineSize, &text)) != 0;) {
    piece[text] = '\0'; // a NUL ends the line's text
    ++f->line_no;
    char* line = Trim(piece);
    if (line[0] == '\0' || line[0] == '*') continue;
    if (!IsListLine(rc, line)) {
      Err("Line %d of file '%s' is not a queue name.\n", f->line_no, f->full_path);
      return 0;
    }
    if (!AddQueueToList(rc, line, is_input)) return 0;
  }
  if (OsFileError(fp) != 0) { // a directory opens, but cannot be read
    if (!OsStopRequested()) Err("Can not open file '%s'.\n", f->full_path);
    return 0;
  }
  return 1;
}

int ReadFile(run_context* rc, include_file* f, int is_input) {
  if (IsRecursive(f)) {
    Err("Recursive use of file '%s'.\n", f->full_path);
    PrintIncludeChain(f);
    return 0;
  }
  // A FIFO's wait ends on a stop, which the run then reports as the
  // interrupt it is rather than as a file that could not be opened.
  os_file* fp = OsFileOpen(f->full_path, "r");
  if (!fp) {
    if (!OsStopRequested()) Err("Can not open file '%s'.\n", f->full_path);
    return 0;
  }
  int result = ReadLines(rc, fp, f, is_input);
  OsFileClose(fp);
  return result;
}

} // namespace

int ReadQueueListFile(run_context* rc, const char* name, std::size_t name_len, int is_input) {
  while (name_len > 0 && *name == ' ') {
    ++name;
    --name_len;
  }
  include_file f{};
  f.parent = static_cast<const include_file*>(rc->include_chain);
  if (name_len >= kPathSize) {
    Err("Can not open file '%.*s'.\n", static_cast<int>(name_len), name);
    return 0;
  }
  std::memcpy(f.name, name, name_len);
  if (!ResolveIncludePath(&f)) {
    Err("Can not open file '%s'.\n", f.name);
    return 0;
  }
  rc->include_chain = &f;
  int result = ReadFile(rc, &f, is_input);
  rc->include_chain = const_cast<include_file*>(f.parent);
  return result;
}
