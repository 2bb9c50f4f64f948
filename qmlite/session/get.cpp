// The work of MQGET: destructive or browse, under syncpoint or not, with
// matching, selection, data conversion, truncation, expiry and waiting.
#include "qmlite/session/get.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "qmlite/convert/message.h"
#include "qmlite/core/home.h"
#include "qmlite/core/store_objects.h"
#include "qmlite/core/store_units.h"
#include "qmlite/props/deliver.h"
#include "qmlite/props/handles.h"
#include "qmlite/select/selector.h"
#include "qmlite/session/messages.h"

namespace qmlite {
namespace {

constexpr MQLONG kBrowse = MQGMO_BROWSE_FIRST | MQGMO_BROWSE_NEXT | MQGMO_BROWSE_MSG_UNDER_CURSOR;
constexpr MQLONG kSyncOptions =
    MQGMO_SYNCPOINT | MQGMO_NO_SYNCPOINT | MQGMO_SYNCPOINT_IF_PERSISTENT;
constexpr MQLONG kKnownOptions =
    kBrowse | kSyncOptions | MQGMO_WAIT | MQGMO_MSG_UNDER_CURSOR | MQGMO_ACCEPT_TRUNCATED_MSG |
    MQGMO_FAIL_IF_QUIESCING | MQGMO_CONVERT | MQGMO_LOGICAL_ORDER | MQGMO_COMPLETE_MSG |
    MQGMO_ALL_MSGS_AVAILABLE | MQGMO_ALL_SEGMENTS_AVAILABLE | MQGMO_PROPERTIES_AS_Q_DEF |
    MQGMO_PROPERTIES_FORCE_MQRFH2 | MQGMO_NO_PROPERTIES | MQGMO_PROPERTIES_IN_HANDLE |
    MQGMO_PROPERTIES_COMPATIBILITY | MQGMO_NO_WAIT;
constexpr MQLONG kPropertyOptions = MQGMO_PROPERTIES_FORCE_MQRFH2 | MQGMO_NO_PROPERTIES |
                                    MQGMO_PROPERTIES_IN_HANDLE | MQGMO_PROPERTIES_COMPATIBILITY;

// What one MQGET asks for, after the checks.
struct GetRequest {
  MQLONG options;
  bool destructive, under_cursor;
  const MQBYTE *msgid = nullptr, *correlid = nullptr, *groupid = nullptr;
  MQLONG buffer_len;
  void* buffer;
  const Selector* selector; // the handle's selection string, if any
  ConvertTarget target;     // with MQGMO_CONVERT
  MQLONG qm_ccsid;          // what a message's MQCCSI_Q_MGR stands for
  MQHMSG hmsg = MQHM_NONE;  // MQGMO version 4 MsgHandle
  PropsChoice props{};      // set once the queue's PROPCTL is known
};

} // namespace

MQLONG CheckGetOptions(const ObjHandle& h, const MQMD* md, const MQGMO* gmo) {
  if (md == nullptr || std::memcmp(md->StrucId, MQMD_STRUC_ID, 4) != 0 ||
      md->Version < MQMD_VERSION_1 || md->Version > MQMD_VERSION_2)
    return MQRC_MD_ERROR;
  if (gmo == nullptr || std::memcmp(gmo->StrucId, MQGMO_STRUC_ID, 4) != 0 ||
      gmo->Version < MQGMO_VERSION_1 || gmo->Version > MQGMO_VERSION_4)
    return MQRC_GMO_ERROR;
  const MQLONG o = gmo->Options;
  const MQLONG browse = o & kBrowse, sync = o & kSyncOptions, props = o & kPropertyOptions;
  if ((o & ~kKnownOptions) || (browse & (browse - 1)) || (sync & (sync - 1)) ||
      (props & (props - 1)))
    return MQRC_OPTIONS_ERROR;
  if (browse && (o & (MQGMO_SYNCPOINT | MQGMO_MSG_UNDER_CURSOR))) return MQRC_OPTIONS_ERROR;
  constexpr MQLONG kMatchOptions = MQMO_MATCH_MSG_ID | MQMO_MATCH_CORREL_ID | MQMO_MATCH_GROUP_ID |
                                   MQMO_MATCH_MSG_SEQ_NUMBER | MQMO_MATCH_OFFSET |
                                   MQMO_MATCH_MSG_TOKEN;
  if (gmo->Version >= MQGMO_VERSION_2 && (gmo->MatchOptions & ~kMatchOptions))
    return MQRC_MATCH_OPTIONS_ERROR;
  if ((o & MQGMO_WAIT) && gmo->WaitInterval < 0 && gmo->WaitInterval != MQWI_UNLIMITED)
    return MQRC_WAIT_INTERVAL_ERROR;
  if (h.kind != ObjHandle::Queue) return MQRC_NOT_OPEN_FOR_INPUT;
  if ((browse || (o & MQGMO_MSG_UNDER_CURSOR)) && !(h.options & MQOO_BROWSE))
    return MQRC_NOT_OPEN_FOR_BROWSE;
  if (!browse && !(h.options & (MQOO_INPUT_AS_Q_DEF | MQOO_INPUT_SHARED | MQOO_INPUT_EXCLUSIVE)))
    return MQRC_NOT_OPEN_FOR_INPUT;
  if ((o & (MQGMO_MSG_UNDER_CURSOR | MQGMO_BROWSE_MSG_UNDER_CURSOR)) && !h.cursor.set)
    return MQRC_NO_MSG_UNDER_CURSOR;
  return MQRC_NONE;
}

namespace {

MQLONG CheckGet(const ObjHandle& h, const MQMD* md, const MQGMO* gmo, MQLONG len, const void* buf) {
  const MQLONG rc = CheckGetOptions(h, md, gmo);
  if (rc == MQRC_MD_ERROR || rc == MQRC_GMO_ERROR) return rc;
  if (len < 0) return MQRC_BUFFER_LENGTH_ERROR;
  if (len > 0 && buf == nullptr) return MQRC_BUFFER_ERROR;
  return rc;
}

bool IsNone(const MQBYTE* id) {
  static const MQBYTE kZero[24] = {};
  return std::memcmp(id, kZero, 24) == 0;
}

// Match options: version 1 of MQGMO always matches MsgId and CorrelId.
void SetMatch(const MQMD& md, const MQGMO& gmo, GetRequest& r) {
  if (r.under_cursor) return;
  const MQLONG match =
      gmo.Version >= MQGMO_VERSION_2 ? gmo.MatchOptions : MQMO_MATCH_MSG_ID | MQMO_MATCH_CORREL_ID;
  if ((match & MQMO_MATCH_MSG_ID) && !IsNone(md.MsgId)) r.msgid = md.MsgId;
  if ((match & MQMO_MATCH_CORREL_ID) && !IsNone(md.CorrelId)) r.correlid = md.CorrelId;
  if ((match & MQMO_MATCH_GROUP_ID) && md.Version >= MQMD_VERSION_2 && !IsNone(md.GroupId))
    r.groupid = md.GroupId;
}

bool UseSyncpoint(MQLONG options, const MsgRow& m) {
  if (options & MQGMO_SYNCPOINT) return true;
  return (options & MQGMO_SYNCPOINT_IF_PERSISTENT) && m.persistent;
}

// Copies the message found to the caller and settles its row.
// `durable` is set when the removal must reach the disk before the call
// returns (a persistent message got outside a unit of work).
MQLONG Deliver(ObjHandle& h, const GetRequest& r, MsgScan& scan, const MsgRow& m, MQMD& md,
               MQLONG& data_len, bool& durable, Properties& to_handle) {
  Dest& d = h.dests[0];
  MQMD out = m.md;
  // Properties, then conversion, come first: DataLength and truncation are
  // those of the data as the caller receives it.
  std::span<const unsigned char> data = scan.Data();
  std::vector<unsigned char> shaped, converted;
  if (ShapeMessage(r.props, out, data, scan.Props(), shaped, &to_handle)) data = shaped;
  MQLONG conversion = MQRC_NONE;
  if (r.options & MQGMO_CONVERT) {
    conversion = ConvertMessage(r.target, r.qm_ccsid, out, data, converted);
    if (conversion == MQRC_NONE) data = converted;
  }
  if (data.data() != converted.data() && ResolveInheritedCcsids(r.qm_ccsid, out, data, converted))
    data = converted;
  data_len = static_cast<MQLONG>(data.size());
  const MQLONG copy = std::min<MQLONG>(data_len, r.buffer_len);
  if (copy > 0) std::memcpy(r.buffer, data.data(), static_cast<size_t>(copy));
  if (m.expires)
    out.Expiry = static_cast<MQLONG>(std::max<int64_t>(1, (m.expires - NowMs() + 99) / 100));
  out.Version = md.Version;
  std::memcpy(&md, &out, md.Version >= MQMD_VERSION_2 ? sizeof(MQMD) : MQMD_LENGTH_1);
  const bool truncated = data_len > r.buffer_len;
  if (truncated && !(r.options & MQGMO_ACCEPT_TRUNCATED_MSG)) return MQRC_TRUNCATED_MSG_FAILED;
  if (!r.destructive) {
    if (!r.under_cursor) h.cursor = Cursor{true, m.prio_key, m.id};
  } else {
    const bool sync = UseSyncpoint(r.options, m);
    scan.Release();
    const MQLONG rc = RemoveMessage(d.link->store, d.qid, m.id, sync ? d.link->conn_id : 0);
    if (rc != MQRC_NONE) return rc;
    durable = !sync && m.persistent;
    if (sync) {
      d.link->uow_qids.insert(d.qid);
      d.link->uow_persistent = d.link->uow_persistent || m.persistent;
    }
    if (h.options & MQOO_SAVE_ALL_CONTEXT) {
      h.saved = m.md;
      h.saved_valid = true;
    }
  }
  return truncated ? MQRC_TRUNCATED_MSG_ACCEPTED : conversion;
}

// The searches that find candidates, in the order to try them.
std::vector<MsgSearch> Candidates(const ObjHandle& h, const GetRequest& r) {
  if (r.under_cursor) return {MsgSearch::At};
  if ((r.options & MQGMO_BROWSE_NEXT) && h.cursor.set)
    return {MsgSearch::AfterSame, MsgSearch::AfterLower};
  return {MsgSearch::First};
}

// The outcome of looking for a message.
struct Found {
  MQLONG result = MQRC_NO_MSG_AVAILABLE;
  bool durable = false;
  std::vector<int64_t> expired; // met on the way; a destructive get removes them
  Properties to_handle;         // for the get's message handle
};

// Runs one candidate search; true when a message was found.
bool Scan(ObjHandle& h, const GetRequest& r, MsgSearch which, int64_t now, MQMD& md,
          MQLONG& data_len, Found& f) {
  Dest& d = h.dests[0];
  MsgScan scan(d.link->store, which, d.qid, h.cursor.prio_key, h.cursor.id,
               {r.msgid, r.correlid, r.groupid});
  bool found = false;
  MsgRow m;
  while (!found && scan.Next(m)) {
    if (m.expires && m.expires <= now) {
      if (r.destructive) f.expired.push_back(m.id);
      continue;
    }
    // The descriptor as a get returns it: the real BackoutCount, and the
    // queue manager's CCSID for MQCCSI_Q_MGR.
    m.md.BackoutCount = static_cast<MQLONG>(m.backout);
    if (m.md.CodedCharSetId == MQCCSI_Q_MGR) m.md.CodedCharSetId = r.qm_ccsid;
    if (r.selector && !Selects(*r.selector, m.md, scan.Data(), scan.Props())) continue;
    f.result = Deliver(h, r, scan, m, md, data_len, f.durable, f.to_handle);
    found = true;
  }
  return found;
}

// What a get without a handle sees follows the PROPCTL of the queue
// opened (an alias's own, not its target's).
MQLONG PropCtl(const ObjHandle& h, const QueueDef& q, const QueueDef& via) {
  return static_cast<MQLONG>(h.qid != h.dests[0].qid && via.id ? via.Int(QAttr::PropCtl)
                                                               : q.Int(QAttr::PropCtl));
}

// One attempt in one transaction; `to_handle` receives the properties for
// the get's message handle.
MQLONG Attempt(ObjHandle& h, GetRequest& r, MQMD& md, MQLONG& data_len, Properties& to_handle) {
  Dest& d = h.dests[0];
  Store& s = d.link->store;
  MQLONG rc = Begin(s, r.destructive);
  if (rc != MQRC_NONE) return rc;
  QueueDef q, via;
  rc = QueueLoad(s, d.qid, q);
  if (rc == MQRC_UNKNOWN_OBJECT_NAME) rc = MQRC_Q_DELETED;
  if (rc == MQRC_NONE && q.Int(QAttr::Get) != 0) rc = MQRC_GET_INHIBITED;
  if (rc == MQRC_NONE && h.qid != d.qid && QueueLoad(s, h.qid, via) == MQRC_NONE &&
      via.Int(QAttr::Get) != 0)
    rc = MQRC_GET_INHIBITED;
  Found f;
  const int64_t now = NowMs();
  if (rc == MQRC_NONE) r.props = ChooseDelivery(r.options, PropCtl(h, q, via), r.hmsg != MQHM_NONE);
  if (rc == MQRC_NONE)
    for (const MsgSearch which : Candidates(h, r))
      if (Scan(h, r, which, now, md, data_len, f)) break;
  if (r.under_cursor && f.result == MQRC_NO_MSG_AVAILABLE) f.result = MQRC_NO_MSG_UNDER_CURSOR;
  for (const int64_t id : f.expired)
    if (rc == MQRC_NONE) rc = RemoveMessage(s, d.qid, id, 0);
  const bool failed = WarningOrFailed(f.result) == MQCC_FAILED;
  if (rc == MQRC_NONE && failed && f.result != MQRC_NO_MSG_AVAILABLE &&
      f.result != MQRC_NO_MSG_UNDER_CURSOR)
    rc = f.result;
  if (rc != MQRC_NONE) {
    Rollback(s);
    return rc;
  }
  // A commit that fails, also in its sync, leaves the message on the queue.
  rc = Commit(s, f.durable);
  if (rc != MQRC_NONE) return rc;
  to_handle = std::move(f.to_handle);
  return f.result;
}

// The get's message handle: MQHM_NONE, or one this connection may use.
MQLONG GetHandle(const Connection& c, const MQGMO& gmo, MQHMSG& hmsg) {
  hmsg = gmo.Version >= MQGMO_VERSION_4 ? gmo.MsgHandle : MQHM_NONE;
  if (hmsg == MQHM_NONE)
    return (gmo.Options & MQGMO_PROPERTIES_IN_HANDLE) ? MQRC_HMSG_ERROR : MQRC_NONE;
  return WithHandle(c.hconn, hmsg, [](MsgHandle&) { return MQRC_NONE; });
}

// The message's properties replace what the handle held.
void GiveHandle(const Connection& c, MQHMSG hmsg, Properties props) {
  WithHandle(c.hconn, hmsg, [&props](MsgHandle& m) {
    m.props = std::move(props);
    m.cursor_set = false;
    return MQRC_NONE;
  });
}

// Waits until another connection commits something or `deadline` passes.
// Sleeps grow from 1 to 10 ms while nothing changes; dead owners are
// recovered about once a second so their messages come back.
MQLONG WaitForChange(Store& s, std::chrono::steady_clock::time_point deadline, bool quiesce) {
  const int64_t start = DataVersion(s);
  auto sleep = std::chrono::milliseconds(1);
  auto next_recovery = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        sleep, deadline - std::chrono::steady_clock::now()));
    if (DataVersion(s) != start) return MQRC_NONE;
    sleep = std::min(sleep * 2, std::chrono::milliseconds(10));
    if (std::chrono::steady_clock::now() >= next_recovery) {
      next_recovery += std::chrono::seconds(1);
      const QmStatus status = QmgrStatus(s);
      if (status == QmStatus::Ended) return MQRC_Q_MGR_STOPPING;
      if (status == QmStatus::Quiescing && quiesce) return MQRC_Q_MGR_QUIESCING;
      // Our own recovery does not change data_version: look again anyway.
      RecoverDead(s);
      return MQRC_NONE;
    }
  }
  return MQRC_NONE;
}

} // namespace

