// MQPUT and MQPUT1.
#include <algorithm>
#include <cstring>

#include "qmlite/cmdserver/server.h"
#include "qmlite/core/entry_guard.h"
#include "qmlite/core/home.h"
#include "qmlite/core/store_objects.h"
#include "qmlite/core/store_reserve.h"
#include "qmlite/props/deliver.h"
#include "qmlite/props/handles.h"
#include "qmlite/remote/dead_letter.h"
#include "qmlite/remote/delivery.h"
#include "qmlite/remote/routing.h"
#include "qmlite/session/messages.h"
#include "qmlite/verbs/context.h"
#include "qmlite/verbs/handles.h"
#include "qmlite/verbs/status.h"

namespace qmlite {
namespace {

// One put, after the checks that do not depend on the destination.
struct PutRequest {
  const MQPMO* pmo;
  const MQMD* saved; // context to pass
  const void* data;
  MQLONG len;
  bool syncpoint;
  std::vector<unsigned char> stored; // properties from message handles (StoredForm)
};

constexpr MQLONG kKnownPmoOptions =
    MQPMO_SYNCPOINT | MQPMO_NO_SYNCPOINT | MQPMO_DEFAULT_CONTEXT | MQPMO_NEW_MSG_ID |
    MQPMO_NEW_CORREL_ID | MQPMO_PASS_IDENTITY_CONTEXT | MQPMO_PASS_ALL_CONTEXT |
    MQPMO_SET_IDENTITY_CONTEXT | MQPMO_SET_ALL_CONTEXT | MQPMO_ALTERNATE_USER_AUTHORITY |
    MQPMO_FAIL_IF_QUIESCING | MQPMO_NO_CONTEXT | MQPMO_LOGICAL_ORDER | MQPMO_ASYNC_RESPONSE |
    MQPMO_SYNC_RESPONSE | MQPMO_RESOLVE_LOCAL_Q | MQPMO_WARN_IF_NO_SUBS_MATCHED | MQPMO_RETAIN |
    MQPMO_MD_FOR_OUTPUT_ONLY | MQPMO_SCOPE_QMGR | MQPMO_SUPPRESS_REPLYTO | MQPMO_NOT_OWN_SUBS;

MQLONG CheckPmo(const Connection& c, const MQPMO* pmo) {
  if (pmo == nullptr || std::memcmp(pmo->StrucId, MQPMO_STRUC_ID, 4) != 0 ||
      pmo->Version < MQPMO_VERSION_1 || pmo->Version > MQPMO_VERSION_3)
    return MQRC_PMO_ERROR;
  const MQLONG o = pmo->Options;
  if (o & ~kKnownPmoOptions) return MQRC_OPTIONS_ERROR;
  if ((o & MQPMO_SYNCPOINT) && (o & MQPMO_NO_SYNCPOINT)) return MQRC_OPTIONS_ERROR;
  if ((o & MQPMO_ASYNC_RESPONSE) && (o & MQPMO_SYNC_RESPONSE)) return MQRC_OPTIONS_ERROR;
  if ((o & MQPMO_ASYNC_RESPONSE) && c.qm.Int(QmAttr::AsyncPut) == 0) return MQRC_OPTIONS_ERROR;
  return MQRC_NONE;
}

MQLONG CheckMd(const MQMD* md) {
  if (md == nullptr || std::memcmp(md->StrucId, MQMD_STRUC_ID, 4) != 0 ||
      md->Version < MQMD_VERSION_1 || md->Version > MQMD_VERSION_2)
    return MQRC_MD_ERROR;
  if (md->Expiry <= 0 && md->Expiry != MQEI_UNLIMITED) return MQRC_EXPIRY_ERROR;
  if (md->Priority < MQPRI_PRIORITY_AS_Q_DEF) return MQRC_PRIORITY_ERROR;
  if (md->Persistence < MQPER_NOT_PERSISTENT || md->Persistence > MQPER_PERSISTENCE_AS_Q_DEF)
    return MQRC_PERSISTENCE_ERROR;
  if (md->MsgType < MQMT_SYSTEM_FIRST || md->MsgType > MQMT_APPL_LAST) return MQRC_MSG_TYPE_ERROR;
  // A report option of the mask a queue manager must understand is none
  // defined: refused.
  if (md->Report & MQRO_REJECT_UNSUP_MASK) return MQRC_REPORT_OPTIONS_ERROR;
  constexpr MQLONG kReports = MQRO_PAN | MQRO_NAN | MQRO_ACTIVITY | MQRO_COA_WITH_FULL_DATA |
                              MQRO_COD_WITH_FULL_DATA | MQRO_EXPIRATION_WITH_FULL_DATA |
                              MQRO_EXCEPTION_WITH_FULL_DATA;
  // A request asks for a reply, a report option for a report: each must
  // say where to.
  if ((md->MsgType == MQMT_REQUEST || (md->Report & kReports)) &&
      FieldName(md->ReplyToQ, sizeof md->ReplyToQ).empty())
    return MQRC_MISSING_REPLY_TO_Q;
  // Unknown flags of the low mask are refused; the others are let pass.
  constexpr MQLONG kKnownFlags = MQMF_SEGMENTATION_ALLOWED | MQMF_SEGMENT | MQMF_LAST_SEGMENT |
                                 MQMF_MSG_IN_GROUP | MQMF_LAST_MSG_IN_GROUP;
  if (md->Version >= MQMD_VERSION_2 && (md->MsgFlags & MQMF_REJECT_UNSUP_MASK & ~kKnownFlags))
    return MQRC_MSG_FLAGS_ERROR;
  return MQRC_NONE;
}

// The caller's descriptor as a version-2 one (later fields at their defaults).
MQMD FullMd(const MQMD& md) {
  MQMD full = MQMD_DEFAULT;
  std::memcpy(&full, &md, md.Version >= MQMD_VERSION_2 ? sizeof(MQMD) : MQMD_LENGTH_1);
  full.Version = MQMD_VERSION_2;
  return full;
}

void NewId(Connection& c, MQBYTE24& id) {
  std::memcpy(id, "AMQ ", 4);
  SetField(reinterpret_cast<char*>(id) + 4, 12, c.qm.name);
  const uint32_t parts[2] = {c.tag, ++c.counter};
  for (int i = 0; i < 8; ++i)
    id[16 + i] = static_cast<MQBYTE>(parts[i / 4] >> (8 * (3 - i % 4)));
}

// Priority and persistence "as queue definition" come from the first
// definition on the resolution path.
void ApplyDefaults(const QueueDef& def, MQMD& md, MQLONG& warning) {
  if (md.Priority == MQPRI_PRIORITY_AS_Q_DEF)
    md.Priority = static_cast<MQLONG>(def.Int(QAttr::DefPrty));
  if (md.Priority > 9) {
    md.Priority = 9;
    warning = MQRC_PRIORITY_EXCEEDS_MAXIMUM;
  }
  if (md.Persistence == MQPER_PERSISTENCE_AS_Q_DEF)
    md.Persistence = static_cast<MQLONG>(def.Int(QAttr::DefPsist));
}

// Loads the queue holding the message and the definition opened.  A
// queue another queue manager of the home does not have (`qid` 0) still
// takes the message: it goes to that queue manager's dead-letter queue.
MQLONG LoadPath(const Dest& d, QueueDef& base, QueueDef& via) {
  MQLONG rc = MQRC_NONE;
  if (d.qid == 0)
    base = DefaultQueue(d.qname, MQQT_LOCAL);
  else if ((rc = QueueLoad(d.link->store, d.qid, base)) == MQRC_UNKNOWN_OBJECT_NAME)
    rc = MQRC_Q_DELETED;
  if (rc == MQRC_NONE && d.via_qid) rc = QueueLoad(d.via_link->store, d.via_qid, via);
  if (rc == MQRC_NONE && d.via_qid && via.Int(QAttr::Put) != 0) rc = MQRC_PUT_INHIBITED;
  return rc;
}

// Stores the message where the destination says, inside the transaction:
// behind an MQXQH on a transmission queue when it is for a queue manager
// reached that way, else on the queue itself.  What another queue manager
// of the home cannot deliver goes to its dead-letter queue, as the
// receiving end of a channel does.
// `stored_on` receives the queue that holds it.
MQLONG Deliver(Connection& c, const Dest& d, const QueueDef& base, const PutRequest& r,
               const MQMD& md, int64_t tran, int64_t& stored_on) {
  Store& s = d.link->store;
  stored_on = d.qid;
  // A message for a transmission or dead-letter queue carries its
  // properties in the data, in front of the application's.
  if (d.qmgr != s.qmgr) {
    const Folded out = FoldProperties(md, r.data, r.len, r.stored);
    return DeliverXmit(s, base, d.qname, d.qmgr, out.md, out.data, out.len, tran);
  }
  const int64_t max =
      d.link == &c.own ? c.qm.Int(QmAttr::MaxMsgL) : QmgrLoad(s).Int(QmAttr::MaxMsgL);
  MQLONG rc = d.qid == 0 ? MQRC_UNKNOWN_OBJECT_NAME : CheckDelivery(base, md, r.len, max);
  if (rc == MQRC_NONE) return InsertMessage(s, d.qid, md, r.data, r.len, tran, NowMs(), r.stored);
  if (d.link != &c.own && DeadLetterReason(rc)) {
    const Folded out = FoldProperties(md, r.data, r.len, r.stored);
    rc = DeadLetter(s, rc, d.qname, d.qmgr, out.md, out.data, out.len, tran, {MQAT_UNIX, c.appl},
                    &stored_on);
  }
  return rc;
}

// Puts `md` (filled but for queue defaults) to one destination, in one
// transaction of the destination's store.  A request made available on
// the command queue is answered before the call returns.
MQLONG PutToDest(Connection& c, Dest& d, const PutRequest& r, MQMD& md, MQLONG& warning) {
  Store& s = d.link->store;
  MQLONG rc = Begin(s, true);
  if (rc != MQRC_NONE) return rc;
  QueueDef base, via;
  int64_t stored_on = 0;
  rc = LoadPath(d, base, via);
  if (rc == MQRC_NONE) {
    ApplyDefaults(d.via_qid ? via : base, md, warning);
    rc = Deliver(c, d, base, r, md, r.syncpoint ? d.link->conn_id : 0, stored_on);
  }
  const bool persistent = md.Persistence == MQPER_PERSISTENT;
  if (rc != MQRC_NONE) {
    Rollback(s);
    return rc;
  }
  // The unit learns of the queue before the row is committed: a row it did
  // not know of would be neither committed nor backed out with it.
  if (r.syncpoint) d.link->uow_qids.insert(stored_on);
  rc = Commit(s, persistent && !r.syncpoint);
  const bool request = rc == MQRC_NONE && d.qid != 0 && base.name == kCommandQueue;
  if (rc == MQRC_NONE && r.syncpoint) {
    d.link->uow_persistent = d.link->uow_persistent || persistent;
    d.link->uow_commands = d.link->uow_commands || request;
  } else if (request) {
    ServeCommands(s);
  }
  return rc;
}

// Distribution lists: the put-message record of destination i, whose fields
// PutMsgRecFields names, in the documented order.
struct PmrFields {
  MQBYTE *msgid = nullptr, *correlid = nullptr, *groupid = nullptr;
  MQLONG* feedback = nullptr;
  MQBYTE* acct = nullptr;
};

size_t PmrSize(MQLONG fields) {
  return (fields & MQPMRF_MSG_ID ? 24 : 0) + (fields & MQPMRF_CORREL_ID ? 24 : 0) +
         (fields & MQPMRF_GROUP_ID ? 24 : 0) + (fields & MQPMRF_FEEDBACK ? 4 : 0) +
         (fields & MQPMRF_ACCOUNTING_TOKEN ? 32 : 0);
}

PmrFields PmrAt(const MQPMO& pmo, MQLONG i) {
  PmrFields f;
  auto* base = static_cast<MQBYTE*>(pmo.PutMsgRecPtr);
  if (!base && pmo.PutMsgRecOffset)
    base = reinterpret_cast<MQBYTE*>(const_cast<MQPMO*>(&pmo)) + pmo.PutMsgRecOffset;
  if (!base || pmo.Version < MQPMO_VERSION_2 || i >= pmo.RecsPresent) return f;
  MQBYTE* p = base + PmrSize(pmo.PutMsgRecFields) * static_cast<size_t>(i);
  auto take = [&p](MQLONG flag, MQLONG fields, size_t n) {
    MQBYTE* at = (fields & flag) ? p : nullptr;
    if (at) p += n;
    return at;
  };
  f.msgid = take(MQPMRF_MSG_ID, pmo.PutMsgRecFields, 24);
  f.correlid = take(MQPMRF_CORREL_ID, pmo.PutMsgRecFields, 24);
  f.groupid = take(MQPMRF_GROUP_ID, pmo.PutMsgRecFields, 24);
  f.feedback = reinterpret_cast<MQLONG*>(take(MQPMRF_FEEDBACK, pmo.PutMsgRecFields, 4));
  f.acct = take(MQPMRF_ACCOUNTING_TOKEN, pmo.PutMsgRecFields, 32);
  return f;
}

MQRR* PutResponses(MQPMO& pmo) {
  if (pmo.Version < MQPMO_VERSION_2) return nullptr;
  if (pmo.ResponseRecPtr) return static_cast<MQRR*>(pmo.ResponseRecPtr);
  return pmo.ResponseRecOffset
             ? reinterpret_cast<MQRR*>(reinterpret_cast<char*>(&pmo) + pmo.ResponseRecOffset)
             : nullptr;
}

// The reply names as the queue manager stores them: blank padded, and
// ReplyToQMgr its own name when left blank.
void ReplyNames(const Connection& c, MQMD& md) {
  SetField(md.ReplyToQ, sizeof md.ReplyToQ, FieldName(md.ReplyToQ, sizeof md.ReplyToQ));
  const std::string qmgr = FieldName(md.ReplyToQMgr, sizeof md.ReplyToQMgr);
  SetField(md.ReplyToQMgr, sizeof md.ReplyToQMgr, qmgr.empty() ? c.qm.name : qmgr);
}

// Builds the stored descriptor for one destination and puts it.
MQLONG PutOne(Connection& c, Dest& d, const PutRequest& r, const MQMD& app, const PmrFields& f,
              MQMD& out, MQLONG& warning) {
  MQMD md = app;
  if (f.msgid) std::memcpy(md.MsgId, f.msgid, 24);
  if (f.correlid) std::memcpy(md.CorrelId, f.correlid, 24);
  if (f.groupid) std::memcpy(md.GroupId, f.groupid, 24);
  if (f.feedback) md.Feedback = *f.feedback;
  if (f.acct) std::memcpy(md.AccountingToken, f.acct, 32);
  const MQLONG o = r.pmo->Options;
  if ((o & MQPMO_NEW_MSG_ID) || std::memcmp(md.MsgId, MQMI_NONE, 24) == 0) NewId(c, md.MsgId);
  if (o & MQPMO_NEW_CORREL_ID) NewId(c, md.CorrelId);
  FillContext(c, o, r.saved, md);
  ReplyNames(c, md);
  if (md.CodedCharSetId == MQCCSI_Q_MGR)
    md.CodedCharSetId = static_cast<MQLONG>(c.qm.Int(QmAttr::Ccsid));
  md.BackoutCount = 0;
  const MQLONG rc = PutToDest(c, d, r, md, warning);
  if (rc == MQRC_NONE) {
    if (f.msgid) std::memcpy(f.msgid, md.MsgId, 24);
    out = md;
  }
  return rc;
}

// Writes back what the queue manager set: ids and context.
void ReturnMd(const MQMD& stored, MQMD& app) {
  MQMD back = FullMd(app);
  std::memcpy(back.MsgId, stored.MsgId, 24);
  std::memcpy(back.CorrelId, stored.CorrelId, 24);
  std::memcpy(back.UserIdentifier, stored.UserIdentifier,
              offsetof(MQMD, GroupId) - offsetof(MQMD, UserIdentifier));
  back.Version = app.Version;
  std::memcpy(&app, &back, app.Version >= MQMD_VERSION_2 ? sizeof(MQMD) : MQMD_LENGTH_1);
}

MQLONG PutAll(Connection& c, ObjHandle& h, const PutRequest& r, MQMD& app_md, MQPMO& pmo) {
  const MQMD app = FullMd(app_md);
  MQMD last = app;
  MQLONG warning = MQRC_NONE, first = MQRC_NONE;
  bool mixed = false;
  MQRR* resp = h.kind == ObjHandle::List ? PutResponses(pmo) : nullptr;
  pmo.KnownDestCount = pmo.UnknownDestCount = pmo.InvalidDestCount = 0;
  for (size_t i = 0; i < h.dests.size(); ++i) {
    Dest& d = h.dests[i];
    const MQLONG rc = d.reason != MQRC_NONE
                          ? d.reason
                          : PutOne(c, d, r, app, PmrAt(pmo, static_cast<MQLONG>(i)), last, warning);
    if (rc != MQRC_NONE)
      ++pmo.InvalidDestCount;
    else if (d.link != &c.own || d.qmgr != c.qm.name) // another queue manager's queue
      ++pmo.UnknownDestCount;
    else
      ++pmo.KnownDestCount;
    if (resp) resp[i] = MQRR{WarningOrFailed(rc), rc};
    if (i == 0)
      first = rc;
    else if (rc != first)
      mixed = true;
  }
  ReturnMd(last, app_md);
  SetField(pmo.ResolvedQName, MQ_Q_NAME_LENGTH, h.dests[0].qname);
  SetField(pmo.ResolvedQMgrName, MQ_Q_MGR_NAME_LENGTH, h.dests[0].qmgr);
  if (pmo.InvalidDestCount == 0) return warning;
  return mixed ? MQRC_MULTIPLE_REASONS : first;
}

// The properties of the put's message handles (MQPMO version 3): those
// of OriginalMsgHandle that its Action copies, then NewMsgHandle's, which
// win on a shared name.
MQLONG HandleProperties(const Connection& c, const MQPMO& pmo, const MQMD& md,
                        std::vector<unsigned char>& stored) {
  if (pmo.Version < MQPMO_VERSION_3) return MQRC_NONE;
  if (pmo.Action < MQACTP_NEW || pmo.Action > MQACTP_REPORT) return MQRC_ACTION_ERROR;
  Properties props;
  for (const MQHMSG h : {pmo.OriginalMsgHandle, pmo.NewMsgHandle}) {
    if (h == MQHM_NONE) continue;
    const MQLONG action = h == pmo.NewMsgHandle ? MQACTP_NEW : pmo.Action;
    const MQLONG rc = WithHandle(c.hconn, h, [&props, action](MsgHandle& m) {
      for (const Property& p : m.props) {
        if (!CopiedFor(p, action)) continue;
        const auto same = std::find_if(props.begin(), props.end(),
                                       [&p](const Property& q) { return q.name == p.name; });
        if (same == props.end())
          props.push_back(p);
        else
          *same = p;
      }
      return MQRC_NONE;
    });
    if (rc != MQRC_NONE) return rc;
  }
  MQMD described = FullMd(md);
  if (described.CodedCharSetId == MQCCSI_Q_MGR)
    described.CodedCharSetId = static_cast<MQLONG>(c.qm.Int(QmAttr::Ccsid));
  stored = StoredForm(props, described);
  return MQRC_NONE;
}

// A put with MQPMO_ASYNC_RESPONSE whose options were good: MQSTAT counts it.
bool Asynchronous(const MQPMO* pmo, MQLONG rc) {
  return pmo && rc != MQRC_PMO_ERROR && rc != MQRC_OPTIONS_ERROR &&
         (pmo->Options & MQPMO_ASYNC_RESPONSE);
}

MQLONG Put(Connection& c, MQHOBJ hobj, MQMD* md, MQPMO* pmo, MQLONG len, const void* buf) {
  const PutScope putting; // a put may not use the room kept for draining
  ObjHandle* h = FindObj(c, hobj);
  if (h == nullptr) return MQRC_HOBJ_ERROR;
  if (!(h->options & MQOO_OUTPUT)) return MQRC_NOT_OPEN_FOR_OUTPUT;
  MQLONG rc = CheckMd(md);
  if (rc == MQRC_NONE) rc = CheckPmo(c, pmo);
  if (rc == MQRC_NONE && len < 0) rc = MQRC_BUFFER_LENGTH_ERROR;
  if (rc == MQRC_NONE && len > 0 && buf == nullptr) rc = MQRC_BUFFER_ERROR;
  PutRequest r{pmo, nullptr, buf, len, pmo && (pmo->Options & MQPMO_SYNCPOINT), {}};
  if (rc == MQRC_NONE) rc = CheckContext(c, *h, pmo->Options, pmo->Context, r.saved);
  if (rc == MQRC_NONE) rc = HandleProperties(c, *pmo, *md, r.stored);
  return rc == MQRC_NONE ? PutAll(c, *h, r, *md, *pmo) : rc;
}

// The open options MQPUT1 needs for the context the put asks for.
MQLONG Put1OpenOptions(MQLONG pmo_options) {
  MQLONG o = MQOO_OUTPUT;
  if (pmo_options & MQPMO_PASS_IDENTITY_CONTEXT) o |= MQOO_PASS_IDENTITY_CONTEXT;
  if (pmo_options & MQPMO_PASS_ALL_CONTEXT) o |= MQOO_PASS_ALL_CONTEXT;
  if (pmo_options & MQPMO_SET_IDENTITY_CONTEXT) o |= MQOO_SET_IDENTITY_CONTEXT;
  if (pmo_options & MQPMO_SET_ALL_CONTEXT) o |= MQOO_SET_ALL_CONTEXT;
  if (pmo_options & MQPMO_FAIL_IF_QUIESCING) o |= MQOO_FAIL_IF_QUIESCING;
  return o;
}

} // namespace
} // namespace qmlite

