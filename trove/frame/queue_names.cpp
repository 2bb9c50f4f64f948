#include "frame/queue_names.h"

#include <cstring>
#include <initializer_list>

#include "frame/option_handlers.h"
#include "ground/run_context.h"
#include "runtime/cs.h"
#include "runtime/option_text.h"
#include "runtime/out.h"

namespace {

constexpr int kOptionsError = MQRC_OPTIONS_ERROR;
constexpr std::int32_t kFirstListSize = 10;

// A piece of a command-line text: arguments are never modified.
struct text_view {
  const char* text;
  std::size_t len;
};

// What the messages of a split call the text.
constexpr const char* kDestination = "destination";
constexpr const char* kReplyQueue = "reply queue";

// A leading single quote is dropped, and then a trailing one.
text_view Unquote(const char* text, bool* quoted) {
  text_view v{text, std::strlen(text)};
  *quoted = v.len > 0 && v.text[0] == '\'';
  if (!*quoted) return v;
  ++v.text;
  --v.len;
  // The length is tested again because a text of one lone quote is empty by now. "'Q1'" becomes Q1
  // with length 2; without a leading quote, a trailing one stays in the name.
  if (v.len > 0 && v.text[v.len - 1] == '\'') --v.len;
  return v;
}

const char* FindSeparator(text_view v, char separator) {
  if (separator != '\0') return static_cast<const char*>(std::memchr(v.text, separator, v.len));
  // The order of this list decides, not the position in the text: "A/B#C" is cut at '#', into
  // "A/B" and "C".
  for (char c : {'#', ',', '\\', '/'})
    if (const char* at = static_cast<const char*>(std::memchr(v.text, c, v.len))) return at;
  return nullptr;
}

int SplitName(text_view v, char separator, char* qmgr_out, char* queue_out, const char* kind) {
  int shown = static_cast<int>(v.len);
  const char* sep = FindSeparator(v, separator);
  if (!sep) {
    if (v.len > MQ_NAME_LEN) {
      Err("The Queue name '%.*s' is too long.\n", shown, v.text);
      return 0;
    }
    std::memset(qmgr_out, 0, MQ_NAME_LEN);
    CopyField(queue_out, MQ_NAME_LEN, v.text, v.len);
    return 1;
  }
  // For "QM1#Q1" the view is 6 long with the separator at 3, so the parts are 3 and 6 - 3 - 1 = 2
  // long. Both are checked before either field is written, so a refused name changes neither.
  std::size_t qmgr_len = static_cast<std::size_t>(sep - v.text);
  std::size_t queue_len = v.len - qmgr_len - 1;
  if (qmgr_len > MQ_NAME_LEN) {
    Err("The Queue Manager part of %s '%.*s' is too long.\n", kind, shown, v.text);
    return 0;
  }
  if (queue_len > MQ_NAME_LEN) {
    Err("The Queue name part of %s '%.*s' is too long.\n", kind, shown, v.text);
    return 0;
  }
  CopyField(qmgr_out, MQ_NAME_LEN, v.text, qmgr_len);
  CopyField(queue_out, MQ_NAME_LEN, sep + 1, queue_len);
  return 1;
}

queue_list_array* NewList(std::int32_t max_entries) {
  std::size_t size =
      sizeof(queue_list_array) + sizeof(MQOR) * static_cast<std::size_t>(max_entries);
  auto* list = static_cast<queue_list_array*>(CSGetMem(size));
  if (!list) {
    Err("Can not allocate queue list array. Max Destinations = %d\n", max_entries);
    return nullptr;
  }
  // Zeroing gives unused entries an empty ObjectName, and leaves responses and handles null.
  std::memset(list, 0, size);
  list->max_entries = max_entries;
  return list;
}

// A list with room for one more entry: the old one, or its copy at twice
// the size. A new output list starts with the single output queue.
queue_list_array* ListWithRoom(run_context* rc, queue_list_array** slot, int is_input) {
  queue_list_array* old = *slot;
  if (old && old->used < old->max_entries) return old;
  queue_list_array* list = NewList(old ? old->max_entries * 2 : kFirstListSize);
  if (!list) return nullptr;
  if (old) {
    std::memcpy(list->entries, old->entries, sizeof(MQOR) * static_cast<std::size_t>(old->used));
    list->used = old->used;
    // Growing frees the old list, so a pointer to it or to one of its entries must be fetched
    // again from the slot afterwards.
    CSFreeMem(old);
  } else if (!is_input && rc->out_queue[0] != '\0') {
    std::memcpy(list->entries[0].ObjectQMgrName, rc->out_qmgr, MQ_NAME_LEN);
    std::memcpy(list->entries[0].ObjectName, rc->out_queue, MQ_NAME_LEN);
    list->used = 1;
  }
  *slot = list;
  return list;
}

} // namespace