MQLONG GetMessage(Connection& c, MQHOBJ hobj, MQMD* md, MQGMO* gmo, MQLONG len, void* buf,
                  MQLONG& data_len) {
  ObjHandle* h = FindObj(c, hobj);
  if (h == nullptr) return MQRC_HOBJ_ERROR;
  MQLONG rc = CheckGet(*h, md, gmo, len, buf);
  if (rc != MQRC_NONE) return rc;
  GetRequest r{gmo->Options,
               !(gmo->Options & kBrowse),
               (gmo->Options & (MQGMO_MSG_UNDER_CURSOR | MQGMO_BROWSE_MSG_UNDER_CURSOR)) != 0,
               nullptr,
               nullptr,
               nullptr,
               len,
               buf,
               h->selector.get(),
               {md->CodedCharSetId, md->Encoding},
               static_cast<MQLONG>(c.qm.Int(QmAttr::Ccsid))};
  if (r.target.ccsid == MQCCSI_Q_MGR) r.target.ccsid = r.qm_ccsid;
  rc = GetHandle(c, *gmo, r.hmsg);
  if (rc != MQRC_NONE) return rc;
  SetMatch(*md, *gmo, r);
  const auto deadline =
      std::chrono::steady_clock::now() +
      std::chrono::milliseconds(!(r.options & MQGMO_WAIT)             ? 0
                                : gmo->WaitInterval == MQWI_UNLIMITED ? int64_t{1} << 40
                                                                      : gmo->WaitInterval);
  const MQMD template_md = *md;
  Properties to_handle;
  for (;;) {
    rc = Attempt(*h, r, *md, data_len, to_handle);
    if (rc != MQRC_NO_MSG_AVAILABLE || std::chrono::steady_clock::now() >= deadline) break;
    *md = template_md;
    const MQLONG w = WaitForChange(h->dests[0].link->store, deadline,
                                   (r.options & MQGMO_FAIL_IF_QUIESCING) != 0);
    if (w != MQRC_NONE) return w;
  }
  if (WarningOrFailed(rc) == MQCC_FAILED) return rc;
  if (r.props.to == PropsTo::Handle) GiveHandle(c, r.hmsg, std::move(to_handle));
  SetField(gmo->ResolvedQName, MQ_Q_NAME_LENGTH, h->dests[0].qname);
  if (gmo->Version >= MQGMO_VERSION_3) gmo->ReturnedLength = std::min(len, data_len);
  return rc;
}

} // namespace qmlite
