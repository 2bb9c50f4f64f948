// The recovery log in the text form of IBM MQ's log dump utility.
//
// Columns count from 0.  Each record starts with "LOG RECORD - LSN <lsn>"
// ('<' at column 17), a line of ten asterisks, an empty line, the "HLG
// Header:" line and an empty line; then the labelled lines, each label
// padded to 16 with its ':' at column 16 and the value from column 18.
// "Data.Locn" shares its line with "Data.Length:", whose ':' is at column
// 55 in put records and 58 in part records (column 55 in the others), its
// number two columns later.  "Data  . . . . . : N bytes" comes last, and
// the data follows as dump lines: the offset in 5 hex digits, ':' at 5,
// two blanks, up to 16 bytes from column 8 as "XX " each, the hex area
// padded to 48 columns, a blank, and the bytes as characters (others than
// printable ASCII as '.').  An empty line ends the record.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "mqi/mqi.h"
#include "qmlite/core/store.h"

namespace qmlite {

// Which records to dump: from the base of the log (-b), from `start`
// (-s), else from the last checkpoint; up to `end` (-e) when given.
struct DumpRange {
  bool from_base = false;
  int64_t start = -1, end = -1;
};

// Writes the log of `s` (its directory named `path` in the header) to
// `out`.  0, or a reason when the log cannot be read.
MQLONG DumpLog(Store& s, const std::string& path, const DumpRange& range, std::FILE* out);

} // namespace qmlite
