// MQINQ and MQSET.
#include <cstring>
#include <functional>

#include "qmlite/core/attr_values.h"
#include "qmlite/core/entry_guard.h"
#include "qmlite/core/store_objects.h"
#include "qmlite/verbs/handles.h"

namespace qmlite {
namespace {

// The upper limit on the selector count, tested by CheckInquiry before a selector is read.
constexpr MQLONG kMaxSelectors = 256;

// The caller's arrays, not copied: MQINQ writes to `ints` and `chars`, MQSET reads from them.
// CheckInquiry must pass before the pointers are used.
struct Inquiry {
  MQLONG count;
  const MQLONG* selectors;
  MQLONG int_count;
  MQLONG* ints;
  MQLONG char_len;
  char* chars;
};

// Answers the selectors in order, integers and characters each filling their own array. A shortage
// of room is a warning and the walk goes on; an unknown selector ends it, leaving the values
// already written.
MQLONG Fill(const Inquiry& in, const std::function<AttrAnswer(MQLONG)>& value) {
  MQLONG warning = MQRC_NONE, ni = 0, nc = 0;
  auto warn = [&warning](MQLONG w) {
    // The first warning is the one reported; later ones are dropped.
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
      if (ni >= in.int_count)
        warn(MQRC_INT_ATTR_COUNT_TOO_SMALL);
      else
        in.ints[ni] = na ? MQIAV_NOT_APPLICABLE : static_cast<MQLONG>(v.i);
      // Advances even when the value did not fit: two integer selectors with int_count 1 store the
      // first and warn for the second.
      ++ni;
      continue;
    }
    const MQLONG len = CharLength(sel);
    if (nc + len > in.char_len) {
      warn(MQRC_CHAR_ATTRS_TOO_SHORT);
    } else {
      // Fixed-width field: blanks first, then the value, cut at `len`, with no terminating NUL.
      std::memset(in.chars + nc, ' ', static_cast<size_t>(len));
      std::memcpy(in.chars + nc, v.s.data(), std::min(v.s.size(), static_cast<size_t>(len)));
    }
    // Also counts a field that did not fit. With char_len 60 and two fields of 48, the first goes
    // to 0..47, the second needs 96 and is skipped, and a later field of 12 is not put into the
    // gap.
    nc += len;
  }
  return warning;
}

// A null array is allowed as long as its count or length is 0.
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
    // Definitions are loaded anew on each call, so the answer shows the present values and not
    // those at open time.
    const QmgrDef q = QmgrLoad(s);
    return Fill(in, [&q](MQLONG sel) { return QmgrValue(q, sel); });
  }
  if (h->kind == ObjHandle::List) return MQRC_HOBJ_ERROR;
  QueueDef q;
  rc = QueueLoad(s, h->qid, q);
  // The handle outlives the queue, so a queue id that is no longer known means that it was deleted
  // after the open.
  if (rc != MQRC_NONE) return rc == MQRC_UNKNOWN_OBJECT_NAME ? MQRC_Q_DELETED : rc;
  return Fill(in, [&s, &q](MQLONG sel) { return QueueValue(s, q, sel); });
}

// The reason MQSET gives for a value an attribute cannot take.
constexpr struct {
  MQLONG selector, reason;
} kBadValue[] = {
    {MQIA_INHIBIT_GET, MQRC_INHIBIT_VALUE_ERROR},
    {MQIA_INHIBIT_PUT, MQRC_INHIBIT_VALUE_ERROR},
    {MQIA_TRIGGER_CONTROL, MQRC_TRIGGER_CONTROL_ERROR},
    {MQIA_TRIGGER_TYPE, MQRC_TRIGGER_TYPE_ERROR},
    {MQIA_TRIGGER_DEPTH, MQRC_TRIGGER_DEPTH_ERROR},
    {MQIA_TRIGGER_MSG_PRIORITY, MQRC_TRIGGER_MSG_PRIORITY_ERR},
};