using namespace qmlite;

extern "C" void MQPUT(MQHCONN Hconn, MQHOBJ Hobj, PMQVOID pMsgDesc, PMQVOID pPutMsgOpts,
                      MQLONG BufferLength, PMQVOID pBuffer, PMQLONG pCompCode,
                      PMQLONG pReason) try {
  CallGuard g(Hconn);
  if (g.reason != MQRC_NONE) return Result(pCompCode, pReason, g.reason);
  auto* pmo = static_cast<MQPMO*>(pPutMsgOpts);
  const MQLONG rc = Put(*g.conn(), Hobj, static_cast<MQMD*>(pMsgDesc), pmo, BufferLength, pBuffer);
  if (Asynchronous(pmo, rc)) RecordAsyncPut(*g.conn(), Hobj, rc);
  ListResult(pCompCode, pReason, rc,
             rc == MQRC_MULTIPLE_REASONS && pmo->KnownDestCount + pmo->UnknownDestCount > 0);
} catch (...) {
  CaughtInEntry(pCompCode, pReason);
}

extern "C" void MQPUT1(MQHCONN Hconn, PMQVOID pObjDesc, PMQVOID pMsgDesc, PMQVOID pPutMsgOpts,
                       MQLONG BufferLength, PMQVOID pBuffer, PMQLONG pCompCode,
                       PMQLONG pReason) try {
  CallGuard g(Hconn);
  if (g.reason != MQRC_NONE) return Result(pCompCode, pReason, g.reason);
  Connection& c = *g.conn();
  auto* pmo = static_cast<MQPMO*>(pPutMsgOpts);
  MQLONG rc = CheckPmo(c, pmo);
  if (rc != MQRC_NONE) return Result(pCompCode, pReason, rc);
  MQHOBJ h = MQHO_UNUSABLE_HOBJ;
  rc = OpenObject(c, static_cast<MQOD*>(pObjDesc), Put1OpenOptions(pmo->Options), h);
  if (rc == MQRC_NONE || rc == MQRC_MULTIPLE_REASONS) {
    const MQLONG put = Put(c, h, static_cast<MQMD*>(pMsgDesc), pmo, BufferLength, pBuffer);
    rc = put != MQRC_NONE ? put : rc;
    if (Asynchronous(pmo, put)) RecordAsyncPut(c, h, rc);
    CloseObj(c, h, MQCO_NONE);
  }
  ListResult(pCompCode, pReason, rc,
             rc == MQRC_MULTIPLE_REASONS && pmo->KnownDestCount + pmo->UnknownDestCount > 0);
} catch (...) {
  CaughtInEntry(pCompCode, pReason);
}
