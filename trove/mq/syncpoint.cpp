// Units of work: commit and backout of one queue manager, and the commit
// of the whole unit, the output side before the input side.
#include "ground/run_context.h"
#include "mq/mq_library.h"
#include "mq/queue_io.h"
#include "mq/reason_text.h"
#include "runtime/os_file.h"
#include "runtime/out.h"

namespace {

// The output file's committed end is its last drain's, when nothing was
// written after that drain; otherwise it is not known.
void ForgetUncommittedWrites(run_context* rc) {
  rc->uncommitted_written = 0;
  rc->uncommitted_written_bytes = 0;
  if (rc->out_fp == nullptr) return;
  std::int64_t pos = OsFileTell(rc->out_fp);
  rc->out_kept = pos == rc->out_drained.pos
                     ? rc->out_drained
                     : decltype(rc->out_kept){-1, pos, OsFileWrittenOut(rc->out_fp)};
}

void ForgetUncommittedReads(run_context* rc) {
  rc->uncommitted_read = 0;
  rc->uncommitted_read_bytes = 0;
  rc->txn_count = 0;
  rc->unit_used = 0;
}

} // namespace

int CommitQmgr(run_context* rc, int slot) {
  const qmgr_slot* q = &rc->qm[slot];
  MQLONG cc = MQCC_FAILED, reason = MQRC_NONE;
  q->mqi->MQCMIT(q->hconn, &cc, &reason);
  if (rc->verbose & VERBOSE_API) PrintApiResult("MQCMIT", q->qmgr_name, nullptr, reason);
  if (cc == MQCC_OK) return 0;
  rc->stop_flag = 1;
  return Fail(rc, reason, "MQCMIT(%s) failed RC(%d) %s", q->qmgr_name, reason, ReasonText(reason));
}

int BackoutQmgr(run_context* rc, int slot) {
  const qmgr_slot* q = &rc->qm[slot];
  MQLONG cc = MQCC_FAILED, reason = MQRC_NONE;
  q->mqi->MQBACK(q->hconn, &cc, &reason);
  if (rc->verbose & VERBOSE_API) PrintApiResult("MQBACK", q->qmgr_name, nullptr, reason);
  if (cc != MQCC_FAILED) return 0;
  return Fail(rc, reason, "MQBCK(%s) failed RC(%d) %s", q->qmgr_name, reason, ReasonText(reason));
}

// A failure between the two commits leaves messages on both queues, never
// on neither.
int CommitUnit(run_context* rc) {
  int status = 0;
  if (rc->in_qm == rc->out_qm) {
    if (rc->use_syncpoint && (status = CommitQmgr(rc, rc->out_qm)) != 0) return status;
    ForgetUncommittedWrites(rc);
  } else {
    if ((status = CommitQmgr(rc, rc->out_qm)) != 0) return status;
    ForgetUncommittedWrites(rc);
    if ((rc->opts & GET) && (status = CommitQmgr(rc, rc->in_qm)) != 0) return status;
  }
  ForgetUncommittedReads(rc);
  return 0;
}

// The output side first, so that a failure between the two leaves the
// messages on both queues rather than on neither. The run reads as rolled
// back only when the unit held a get or a put: a failure before the first
// takes nothing back.
void BackoutUnit(run_context* rc) {
  if (rc->unit_used) rc->rolled_back = 1;
  int out = BackoutQmgr(rc, rc->out_qm);
  int in = rc->in_qm != rc->out_qm && (rc->opts & GET) ? BackoutQmgr(rc, rc->in_qm) : 0;
  if (out == 0 && in == 0) {
    rc->txn_count = 0;
    rc->unit_used = 0;
  }
}
