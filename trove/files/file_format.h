// The message file format: line kinds, fixed texts and columns, declared
// once and shared by the writer and the readers so the two cannot drift.
#pragma once

#include <cstddef>

// First character of a line.
inline constexpr char LINE_COMMENT = '*';
inline constexpr char LINE_ATTR = 'A';
inline constexpr char LINE_NO_MQMD = 'N';
inline constexpr char LINE_HEX = 'X';
inline constexpr char LINE_STRING = 'S';
inline constexpr char LINE_TEXT = 'T';

// Header block and index line.
inline constexpr const char FILE_VERSION[] = "9.1.1";
#define FILE_HEADER_FORMAT "* TROVE Version:%s Created:%s" // ctime text ends the line
#define FILE_QMGR_FORMAT "* Qmgr  = %.48s\n"
#define FILE_QUEUE_FORMAT "* Queue = %.48s\n"
#define FILE_INDEX_FORMAT "* Index %d\n"

// Integrity marks: a header line announcing the end line, a header line
// with the part number of a series, and the end line, which the checksum
// and the byte count do not cover. "%016" PRIX64 fills the checksum.
#define FILE_CHECK_LINE "* Check = XXH3-64, the file ends with an End line\n"
#define FILE_PART_FORMAT "* Part  = %d\n"
inline constexpr const char CHECK_MARK[] = "* Check = XXH3-64";
inline constexpr const char PART_MARK[] = "* Part  = ";
inline constexpr const char END_MARK[] = "* End   = ";

// The first non-blank line of an input file decides its kind.
inline constexpr const char OWN_FORMAT_MARK[] = "* TROVE";
inline constexpr const char OLD_FORMAT_MARK[] = "* VELTRISK";
inline constexpr const char LISTING_MARK[] = "AMQSBCG0";

// Attribute line "A CCC value": columns counted from 0.
inline constexpr int ATTR_CODE_COL = 2;
inline constexpr int ATTR_CODE_LEN = 3;
inline constexpr int ATTR_VALUE_COL = 6;

// Data lines: "X " / "S " / "T " prefixes, string quoting and escaping.
inline constexpr std::size_t DATA_PREFIX_LEN = 2;
inline constexpr char STRING_QUOTE = '"';
inline constexpr char STRING_ESCAPE = '~';
inline constexpr char COLUMN_OPEN = '<';
inline constexpr char COLUMN_CLOSE = '>';
inline constexpr char COLUMN_UNPRINTABLE = '.';

// Browse listing markers.
inline constexpr const char LISTING_MD_MARK[] = "****Message descriptor****";
inline constexpr const char LISTING_SECTION_MARK[] = "****";
// Newer listings show a dead-letter header as a section and leave its bytes
// out of the dump.
inline constexpr const char LISTING_DLH_MARK[] = "****Dead Letter Header****";
inline constexpr const char LISTING_MQ_CALL[] = " MQ"; // next MQGET, MQCLOSE...
inline constexpr const char LISTING_MESSAGE_CALL[] = " MQGET of message number";
// Before the dump: " length - 14 bytes" (older listings) or " length - 14 of
// 14 bytes", the bytes the dump shows and the message's own length.
inline constexpr const char LISTING_LENGTH_MARK[] = "length - ";

// Printable characters: the ASCII column, the -dp runs and the -dt text.
inline constexpr bool IsPrintable(unsigned char c) { return c >= 32 && c <= 126; }
