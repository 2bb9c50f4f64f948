// The attribute table: one row per MQMD field of the message file, in
// writing order. The writer walks it; both readers look codes and field
// names up in it and set fields through ApplyAttrValue.
#pragma once

#include <cstddef>

#include "mqi/mqi.h"

// Value types.
inline constexpr int AT_END = 0; // ends the table
inline constexpr int AT_INTEGER = 1;
inline constexpr int AT_STRING = 2;
inline constexpr int AT_HEX = 3;

// Display conditions.
inline constexpr int SHOW_ALWAYS = 0;
inline constexpr int SHOW_IF_CHAR = 1; // only with APPLDATA_CHAR (-dc)
inline constexpr int SHOW_IF_HEX = 2;  // only without it
// Never walked: the hex form of a character field, written in its place
// when the field holds bytes a string line cannot give back.
inline constexpr int SHOW_AS_TWIN = 3;

struct AttrRow {
  int type;
  int offset; // within MQMD
  int length;
  int min_version;   // 0: every version
  const char* code;  // three letters; empty for a row that is never written
  const char* field; // MQMD field name, as the browse listing spells it
  int show;
};

extern const AttrRow AttrTable[];
// Its rows before the one that ends it.
inline constexpr int ATTR_TABLE_ROWS = 38;

// The row with this three-letter code (case-sensitive), or null.
const AttrRow* FindAttrByCode(const char* code);
// The first row naming this field (len characters, case-sensitive), or null.
const AttrRow* FindAttrByName(const char* name, std::size_t len);
// The hex row for the same field as a character row (AIX for AID, FMX for
// FMT), or null.
const AttrRow* FindHexTwin(const AttrRow* row);

// Sets the row's field of md from the value text [value, value + len):
// integers as atoi reads them, strings cut to the field and blank-filled,
// hex as pairs of digits up to the field length or len / 2. 0, or -1 when
// a pair's second character is not a hex digit.
int ApplyAttrValue(MQMD* md, const AttrRow* row, const char* value, std::size_t len);

// The descriptor every read message starts from: MQMD_DEFAULT, Version 2.
void SetReadDefaults(MQMD* md);
