// MQOPEN and MQCLOSE.
#include <cstring>

#include "qmlite/async/consumers.h"
#include "qmlite/core/authority.h"
#include "qmlite/core/entry_guard.h"
#include "qmlite/core/home.h"
#include "qmlite/core/store_objects.h"
#include "qmlite/core/store_units.h"
#include "qmlite/select/selector.h"
#include "qmlite/verbs/handles.h"
#include "qmlite/verbs/resolve.h"

namespace qmlite {
namespace {

// These apply to putting messages, so CheckOptions refuses them without MQOO_OUTPUT.
constexpr MQLONG kContextOptions = MQOO_PASS_IDENTITY_CONTEXT | MQOO_PASS_ALL_CONTEXT |
                                   MQOO_SET_IDENTITY_CONTEXT | MQOO_SET_ALL_CONTEXT;
// Options accepted and honoured, or accepted because they change nothing here.
constexpr MQLONG kKnownOptions =
    kInputOptions | MQOO_BROWSE | MQOO_OUTPUT | MQOO_INQUIRE | MQOO_SET | MQOO_SAVE_ALL_CONTEXT |
    kContextOptions | MQOO_ALTERNATE_USER_AUTHORITY | MQOO_FAIL_IF_QUIESCING | MQOO_BIND_ON_OPEN |
    MQOO_BIND_NOT_FIXED | MQOO_BIND_ON_GROUP | MQOO_RESOLVE_NAMES | MQOO_RESOLVE_LOCAL_Q |
    MQOO_NO_READ_AHEAD | MQOO_READ_AHEAD | MQOO_NO_MULTICAST;

// Authority each open option needs.
constexpr struct {
  // An entry matches if one of its option bits is set, so the input options share a single row.
  MQLONG option;
  int64_t auth;
} kOptionAuth[] = {
    {kInputOptions, kAuthGet},
    {MQOO_BROWSE, kAuthBrowse},
    {MQOO_OUTPUT, kAuthPut},
    {MQOO_INQUIRE, kAuthInq},
    {MQOO_SET, kAuthSet},
    {MQOO_PASS_IDENTITY_CONTEXT, kAuthPassId},
    {MQOO_PASS_ALL_CONTEXT, kAuthPassAll},
    {MQOO_SET_IDENTITY_CONTEXT, kAuthSetId},
    {MQOO_SET_ALL_CONTEXT, kAuthSetAll},
};

// Options add up: browse with output needs kAuthBrowse | kAuthPut. Options without a row, such as
// MQOO_FAIL_IF_QUIESCING, add nothing.
int64_t NeededAuth(MQLONG options) {
  int64_t auth = 0;
  for (const auto& e : kOptionAuth)
    if (options & e.option) auth |= e.auth;
  return auth;
}

MQLONG CheckOptions(MQLONG options) {
  const MQLONG input = options & kInputOptions;
  // At most one input option may be given: shared with exclusive is 2 | 4 = 6, and 6 & 5 = 4 is
  // nonzero.
  if ((options & ~kKnownOptions) || (input & (input - 1))) return MQRC_OPTIONS_ERROR;
  if ((options & kContextOptions) && !(options & MQOO_OUTPUT)) return MQRC_OPTIONS_ERROR;
  // At least one option must say what the handle is for; modifiers alone are refused.
  if ((options & (kInputOptions | MQOO_BROWSE | MQOO_OUTPUT | MQOO_INQUIRE | MQOO_SET)) == 0)
    return MQRC_OPTIONS_ERROR;
  return MQRC_NONE;
}

// The dynamic queue name: a trailing '*' becomes a unique suffix.
MQLONG DynamicName(Connection& c, const MQOD& od, std::string& out) {
  std::string pattern(od.DynamicQName, strnlen(od.DynamicQName, MQ_Q_NAME_LENGTH));
  pattern.erase(pattern.find_last_not_of(' ') + 1);
  const size_t star = pattern.find('*');
  // The star may only stand last, after at least one character: "AB.*" passes, "*" and "A*B" do
  // not.
  if (pattern.empty() || star == 0 || (star != std::string::npos && star != pattern.size() - 1))
    return MQRC_DYNAMIC_Q_NAME_ERROR;
  if (star == std::string::npos) {
    out = pattern;
  } else {
    char suffix[24];
    // Sixteen hex digits, tag then counter. With tag 0x1A and the counter going from 0 to 1,
    // "AB.*" becomes "AB.0000001A00000001".
    std::snprintf(suffix, sizeof suffix, "%08X%08X", c.tag, ++c.counter);
    out = (pattern.substr(0, star) + suffix).substr(0, MQ_Q_NAME_LENGTH);
  }
  return ValidObjectName(out) ? MQRC_NONE : MQRC_DYNAMIC_Q_NAME_ERROR;
}

// Runs inside RecordOpen's transaction, so a later conflict or failed insert also undoes the new
// queue. A model reached through another queue manager's store is refused.
MQLONG CreateDynamic(Connection& c, const MQOD& od, Resolved& r, ObjHandle& h) {
  if (r.link != &c.own) return MQRC_OPTION_NOT_VALID_FOR_TYPE;
  std::string name;
  MQLONG rc = DynamicName(c, od, name);
  if (rc != MQRC_NONE) return rc;
  // Starts as a copy of the model, so the new queue inherits its attributes; name, type, depth,
  // owner and the dates and times are then replaced.
  QueueDef q = r.opened;
  q.name = name;
  q.qtype = MQQT_LOCAL;
  q.depth = 0;
  h.temporary = q.Int(QAttr::DefType) == MQQDT_TEMPORARY_DYNAMIC;
  // A temporary queue carries the id of the connection that made it, others 0. `h.temporary` later
  // makes CloseObj delete the queue whatever its options.
  q.owner = h.temporary ? c.own.conn_id : 0;
  q.a[static_cast<int>(QAttr::CrDate)].s = q.a[static_cast<int>(QAttr::AltDate)].s = TodayText();
  q.a[static_cast<int>(QAttr::CrTime)].s = q.a[static_cast<int>(QAttr::AltTime)].s = NowText();
  rc = QueueInsert(c.own.store, q);
  if (rc != MQRC_NONE) return rc;
  // Both now mean the new queue, so the conflict check and the open row that follow are not made
  // for the model.
  r.opened = r.base = q;
  return MQRC_NONE;
}

bool IsExclusive(MQLONG options, const QueueDef& q) {
  // MQOO_INPUT_AS_Q_DEF takes its meaning from the queue's DefSOpt, for this open and for those
  // already recorded.
  return (options & MQOO_INPUT_EXCLUSIVE) ||
         ((options & MQOO_INPUT_AS_Q_DEF) && q.Int(QAttr::DefSOpt) == MQOO_INPUT_EXCLUSIVE);
}

// 2042 when an input open conflicts with one already there.
MQLONG InputConflict(Store& s, int64_t qid, MQLONG options, const QueueDef& q) {
  if (!(options & kInputOptions)) return MQRC_NONE;
  // One exclusive side is enough for a conflict: shared with shared passes, shared with exclusive
  // does not. Handles open only for browse or output are ignored.
  for (const MQLONG other : OpenOptionsOf(s, qid))
    if ((other & kInputOptions) && (IsExclusive(options, q) || IsExclusive(other, q)))
      return MQRC_OBJECT_IN_USE;
  return MQRC_NONE;
}

// Records the open (for conflicts and open counts) in one transaction with
// the conflict check and, for a model, the creation of the dynamic queue.
MQLONG RecordOpen(Connection& c, const MQOD& od, MQLONG options, Resolved& r, ObjHandle& h) {
  // The store of the base queue, where the messages are, so opens through different names meet in
  // the same conflict check.
  Store& s = r.base_link->store;
  MQLONG rc = Begin(s, true);
  if (rc != MQRC_NONE) return rc;
  if (r.opened.qtype == MQQT_MODEL) rc = CreateDynamic(c, od, r, h);
  // Must come before the row is inserted, or an exclusive open would conflict with its own row.
  if (rc == MQRC_NONE) rc = InputConflict(s, r.base.id, options, r.base);
  if (rc == MQRC_NONE) {
    int64_t row = 0;
    rc = OpenRowInsert(s, r.base_link->conn_id, r.base.id, options, row);
    h.open_rows.emplace_back(r.base_link, row);
  }
  if (rc != MQRC_NONE) {
    Rollback(s);
    return rc;
  }
  return Commit(s, false);
}

// Resolves the name, checks authority, records the open, and only then fills the handle. `od` is
// written to after success only.
MQLONG OpenQueue(Connection& c, MQOD& od, MQLONG options, ObjHandle& h) {
  const std::string name = FieldName(od.ObjectName, MQ_Q_NAME_LENGTH);
  const std::string qmgr = FieldName(od.ObjectQMgrName, MQ_Q_MGR_NAME_LENGTH);
  if (name.empty()) return MQRC_UNKNOWN_OBJECT_NAME;
  Resolved r;
  MQLONG rc = Resolve(c, qmgr, name, options, r);
  if (rc != MQRC_NONE) return rc;
  // Authority is checked for the name the application gave, not the one it resolves to, and before
  // a dynamic queue is created.
  rc = AuthCheck(r.link->store, c.user, "QUEUE", name, NeededAuth(options));
  if (rc != MQRC_NONE) return rc;
  const bool model = r.opened.qtype == MQQT_MODEL; // RecordOpen replaces it
  rc = RecordOpen(c, od, options, r, h);
  // A dead process may still hold the queue exclusively.
  if (rc == MQRC_OBJECT_IN_USE && RecoverDead(r.base_link->store) == MQRC_NONE)
    rc = RecordOpen(c, od, options, r, h);
  if (rc != MQRC_NONE) return rc;
  // The application passed the model's name and learns the generated one here.
  if (model) SetField(od.ObjectName, MQ_Q_NAME_LENGTH, r.base.name);
  h.kind = ObjHandle::Queue;
  h.qtype = r.opened.qtype;
  // The handle describes the queue that was opened, while its Dest, built below, says where
  // messages go; the two may differ.
  h.qid = r.opened.id;
  h.link = r.link;
  h.name = r.opened.name;
  // A model's dynamic queue is named only now; otherwise the message goes
  // where resolution said (through a transmission queue, perhaps).
  Dest d{r.base_link,
         r.base.id,
         r.link,
         r.opened.id == r.base.id ? 0 : r.opened.id,
         model ? r.base.name : r.dest_q,
         r.dest_qmgr,
         MQRC_NONE};
  h.dests.push_back(d);
  // Older versions of the structure have no resolved-name fields, so writing them would go past
  // the caller's storage.
  if (od.Version >= MQOD_VERSION_3) {
    SetField(od.ResolvedQName, MQ_Q_NAME_LENGTH, d.qname);
    SetField(od.ResolvedQMgrName, MQ_Q_MGR_NAME_LENGTH, d.qmgr);
  }
  return MQRC_NONE;
}

MQLONG OpenQmgrObject(Connection& c, const MQOD& od, MQLONG options, ObjHandle& h) {
  const std::string name = FieldName(od.ObjectName, MQ_Q_MGR_NAME_LENGTH);
  // A blank name means the connected queue manager; another name is not looked up.
  if (!name.empty() && name != c.qm.name) return MQRC_UNKNOWN_OBJECT_NAME;
  if (options & ~(MQOO_INQUIRE | MQOO_ALTERNATE_USER_AUTHORITY | MQOO_FAIL_IF_QUIESCING))
    return MQRC_OPTION_NOT_VALID_FOR_TYPE;
  const MQLONG rc = AuthCheck(c.own.store, c.user, "QMGR", c.qm.name, NeededAuth(options));
  if (rc != MQRC_NONE) return rc;
  h.kind = ObjHandle::QueueManager;
  h.link = &c.own;
  h.name = c.qm.name;
  // No open row and no destination are recorded for this kind of handle.
  return MQRC_NONE;
}

// The pointer wins; otherwise the offset counts from the start of `base`, and with neither the
// result is null.
template <typename T> T* Records(void* base, MQPTR ptr, MQLONG offset) {
  if (ptr) return static_cast<T*>(ptr);
  return offset ? reinterpret_cast<T*>(static_cast<char*>(base) + offset) : nullptr;
}

// A distribution list: every object record opened for output by itself.
MQLONG OpenList(Connection& c, MQOD& od, MQLONG options, ObjHandle& h) {
  if (options &
      ~(MQOO_OUTPUT | kContextOptions | MQOO_ALTERNATE_USER_AUTHORITY | MQOO_FAIL_IF_QUIESCING))
    return MQRC_OPTION_NOT_VALID_FOR_TYPE;
  MQOR* recs = Records<MQOR>(&od, od.ObjectRecPtr, od.ObjectRecOffset);
  MQRR* resp = Records<MQRR>(&od, od.ResponseRecPtr, od.ResponseRecOffset);
  // The object records are required; the response records may be left out.
  if (recs == nullptr) return MQRC_OBJECT_RECORDS_ERROR;
  h.kind = ObjHandle::List;
  h.link = &c.own;
  od.KnownDestCount = od.UnknownDestCount = od.InvalidDestCount = 0;
  MQLONG first = MQRC_NONE;
  bool mixed = false;
  for (MQLONG i = 0; i < od.RecsPresent; ++i) {
    // Each record gets a fresh descriptor, so names that OpenQueue writes back do not reach the
    // caller's record.
    MQOD one = MQOD_DEFAULT;
    std::memcpy(one.ObjectName, recs[i].ObjectName, MQ_Q_NAME_LENGTH);
    std::memcpy(one.ObjectQMgrName, recs[i].ObjectQMgrName, MQ_Q_MGR_NAME_LENGTH);
    ObjHandle single;
    const MQLONG rc = OpenQueue(c, one, options, single);
    Dest d = rc == MQRC_NONE ? single.dests[0] : Dest{};
    d.reason = rc;
    d.qname = FieldName(recs[i].ObjectName, MQ_Q_NAME_LENGTH);
    // A failed record is added too, with its reason, so that dests[i] stays in step with record i.
    h.dests.push_back(d);
    // Taken over from the short-lived handle, so that closing the list releases the rows of all
    // its queues.
    h.open_rows.insert(h.open_rows.end(), single.open_rows.begin(), single.open_rows.end());
    if (rc != MQRC_NONE)
      ++od.InvalidDestCount;
    else if (d.link != &c.own)
      ++od.UnknownDestCount;
    else
      ++od.KnownDestCount;
    if (resp) resp[i] = MQRR{WarningOrFailed(rc), rc};
    if (i == 0)
      first = rc;
    else if (rc != first)
      mixed = true;
  }
  if (od.InvalidDestCount == 0) return MQRC_NONE;
  // If three records all fail with 2085 the answer is 2085. If one of them opens, or the reasons
  // differ, it is MQRC_MULTIPLE_REASONS, and the response records hold the details.
  return mixed || od.InvalidDestCount < od.RecsPresent ? MQRC_MULTIPLE_REASONS : first;
}

MQLONG CheckOd(const MQOD* od) {
  if (od == nullptr || std::memcmp(od->StrucId, MQOD_STRUC_ID, 4) != 0 ||
      od->Version < MQOD_VERSION_1 || od->Version > MQOD_VERSION_4)
    return MQRC_OD_ERROR;
  // RecsPresent exists from version 2 on, so it is not read before.
  if (od->Version >= MQOD_VERSION_2 && od->RecsPresent < 0) return MQRC_RECS_PRESENT_ERROR;
  return MQRC_NONE;
}

// The selection string of an MQOD version 4 (pointer or offset, a length
// or MQVS_NULL_TERMINATED), parsed; none when it is empty or blank.
MQLONG ReadSelection(const MQOD& od, std::shared_ptr<const Selector>& out) {
  const MQCHARV& v = od.SelectionString;
  if (od.Version < MQOD_VERSION_4 || v.VSLength == 0) return MQRC_NONE;
  const char* p = v.VSPtr      ? static_cast<const char*>(v.VSPtr)
                  : v.VSOffset ? reinterpret_cast<const char*>(&od) + v.VSOffset
                               : nullptr;
  if (p == nullptr || v.VSLength < MQVS_NULL_TERMINATED) return MQRC_SELECTION_STRING_ERROR;
  // Looking one character past the limit is enough: a longer string gives MQ_SELECTOR_LENGTH + 1,
  // which the next test refuses, without reading further.
  const size_t len = v.VSLength == MQVS_NULL_TERMINATED ? strnlen(p, MQ_SELECTOR_LENGTH + 1)
                                                        : static_cast<size_t>(v.VSLength);
  if (len > MQ_SELECTOR_LENGTH) return MQRC_SELECTION_STRING_ERROR;
  const std::string_view text(p, len);
  if (text.find_first_not_of(' ') == std::string_view::npos) return MQRC_NONE;
  return ParseSelector(text, out);
}

// Clearing the list makes a second call do nothing.
void ReleaseOpens(ObjHandle& h) {
  for (const auto& [link, row] : h.open_rows)
    OpenRowDelete(link->store, row);
  h.open_rows.clear();
}

} // namespace

// Deletes the queue first if that is asked for, then drops the consumer, the open rows and the
// handle. A failure on the way returns early and leaves the handle open.
MQLONG CloseObj(Connection& c, MQHOBJ hobj, MQLONG options) {
  ObjHandle* h = FindObj(c, hobj);
  if (h == nullptr) return MQRC_HOBJ_ERROR;
  if (options & ~(MQCO_DELETE | MQCO_DELETE_PURGE | MQCO_QUIESCE)) return MQRC_OPTIONS_ERROR;
  const bool remove = h->temporary || (options & (MQCO_DELETE | MQCO_DELETE_PURGE));
  if (remove) {
    QueueDef q;
    Store& s = h->dests[0].link->store;
    // Only a local queue that is not predefined may be deleted. The load also gives the current
    // depth and id used below.
    const bool dynamic = h->kind == ObjHandle::Queue && h->qtype == MQQT_LOCAL &&
                         QueueLoad(s, h->qid, q) == MQRC_NONE &&
                         q.Int(QAttr::DefType) != MQQDT_PREDEFINED;
    if (!dynamic) return MQRC_OPTION_NOT_VALID_FOR_TYPE;
    // A temporary queue goes even with messages on it; another dynamic queue needs
    // MQCO_DELETE_PURGE for that.
    if (!h->temporary && !(options & MQCO_DELETE_PURGE) && q.depth > 0) return MQRC_Q_NOT_EMPTY;
    MQLONG rc = Begin(s, true);
    if (rc == MQRC_NONE) rc = QueueRemove(s, q.id);
    if (rc == MQRC_NONE)
      rc = Commit(s, false);
    else
      Rollback(s);
    if (rc != MQRC_NONE) return rc;
  }
  // Closing a handle deregisters its message consumer.
  DropConsumer(c, hobj);
  ReleaseOpens(*h);
  // Last, because `h` points into this map and dangles after the erase.
  c.objs.erase(hobj);
  return MQRC_NONE;
}

// Checks the descriptor, options and selection string before touching a store, then opens by kind.
// `hobj` is unusable from the start and gets a number only if something opened.
MQLONG OpenObject(Connection& c, MQOD* od, MQLONG options, MQHOBJ& hobj) {
  hobj = MQHO_UNUSABLE_HOBJ;
  MQLONG rc = CheckOd(od);
  if (rc == MQRC_NONE) rc = CheckOptions(options);
  if (rc != MQRC_NONE) return rc;
  ObjHandle h;
  h.options = options;
  rc = ReadSelection(*od, h.selector);
  if (rc != MQRC_NONE) return rc;
  if (od->Version >= MQOD_VERSION_2 && od->RecsPresent > 0)
    rc = OpenList(c, *od, options, h);
  else if (od->ObjectType == MQOT_Q)
    rc = OpenQueue(c, *od, options, h);
  else if (od->ObjectType == MQOT_Q_MGR)
    rc = OpenQmgrObject(c, *od, options, h);
  else
    rc = MQRC_OBJECT_TYPE_ERROR;
  // A list counts as opened if at least one destination did, although the reason is not MQRC_NONE.
  const bool opened =
      rc == MQRC_NONE || (rc == MQRC_MULTIPLE_REASONS && od->InvalidDestCount < od->RecsPresent);
  if (!opened) {
    ReleaseOpens(h);
    return rc;
  }
  // The number only goes up, so a closed handle's number is not given to the next object.
  hobj = c.next_obj++;
  c.objs.emplace(hobj, std::move(h));
  return rc;
}

void CloseAll(Connection& c) {
  // Takes the first entry anew each time, since CloseObj erases from the map. A handle that fails
  // to close is erased anyway, or the loop would not end.
  while (!c.objs.empty()) {
    const MQHOBJ h = c.objs.begin()->first;
    if (CloseObj(c, h, MQCO_NONE) != MQRC_NONE) c.objs.erase(h);
  }
}

} // namespace qmlite

