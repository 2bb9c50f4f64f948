// Writes trove's bash completion: the template with its @TROVE_TABLES@ line
// replaced by the option letters of the option table and the sub-letter
// rows the handlers parse with, so the completion cannot drift from the
// program.
//
//   trove_completion_gen TEMPLATE OUTPUT
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "frame/option_table.h"
#include "frame/usage_table.h"
#include "ground/option_letters.h"

namespace {

bool Documented(char letter) {
  for (const usage_row& row : UsageTable)
    if (row.key == letter) return true;
  return false;
}

// The listed sub-letters of one option as completion words ("i:" where a
// ':' follows the letter), in the order of the usage.
std::string SubWords(const sub_letter_group& group) {
  std::string words;
  for (const sub_letter& row : group.rows) {
    if (!row.listed) continue;
    if (!words.empty()) words += ' ';
    words += row.letter;
    if (ColonFollows(row)) words += ':';
  }
  return words;
}

void WriteTables(std::ostream& out) {
  std::string with_arg, without_arg, options;
  for (const option_def& def : OptionTable) {
    (def.takes_arg ? with_arg : without_arg) += def.letter;
    if (!Documented(def.letter)) continue;
    if (!options.empty()) options += ' ';
    options += std::string("-") + def.letter;
  }
  out << "_trove_with_arg='" << with_arg << "'\n";
  out << "_trove_without_arg='" << without_arg << "'\n";
  out << "_trove_options='" << options << " --help --version'\n";
  out << "declare -A _trove_subwords=(";
  std::string combining;
  for (const sub_letter_group* group : kSubLetterGroups) {
    const std::string words = SubWords(*group);
    if (words.empty()) continue; // letters looked for anywhere, none listed (-V)
    out << "\n  [" << group->option << "]='" << words << "'";
    if (group->combining) combining += group->option;
  }
  out << "\n)\n";
  out << "_trove_combining='" << combining << "'\n";
  out << "declare -A _trove_lead=(";
  for (const sub_letter_group* group : kSubLetterGroups)
    if (group->lead) out << "\n  [" << group->option << "]='" << group->lead << "'";
  out << "\n)\n";
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s TEMPLATE OUTPUT\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
    return 1;
  }
  std::ostringstream script;
  bool replaced = false;
  for (std::string line; std::getline(in, line);) {
    if (line == "@TROVE_TABLES@") {
      WriteTables(script);
      replaced = true;
    } else {
      script << line << '\n';
    }
  }
  if (!replaced) {
    std::fprintf(stderr, "%s: %s has no @TROVE_TABLES@ line\n", argv[0], argv[1]);
    return 1;
  }
  std::ofstream out(argv[2], std::ios::trunc);
  out << script.str();
  out.close();
  if (!out) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
    std::remove(argv[2]);
    return 1;
  }
  return 0;
}
