/*
 * Chooses the transmission queue for a remote queue manager and builds the message that waits on
 * it. XmitMessage moves the descriptor into the message data, then resets it to describe that
 * data, so the returned bytes and the changed descriptor must be stored together.
 */
#include "qmlite/remote/xmit.h"

#include <cstring>

#include "qmlite/core/home.h"
#include "qmlite/core/qmgr_attrs.h"
#include "qmlite/core/store_objects.h"

namespace qmlite {
namespace {

MQLONG CheckXmit(Store& s, const std::string& name, QueueDef& out) {
  if (QueueFind(s, name, out) != MQRC_NONE) return MQRC_UNKNOWN_XMIT_Q;
  if (out.qtype != MQQT_LOCAL) return MQRC_XMIT_Q_TYPE_ERROR;
  return out.Int(QAttr::Usage) == MQUS_TRANSMISSION ? MQRC_NONE : MQRC_XMIT_Q_USAGE_ERROR;
}

// Compares everything from GroupId to the end of the descriptor, whatever md.Version says.
bool DefaultVersion2(const MQMD& md) {
  static const MQMD kDefault = MQMD_DEFAULT;
  return std::memcmp(&md.GroupId, &kDefault.GroupId, sizeof(MQMD) - offsetof(MQMD, GroupId)) == 0;
}

} // namespace

MQLONG FindXmitQueue(Store& s, const std::string& qmgr, const std::string& xmitq, QueueDef& out) {
  if (!xmitq.empty()) return CheckXmit(s, xmitq, out);
  // A queue with the queue manager's name settles the choice: if its type or usage is wrong, that
  // reason is returned and the default transmission queue is not tried.
  if (QueueFind(s, qmgr, out) == MQRC_NONE) return CheckXmit(s, qmgr, out);
  const std::string dflt = QmgrLoad(s).Text(QmAttr::DefXmitQ);
  return dflt.empty() ? MQRC_UNKNOWN_REMOTE_Q_MGR : CheckXmit(s, dflt, out);
}

std::vector<unsigned char> XmitMessage(const std::string& remote_q, const std::string& remote_qmgr,
                                       MQMD& md, const void* data, int64_t len, MQLONG qmgr_ccsid) {
  // Resolved before the descriptor is copied, because MQCCSI_Q_MGR would mean a different
  // character set at another queue manager.
  if (md.CodedCharSetId == MQCCSI_Q_MGR) md.CodedCharSetId = qmgr_ccsid;
  MQXQH xqh = MQXQH_DEFAULT;
  SetField(xqh.RemoteQName, sizeof xqh.RemoteQName, remote_q);
  SetField(xqh.RemoteQMgrName, sizeof xqh.RemoteQMgrName, remote_qmgr);
  std::memcpy(&xqh.MsgDesc, &md, sizeof xqh.MsgDesc);
  xqh.MsgDesc.Version = MQMD_VERSION_1;
  std::vector<unsigned char> out(reinterpret_cast<const unsigned char*>(&xqh),
                                 reinterpret_cast<const unsigned char*>(&xqh) + sizeof xqh);
  if (!DefaultVersion2(md)) {
    MQMDE mde = MQMDE_DEFAULT;
    mde.Encoding = md.Encoding;
    mde.CodedCharSetId = md.CodedCharSetId;
    std::memcpy(mde.Format, md.Format, sizeof mde.Format);
    std::memcpy(&mde.GroupId, &md.GroupId, sizeof(MQMD) - offsetof(MQMD, GroupId));
    // `xqh` has already been copied into `out`, so the format is changed there; the data's own
    // format is kept in the MQMDE.
    std::memcpy(out.data() + offsetof(MQXQH, MsgDesc.Format), MQFMT_MD_EXTENSION, 8);
    out.resize(sizeof xqh + sizeof mde);
    std::memcpy(out.data() + sizeof xqh, &mde, sizeof mde);
  }
  const size_t head = out.size();
  out.resize(head + static_cast<size_t>(len));
  if (len > 0) std::memcpy(out.data() + head, data, static_cast<size_t>(len));
  const MQMD dflt = MQMD_DEFAULT;
  // This must follow the copies above: the original values now live in the MQXQH and MQMDE, and
  // `md` describes the outer message.
  std::memcpy(&md.GroupId, &dflt.GroupId, sizeof(MQMD) - offsetof(MQMD, GroupId));
  std::memcpy(md.Format, MQFMT_XMIT_Q_HEADER, sizeof md.Format);
  md.Encoding = MQENC_NATIVE;
  md.CodedCharSetId = qmgr_ccsid;
  return out;
}

} // namespace qmlite