MQLONG CheckValue(const QAttrInfo& a, MQLONG v) {
  // With a list of choices this starts false and only a listed value makes it true; without one
  // the range min..max decides, both ends included.
  bool ok = a.choices.empty() && v >= a.min && v <= a.max;
  for (const Choice& c : a.choices)
    ok = ok || c.value == v;
  if (ok) return MQRC_NONE;
  for (const auto& b : kBadValue)
    if (b.selector == a.selector) return b.reason;
  return MQRC_SELECTOR_ERROR;
}

// The selectors' values, integers from `ints` and characters from
// `chars` in their order, as IBM MQ reads them; `q` changed only by a
// call that succeeds whole.
MQLONG Assign(const Inquiry& in, QueueDef& q) {
  QueueDef changed = q;
  MQLONG ni = 0, nc = 0;
  for (MQLONG k = 0; k < in.count; ++k) {
    const MQLONG sel = in.selectors[k];
    const QAttrInfo* a = FindQAttrBySelector(sel);
    // The attribute must be known, settable by MQSET and valid for this type of queue.
    if (a == nullptr || !a->mqset || !(a->types & TypeBit(q.qtype))) return MQRC_SELECTOR_ERROR;
    auto& v = changed.a[static_cast<int>(a->id)];
    if (IsIntSelector(sel)) {
      // Unlike in Fill, too few values are an error here, because there is nothing to assign.
      if (ni >= in.int_count) return MQRC_INT_ATTR_COUNT_ERROR;
      const MQLONG rc = CheckValue(*a, in.ints[ni]);
      if (rc != MQRC_NONE) return rc;
      v.i = in.ints[ni++];
      continue;
    }
    const MQLONG len = CharLength(sel);
    if (nc + len > in.char_len) return MQRC_CHAR_ATTR_LENGTH_ERROR;
    // A C string ends at its NUL, whatever the rest of the field holds.
    std::string text(in.chars + nc, strnlen(in.chars + nc, static_cast<size_t>(len)));
    // For an all-blank text find_last_not_of gives npos, and npos + 1 is 0, so the whole string is
    // erased.
    text.erase(text.find_last_not_of(' ') + 1);
    v.s = std::move(text);
    nc += len;
  }
  q = std::move(changed);
  return MQRC_NONE;
}

// Load, change and update run in one transaction, so a failure at any step rolls back and leaves
// the queue as it was. The checks that need no store come before it.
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
  if (rc == MQRC_NONE) rc = Assign(in, q);
  if (rc == MQRC_NONE) rc = QueueUpdate(s, q);
  if (rc != MQRC_NONE) {
    Rollback(s);
    return rc;
  }
  return Commit(s, true);
}

} // namespace
} // namespace qmlite

using namespace qmlite;

extern "C" void MQINQ(MQHCONN Hconn, MQHOBJ Hobj, MQLONG SelectorCount, PMQLONG pSelectors,
                      MQLONG IntAttrCount, PMQLONG pIntAttrs, MQLONG CharAttrLength,
                      PMQCHAR pCharAttrs, PMQLONG pCompCode, PMQLONG pReason) try {
  CallGuard g(Hconn);
  if (g.reason != MQRC_NONE) return Result(pCompCode, pReason, g.reason);
  // Must follow the parameter order of Inquiry's fields: count, selectors, integer count and
  // array, character length and array.
  const Inquiry in{SelectorCount, pSelectors, IntAttrCount, pIntAttrs, CharAttrLength, pCharAttrs};
  Result(pCompCode, pReason, Inquire(*g.conn(), Hobj, in));
} catch (...) {
  CaughtInEntry(pCompCode, pReason);
}

extern "C" void MQSET(MQHCONN Hconn, MQHOBJ Hobj, MQLONG SelectorCount, PMQLONG pSelectors,
                      MQLONG IntAttrCount, PMQLONG pIntAttrs, MQLONG CharAttrLength,
                      PMQCHAR pCharAttrs, PMQLONG pCompCode, PMQLONG pReason) try {
  CallGuard g(Hconn);
  if (g.reason != MQRC_NONE) return Result(pCompCode, pReason, g.reason);
  const Inquiry in{SelectorCount, pSelectors, IntAttrCount, pIntAttrs, CharAttrLength, pCharAttrs};
  Result(pCompCode, pReason, SetAttrs(*g.conn(), Hobj, in));
} catch (...) {
  CaughtInEntry(pCompCode, pReason);
}
