// The dead-letter queue: a message that cannot be delivered where it was
// sent goes to the DEADQ of the queue manager that found it undeliverable,
// behind an MQDLH saying why and where it was going.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mqi/mqi.h"
#include "qmlite/core/store.h"

namespace qmlite {

// Who puts the message on the dead-letter queue (the MQDLH's PutAppl fields).
struct DeadLetterPutter {
  MQLONG appl_type;
  std::string appl_name;
};

// The MQDLH and data, and the descriptor of the dead-letter message: the
// original's with Format MQDEAD and the queue manager's encoding and CCSID
// (those of the header); the original format, encoding and CCSID move
// into the MQDLH.
std::vector<unsigned char> DeadLetterMessage(MQLONG reason, const std::string& dest_q,
                                             const std::string& dest_qmgr, MQMD& md,
                                             const void* data, int64_t len, MQLONG qmgr_ccsid,
                                             const DeadLetterPutter& by);

// Puts the message onto the dead-letter queue of `s` in the caller's
// transaction (`stored_on`, if given, receives its id).  0 when it is
// there; else `reason` (no DEADQ, or the dead-letter queue refused it
// too), so the caller fails as it would have.
MQLONG DeadLetter(Store& s, MQLONG reason, const std::string& dest_q, const std::string& dest_qmgr,
                  const MQMD& md, const void* data, int64_t len, int64_t uow_conn,
                  const DeadLetterPutter& by, int64_t* stored_on = nullptr);

// Whether a delivery failing with `reason` goes to the dead-letter queue:
// the queue is unknown, full, put-inhibited or too small for the message.
bool DeadLetterReason(MQLONG reason);

} // namespace qmlite
