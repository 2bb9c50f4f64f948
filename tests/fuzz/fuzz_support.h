// Scaffolding of the fuzzing harnesses: one run context for the whole
// process, made fresh for every input, the input as a file in memory, and
// the release of everything a reader may have allocated, so that the leak
// checker sees only real leaks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../unit/os_file_test_support.h"
#include "files/file_marks.h"
#include "files/msgfile_reader.h"
#include "ground/run_context.h"
#include "logmode/log_parts.h"
#include "runtime/cs.h"
#include "runtime/msg_buffer.h"

namespace fuzz {

// Messages read from one input at most: enough to pass every state of a
// reader, few enough that a reader that never ends is seen as slow.
inline constexpr int kMaxMessages = 1000;

class context {
public:
  // A fresh run context reading `size` bytes of `data` as its input file,
  // with the buffers the transfer loop gives every run.
  context(const std::uint8_t* data, std::size_t size) : bytes_(data, data + size) {
    InitRunContext(rc);
    std::strcpy(rc->cur_in_file, "fuzz.input");
    if (!bytes_.empty())
      rc->in_fp = MemoryInput({reinterpret_cast<const char*>(bytes_.data()), bytes_.size()});
    EnsureMessageBuffer(rc, rc->buffer_size);
    AllocLineBuffer(rc, 1);
  }
  ~context() {
    OsFileClose(rc->in_fp);
    for (log_part* p = rc->log_parts; p;) {
      log_part* next = p->next;
      CSFreeMem(p);
      p = next;
    }
    CSFreeMem(rc->msg_buf);
    CSFreeMem(rc->delim_buf);
    CSFreeMem(rc->dbuf_base);
    CSFreeMem(rc->in_list);
    CSFreeMem(rc->out_list);
    CSFreeMem(rc->sql_selector);
    for (qmgr_slot& q : rc->qm)
      CSFreeMem(q.password);
    std::free(rc->line_buf);
    ReleaseFileMarks(rc);
  }
  context(const context&) = delete;
  context& operator=(const context&) = delete;

  // Large: one for the process, as the program has.
  static inline run_context* const rc = new run_context;

private:
  std::vector<std::uint8_t> bytes_;
};

} // namespace fuzz
