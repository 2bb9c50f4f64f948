// MQINQ and MQSET.
#include <cstring>
#include <functional>

#include "qmlite/core/objects.h"
#include "qmlite/verbs/attr_values.h"
#include "qmlite/verbs/handles.h"

namespace qmlite {
namespace {

// MQINQ and MQSET share this limit; CheckInquiry refuses a larger count before the selector array
// is read.
constexpr MQLONG kMaxSelectors = 256;

// The caller's arrays for one MQINQ or MQSET. The pointers are borrowed for the length of the call
// and may be null only where the matching count or length is 0, which CheckInquiry enforces.
struct Inquiry {
  MQLONG count;
  const MQLONG* selectors;
  MQLONG int_count;
  MQLONG* ints;
  MQLONG char_len;
  char* chars;
};

// Answers the selectors in order, packing integers and characters into two arrays that advance
// separately: int, char, int selectors fill ints[0], the start of chars, then ints[1]. Warnings
// don't stop the loop and the first one is returned; a selector error returns at once, leaving the
// values already written.
MQLONG Fill(const Inquiry& in, const std::function<AttrAnswer(MQLONG)>& value) {
  MQLONG warning = MQRC_NONE, ni = 0, nc = 0;
  auto warn = [&warning](MQLONG w) {
    if (warning == MQRC_NONE) warning = w;
  };
  for (MQLONG k = 0; k < in.count; ++k) {
    const MQLONG sel = in.selectors[k];
    if (!IsIntSelector(sel) && !IsCharSelector(sel)) return MQRC_SELECTOR_ERROR;
    const AttrAnswer v = value(sel);
    if (v.reason == MQRC_SELECTOR_ERROR) return v.reason;
    if (v.reason != MQRC_NONE) warn(v.reason);
    const bool na = v.reason == MQRC_SELECTOR_NOT_FOR_TYPE;
    if (IsIntSelector(sel)) {
      // The position moves on even without room, so a short array still gets its leading values
      // and the remaining selectors are still checked.
      if (ni >= in.int_count)
        warn(MQRC_INT_ATTR_COUNT_TOO_SMALL);
      else
        in.ints[ni] = na ? MQIAV_NOT_APPLICABLE : static_cast<MQLONG>(v.i);
      ++ni;
      continue;
    }
    const MQLONG len = CharLength(sel);
    // A string is written whole or not at all. With char_len 60 and two 48-byte attributes, the
    // first fills bytes 0 to 47 and the second (48 + 48 = 96) only sets the warning.
    if (nc + len > in.char_len) {
      warn(MQRC_CHAR_ATTRS_TOO_SHORT);
    } else {
      // Values are blank padded to their fixed length, with no terminating null.
      std::memset(in.chars + nc, ' ', static_cast<size_t>(len));
      std::memcpy(in.chars + nc, v.s.data(), std::min(v.s.size(), static_cast<size_t>(len)));
    }
    nc += len;
  }
  return warning;
}

MQLONG CheckInquiry(const Inquiry& in) {
  if (in.count < 0 || in.count > kMaxSelectors) return MQRC_SELECTOR_COUNT_ERROR;
  if (in.count > 0 && in.selectors == nullptr) return MQRC_SELECTOR_ERROR;
  if (in.int_count < 0) return MQRC_INT_ATTR_COUNT_ERROR;
  if (in.int_count > 0 && in.ints == nullptr) return MQRC_INT_ATTRS_ARRAY_ERROR;
  if (in.char_len < 0) return MQRC_CHAR_ATTR_LENGTH_ERROR;
  if (in.char_len > 0 && in.chars == nullptr) return MQRC_CHAR_ATTRS_ERROR;
  return MQRC_NONE;
}

MQLONG Inquire(Connection& c, MQHOBJ hobj, const Inquiry& in) {
  ObjHandle* h = FindObj(c, hobj);
  if (h == nullptr) return MQRC_HOBJ_ERROR;
  if (!(h->options & MQOO_INQUIRE)) return MQRC_NOT_OPEN_FOR_INQUIRE;
  MQLONG rc = CheckInquiry(in);
  if (rc != MQRC_NONE) return rc;
  Store& s = h->link->store;
  if (h->kind == ObjHandle::QueueManager) {
    const QmgrDef q = QmgrLoad(s);
    return Fill(in, [&q](MQLONG sel) { return QmgrValue(q, sel); });
  }
  if (h->kind == ObjHandle::List) return MQRC_HOBJ_ERROR;
  QueueDef q;
  rc = QueueLoad(s, h->qid, q);
  // The handle outlives its queue, so an id that no longer loads means the queue was deleted after
  // the open.
  if (rc != MQRC_NONE) return rc == MQRC_UNKNOWN_OBJECT_NAME ? MQRC_Q_DELETED : rc;
  return Fill(in, [&s, &q](MQLONG sel) { return QueueValue(s, q, sel); });
}

// Changes a copy of the definition and stores it once, after the last selector has passed, so one
// bad selector or value leaves the queue as it was.
MQLONG SetAttrs(Connection& c, MQHOBJ hobj, const Inquiry& in) {
  ObjHandle* h = FindObj(c, hobj);
  if (h == nullptr) return MQRC_HOBJ_ERROR;
  if (!(h->options & MQOO_SET) || h->kind != ObjHandle::Queue) return MQRC_NOT_OPEN_FOR_SET;
  MQLONG rc = CheckInquiry(in);
  if (rc != MQRC_NONE) return rc;
  Store& s = h->link->store;
  rc = Begin(s, true);
  QueueDef q;
  if (rc == MQRC_NONE) rc = QueueLoad(s, h->qid, q);
  MQLONG ni = 0;
  for (MQLONG k = 0; rc == MQRC_NONE && k < in.count; ++k) {
    const QAttrInfo* a = FindQAttrBySelector(in.selectors[k]);
    if (a == nullptr || !a->mqset)
      rc = MQRC_SELECTOR_ERROR;
    else if (!(a->types & TypeBit(q.qtype)))
      rc = MQRC_SELECTOR_NOT_FOR_TYPE;
    else if (ni >= in.int_count)
      rc = MQRC_INT_ATTR_COUNT_ERROR;
    else if (in.ints[ni] != 0 && in.ints[ni] != 1)
      rc = MQRC_INHIBIT_VALUE_ERROR;
    else
      q.a[static_cast<int>(a->id)].i = in.ints[ni++];
  }
  if (rc == MQRC_NONE) rc = QueueUpdate(s, q);
  if (rc != MQRC_NONE) {
    Rollback(s);
    // Fill treats this reason as a warning and carries on; here nothing was set, so it becomes an
    // error.
    return rc == MQRC_SELECTOR_NOT_FOR_TYPE ? MQRC_SELECTOR_ERROR : rc;
  }
  return Commit(s, true);
}

} // namespace
} // namespace qmlite

