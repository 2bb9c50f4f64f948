#include "qmlite/admin/reason_name.h"

namespace qmlite {
namespace {

struct Row {
  MQLONG value;
  const char* name;
};

constexpr Row kRows[] = {
#define MQI_REASON_ROW(group, name, value, text) {value, #name},
#include "mqi/reason_names.inc"
};

} // namespace

const char* ReasonName(MQLONG reason) {
  // The first row of a value is its main name (aliases follow it).
  for (const Row& r : kRows)
    if (r.value == reason) return r.name;
  return "";
}

} // namespace qmlite