using namespace qmlite;

extern "C" void MQOPEN(MQHCONN Hconn, PMQVOID pObjDesc, MQLONG Options, PMQHOBJ pHobj,
                       PMQLONG pCompCode, PMQLONG pReason) try {
  CallGuard g(Hconn);
  if (g.reason != MQRC_NONE) return Result(pCompCode, pReason, g.reason);
  // Needed before OpenObject, which writes to the handle at once.
  if (pHobj == nullptr) return Result(pCompCode, pReason, MQRC_HOBJ_ERROR);
  auto* od = static_cast<MQOD*>(pObjDesc);
  const MQLONG rc = OpenObject(*g.conn(), od, Options, *pHobj);
  // MQRC_MULTIPLE_REASONS is returned both for a partly opened list and for one where all failed
  // for different reasons; the handle tells them apart.
  ListResult(pCompCode, pReason, rc, rc == MQRC_MULTIPLE_REASONS && *pHobj != MQHO_UNUSABLE_HOBJ);
} catch (...) {
  CaughtInEntry(pCompCode, pReason);
}

extern "C" void MQCLOSE(MQHCONN Hconn, PMQHOBJ pHobj, MQLONG Options, PMQLONG pCompCode,
                        PMQLONG pReason) try {
  CallGuard g(Hconn);
  if (g.reason != MQRC_NONE) return Result(pCompCode, pReason, g.reason);
  if (pHobj == nullptr) return Result(pCompCode, pReason, MQRC_HOBJ_ERROR);
  const MQLONG rc = CloseObj(*g.conn(), *pHobj, Options);
  // After a failure the handle keeps its value, so the application can close again, for example
  // with MQCO_DELETE_PURGE after MQRC_Q_NOT_EMPTY.
  if (rc == MQRC_NONE) *pHobj = MQHO_UNUSABLE_HOBJ;
  Result(pCompCode, pReason, rc);
} catch (...) {
  CaughtInEntry(pCompCode, pReason);
}
