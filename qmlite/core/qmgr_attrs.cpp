/*
 * Holds the table of queue manager attributes and moves whole sets of them between a Store and a
 * QmgrDef. Loading and saving both walk the table, so a new row is picked up by each. Values are
 * kept as text under the keyword, with numbers and choices in decimal: CHCKLOCL REQUIRED becomes
 * "2". The running state goes through separate status calls and is not part of a QmgrDef.
 */
#include "qmlite/core/qmgr_attrs.h"

#include <cstdlib>
#include <string>

#include "qmlite/core/store.h"
#include "qmlite/core/store_status.h"

namespace qmlite {
namespace {

constexpr Choice kYesNo[] = {{"NO", 0}, {"YES", 1}};
constexpr Choice kCheck[] = {
    {"NONE", kCheckNone}, {"OPTIONAL", kCheckOptional}, {"REQUIRED", kCheckRequired}};
constexpr Choice kCmdServ[] = {{"QMGR", kCmdServQmgr}, {"MANUAL", kCmdServManual}};
constexpr Choice kPlatform[] = {
    {"UNIX", MQPL_UNIX}, {"WINDOWSNT", MQPL_WINDOWS_NT}, {"ZOS", MQPL_ZOS}, {"OS400", MQPL_OS400}};

using K = AttrKind;
// Rows must stand in QmAttr order, because Info indexes by the enum value. MAXPRTY has 9 as both
// minimum and maximum, so its range admits one value.
const QmAttrInfo kAttrs[] = {
    {QmAttr::Descr, "DESCR", K::Text, MQCA_Q_MGR_DESC, 0, "", 0, 64, {}},
    {QmAttr::CmdLevel, "CMDLEVEL", K::Int, MQIA_COMMAND_LEVEL, 940, "", 1, 9999, {}},
    {QmAttr::Platform, "PLATFORM", K::Choice, MQIA_PLATFORM, MQPL_UNIX, "", 0, 0, kPlatform},
    {QmAttr::Ccsid, "CCSID", K::Int, MQIA_CODED_CHAR_SET_ID, 1208, "", 1, 65535, {}},
    {QmAttr::MaxMsgL, "MAXMSGL", K::Int, MQIA_MAX_MSG_LENGTH, 4194304, "", 32768, 104857600, {}},
    {QmAttr::DeadQ, "DEADQ", K::Text, MQCA_DEAD_LETTER_Q_NAME, 0, "", 0, 48, {}},
    {QmAttr::MaxPrty, "MAXPRTY", K::Int, MQIA_MAX_PRIORITY, 9, "", 9, 9, {}},
    {QmAttr::MaxCnoVer, "MAXCNOVER", K::Int, 0, MQCNO_VERSION_8, "", 1, MQCNO_VERSION_8, {}},
    {QmAttr::AsyncPut, "ASYNCPUT", K::Choice, 0, 1, "", 0, 0, kYesNo},
    {QmAttr::ChckLocl, "CHCKLOCL", K::Choice, 0, kCheckNone, "", 0, 0, kCheck},
    {QmAttr::DefXmitQ, "DEFXMITQ", K::Text, MQCA_DEF_XMIT_Q_NAME, 0, "", 0, 48, {}},
    {QmAttr::SCmdServ, "SCMDSERV", K::Choice, 0, kCmdServManual, "", 0, 0, kCmdServ},
    {QmAttr::Logging, "LOGGING", K::Choice, 0, 1, "", 0, 0, kYesNo},
    {QmAttr::LogRecSz, "LOGRECSZ", K::Int, 0, 4096, "", 512, 1048576, {}},
    {QmAttr::LogSize, "LOGSIZE", K::Int, 0, 64, "", 1, 65536, {}},
};
// Catches a missing row, but not two rows swapped.
static_assert(std::size(kAttrs) == kQmAttrCount);

constexpr const char* kStatusWords[] = {"Running", "Quiescing", "Ended normally"};

} // namespace

std::span<const QmAttrInfo> QmgrAttrs() { return kAttrs; }
const QmAttrInfo& Info(QmAttr a) { return kAttrs[static_cast<int>(a)]; }

const QmAttrInfo* FindQmAttr(std::string_view keyword) {
  for (const auto& a : kAttrs)
    if (keyword == a.keyword) return &a;
  return nullptr;
}

const QmAttrInfo* FindQmAttrBySelector(MQLONG selector) {
  // Several rows have selector 0, so without the first test a lookup of 0 would return MAXCNOVER.
  for (const auto& a : kAttrs)
    if (a.selector != 0 && a.selector == selector) return &a;
  return nullptr;
}

QmgrDef QmgrLoad(Store& s) {
  QmgrDef q;
  q.name = s.qmgr;
  for (const auto& a : kAttrs) {
    auto& v = q.a[static_cast<int>(a.id)];
    // A numeric attribute asks with an empty default, so that empty text leads to the table's
    // number below, such as 940 for CMDLEVEL.
    const std::string text = AttrGet(s, a.keyword, a.kind == K::Text ? a.dflt_text : "");
    if (a.kind == K::Text)
      v.s = text;
    else
      v.i = text.empty() ? a.dflt : std::strtoll(text.c_str(), nullptr, 10);
  }
  return q;
}

// Stops at the first failure without undoing the rows already set; q.name is not written.
MQLONG QmgrSave(Store& s, const QmgrDef& q) {
  for (const auto& a : kAttrs) {
    const auto& v = q.a[static_cast<int>(a.id)];
    const MQLONG rc = AttrSet(s, a.keyword, a.kind == K::Text ? v.s : std::to_string(v.i));
    if (rc != MQRC_NONE) return rc;
  }
  return MQRC_NONE;
}

QmStatus QmgrStatus(Store& s) {
  return static_cast<QmStatus>(StatusRead(s, static_cast<int>(QmStatus::Ended)));
}

MQLONG SetQmgrStatus(Store& s, QmStatus st) { return StatusWrite(s, static_cast<int>(st)); }

// Indexes without a check, so kStatusWords must follow the order of QmStatus.
const char* StatusWord(QmStatus st) { return kStatusWords[static_cast<int>(st)]; }

} // namespace qmlite
