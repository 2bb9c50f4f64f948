// MQSC queue commands.
#include "qmlite/admin/mqsc_exec.h"
#include "qmlite/core/home.h"
#include "qmlite/core/store_objects.h"
#include "qmlite/core/store_units.h"

namespace qmlite {
namespace {

// One row per concrete queue type, used to go from word to type and from type to word or default
// object. QUEUE has no row on purpose: TypeOf gives 0 for it, which Display reads as any type and
// the other commands refuse.
constexpr struct {
  const char* word;
  MQLONG qtype;
  const char* default_object;
} kTypes[] = {
    {"QLOCAL", MQQT_LOCAL, "SYSTEM.DEFAULT.LOCAL.QUEUE"},
    {"QALIAS", MQQT_ALIAS, "SYSTEM.DEFAULT.ALIAS.QUEUE"},
    {"QREMOTE", MQQT_REMOTE, "SYSTEM.DEFAULT.REMOTE.QUEUE"},
    {"QMODEL", MQQT_MODEL, "SYSTEM.DEFAULT.MODEL.QUEUE"},
};

// Parameters that steer a command rather than set an attribute.
constexpr const char* kControlWords[] = {"LIKE", "REPLACE", "NOREPLACE", "PURGE", "NOPURGE"};

MQLONG TypeOf(const std::string& word) {
  for (const auto& t : kTypes)
    if (word == t.word) return t.qtype;
  return 0;
}

const char* TypeWord(MQLONG qtype) {
  for (const auto& t : kTypes)
    if (qtype == t.qtype) return t.word;
  return "";
}

const char* DefaultObject(MQLONG qtype) {
  for (const auto& t : kTypes)
    if (qtype == t.qtype) return t.default_object;
  return "";
}

bool IsControl(const std::string& keyword) {
  for (const char* w : kControlWords)
    if (keyword == w) return true;
  return false;
}

std::string NotFound(const std::string& name) { return "AMQ8147E: Object " + name + " not found."; }

// Applies the attribute parameters of `cmd` to `q`; false with the error.
bool ApplyParams(const MqscCommand& cmd, QueueDef& q, std::string& error) {
  // Writes into `q` as it goes, so after a failure `q` may be half changed; Define and Alter then
  // return without storing it.
  for (const auto& p : cmd.params) {
    if (IsControl(p.keyword)) continue;
    const QAttrInfo* a = FindQAttr(p.keyword);
    // DEFTYPE is accepted for model queues only, on top of the check of the row's type mask.
    const bool deftype_ok = a && (a->id != QAttr::DefType || q.qtype == MQQT_MODEL);
    if (!a || !a->settable || !(a->types & TypeBit(q.qtype)) || !deftype_ok) {
      error =
          "AMQ8405E: Syntax error: " + p.keyword + " is not valid for " + TypeWord(q.qtype) + ".";
      return false;
    }
    auto& v = q.a[static_cast<int>(a->id)];
    if (!ParseAttrValue(*a, p, v.i, v.s, error)) return false;
  }
  return true;
}

// The altered date and time change on every call, the creation ones only for a new queue.
void Stamp(QueueDef& q, bool created) {
  auto set = [&q](QAttr a, std::string v) { q.a[static_cast<int>(a)].s = std::move(v); };
  if (created) {
    set(QAttr::CrDate, TodayText());
    set(QAttr::CrTime, NowText());
  }
  set(QAttr::AltDate, TodayText());
  set(QAttr::AltTime, NowText());
}

// The attributes a new queue starts from: LIKE, else the system default
// object of its type, else the built-in defaults.
bool StartingPoint(Store& s, const MqscCommand& cmd, MQLONG qtype, QueueDef& q,
                   std::string& error) {
  const MqscParam* like = cmd.Find("LIKE");
  const std::string from = like ? like->Value() : DefaultObject(qtype);
  // A queue of another type doesn't count: DEFINE QLOCAL(A) LIKE(B) with B an alias answers that B
  // is not found.
  if (QueueFind(s, from, q) == MQRC_NONE && q.qtype == qtype) return true;
  if (like) {
    error = NotFound(from);
    return false;
  }
  // Only a missing LIKE is an error. A missing default object leads here, which is how the default
  // objects themselves can be defined; the assignment also discards anything the lookup left in
  // `q`.
  q = DefaultQueue(cmd.name, qtype);
  return true;
}

MqscResult Define(Store& s, const MqscCommand& cmd, MQLONG qtype) {
  MqscResult r;
  QueueDef existing, q;
  const bool exists = QueueFind(s, cmd.name, existing) == MQRC_NONE;
  // REPLACE works only within one type: DEFINE QALIAS(X) REPLACE fails with AMQ8150E while X is a
  // local queue.
  if (exists && (!cmd.Find("REPLACE") || existing.qtype != qtype)) {
    r.Fail("AMQ8150E: Object " + cmd.name + " already exists.");
    return r;
  }
  std::string error;
  // Parameters are applied over the starting point, not over the existing queue. With REPLACE, an
  // attribute the command doesn't mention therefore goes back to the template's value; ALTER is
  // the command that keeps it.
  if (!StartingPoint(s, cmd, qtype, q, error) || !ApplyParams(cmd, q, error)) {
    r.Fail(error);
    return r;
  }
  // `q` began as a copy of the template, so its name and owner must be replaced before it is
  // stored.
  q.name = cmd.name;
  q.owner = 0;
  Stamp(q, !exists);
  if (exists) {
    // A replaced queue keeps its id, the key by which open handles are counted, and its creation
    // date and time, which would otherwise be those of the template.
    q.id = existing.id;
    q.a[static_cast<int>(QAttr::CrDate)] = existing.a[static_cast<int>(QAttr::CrDate)];
    q.a[static_cast<int>(QAttr::CrTime)] = existing.a[static_cast<int>(QAttr::CrTime)];
  }
  const MQLONG rc = exists ? QueueUpdate(s, q) : QueueInsert(s, q);
  if (rc != MQRC_NONE)
    r.Fail("AMQ8101E: Unexpected error (" + std::to_string(rc) + ").");
  else
    r.lines.push_back("AMQ8006I: Queue created.");
  return r;
}

// Finds the queue and requires the type the command names; a queue of another type is reported as
// not found. On false the error is already in `r`, so callers just return it.
bool FindTyped(Store& s, const MqscCommand& cmd, MQLONG qtype, QueueDef& q, MqscResult& r) {
  if (QueueFind(s, cmd.name, q) == MQRC_NONE && q.qtype == qtype) return true;
  r.Fail(NotFound(cmd.name));
  return false;
}

// True means the queue has open handles and `r` already carries the error. The counts are
// meaningful because ExecQueueCommand calls RecoverDead before it gets here.
bool InUse(Store& s, const QueueDef& q, MqscResult& r) {
  int64_t in = 0, out = 0;
  OpenCounts(s, q.id, in, out);
  if (in + out == 0) return false;
  r.Fail("AMQ8148E: Object " + q.name + " in use by an application.");
  return true;
}

MqscResult Alter(Store& s, const MqscCommand& cmd, MQLONG qtype) {
  MqscResult r;
  QueueDef q;
  std::string error;
  // Starts from the stored queue, so attributes not mentioned keep their values. Open handles
  // don't prevent an ALTER, unlike DELETE and CLEAR.
  if (!FindTyped(s, cmd, qtype, q, r)) return r;
  if (!ApplyParams(cmd, q, error)) {
    r.Fail(error);
    return r;
  }
  Stamp(q, false);
  if (QueueUpdate(s, q) != MQRC_NONE)
    r.Fail("AMQ8101E: Unexpected error.");
  else
    r.lines.push_back("AMQ8008I: Queue changed.");
  return r;
}

MqscResult Delete(Store& s, const MqscCommand& cmd, MQLONG qtype) {
  MqscResult r;
  QueueDef q;
  // The order counts: FindTyped fills `q`, which InUse then reads, and whichever fails first has
  // set the message.
  if (!FindTyped(s, cmd, qtype, q, r) || InUse(s, q, r)) return r;
  // Messages block the delete unless PURGE is given; NOPURGE has the same effect as giving
  // neither.
  if (q.depth > 0 && !cmd.Find("PURGE")) {
    r.Fail("AMQ8143E: Queue " + q.name + " not empty.");
    return r;
  }
  if (QueueRemove(s, q.id) != MQRC_NONE)
    r.Fail("AMQ8101E: Unexpected error.");
  else
    r.lines.push_back("AMQ8007I: Queue deleted.");
  return r;
}

MqscResult Clear(Store& s, const MqscCommand& cmd) {
  MqscResult r;
  QueueDef q;
  if (!FindTyped(s, cmd, MQQT_LOCAL, q, r) || InUse(s, q, r)) return r;
  if (QueueClear(s, q) != MQRC_NONE)
    r.Fail("AMQ8101E: Unexpected error.");
  else
    r.lines.push_back("AMQ8022I: Queue cleared.");
  return r;
}

std::string Shown(const QAttrInfo& a, const QueueDef& q) {
  const auto& v = q.a[static_cast<int>(a.id)];
  // A flag is shown as its bare word, without parentheses, matching the way ParseAttrValue reads
  // it.
  if (a.kind == AttrKind::Flag) return ChoiceWord(a, v.i);
  std::string text = a.kind == AttrKind::Text ? v.s : ChoiceWord(a, v.i);
  // A number shows as a word if one stands for it, otherwise as digits.
  if (a.kind == AttrKind::Int && text.empty()) text = std::to_string(v.i);
  return std::string(a.keyword) + "(" + (text.empty() ? " " : text) + ")";
}

// Attributes computed rather than stored (local queues only).
constexpr const char* kComputed[] = {"CURDEPTH", "IPPROCS", "OPPROCS"};

bool IsComputed(const std::string& keyword) {
  for (const char* k : kComputed)
    if (keyword == k) return true;
  return false;
}

// Formats one computed attribute, or returns false for any other keyword. The depth comes from `q`
// as it was loaded, while the handle counts are fetched here: with two input handles and no output
// handle, IPPROCS(2) and OPPROCS(0).
bool Computed(Store& s, const QueueDef& q, const std::string& keyword, std::string& out) {
  int64_t in = 0, outc = 0;
  if (keyword == "CURDEPTH") {
    out = "CURDEPTH(" + std::to_string(q.depth) + ")";
    return true;
  }
  if (keyword != "IPPROCS" && keyword != "OPPROCS") return false;
  OpenCounts(s, q.id, in, outc);
  out = keyword + "(" + std::to_string(keyword == "IPPROCS" ? in : outc) + ")";
  return true;
}

bool DisplayOne(Store& s, const MqscCommand& cmd, const QueueDef& q, MqscResult& r) {
  std::vector<std::string> items{"QUEUE(" + q.name + ")",
                                 std::string("TYPE(") + TypeWord(q.qtype) + ")"};
  // ALL lists every attribute of the queue's type in table order, then the computed ones for a
  // local queue. Without it, only the requested attributes appear, in the order of the command.
  const bool all = cmd.Find("ALL") != nullptr;
  for (const auto& a : QueueAttrs())
    if (all && (a.types & TypeBit(q.qtype))) items.push_back(Shown(a, q));
  for (const char* k : kComputed) {
    std::string v;
    if (all && q.qtype == MQQT_LOCAL && Computed(s, q, k, v)) items.push_back(v);
  }
  for (const auto& p : cmd.params) {
    // TYPE is a filter that Display has dealt with, and the type is shown anyway. Under ALL the
    // named attributes are already listed, so skipping them avoids duplicates.
    if (p.keyword == "ALL" || p.keyword == "TYPE" || all) continue;
    if (const QAttrInfo* a = FindQAttr(p.keyword)) {
      // An attribute that doesn't apply to this queue's type is left out without an error, because
      // one DISPLAY QUEUE may cover queues of several types.
      if (a->types & TypeBit(q.qtype)) items.push_back(Shown(*a, q));
      continue;
    }
    std::string v;
    // Only a keyword that is neither in the table nor computed is an error. It is found before
    // this queue's heading is added, so no partial display of the queue results.
    if (!IsComputed(p.keyword)) {
      r.Fail("AMQ8405E: Syntax error: unknown attribute " + p.keyword + ".");
      return false;
    }
    if (q.qtype == MQQT_LOCAL && Computed(s, q, p.keyword, v)) items.push_back(v);
  }
  r.lines.push_back("AMQ8409I: Display Queue details.");
  for (auto& line : DisplayPairs(items))
    r.lines.push_back(std::move(line));
  return true;
}

MqscResult Display(Store& s, const MqscCommand& cmd, MQLONG qtype) {
  MqscResult r;
  // TYPE narrows only the general form: DISPLAY QUEUE(A) TYPE(QLOCAL) looks for local queues,
  // while DISPLAY QALIAS already has its type and ignores it.
  if (const MqscParam* t = cmd.Find("TYPE"); t && qtype == 0) qtype = TypeOf(t->Value());
  bool any = false;
  for (const QueueDef& q : QueueList(s, cmd.name)) {
    if (qtype != 0 && q.qtype != qtype) continue;
    any = true;
    if (!DisplayOne(s, cmd, q, r)) return r;
  }
  if (!any) r.Fail(NotFound(cmd.name));
  return r;
}

} // namespace

MqscResult ExecQueueCommand(Store& s, const MqscCommand& cmd) {
  const MQLONG qtype = TypeOf(cmd.objtype);
  MqscResult r;
  // DISPLAY needs a name but is exempt from ValidObjectName, as its name is handed to QueueList,
  // which may return several queues.
  if (!cmd.has_name || cmd.name.empty() || (cmd.verb != "DISPLAY" && !ValidObjectName(cmd.name))) {
    r.Fail("AMQ8405E: Syntax error: " + cmd.objtype + " needs a valid object name.");
    return r;
  }
  // DISPLAY leaves before the dead-handle recovery and the transaction, which only the changing
  // commands go through.
  if (cmd.verb == "DISPLAY") return Display(s, cmd, qtype);
  if (qtype == 0) {
    r.Fail("AMQ8405E: Syntax error: " + cmd.verb + " " + cmd.objtype + " is not supported.");
    return r;
  }
  // Handles of ended processes must not keep a queue "in use".
  RecoverDead(s);
  // One transaction spans the lookup, the in-use and depth checks and the write, so the handlers
  // below neither begin nor commit anything themselves.
  if (Begin(s, true) != MQRC_NONE) {
    r.Fail("AMQ8146E: Queue manager not available.");
    return r;
  }
  if (cmd.verb == "DEFINE")
    r = Define(s, cmd, qtype);
  else if (cmd.verb == "ALTER")
    r = Alter(s, cmd, qtype);
  else if (cmd.verb == "DELETE")
    r = Delete(s, cmd, qtype);
  else if (cmd.verb == "CLEAR" && qtype == MQQT_LOCAL)
    r = Clear(s, cmd);
  else
    r.Fail("AMQ8405E: Syntax error: " + cmd.verb + " " + cmd.objtype + " is not supported.");
  // The result decides the outcome: any handler that called Fail has its work rolled back, and a
  // failed commit turns a success into a failure.
  if (!r.ok)
    Rollback(s);
  else if (Commit(s, true) != MQRC_NONE)
    r.Fail("AMQ8101E: Unexpected error (commit).");
  return r;
}

} // namespace qmlite
