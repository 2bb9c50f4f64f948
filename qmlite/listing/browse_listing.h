// The browse listing of IBM MQ 9.x's amqsbcg sample (before the summary
// and dead-letter blocks of 9.3.4), as it prints in the C locale.
//
// Line sequence (columns count from 0; "SP" is a line holding one blank):
//   an empty line, "AMQSBCG0 - starts here", 22 asterisks, SP,
//   " MQOPEN - '<queue as typed>'", SP, SP; per message
//   " MQGET of message number N, CompCode:c Reason:r",
//   "****Message descriptor****", an empty line, the descriptor lines,
//   SP, "****   Message      ****", SP, " length - S of T bytes", SP, the
//   dump lines, SP, SP; at the end SP, " No more messages ", " MQCLOSE",
//   " MQDISC".
// Dump lines: "%08X:" of the offset, then 8 groups of a blank and 4 hex
// digits (2 bytes; blanks for missing bytes) ending at column 49, a blank,
// and the 16 bytes as characters between quotes from column 51 ('.' for
// bytes outside printable ASCII, blanks after a short line's last byte).
// An SP line follows the dump line that brings a counter to 60, which
// starts at 29 for the first message and 22 for the others.
#pragma once

#include <cstdint>
#include <string>

#include "mqi/mqi.h"

namespace qmlite {

// The most bytes of a message the listing shows.
constexpr MQLONG kListingBuffer = 65536;

std::string ListingStart(const std::string& queue);
// Message `number` (from 1) as browsed: the MQGET result, its descriptor,
// and the first `shown` of its `total` bytes.
std::string ListingMessage(long number, MQLONG cc, MQLONG reason, const MQMD& md,
                           const unsigned char* data, MQLONG shown, MQLONG total);
std::string ListingEnd();

// The descriptor lines of the listing.
std::string DescriptorLines(const MQMD& md);
// The dump lines of `n` bytes, with the SP lines the counter asks for.
std::string HexLines(const unsigned char* data, MQLONG n, int counter);

} // namespace qmlite
