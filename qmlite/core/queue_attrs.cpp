#include "qmlite/core/queue_attrs.h"

#include <algorithm>
#include <memory>
#include <set>

#include "qmlite/core/store.h"

namespace qmlite {
namespace {

constexpr Choice kInhibit[] = {{"ENABLED", 0}, {"DISABLED", 1}};
constexpr Choice kYesNo[] = {{"NO", 0}, {"YES", 1}};
constexpr Choice kDefType[] = {{"PREDEFINED", MQQDT_PREDEFINED},
                               {"PERMDYN", MQQDT_PERMANENT_DYNAMIC},
                               {"TEMPDYN", MQQDT_TEMPORARY_DYNAMIC}};
constexpr Choice kShareOpt[] = {{"SHARED", MQOO_INPUT_SHARED}, {"EXCL", MQOO_INPUT_EXCLUSIVE}};
// An integer attribute may also take words (MAXFSIZE(DEFAULT)).
constexpr Choice kFileSize[] = {{"DEFAULT", kMaxFSizeDefault}};
constexpr Choice kPropCtl[] = {{"COMPAT", MQPROP_COMPATIBILITY},
                               {"NONE", MQPROP_NONE},
                               {"ALL", MQPROP_ALL},
                               {"FORCE", MQPROP_FORCE_MQRFH2},
                               {"V6COMPAT", MQPROP_V6COMPAT}};
constexpr Choice kUsage[] = {{"NORMAL", MQUS_NORMAL}, {"XMITQ", MQUS_TRANSMISSION}};
constexpr Choice kTrigger[] = {{"NOTRIGGER", MQTC_OFF}, {"TRIGGER", MQTC_ON}};
constexpr Choice kTrigType[] = {
    {"NONE", MQTT_NONE}, {"FIRST", MQTT_FIRST}, {"EVERY", MQTT_EVERY}, {"DEPTH", MQTT_DEPTH}};
constexpr int64_t kNameLen = 48;

using K = AttrKind;
const QAttrInfo kAttrs[] = {
    {QAttr::Descr, "DESCR", K::Text, MQCA_Q_DESC, kAllTypes, true, false, 0, "", 0, 64, {}},
    {QAttr::MaxDepth,
     "MAXDEPTH",
     K::Int,
     MQIA_MAX_Q_DEPTH,
     kLocal | kModel,
     true,
     false,
     5000,
     "",
     0,
     999999999,
     {}},
    {QAttr::MaxMsgL,
     "MAXMSGL",
     K::Int,
     MQIA_MAX_MSG_LENGTH,
     kLocal | kModel,
     true,
     false,
     4194304,
     "",
     0,
     104857600,
     {}},
    {QAttr::BoQName,
     "BOQNAME",
     K::Text,
     MQCA_BACKOUT_REQ_Q_NAME,
     kLocal | kModel,
     true,
     false,
     0,
     "",
     0,
     kNameLen,
     {}},
    {QAttr::BoThresh,
     "BOTHRESH",
     K::Int,
     MQIA_BACKOUT_THRESHOLD,
     kLocal | kModel,
     true,
     false,
     0,
     "",
     0,
     999999999,
     {}},
    {QAttr::Target,
     "TARGET",
     K::Text,
     MQCA_BASE_Q_NAME,
     kAlias,
     true,
     false,
     0,
     "",
     0,
     kNameLen,
     {}},
    {QAttr::RName,
     "RNAME",
     K::Text,
     MQCA_REMOTE_Q_NAME,
     kRemote,
     true,
     false,
     0,
     "",
     0,
     kNameLen,
     {}},
    {QAttr::RQMName,
     "RQMNAME",
     K::Text,
     MQCA_REMOTE_Q_MGR_NAME,
     kRemote,
     true,
     false,
     0,
     "",
     0,
     kNameLen,
     {}},
    {QAttr::XmitQ,
     "XMITQ",
     K::Text,
     MQCA_XMIT_Q_NAME,
     kRemote,
     true,
     false,
     0,
     "",
     0,
     kNameLen,
     {}},
    {QAttr::Get, "GET", K::Choice, MQIA_INHIBIT_GET, kLocal | kModel | kAlias, true, true, 0, "", 0,
     0, kInhibit},
    {QAttr::Put, "PUT", K::Choice, MQIA_INHIBIT_PUT, kAllTypes, true, true, 0, "", 0, 0, kInhibit},
    // Settable on a model only; a local queue shows how it came to be.
    {QAttr::DefType, "DEFTYPE", K::Choice, MQIA_DEFINITION_TYPE, kLocal | kModel, true, false,
     MQQDT_PREDEFINED, "", 0, 0, kDefType},
    {QAttr::DefPsist, "DEFPSIST", K::Choice, MQIA_DEF_PERSISTENCE, kAllTypes, true, false, 0, "", 0,
     0, kYesNo},
    {QAttr::DefPrty, "DEFPRTY", K::Int, MQIA_DEF_PRIORITY, kAllTypes, true, false, 0, "", 0, 9, {}},
    {QAttr::DefSOpt, "DEFSOPT", K::Choice, MQIA_DEF_INPUT_OPEN_OPTION, kLocal | kModel, true, false,
     MQOO_INPUT_SHARED, "", 0, 0, kShareOpt},
    {QAttr::Usage, "USAGE", K::Choice, MQIA_USAGE, kLocal | kModel, true, false, MQUS_NORMAL, "", 0,
     0, kUsage},
    {QAttr::MaxFSize, "MAXFSIZE", K::Int, MQIA_MAX_Q_FILE_SIZE, kLocal | kModel, true, false,
     kMaxFSizeDefault, "", 20, 267386880, kFileSize},
    {QAttr::PropCtl, "PROPCTL", K::Choice, MQIA_PROPERTY_CONTROL, kLocal | kModel | kAlias, true,
     false, MQPROP_COMPATIBILITY, "", 0, 0, kPropCtl},
    {QAttr::Trigger, "TRIGGER", K::Flag, MQIA_TRIGGER_CONTROL, kLocal | kModel, true, true, MQTC_OFF,
     "", 0, 0, kTrigger},
    {QAttr::TrigType, "TRIGTYPE", K::Choice, MQIA_TRIGGER_TYPE, kLocal | kModel, true, true,
     MQTT_FIRST, "", 0, 0, kTrigType},
    {QAttr::TrigDpth, "TRIGDPTH", K::Int, MQIA_TRIGGER_DEPTH, kLocal | kModel, true, true, 1, "", 1,
     999999999, {}},
    {QAttr::TrigMPri, "TRIGMPRI", K::Int, MQIA_TRIGGER_MSG_PRIORITY, kLocal | kModel, true, true, 0,
     "", 0, 9, {}},
    {QAttr::TrigData, "TRIGDATA", K::Text, MQCA_TRIGGER_DATA, kLocal | kModel, true, true, 0, "", 0,
     MQ_TRIGGER_DATA_LENGTH, {}},
    {QAttr::InitQ, "INITQ", K::Text, MQCA_INITIATION_Q_NAME, kLocal | kModel, true, false, 0, "", 0,
     kNameLen, {}},
    {QAttr::Process, "PROCESS", K::Text, MQCA_PROCESS_NAME, kLocal | kModel, true, false, 0, "", 0,
     MQ_PROCESS_NAME_LENGTH, {}},
    {QAttr::CrDate,
     "CRDATE",
     K::Text,
     MQCA_CREATION_DATE,
     kAllTypes,
     false,
     false,
     0,
     "",
     0,
     12,
     {}},
    {QAttr::CrTime,
     "CRTIME",
     K::Text,
     MQCA_CREATION_TIME,
     kAllTypes,
     false,
     false,
     0,
     "",
     0,
     8,
     {}},
    {QAttr::AltDate,
     "ALTDATE",
     K::Text,
     MQCA_ALTERATION_DATE,
     kAllTypes,
     false,
     false,
     0,
     "",
     0,
     12,
     {}},
    {QAttr::AltTime,
     "ALTTIME",
     K::Text,
     MQCA_ALTERATION_TIME,
     kAllTypes,
     false,
     false,
     0,
     "",
     0,
     8,
     {}},
};
static_assert(std::size(kAttrs) == kQAttrCount);

// ", A, B, ..." over the attribute columns; `form` 0 plain, 1 "?k", 2 "A=?k".
std::string Columns(int form, int first) {
  std::string out;
  int k = first;
  for (const auto& a : kAttrs) {
    out += ", ";
    if (form != 1) out += a.keyword;
    if (form == 2) out += '=';
    if (form != 0) out += '?' + std::to_string(k);
    ++k;
  }
  return out;
}

std::string MakeSql(Sql which) {
  // The stored depth counts committed messages (also those got in a unit
  // not yet committed); the depth MQ shows adds pending puts and takes off
  // pending gets, counted in the short index ranges of those states.  So a
  // put or get under syncpoint writes no counter.
  const std::string select = "SELECT id, name, qtype, owner, depth"
                             " + (SELECT count(*) FROM msgs WHERE qid=queues.id AND state=1)"
                             " - (SELECT count(*) FROM msgs WHERE qid=queues.id AND state=2)" +
                             Columns(0, 0) + " FROM queues WHERE ";
  switch (which) {
  case Sql::QueueById:
    return select + "id=?1";
  case Sql::QueueByName:
    return select + "name=?1";
  case Sql::QueueInsert:
    return "INSERT INTO queues(name, qtype, owner" + Columns(0, 0) + ") VALUES(?1, ?2, ?3" +
           Columns(1, 4) + ")";
  default:
    return "UPDATE queues SET " + Columns(2, 2).substr(2) + " WHERE id=?1";
  }
}

} // namespace

unsigned TypeBit(MQLONG qtype) {
  switch (qtype) {
  case MQQT_LOCAL:
    return kLocal;
  case MQQT_MODEL:
    return kModel;
  case MQQT_ALIAS:
    return kAlias;
  case MQQT_REMOTE:
    return kRemote;
  default:
    return 0;
  }
}

const QAttrInfo& Info(QAttr a) { return kAttrs[static_cast<int>(a)]; }
std::span<const QAttrInfo> QueueAttrs() { return kAttrs; }

const QAttrInfo* FindQAttr(std::string_view keyword) {
  for (const auto& a : kAttrs)
    if (keyword == a.keyword || (a.kind == AttrKind::Flag && keyword == a.choices[0].word))
      return &a;
  return nullptr;
}

const QAttrInfo* FindQAttrBySelector(MQLONG selector) {
  for (const auto& a : kAttrs)
    if (a.selector == selector) return &a;
  return nullptr;
}

const char* ChoiceWord(const QAttrInfo& a, int64_t value) {
  for (const auto& c : a.choices)
    if (c.value == value) return c.word;
  return "";
}

QueueDef DefaultQueue(std::string_view name, MQLONG qtype) {
  QueueDef q;
  q.name = name;
  q.qtype = qtype;
  for (const auto& a : kAttrs) {
    q.a[static_cast<int>(a.id)].i = a.dflt;
    q.a[static_cast<int>(a.id)].s = a.dflt_text;
  }
  if (qtype == MQQT_MODEL) q.a[static_cast<int>(QAttr::DefType)].i = MQQDT_TEMPORARY_DYNAMIC;
  return q;
}

MQLONG EnsureQueueColumns(Store& s) {
  std::set<std::string> have;
  {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(s.db, "SELECT name FROM pragma_table_info('queues')", -1, &st, nullptr);
    // Finalized however the loop ends: one left open would keep the database from closing.
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> owner(st, sqlite3_finalize);
    while (sqlite3_step(st) == SQLITE_ROW)
      have.insert(ColumnText(st, 0));
  }
  for (const auto& a : kAttrs) {
    if (have.count(a.keyword)) continue;
    std::string sql =
        std::string("ALTER TABLE queues ADD COLUMN ") + a.keyword +
        (a.kind == AttrKind::Text ? std::string(" TEXT NOT NULL DEFAULT ''")
                                  : " INTEGER NOT NULL DEFAULT " + std::to_string(a.dflt));
    const int rc = Exec(s, sql.c_str());
    // Another process may have added it a moment ago.
    if (rc != SQLITE_OK && !std::string(sqlite3_errmsg(s.db)).starts_with("duplicate column"))
      return SqlReason(rc);
  }
  return MQRC_NONE;
}

const std::string& QueueSql(Sql which) {
  static const std::string texts[] = {MakeSql(Sql::QueueById), MakeSql(Sql::QueueByName),
                                      MakeSql(Sql::QueueInsert), MakeSql(Sql::QueueUpdate)};
  return texts[static_cast<int>(which) - static_cast<int>(Sql::QueueById)];
}

} // namespace qmlite
