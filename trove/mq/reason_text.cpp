#include "mq/reason_text.h"

#include <string_view>

namespace {

struct ReasonRow {
  int code;
  const char* text;
};

// In the fact table's order (reasons, PCF reasons, feedback codes; each by
// value), so the first of two names sharing a value gives the text.
constexpr ReasonRow kReasons[] = {
#define MQI_REASON_ROW(group, name, value, text) {value, text},
#define MQI_UNNAMED_REASON_ROW(value, text) {value, text},
#include "mqi/reason_names.inc"
};

constexpr std::size_t kMaxNameLength = 48; // MQ_Q_NAME_LENGTH, MQ_Q_MGR_NAME_LENGTH

// The part of an MQ name field that is shown: up to the first NUL or blank.
std::string_view ShownName(const char* name) {
  if (name == nullptr) return {};
  std::size_t length = 0;
  while (length < kMaxNameLength && name[length] != '\0' && name[length] != ' ')
    ++length;
  return {name, length};
}

} // namespace

const char* ReasonText(int code) {
  for (const ReasonRow& row : kReasons) {
    if (row.code == code) return row.text;
  }
  return "";
}

std::string ApiResultLine(const char* verb, const char* qmgr_name, const char* object_name,
                          int reason, const char* text) {
  const std::string_view qmgr = ShownName(qmgr_name);
  const std::string_view object = ShownName(object_name);
  const std::string_view description = text != nullptr ? text : "";
  std::string line = verb != nullptr ? verb : "";
  line += ' ';
  if (!object.empty()) {
    line.append("on object '").append(qmgr);
    if (!qmgr.empty()) line += '/';
    line.append(object).append("' ");
  } else if (!qmgr.empty()) {
    line.append("on qmgr '").append(qmgr).append("' ");
  }
  line.append("returned ").append(std::to_string(reason));
  if (!description.empty()) line.append(" ").append(description);
  line.append(description.ends_with('.') ? "\n" : ".\n");
  return line;
}

void PrintApiResult(const char* verb, const char* qmgr_name, const char* object_name, int reason,
                    std::FILE* out) {
  const std::string line = ApiResultLine(verb, qmgr_name, object_name, reason, ReasonText(reason));
  std::fwrite(line.data(), 1, line.size(), out);
}
