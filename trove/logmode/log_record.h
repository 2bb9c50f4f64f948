// Decoding the records of the chosen queue: the labelled lines of a record
// and the hexadecimal dump of its data.
//
// Record text (columns count from 0):
//   "QueueName" / "ObjectName"  name at column 18, ending at a blank
//   "PrevLSN"                   "<lsn>" at column 18
//   "Data.Locn"                 ':' at 16, location at 18; ':' at 55 (put
//                               message) or 58 (put part), length 2 later
//   "Data  ."                   the dump starts on the next line
// Dump line: ':' at column 5 and 16 bytes from column 8, or ':' at column 6
// and the bytes from column 9; two upper-case hex digits a byte, 3 columns
// apart.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mqi/mqi.h"

struct run_context;

// Both decoders start with the "LogRecdType" line in line_buf and leave the
// position inside the record (or on the next "LOG RECORD" line).
//
// "AQM Put Message": *found = 1 with the message rebuilt. 0 or a reason.
int ParseLogMessage(run_context* rc, int* found);
// "AQM Put Part": stores the part when it belongs to the chosen queue.
int ParseLogPart(run_context* rc);

// The dump reader. StartDump takes the current line as the first dump
// line. ReadHexBytes reads count bytes into target (null: skipped),
// continuing on the next line when one is used up. CheckDumpEnd, after the
// record's last byte, makes sure no further byte follows. Both 0, or 2242
// after a diagnostic.
void StartDump(run_context* rc);
int ReadHexBytes(run_context* rc, MQBYTE* target, std::size_t count);
int CheckDumpEnd(run_context* rc);
// Bytes read since StartDump.
std::int64_t DumpBytesUsed(const run_context* rc);

// The text of line from column col, or its end when the line is shorter.
const char* LogColumn(const char* line, std::size_t col);
// Nonzero when line starts with prefix.
int LogLineStarts(const char* line, const char* prefix);
