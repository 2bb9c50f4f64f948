// MQSC text: joining continuation lines into commands and splitting a
// command into its verb, object and keyword parameters.
//
// Grammar (the subset runmqsc accepts here):
//   command   := verb [objtype ["(" name ")"]] {param}
//   param     := keyword ["(" value {"," value} ")"]
//   value     := unquoted (folded to upper case) | 'quoted' ('' is a quote)
// A line ending in '+' continues with the next line's first non-blank;
// one ending in '-' continues with the next line as it is.  Lines whose
// first non-blank is '*' are comments.
#pragma once

#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace qmlite {

struct MqscParam {
  std::string keyword;
  bool has_value = false;
  std::vector<std::string> values; // more than one for lists: AUTHADD(GET,PUT)
  std::string Value() const { return values.empty() ? std::string() : values[0]; }
};

struct MqscCommand {
  std::string verb;    // DEFINE, ALTER, DELETE, DISPLAY, CLEAR, SET, END
  std::string objtype; // QLOCAL, QALIAS, QREMOTE, QMODEL, QUEUE, QMGR, AUTHREC, USER
  bool has_name = false;
  std::string name;
  std::vector<MqscParam> params;
  const MqscParam* Find(std::string_view keyword) const;
};

// Reads the next command text; false at end of input.
bool ReadMqscCommand(std::istream& in, std::string& text);

// Parses one command; false with `error` describing the first fault.
bool ParseMqsc(std::string_view text, MqscCommand& out, std::string& error);

} // namespace qmlite
