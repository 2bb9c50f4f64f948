/*
 * Answers an attribute selector for a queue or queue manager with a value, or with a reason when
 * there is none. Values computed or held outside the attribute tables are handled first, and other
 * selectors fall through to a table lookup. QueueSelectors lists what QueueValue can answer for a
 * type, so a change to either has to be matched in the other.
 */
#include "qmlite/core/attr_values.h"

#include "qmlite/core/store_objects.h"

namespace qmlite {
namespace {

AttrAnswer FromTable(const QueueDef& q, MQLONG sel) {
  AttrAnswer v;
  const QAttrInfo* a = FindQAttrBySelector(sel);
  v.is_int = IsIntSelector(sel);
  // The type is checked after the lookup, so an unknown selector and one for another queue type
  // get different reasons. DefType is accepted for local queues whatever its type mask says.
  if (a == nullptr)
    v.reason = MQRC_SELECTOR_ERROR;
  else if (!(a->types & TypeBit(q.qtype)) && !(a->id == QAttr::DefType && q.qtype == MQQT_LOCAL))
    v.reason = MQRC_SELECTOR_NOT_FOR_TYPE;
  else if (a->kind == AttrKind::Text)
    v.s = q.Text(a->id);
  else
    v.i = q.Int(a->id);
  return v;
}

} // namespace

MQLONG CharLength(MQLONG selector) {
  switch (selector) {
  case MQCA_Q_DESC:
  case MQCA_Q_MGR_DESC:
    return MQ_Q_DESC_LENGTH;
  case MQCA_CREATION_DATE:
  case MQCA_ALTERATION_DATE:
    return MQ_CREATION_DATE_LENGTH;
  case MQCA_CREATION_TIME:
  case MQCA_ALTERATION_TIME:
    return MQ_CREATION_TIME_LENGTH;
  case MQCA_TRIGGER_DATA:
    return MQ_TRIGGER_DATA_LENGTH;
  // Selectors not listed above get the queue name length, even integer or unknown ones, so a
  // character attribute of another length needs its own case.
  default:
    return MQ_Q_NAME_LENGTH;
  }
}

bool IsIntSelector(MQLONG s) { return s >= MQIA_FIRST && s <= MQIA_LAST; }
bool IsCharSelector(MQLONG s) { return s >= MQCA_FIRST && s <= MQCA_LAST; }

AttrAnswer QueueValue(Store& s, const QueueDef& q, MQLONG sel) {
  AttrAnswer v;
  const bool local = q.qtype == MQQT_LOCAL;
  switch (sel) {
  case MQCA_Q_NAME:
    v.is_int = false;
    v.s = q.name;
    return v;
  case MQIA_Q_TYPE:
    v.i = q.qtype;
    return v;
  case MQIA_CURRENT_Q_DEPTH:
    v.i = q.depth;
    break;
  case MQIA_OPEN_INPUT_COUNT:
  case MQIA_OPEN_OUTPUT_COUNT: {
    int64_t in = 0, out = 0;
    OpenCounts(s, q.id, in, out);
    v.i = sel == MQIA_OPEN_INPUT_COUNT ? in : out;
    break;
  }
  default:
    return FromTable(q, sel);
  }
  // The depth and open count cases break to here, so for a queue that is not local the reason is
  // set even though v.i has been filled in.
  if (!local) v.reason = MQRC_SELECTOR_NOT_FOR_TYPE;
  return v;
}

AttrAnswer QmgrValue(const QmgrDef& q, MQLONG sel) {
  AttrAnswer v;
  v.is_int = IsIntSelector(sel);
  switch (sel) {
  case MQCA_Q_MGR_NAME:
    v.s = q.name;
    return v;
  case MQIA_DIST_LISTS:
    v.i = MQDL_SUPPORTED;
    return v;
  case MQIA_SYNCPOINT:
    v.i = 1;
    return v; // syncpoint available
  default:
    break;
  }
  const QmAttrInfo* a = FindQmAttrBySelector(sel);
  if (a == nullptr)
    v.reason = MQRC_SELECTOR_ERROR;
  else if (a->kind == AttrKind::Text)
    v.s = q.Text(a->id);
  else
    v.i = q.Int(a->id);
  return v;
}

std::vector<MQLONG> QueueSelectors(MQLONG qtype) {
  std::vector<MQLONG> out{MQCA_Q_NAME, MQIA_Q_TYPE};
  // This is the same test as in FromTable, including the DefType exception.
  for (const auto& a : QueueAttrs())
    if ((a.types & TypeBit(qtype)) || (a.id == QAttr::DefType && qtype == MQQT_LOCAL))
      out.push_back(a.selector);
  if (qtype == MQQT_LOCAL)
    out.insert(out.end(), {MQIA_CURRENT_Q_DEPTH, MQIA_OPEN_INPUT_COUNT, MQIA_OPEN_OUTPUT_COUNT});
  return out;
}

} // namespace qmlite
