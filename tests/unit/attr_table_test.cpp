// The attribute code look-up against a plain walk of the table, over every
// three-character code built from the letters and the bytes around them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "files/attr_table.h"
#include "files/file_format.h"

namespace {

const AttrRow* WalkTable(const char* code) {
  for (const AttrRow* row = AttrTable; row->type != AT_END; ++row)
    if (row->code[0] != '\0' && std::memcmp(row->code, code, ATTR_CODE_LEN) == 0) return row;
  return nullptr;
}

TEST(AttrTable, CodeLookUpFindsWhatAWalkFinds) {
  std::string chars = "@[`az{09 ~";
  chars += '\0';
  chars += '\x80';
  chars += '\xc1';
  chars += '\xff';
  for (char c = 'A'; c <= 'Z'; ++c)
    chars += c;
  int found = 0;
  for (char a : chars)
    for (char b : chars)
      for (char c : chars) {
        const char code[] = {a, b, c, 'x'};
        const AttrRow* want = WalkTable(code);
        ASSERT_EQ(FindAttrByCode(code), want) << testing::PrintToString(std::string(code, 3));
        found += want != nullptr;
      }
  int codes = 0;
  for (const AttrRow* row = AttrTable; row->type != AT_END; ++row)
    codes += row->code[0] != '\0';
  EXPECT_EQ(found, codes); // every row's code was among those tried
}

} // namespace
