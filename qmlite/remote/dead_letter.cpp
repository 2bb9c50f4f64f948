/*
 * Wraps an undeliverable message in an MQDLH and puts it on the queue manager's dead-letter queue.
 * DeadLetter finds that queue, has DeadLetterMessage build the bytes and rewrite a copy of the
 * descriptor, and hands both to DeliverLocal. It does not test the reason itself; DeadLetterReason
 * is the separate check for that.
 */
#include "qmlite/remote/dead_letter.h"

#include <cstring>

#include "qmlite/core/home.h"
#include "qmlite/core/process.h"
#include "qmlite/core/qmgr_attrs.h"
#include "qmlite/remote/delivery.h"

namespace qmlite {
namespace {

constexpr MQLONG kDeadLetterReasons[] = {MQRC_UNKNOWN_OBJECT_NAME,   MQRC_Q_FULL,
                                         MQRC_PUT_INHIBITED,         MQRC_MSG_TOO_BIG_FOR_Q,
                                         MQRC_MSG_TOO_BIG_FOR_Q_MGR, MQRC_PERSISTENT_NOT_ALLOWED};

} // namespace

bool DeadLetterReason(MQLONG reason) {
  for (const MQLONG r : kDeadLetterReasons)
    if (r == reason) return true;
  return false;
}

std::vector<unsigned char> DeadLetterMessage(MQLONG reason, const std::string& dest_q,
                                             const std::string& dest_qmgr, MQMD& md,
                                             const void* data, int64_t len, MQLONG qmgr_ccsid,
                                             const DeadLetterPutter& by) {
  MQDLH dlh = MQDLH_DEFAULT;
  dlh.Reason = reason;
  SetField(dlh.DestQName, sizeof dlh.DestQName, dest_q);
  SetField(dlh.DestQMgrName, sizeof dlh.DestQMgrName, dest_qmgr);
  // These three must be saved before `md` is overwritten below. MQCCSI_Q_MGR is replaced by the
  // actual number, so the header names a definite character set.
  dlh.Encoding = md.Encoding;
  dlh.CodedCharSetId = md.CodedCharSetId == MQCCSI_Q_MGR ? qmgr_ccsid : md.CodedCharSetId;
  std::memcpy(dlh.Format, md.Format, sizeof dlh.Format);
  dlh.PutApplType = by.appl_type;
  SetField(dlh.PutApplName, sizeof dlh.PutApplName, by.appl_name);
  // Stamping a copy leaves the put date and time in `md` as they came; only the MQDLH takes the
  // new ones.
  MQMD stamp = md;
  StampPutTime(stamp);
  std::memcpy(dlh.PutDate, stamp.PutDate, sizeof dlh.PutDate);
  std::memcpy(dlh.PutTime, stamp.PutTime, sizeof dlh.PutTime);
  std::memcpy(md.Format, MQFMT_DEAD_LETTER_HEADER, sizeof md.Format);
  md.Encoding = MQENC_NATIVE;
  md.CodedCharSetId = qmgr_ccsid;
  std::vector<unsigned char> out(sizeof dlh + static_cast<size_t>(len));
  std::memcpy(out.data(), &dlh, sizeof dlh);
  if (len > 0) std::memcpy(out.data() + sizeof dlh, data, static_cast<size_t>(len));
  return out;
}

MQLONG DeadLetter(Store& s, MQLONG reason, const std::string& dest_q, const std::string& dest_qmgr,
                  const MQMD& md, const void* data, int64_t len, int64_t uow_conn,
                  const DeadLetterPutter& by, int64_t* stored_on) {
  const QmgrDef qm = QmgrLoad(s);
  const std::string dlq = FieldName(qm.Text(QmAttr::DeadQ).c_str(), qm.Text(QmAttr::DeadQ).size());
  if (dlq.empty()) return reason;
  // The caller's descriptor is const and still describes the original message, so the rewriting is
  // done on this copy.
  MQMD dead = md;
  const std::vector<unsigned char> msg = DeadLetterMessage(
      reason, dest_q, dest_qmgr, dead, data, len, static_cast<MQLONG>(qm.Int(QmAttr::Ccsid)), by);
  const MQLONG rc =
      DeliverLocal(s, dlq, dead, msg.data(), static_cast<int64_t>(msg.size()), uow_conn, stored_on);
  return rc == MQRC_NONE ? MQRC_NONE : reason;
}

} // namespace qmlite