int SplitQueueName(run_context* rc, char separator, const char* text, char* qmgr_out,
                   char* queue_out, int is_input) {
  bool quoted;
  text_view v = Unquote(text, &quoted);
  if (quoted) rc->opts2 |= MATCH_CASE;
  constexpr std::size_t kFilePrefix = 5;
  if (v.len >= kFilePrefix && StartsNoCase(v.text, "file:")) {
    // The emptied name tells AddQueueToList that the text was a list file and that this entry
    // holds no queue of its own.
    std::memset(queue_out, 0, MQ_NAME_LEN);
    return ReadQueueListFile(rc, v.text + kFilePrefix, v.len - kFilePrefix, is_input);
  }
  return SplitName(v, separator, qmgr_out, queue_out, kDestination);
}

int SplitReplyQueue(char separator, const char* text, char* qmgr_out, char* queue_out) {
  bool quoted;
  return SplitName(Unquote(text, &quoted), separator, qmgr_out, queue_out, kReplyQueue);
}

int AddQueueToList(run_context* rc, const char* text, int is_input) {
  queue_list_array** slot = is_input ? &rc->in_list : &rc->out_list;
  queue_list_array* list = ListWithRoom(rc, slot, is_input);
  if (!list) return 0;
  // The split writes straight into the first unused entry, which counts only once used is raised,
  // so a refused name leaves the count as it was.
  MQOR* entry = &list->entries[list->used];
  if (!SplitQueueName(rc, rc->queue_sep, text, entry->ObjectQMgrName, entry->ObjectName, is_input))
    return 0;
  // A list file's lines went in through nested calls, which may also have
  // replaced the list; they leave the entry at the count unused (or none
  // when they filled the list).
  list = *slot;
  if (list->used >= list->max_entries) return 1;
  entry = &list->entries[list->used];
  if (entry->ObjectName[0] == '\0') return 1;
  // This applies when a list file supplies the first output queues: out_queue is still empty, and
  // the first name found is put there. The entry may fill all 48 bytes, hence the separate
  // terminator.
  if (!is_input && rc->out_queue[0] == '\0') {
    std::memcpy(rc->out_queue, entry->ObjectName, MQ_NAME_LEN);
    rc->out_queue[MQ_NAME_LEN] = '\0';
  }
  ++list->used;
  return 1;
}

int OptInputQueue(run_context* rc, option_scan* scan, const char* arg) {
  bool get = scan->letter == 'I';
  // A filled input list without GET means that -i came earlier. Repeating the same letter is
  // accepted and extends the list.
  bool browse_named = rc->in_list && rc->in_list->used > 0 && !(rc->opts & GET);
  if ((get && browse_named) || (!get && (rc->opts & GET))) {
    Err("Sorry, you can not specify both -i and -I in the same command\n");
    return kOptionsError;
  }
  if (get) rc->opts |= GET;
  return AddQueueToList(rc, arg, 1) ? 0 : kOptionsError;
}

int OptOutputQueue(run_context* rc, option_scan*, const char* arg) {
  int accepted = rc->out_queue[0] == '\0' && !rc->out_list
                     ? SplitQueueName(rc, rc->queue_sep, arg, rc->out_qmgr, rc->out_queue, 0)
                     : AddQueueToList(rc, arg, 0);
  return accepted ? 0 : kOptionsError;
}

int OptSeparator(run_context* rc, option_scan*, const char* arg) {
  // An empty argument stores '\0', which brings back the search through the default separators.
  rc->queue_sep = arg[0];
  return 0;
}
