// The sorted lists of generic operations: queues to unload, files found in
// the directory, files to load.
#pragma once

#include <cstdint>

#include "ground/run_context.h"

inline constexpr int GEN_NAME_SIZE = 256; // base_name and path, with the NUL

struct queue_entry {
  queue_entry* next;
  char name[MQ_NAME_LEN + 1];    // queue name (of a file: derived from its name)
  std::int32_t dup_count;        // earlier elements of this name, case ignored
  std::int32_t depth;            // queues: current depth from the inquiry
  char base_name[GEN_NAME_SIZE]; // file name without directory, index and type
  char path[GEN_NAME_SIZE];      // gen_dir + base_name (+ index) + gen_ext
  std::int32_t indexed;          // files: the name carries '$' and an index
  std::int32_t group_head;       // first element of a run with one base_name
  std::int32_t queue_listed;     // unload: a queue of this name is in queue_list
  std::int32_t index;
  std::int32_t min_index; // group heads: smallest and largest index of the run
  std::int32_t max_index;
};

// Copies tmpl into a new element and links it into *head, which stays
// ordered by name (bytes as unsigned values), then base_name, then index,
// a new element going after the equal ones. For a template without a
// path, base_name and path are built from the name: '/' becomes '!', and
// a name met before with another case gets '#' and dup_count (ABC#1).
// 0; 4018 without memory; 2208 with a message when the path would not fit.
int AddQueueEntry(run_context* rc, const queue_entry* tmpl, queue_entry** head);

// Releases every element of *head; the list becomes empty.
void FreeQueueEntries(queue_entry** head);
