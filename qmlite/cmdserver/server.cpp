#include "qmlite/cmdserver/server.h"

#include <cstring>
#include <vector>

#include "qmlite/cmdserver/command.h"
#include "qmlite/core/home.h"
#include "qmlite/core/process.h"
#include "qmlite/core/store_objects.h"
#include "qmlite/remote/dead_letter.h"
#include "qmlite/remote/delivery.h"
#include "qmlite/remote/routing.h"
#include "qmlite/session/messages.h"

namespace qmlite {
namespace {

constexpr char kRunningKey[] = "CMDSERV";
const DeadLetterPutter kServer{MQAT_QMGR, "qmlite command server"};

constexpr struct {
  MQLONG command;
  Responses (*run)(const CommandContext&);
} kCommands[] = {
    {MQCMD_INQUIRE_Q, InquireQueue},
    {MQCMD_INQUIRE_Q_STATUS, InquireQueueStatus},
};

using Message = std::vector<unsigned char>;

// Searches kCommands in order; a command without a row there is answered with
// MQRCCF_CFH_COMMAND_ERROR, so supporting another one takes a new row.
Responses Run(const CommandContext& c) {
  for (const auto& k : kCommands)
    if (k.command == c.req.cfh.Command) return k.run(c);
  return Failure(MQRCCF_CFH_COMMAND_ERROR);
}

// On z/OS every message of the answer names the answer and the queue
// manager, items come one per object, and a summary ends it.
Message ZosMessage(const QmgrDef& qm, const MQCFH& head, const PcfResponse& r, const MQMD& req) {
  PcfWriter w;
  w.Bytes(MQBACF_RESPONSE_ID, req.MsgId, sizeof req.MsgId);
  w.Str(MQCACF_RESPONSE_Q_MGR_NAME, qm.name, MQ_Q_MGR_NAME_LENGTH,
        static_cast<MQLONG>(qm.Int(QmAttr::Ccsid)));
  // The response's own parameters follow the two naming ones. Bytes and count are kept separately
  // and must grow together.
  w.bytes.insert(w.bytes.end(), r.params.bytes.begin(), r.params.bytes.end());
  w.count += r.params.count;
  return PcfMessage(head, w);
}

// The response messages, each with its MQCFH, the last marked MQCFC_LAST.
std::vector<Message> Frame(const QmgrDef& qm, const PcfRequest& req, Responses rs, bool zos,
                           const MQMD& md) {
  // `rs` must not be empty, as back() is read. Two good items on z/OS become three messages: two
  // of type MQCFT_XR_ITEM and the summary as number 3. When the last response failed, nothing is
  // added and that failure itself goes out as the summary.
  if (zos && rs.back().cc == MQCC_OK) rs.emplace_back(); // the summary
  std::vector<Message> out;
  for (size_t i = 0; i < rs.size(); ++i) {
    const bool last = i + 1 == rs.size();
    MQCFH h = MQCFH_DEFAULT;
    h.Type = !zos ? MQCFT_RESPONSE : last ? MQCFT_XR_SUMMARY : MQCFT_XR_ITEM;
    // A request whose header was never read has Version 0 here, which is out of range and so
    // answered as version 1.
    h.Version = req.cfh.Version >= MQCFH_VERSION_1 && req.cfh.Version <= MQCFH_VERSION_3
                    ? req.cfh.Version
                    : MQCFH_VERSION_1;
    h.Command = req.cfh.Command;
    h.MsgSeqNumber = static_cast<MQLONG>(i + 1);
    h.Control = last ? MQCFC_LAST : MQCFC_NOT_LAST;
    h.CompCode = rs[i].cc;
    h.Reason = rs[i].reason;
    out.push_back(zos ? ZosMessage(qm, h, rs[i], md) : PcfMessage(h, rs[i].params));
  }
  return out;
}

std::vector<Message> Answer(Store& s, const QmgrDef& qm, const MQMD& md, const Message& data) {
  const bool zos = qm.Int(QmAttr::Platform) == MQPL_ZOS;
  PcfRequest req;
  if (std::memcmp(md.Format, MQFMT_ADMIN, sizeof md.Format) != 0) {
    // The data is not parsed without the admin format, but a header's worth of it is copied when
    // present, so that the reply can echo the command and version.
    if (data.size() >= sizeof(MQCFH)) std::memcpy(&req.cfh, data.data(), sizeof(MQCFH));
    return Frame(qm, req, Failure(MQRCCF_MD_FORMAT_ERROR), zos, md);
  }
  const PcfFault f = ParsePcf(data, zos ? MQCFT_COMMAND_XR : MQCFT_COMMAND, req);
  if (f.reason != MQRC_NONE) return Frame(qm, req, Failure(f.reason, f.param), zos, md);
  const CommandContext c{s, qm, req, FieldName(md.UserIdentifier, sizeof md.UserIdentifier), zos};
  return Frame(qm, req, Run(c), zos, md);
}

// The descriptor of a reply to request `req`: report options decide
// which ids pass, as IBM MQ's command server does.
MQMD ReplyDescriptor(const QmgrDef& qm, const MQMD& req) {
  MQMD md = MQMD_DEFAULT;
  md.Version = MQMD_VERSION_2;
  md.MsgType = MQMT_REPLY;
  std::memcpy(md.Format, MQFMT_ADMIN, sizeof md.Format);
  md.CodedCharSetId = static_cast<MQLONG>(qm.Int(QmAttr::Ccsid));
  md.Priority = req.Priority;
  md.Persistence = req.Persistence;
  // Reply calls this once per message: without MQRO_PASS_MSG_ID each reply gets an id from
  // QmgrMsgId, with it all replies to a request carry the request's own.
  if (req.Report & MQRO_PASS_MSG_ID)
    std::memcpy(md.MsgId, req.MsgId, sizeof md.MsgId);
  else
    QmgrMsgId(qm.name, md.MsgId);
  std::memcpy(md.CorrelId, req.Report & MQRO_PASS_CORREL_ID ? req.CorrelId : req.MsgId,
              sizeof md.CorrelId);
  SetField(md.ReplyToQ, sizeof md.ReplyToQ, "");
  SetField(md.ReplyToQMgr, sizeof md.ReplyToQMgr, qm.name);
  std::memcpy(md.UserIdentifier, req.UserIdentifier, sizeof md.UserIdentifier);
  std::memcpy(md.AccountingToken, req.AccountingToken, sizeof md.AccountingToken);
  SetField(md.ApplIdentityData, sizeof md.ApplIdentityData, "");
  md.PutApplType = kServer.appl_type;
  SetField(md.PutApplName, sizeof md.PutApplName, kServer.appl_name);
  StampPutTime(md);
  SetField(md.ApplOriginData, sizeof md.ApplOriginData, "");
  return md;
}

// Puts the replies; one that cannot be delivered goes to the dead-letter
// queue, or is dropped when there is none.
void Reply(Store& s, const QmgrDef& qm, const MQMD& req, const std::vector<Message>& replies) {
  const std::string q = FieldName(req.ReplyToQ, sizeof req.ReplyToQ);
  const std::string qmgr = FieldName(req.ReplyToQMgr, sizeof req.ReplyToQMgr);
  // Just the reply is skipped: the command has already run in Answer, and ServeOne still removes
  // the message.
  if (req.MsgType != MQMT_REQUEST || q.empty()) return;
  for (const Message& r : replies) {
    const MQMD md = ReplyDescriptor(qm, req);
    const auto len = static_cast<int64_t>(r.size());
    const MQLONG rc = DeliverRouted(s, qmgr, q, md, r.data(), len, kServer);
    // The outcome is not passed back to ServeOne, so a reply that cannot be delivered does not
    // undo the removal of its request.
    if (rc != MQRC_NONE)
      DeadLetter(s, rc, q, qmgr.empty() ? qm.name : qmgr, md, r.data(), len, 0, kServer);
  }
}

// Takes the first request off the queue and answers it, in one
// transaction; false when none was waiting.
bool ServeOne(Store& s, const QmgrDef& qm, int64_t qid) {
  if (Begin(s, true) != MQRC_NONE) return false;
  MsgScan scan(s, MsgSearch::First, qid, 0, 0, {});
  MsgRow m;
  if (!CommandServerRunning(s) || !scan.Next(m)) {
    scan.Release();
    Rollback(s);
    return false;
  }
  const std::span<const unsigned char> p = scan.Data();
  const Message data(p.begin(), p.end());
  scan.Release();
  MQLONG rc = RemoveMessage(s, qid, m.id, 0);
  const bool expired = m.expires != 0 && m.expires <= NowMs();
  if (rc == MQRC_NONE && !expired) Reply(s, qm, m.md, Answer(s, qm, m.md, data));
  if (rc == MQRC_NONE) rc = Commit(s, m.persistent);
  if (rc != MQRC_NONE) Rollback(s);
  return rc == MQRC_NONE;
}

} // namespace

bool CommandServerRunning(Store& s) { return AttrGet(s, kRunningKey, "0") == "1"; }

MQLONG SetCommandServer(Store& s, bool running) {
  MQLONG rc = Begin(s, true);
  if (rc == MQRC_NONE) rc = AttrSet(s, kRunningKey, running ? "1" : "0");
  if (rc == MQRC_NONE)
    rc = Commit(s, false);
  else
    Rollback(s);
  // Serving waits for the commit, because ServeOne begins its own transaction and needs to find
  // the mark set.
  if (rc == MQRC_NONE && running) ServeCommands(s);
  return rc;
}

void ServeCommands(Store& s) noexcept try {
  if (!CommandServerRunning(s)) return;
  QueueDef q;
  // A get-inhibited command queue keeps its requests, as the command
  // server cannot take them.
  if (QueueFind(s, kCommandQueue, q) != MQRC_NONE || q.qtype != MQQT_LOCAL ||
      q.Int(QAttr::Get) != 0)
    return;
  const QmgrDef qm = QmgrLoad(s);
  while (ServeOne(s, qm, q.id)) {
  }
} catch (...) {
  // Out of memory: the request being answered goes back with its
  // transaction and waits for the next serve.
  Rollback(s);
}

} // namespace qmlite
