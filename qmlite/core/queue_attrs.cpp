/*
 * Defines the queue attributes as one table, with lookups by enum value, keyword and selector. The
 * table is constant, and callers get pointers, references or spans into it that stay valid for the
 * life of the program. A row's types mask pairs with the bit TypeBit gives for a queue type, and
 * its choices translate between words and stored numbers. DefaultQueue turns the rows into a
 * definition that callers can then change.
 */
#include "qmlite/core/queue_attrs.h"

#include <algorithm>

namespace qmlite {
namespace {

// The stored value is the inhibit flag, so ENABLED is 0 and DISABLED is 1.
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
// Order matters: FindQAttr takes the first entry's word as the negative form of the keyword.
constexpr Choice kTrigger[] = {{"NOTRIGGER", MQTC_OFF}, {"TRIGGER", MQTC_ON}};
constexpr Choice kTrigType[] = {
    {"NONE", MQTT_NONE}, {"FIRST", MQTT_FIRST}, {"EVERY", MQTT_EVERY}, {"DEPTH", MQTT_DEPTH}};
constexpr int64_t kNameLen = 48;

using K = AttrKind;
// Rows must stand in QAttr order, because Info indexes by the enum value. After the types come
// settable, mqset, numeric default, text default, minimum, maximum and choices: MAXDEPTH can be
// altered but not set by MQSET, starts at 5000 and ranges from 0 to 999999999. MAXFSIZE defaults
// to -1, outside its range of 20 to 267386880, so a plain range check would refuse its own
// default.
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
    {QAttr::Trigger, "TRIGGER", K::Flag, MQIA_TRIGGER_CONTROL, kLocal | kModel, true, true,
     MQTC_OFF, "", 0, 0, kTrigger},
    {QAttr::TrigType, "TRIGTYPE", K::Choice, MQIA_TRIGGER_TYPE, kLocal | kModel, true, true,
     MQTT_FIRST, "", 0, 0, kTrigType},
    {QAttr::TrigDpth,
     "TRIGDPTH",
     K::Int,
     MQIA_TRIGGER_DEPTH,
     kLocal | kModel,
     true,
     true,
     1,
     "",
     1,
     999999999,
     {}},
    {QAttr::TrigMPri,
     "TRIGMPRI",
     K::Int,
     MQIA_TRIGGER_MSG_PRIORITY,
     kLocal | kModel,
     true,
     true,
     0,
     "",
     0,
     9,
     {}},
    {QAttr::TrigData,
     "TRIGDATA",
     K::Text,
     MQCA_TRIGGER_DATA,
     kLocal | kModel,
     true,
     true,
     0,
     "",
     0,
     MQ_TRIGGER_DATA_LENGTH,
     {}},
    {QAttr::InitQ,
     "INITQ",
     K::Text,
     MQCA_INITIATION_Q_NAME,
     kLocal | kModel,
     true,
     false,
     0,
     "",
     0,
     kNameLen,
     {}},
    {QAttr::Process,
     "PROCESS",
     K::Text,
     MQCA_PROCESS_NAME,
     kLocal | kModel,
     true,
     false,
     0,
     "",
     0,
     MQ_PROCESS_NAME_LENGTH,
     {}},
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
// Compares the count only; rows in the wrong order would still compile.
static_assert(std::size(kAttrs) == kQAttrCount);

} // namespace

// MQQT_ALIAS gives 4; MAXDEPTH has kLocal | kModel, which is 3, and 4 & 3 is 0, so an alias has no
// MAXDEPTH. An unknown type gets 0 and so matches no row.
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

// The caller must pass a real attribute; QAttr::Count is one past the end.
const QAttrInfo& Info(QAttr a) { return kAttrs[static_cast<int>(a)]; }
std::span<const QAttrInfo> QueueAttrs() { return kAttrs; }

// The match is exact, case included. Both words of a Flag return the same row, so the caller has
// to look at the word itself to tell TRIGGER from NOTRIGGER. The kind is tested before choices[0]
// is read because rows such as DESCR have no choices.
const QAttrInfo* FindQAttr(std::string_view keyword) {
  for (const auto& a : kAttrs)
    if (keyword == a.keyword || (a.kind == AttrKind::Flag && keyword == a.choices[0].word))
      return &a;
  return nullptr;
}

// Needs no special case for 0, since every row names an MQIA_ or MQCA_ selector.
const QAttrInfo* FindQAttrBySelector(MQLONG selector) {
  for (const auto& a : kAttrs)
    if (a.selector == selector) return &a;
  return nullptr;
}

// Returns an empty string, never null, for a value without a word: on MAXFSIZE, -1 gives DEFAULT
// and 100 gives "".
const char* ChoiceWord(const QAttrInfo& a, int64_t value) {
  for (const auto& c : a.choices)
    if (c.value == value) return c.word;
  return "";
}

// Fills in every attribute, even those the type does not have: an alias gets MAXDEPTH 5000 too, so
// readers must go by the types mask. id, owner and depth stay 0.
QueueDef DefaultQueue(std::string_view name, MQLONG qtype) {
  QueueDef q;
  q.name = name;
  q.qtype = qtype;
  for (const auto& a : kAttrs) {
    q.a[static_cast<int>(a.id)].i = a.dflt;
    q.a[static_cast<int>(a.id)].s = a.dflt_text;
  }
  // Has to follow the loop, which would otherwise put back MQQDT_PREDEFINED, the table's default.
  if (qtype == MQQT_MODEL) q.a[static_cast<int>(QAttr::DefType)].i = MQQDT_TEMPORARY_DYNAMIC;
  return q;
}

} // namespace qmlite
