/*
 * Builds singly linked lists of queue entries kept in sorted order, and releases them. An
 * insertion copies the template, counts its namesakes, derives file names if the template brought
 * no path, and only then links the copy, so a failure leaves the list as it was. The list owns its
 * elements.
 */
#include "admin/queue_entry.h"

#include <cstring>

#include "runtime/cs.h"
#include "runtime/option_text.h"
#include "runtime/out.h"

namespace {

// The order of a list; ties keep their arrival order.
int Compare(const queue_entry* a, const queue_entry* b) {
  if (int c = std::strcmp(a->name, b->name)) return c;
  if (int c = std::strcmp(a->base_name, b->base_name)) return c;
  return a->index < b->index ? -1 : (a->index > b->index ? 1 : 0);
}

std::int32_t CountNamesakes(const queue_entry* list, const char* name) {
  std::int32_t n = 0;
  for (const queue_entry* e = list; e; e = e->next)
    if (SameNoCase(e->name, name)) ++n;
  return n;
}

// A queue's file: no '/' in the base name, so the file stays inside
// gen_dir, and a namesake of another case numbered apart.
int BuildQueueFileNames(run_context* rc, queue_entry* e) {
  char base[GEN_NAME_SIZE];
  std::size_t n = 0;
  for (const char* p = e->name; *p; ++p)
    base[n++] = *p == '/' ? '!' : *p;
  base[n] = '\0';
  // With "A/B" already listed, "a/b" has dup_count 1 and becomes "a!b#1".
  if (e->dup_count > 0) BufPrintN(base + n, sizeof base - n, "#%d", e->dup_count);
  std::memcpy(e->base_name, base, sizeof base);
  int len = BufPrintN(e->path, sizeof e->path, "%s%s%s", rc->gen_dir, e->base_name, rc->gen_ext);
  if (len >= 0 && len < GEN_NAME_SIZE) return 0;
  Err("The file name for queue '%s' would be longer than %d characters.\n", e->name,
      GEN_NAME_SIZE - 1);
  return MQRC_FILE_SYSTEM_ERROR;
}

} // namespace

int AddQueueEntry(run_context* rc, const queue_entry* tmpl, queue_entry** head) {
  auto* e = static_cast<queue_entry*>(CSGetMem(sizeof(queue_entry)));
  if (!e) return MQRCCF_NO_STORAGE;
  *e = *tmpl;
  e->next = nullptr;
  // Must run before e is linked, or the entry would count itself.
  e->dup_count = CountNamesakes(*head, e->name);
  if (e->path[0] == '\0') {
    if (int status = BuildQueueFileNames(rc, e)) {
      CSFreeMem(e);
      return status;
    }
  }
  queue_entry** link = head;
  // Passing equal elements too puts the new one after them; link starts at head itself, so an
  // empty list needs no special case.
  while (*link && Compare(*link, e) <= 0)
    link = &(*link)->next;
  e->next = *link;
  *link = e;
  return 0;
}

void FreeQueueEntries(queue_entry** head) {
  while (queue_entry* e = *head) {
    *head = e->next;
    CSFreeMem(e);
  }
}
