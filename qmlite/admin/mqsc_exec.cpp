// MQSC dispatch, and the queue-manager, authority and user commands.
#include "qmlite/admin/mqsc_exec.h"

#include "qmlite/core/authority.h"
#include "qmlite/core/qmgr_attrs.h"
#include "qmlite/core/store_authority.h"

namespace qmlite {
namespace {

// QUEUE stands for a queue of any type; ExecQueueCommand accepts it for DISPLAY only.
constexpr const char* kQueueTypes[] = {"QLOCAL", "QALIAS", "QREMOTE", "QMODEL", "QUEUE"};

MqscResult AlterQmgr(Store& s, const MqscCommand& cmd) {
  MqscResult r;
  // Changes go into this loaded copy, and the single save comes after every parameter has parsed.
  // If the third of three parameters is wrong, the first two are not stored either.
  QmgrDef q = QmgrLoad(s);
  for (const auto& p : cmd.params) {
    const QmAttrInfo* a = FindQmAttr(p.keyword);
    if (a == nullptr) {
      r.Fail("AMQ8405E: Syntax error: " + p.keyword + " is not a queue manager attribute.");
      return r;
    }
    std::string error;
    // The attribute id is the index into q.a. ParseAttrValue fills v.s for a text attribute and
    // v.i for the other kinds.
    auto& v = q.a[static_cast<int>(a->id)];
    if (!ParseAttrValue(*a, p, v.i, v.s, error)) {
      r.Fail(error);
      return r;
    }
  }
  if (QmgrSave(s, q) != MQRC_NONE)
    r.Fail("AMQ8101E: Unexpected error.");
  else
    r.lines.push_back("AMQ8005I: Queue manager changed.");
  return r;
}

MqscResult DisplayQmgr(Store& s, const MqscCommand& cmd) {
  MqscResult r;
  const QmgrDef q = QmgrLoad(s);
  // QMNAME heads the display whatever was asked for; the rest follow in table order, not in the
  // order of the command.
  std::vector<std::string> items{"QMNAME(" + q.name + ")"};
  const bool all = cmd.params.empty() || cmd.Find("ALL");
  for (const auto& a : QmgrAttrs()) {
    if (!all && !cmd.Find(a.keyword)) continue;
    const auto& v = q.a[static_cast<int>(a.id)];
    // The number is only the starting value: a text attribute replaces it with its string, and a
    // number that matches one of the row's choices is shown as that word. An empty string becomes
    // one blank, giving KEY( ).
    std::string text = std::to_string(v.i);
    if (a.kind == AttrKind::Text) text = v.s.empty() ? " " : v.s;
    for (const auto& c : a.choices)
      if (a.kind != AttrKind::Text && c.value == v.i) text = c.word;
    items.push_back(std::string(a.keyword) + "(" + text + ")");
  }
  r.lines.push_back("AMQ8408I: Display Queue Manager details.");
  for (auto& line : DisplayPairs(items))
    r.lines.push_back(std::move(line));
  return r;
}

// Combines the words of one list into a bit mask; an absent list gives 0. NONE is the one word
// that may have no bits. `bad` is written only for an unknown word, so one string can serve
// several lists.
int64_t AuthList(const MqscParam* p, std::string& bad) {
  int64_t bits = 0;
  if (!p) return 0;
  for (const auto& w : p->values) {
    const int64_t b = AuthBits(w);
    if (b == 0 && w != "NONE") bad = w;
    bits |= b;
  }
  return bits;
}

// SET AUTHREC PROFILE(p) OBJTYPE(QUEUE|QMGR) PRINCIPAL(u) AUTHADD(..) AUTHRMV(..)
// and DELETE AUTHREC (removes every authority of the record).
MqscResult AuthRec(Store& s, const MqscCommand& cmd) {
  MqscResult r;
  const MqscParam *type = cmd.Find("OBJTYPE"), *who = cmd.Find("PRINCIPAL");
  const MqscParam* profile = cmd.Find("PROFILE");
  const std::string objtype = type ? type->Value() : "";
  // These checks also guard the pointers used below: `who` is set from here on, and `profile` is
  // set whenever the object is a queue.
  if ((objtype != "QUEUE" && objtype != "QMGR") || !who || who->Value().empty() ||
      (objtype == "QUEUE" && !profile)) {
    r.Fail("AMQ8405E: Syntax error: AUTHREC needs OBJTYPE(QUEUE|QMGR), PRINCIPAL and, for "
           "a queue, PROFILE.");
    return r;
  }
  std::string bad;
  // AUTHRMV is read second, so with AUTHADD(X1) AUTHRMV(X2), both unknown, the message names X2.
  int64_t add = AuthList(cmd.Find("AUTHADD"), bad), remove = AuthList(cmd.Find("AUTHRMV"), bad);
  if (!bad.empty()) {
    r.Fail("AMQ8405E: Syntax error: unknown authority " + bad + ".");
    return r;
  }
  // All 64 bits are set, so DELETE replaces whatever AUTHRMV listed.
  if (cmd.verb == "DELETE") remove = ~int64_t{0};
  // For QMGR the record goes under the queue manager's own name, and a PROFILE in the command is
  // ignored.
  const std::string name = objtype == "QMGR" ? s.qmgr : profile->Value();
  if (AuthChange(s, who->Value(), objtype, name, add, remove) != MQRC_NONE)
    r.Fail("AMQ8101E: Unexpected error.");
  else
    r.lines.push_back("AMQ8862I: Authority record set.");
  return r;
}

MqscResult DisplayAuthRecs(Store& s) {
  MqscResult r;
  // The command's parameters aren't passed in, so nothing narrows the list; each record gets its
  // own heading line.
  for (const AuthRecord& a : AuthRecsShown(s)) {
    r.lines.push_back("AMQ8864I: Display authority record details.");
    const std::vector<std::string> items{"PROFILE(" + a.profile + ")", "OBJTYPE(" + a.objtype + ")",
                                         "PRINCIPAL(" + a.principal + ")",
                                         "AUTHLIST(" + AuthText(a.auth) + ")"};
    for (auto& line : DisplayPairs(items))
      r.lines.push_back(std::move(line));
  }
  return r;
}

// SET USER(name) PASSWORD(pw) and DELETE USER(name): the user ids and
// passwords MQCONNX checks when CHCKLOCL is OPTIONAL or REQUIRED.
MqscResult UserCommand(Store& s, const MqscCommand& cmd) {
  MqscResult r;
  const MqscParam* pw = cmd.Find("PASSWORD");
  // The password is demanded for SET only, which is also the only case where `pw` is dereferenced
  // below.
  if (!cmd.has_name || cmd.name.empty() || (cmd.verb == "SET" && !pw)) {
    r.Fail("AMQ8405E: Syntax error: SET USER(name) PASSWORD(password) or DELETE USER(name).");
    return r;
  }
  const MQLONG rc = cmd.verb == "SET" ? UserSet(s, cmd.name, pw->Value()) : UserDelete(s, cmd.name);
  if (rc != MQRC_NONE)
    r.Fail("AMQ8101E: Unexpected error.");
  else
    r.lines.push_back(cmd.verb == "SET" ? "User set." : "User deleted.");
  return r;
}

bool IsQueueType(const std::string& objtype) {
  for (const char* t : kQueueTypes)
    if (objtype == t) return true;
  return false;
}

} // namespace

// Lays items out in two columns without reordering them. `line` holds a left-hand item waiting for
// a partner and is empty when there is none.
std::vector<std::string> DisplayPairs(const std::vector<std::string>& items) {
  std::vector<std::string> lines;
  std::string line;
  for (const auto& item : items) {
    if (line.empty()) {
      line = "   " + item;
      continue;
    }
    // The left column is 43 wide including the indent of 3, so an item of up to 39 characters
    // still leaves a blank before its neighbour. QUEUE(A) makes a line of 11, padded to 43 before
    // the second item. If either is too long, the waiting line goes out alone and the new item
    // waits for the next one.
    if (line.size() < 43 && item.size() < 40) {
      line.resize(43, ' ');
      lines.push_back(line + item);
      line.clear();
    } else {
      lines.push_back(line);
      line = "   " + item;
    }
  }
  // An item left without a partner still has to be printed.
  if (!line.empty()) lines.push_back(line);
  return lines;
}

MqscResult ExecMqsc(Store& s, const MqscCommand& cmd) {
  const std::string &v = cmd.verb, &t = cmd.objtype;
  // Queue types are taken first, whatever the verb, and ExecQueueCommand rejects the verbs it
  // doesn't know. SET is held back so that it ends in the "not supported" answer below.
  if (IsQueueType(t) && v != "SET") return ExecQueueCommand(s, cmd);
  if (t == "QMGR" && v == "ALTER") return AlterQmgr(s, cmd);
  if (t == "QMGR" && v == "DISPLAY") return DisplayQmgr(s, cmd);
  if (t == "AUTHREC" && (v == "SET" || v == "DELETE")) return AuthRec(s, cmd);
  if (t == "AUTHREC" && v == "DISPLAY") return DisplayAuthRecs(s);
  if (t == "USER" && (v == "SET" || v == "DELETE")) return UserCommand(s, cmd);
  MqscResult r;
  r.Fail("AMQ8405E: Syntax error: " + v + (t.empty() ? "" : " " + t) + " is not supported.");
  return r;
}

} // namespace qmlite
