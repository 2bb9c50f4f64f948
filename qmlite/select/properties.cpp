/*
 * Converts a message's properties to selector values and indexes them by full name for the lookups
 * in LookupField.
 */
#include "qmlite/select/properties.h"

#include "qmlite/props/deliver.h"

namespace qmlite {
namespace {

Value ValueOf(const Property& p) {
  Value v;
  switch (p.type) {
  // Leaves the value NULL, so a property set to null looks the same to a selector as one that is
  // absent.
  case MQTYPE_NULL:
    break;
  case MQTYPE_BOOLEAN:
    v.kind = Value::Bool;
    v.b = p.i != 0;
    break;
  case MQTYPE_FLOAT32:
  case MQTYPE_FLOAT64:
    v.kind = Value::Real;
    v.d = p.d;
    break;
  case MQTYPE_STRING:
    v.kind = Value::Text;
    v.s = p.s;
    break;
  case MQTYPE_BYTE_STRING:
    v.kind = Value::Bytes;
    v.s = p.s;
    break;
  // The remaining types are all read as integers from p.i.
  default:
    v.kind = Value::Int;
    v.i = p.i;
  }
  return v;
}

} // namespace

std::map<std::string, Value> MessageProperties(const MQMD& md, std::span<const unsigned char> data,
                                               std::span<const unsigned char> stored) {
  std::map<std::string, Value> out;
  // emplace does not replace an existing entry, so the order of AllProperties decides which
  // duplicate is kept.
  for (const Property& p : AllProperties(md, data, stored))
    out.emplace(p.name, ValueOf(p));
  return out;
}

} // namespace qmlite