using namespace qmlite;

extern "C" void MQINQ(MQHCONN Hconn, MQHOBJ Hobj, MQLONG SelectorCount, PMQLONG pSelectors,
                      MQLONG IntAttrCount, PMQLONG pIntAttrs, MQLONG CharAttrLength,
                      PMQCHAR pCharAttrs, PMQLONG pCompCode, PMQLONG pReason) {
  CallGuard g(Hconn);
  if (g.reason != MQRC_NONE) return Result(pCompCode, pReason, g.reason);
  const Inquiry in{SelectorCount, pSelectors, IntAttrCount, pIntAttrs, CharAttrLength, pCharAttrs};
  Result(pCompCode, pReason, Inquire(*g.conn(), Hobj, in));
}

// Here pIntAttrs is input. The character arguments are checked as for MQINQ, but no value is taken
// from them.
extern "C" void MQSET(MQHCONN Hconn, MQHOBJ Hobj, MQLONG SelectorCount, PMQLONG pSelectors,
                      MQLONG IntAttrCount, PMQLONG pIntAttrs, MQLONG CharAttrLength,
                      PMQCHAR pCharAttrs, PMQLONG pCompCode, PMQLONG pReason) {
  CallGuard g(Hconn);
  if (g.reason != MQRC_NONE) return Result(pCompCode, pReason, g.reason);
  const Inquiry in{SelectorCount, pSelectors, IntAttrCount, pIntAttrs, CharAttrLength, pCharAttrs};
  Result(pCompCode, pReason, SetAttrs(*g.conn(), Hobj, in));
}
