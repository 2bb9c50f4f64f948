// Running parsed MQSC commands against a queue manager's store.  Each
// command answers with message lines as runmqsc prints them.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "qmlite/admin/mqsc_parse.h"
#include "qmlite/core/queue_attrs.h"
#include "qmlite/core/store.h"

namespace qmlite {

struct MqscResult {
  bool ok = true;
  bool syntax = false; // failed for a syntax error (AMQ8405E), not in processing
  std::vector<std::string> lines;
  void Fail(std::string line) {
    ok = false;
    syntax = syntax || line.starts_with("AMQ8405E");
    lines.push_back(std::move(line));
  }
};

MqscResult ExecMqsc(Store& s, const MqscCommand& cmd);

// Queue commands (mqsc_queue.cpp): DEFINE/ALTER/DELETE/CLEAR/DISPLAY of
// QLOCAL, QALIAS, QREMOTE, QMODEL and DISPLAY QUEUE.
MqscResult ExecQueueCommand(Store& s, const MqscCommand& cmd);

// Display lines: "   KEY(value)" two to a line in columns of 40.
std::vector<std::string> DisplayPairs(const std::vector<std::string>& items);

// Value of an MQSC attribute parameter, checked against its table row
// (queue and queue-manager rows both have keyword, kind, min, max, choices).
template <typename Info>
bool ParseAttrValue(const Info& a, const MqscParam& p, int64_t& i, std::string& s,
                    std::string& error) {
  const std::string v = p.Value();
  if (a.kind == AttrKind::Flag) {
    for (const auto& c : a.choices)
      if (p.keyword == c.word && !p.has_value) {
        i = c.value;
        return true;
      }
    error = std::string("AMQ8405E: Syntax error: ") + p.keyword + " takes no value.";
    return false;
  }
  if (!p.has_value || p.values.size() != 1) {
    error =
        std::string("AMQ8405E: Syntax error: ") + a.keyword + " needs one value in parentheses.";
    return false;
  }
  switch (a.kind) {
  case AttrKind::Text:
    if (static_cast<int64_t>(v.size()) > a.max) {
      error = std::string("AMQ8405E: Syntax error: ") + a.keyword + " is longer than " +
              std::to_string(a.max) + " characters.";
      return false;
    }
    s = v;
    return true;
  case AttrKind::Int: {
    for (const auto& c : a.choices) // a word standing for a number
      if (v == c.word) {
        i = c.value;
        return true;
      }
    char* end = nullptr;
    errno = 0;
    const long long n = std::strtoll(v.c_str(), &end, 10);
    if (v.empty() || *end != '\0' || errno != 0 || n < a.min || n > a.max) {
      error = std::string("AMQ8405E: Syntax error: ") + a.keyword + "(" + v +
              ") is not a number from " + std::to_string(a.min) + " to " + std::to_string(a.max) +
              ".";
      return false;
    }
    i = n;
    return true;
  }
  case AttrKind::Flag:
  case AttrKind::Choice:
    for (const auto& c : a.choices)
      if (v == c.word) {
        i = c.value;
        return true;
      }
    error = std::string("AMQ8405E: Syntax error: ") + a.keyword + "(" + v + ") is not valid.";
    return false;
  }
  return false;
}

} // namespace qmlite
