// Queue manager options: -m, and -l -u -U for the current slot.
#include <cstring>

#include "frame/option_handlers.h"
#include "runtime/cs.h"
#include "runtime/out.h"

namespace {

constexpr int kOptionsError = MQRC_OPTIONS_ERROR;
constexpr int kSlots = 2;

bool HasInputQueues(const run_context* rc) { return rc->in_list && rc->in_list->used > 0; }
bool HasOutputQueue(const run_context* rc) { return rc->out_queue[0] != '\0' || rc->out_list; }

int Refuse(const char* text) {
  Err("%s", text);
  return kOptionsError;
}

// The second -m decides which slot holds the input and which the output.
int CheckSecondQmgr(run_context* rc, const option_scan* scan, const char* name) {
  if (scan->first_qm_ordinal != 1)
    return Refuse(
        "Sorry, if you are using two Queue Managers then -m must be the first parameter.\n");
  if (std::strncmp(rc->qm[0].qmgr_name, name, MQ_NAME_LEN) == 0)
    return Refuse("Sorry, the Queue Manager names must be different.\n");
  bool in = HasInputQueues(rc);
  bool out = HasOutputQueue(rc);
  if (in && out)
    return Refuse("Sorry, you can not specify both input and output queues before the second -m "
                  "parameter.\n");
  if (rc->log_mode) {
    if (!in)
      return Refuse("Please specify the name of the queue to search the log for using the -i "
                    "parameter.\n");
    rc->out_qm = 1;
  } else if (in) {
    rc->out_qm = 1;
  } else if (out) {
    rc->in_qm = 1;
  } else {
    return Refuse("Sorry, you must at least specify an input or output queue before the second -m "
                  "parameter.\n");
  }
  return 0;
}

} // namespace

// A name longer than an MQ name is refused rather than cut, since a
// shortened name would be another queue manager.
int OptQmgr(run_context* rc, option_scan* scan, const char* arg) {
  if (rc->qm[scan->qm_slot].qmgr_name[0] != '\0') ++scan->qm_slot;
  if (scan->qm_slot == 0) scan->first_qm_ordinal = scan->ordinal;
  if (scan->qm_slot >= kSlots)
    return Refuse("Sorry, you can only specify at most two Queue Managers\n");
  if (scan->qm_slot == 1) {
    int status = CheckSecondQmgr(rc, scan, arg);
    if (status != 0) return status;
  }
  std::size_t len = std::strlen(arg);
  if (len > MQ_NAME_LEN) {
    Err("The Queue Manager name '%s' is too long.\n", arg);
    return kOptionsError;
  }
  std::memcpy(rc->qm[scan->qm_slot].qmgr_name, arg, len + 1);
  return 0;
}

namespace {

// The password is copied and its argument overwritten with asterisks, so
// that it does not stay readable in /proc/<pid>/cmdline or ps.
int KeepPassword(qmgr_slot* slot, const char* arg) {
  std::size_t size = std::strlen(arg) + 1;
  slot->password = static_cast<char*>(CSGetMem(size));
  if (!slot->password) {
    Err("Can not allocate memory for the password.\n");
    return MQRC_STORAGE_NOT_AVAILABLE;
  }
  std::memcpy(slot->password, arg, size);
  std::memset(const_cast<char*>(arg), '*', size - 1);
  return 0;
}

} // namespace

// The texts of -l and -u point into the command line; -U's is a copy.
int OptSlotText(run_context* rc, option_scan* scan, const char* arg) {
  qmgr_slot& slot = rc->qm[scan->qm_slot];
  const char* given = scan->letter == 'l'   ? slot.lib_name
                      : scan->letter == 'u' ? slot.user_id
                                            : slot.password;
  if (given) {
    Err("-%c parameter specifified more than once for the same Queue Manaager\n", scan->letter);
    return kOptionsError;
  }
  if (scan->letter == 'l')
    slot.lib_name = arg;
  else if (scan->letter == 'u')
    slot.user_id = arg;
  else
    return KeepPassword(&slot, arg);
  return 0;
}
