/*
 * Builds the text of a browse listing as strings and does no input or output itself. A caller
 * joins ListingStart, one ListingMessage for each message browsed, and ListingEnd, in that order.
 * ListingMessage puts the MQGET result first, then the text from DescriptorLines, then the dump
 * from HexLines, which formats 16 bytes at a time. No state survives a call: the line counter that
 * spaces out the dump starts afresh with each message. Blanks and empty lines are part of the
 * format, so the literals must keep them exactly.
 */
#include "qmlite/listing/browse_listing.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace qmlite {
namespace {

constexpr const char kSp[] = " \n";
constexpr int kLinesPerBreak = 60;

// Holds at most 255 characters and silently cuts the rest, so it is used for numbers and short
// fixed words, while text fields are joined on by concatenation. The attribute lets the compiler
// check arguments against the format.
[[gnu::format(printf, 1, 2)]] std::string Printf(const char* fmt, ...) {
  char buf[256];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, args);
  va_end(args);
  return buf;
}

// A character field as the sample prints it with "%.*s": up to its first
// NUL.
std::string Text(const char* field, size_t len) {
  // A field filled to its full width has no NUL, so strnlen limits the scan to len. Trailing
  // blanks are kept: "MD  " prints as 'MD  '.
  return "'" + std::string(field, strnlen(field, len)) + "'";
}

std::string Hex(const MQBYTE* p, size_t n) {
  std::string out = "X'";
  for (size_t i = 0; i < n; ++i)
    out += Printf("%02X", p[i]);
  return out + "'";
}

std::string Quoted(MQLONG v) { return "'" + std::to_string(v) + "'"; }

// Formats one dump line of n bytes, n being at most 16. The loop runs to 16 whatever n is, so a
// short line is filled with blanks and its closing quote stays in the same column.
std::string HexLine(const unsigned char* p, size_t n, size_t offset) {
  std::string line = Printf("%08X: ", static_cast<unsigned>(offset)), text;
  for (size_t i = 0; i < 16; ++i) {
    if (i % 2 == 0) line += ' ';
    line += i < n ? Printf("%02X", p[i]) : "  ";
    // Bytes 0x41 0x42 0x0A with n = 3 give "AB." and 13 blanks. Comparing with fixed limits
    // instead of calling isprint keeps the result independent of the locale.
    text += i >= n ? ' ' : p[i] >= 0x20 && p[i] < 0x7F ? static_cast<char>(p[i]) : '.';
  }
  return line + " '" + text + "'\n";
}

} // namespace

// The lengths given to Text and Hex must match the MQMD array sizes, since both take a bare
// pointer. Some numbers are quoted and others are not, as the format has it.
std::string DescriptorLines(const MQMD& md) {
  std::string o;
  o += "  StrucId  : " + Text(md.StrucId, 4) + "  Version : " + std::to_string(md.Version) + "\n";
  o += Printf("  Report   : %d  MsgType : %d\n", md.Report, md.MsgType);
  o += Printf("  Expiry   : %d  Feedback : %d\n", md.Expiry, md.Feedback);
  o += Printf("  Encoding : %d  CodedCharSetId : %d\n", md.Encoding, md.CodedCharSetId);
  o += "  Format : " + Text(md.Format, 8) + "\n";
  o += Printf("  Priority : %d  Persistence : %d\n", md.Priority, md.Persistence);
  o += "  MsgId : " + Hex(md.MsgId, 24) + "\n";
  o += "  CorrelId : " + Hex(md.CorrelId, 24) + "\n";
  o += Printf("  BackoutCount : %d\n", md.BackoutCount);
  o += "  ReplyToQ       : " + Text(md.ReplyToQ, 48) + "\n";
  o += "  ReplyToQMgr    : " + Text(md.ReplyToQMgr, 48) + "\n";
  o += "  ** Identity Context\n";
  o += "  UserIdentifier : " + Text(md.UserIdentifier, 12) + "\n";
  o += "  AccountingToken : \n   " + Hex(md.AccountingToken, 32) + "\n";
  o += "  ApplIdentityData : " + Text(md.ApplIdentityData, 32) + "\n";
  o += "  ** Origin Context\n";
  o += "  PutApplType    : " + Quoted(md.PutApplType) + "\n";
  o += "  PutApplName    : " + Text(md.PutApplName, 28) + "\n";
  o += "  PutDate  : " + Text(md.PutDate, 8) + "    PutTime  : " + Text(md.PutTime, 8) + "\n";
  o += "  ApplOriginData : " + Text(md.ApplOriginData, 4) + "\n\n";
  // The fields from here on are printed whatever md.Version says.
  o += "  GroupId : " + Hex(md.GroupId, 24) + "\n";
  o += "  MsgSeqNumber   : " + Quoted(md.MsgSeqNumber) + "\n";
  o += "  Offset         : " + Quoted(md.Offset) + "\n";
  o += "  MsgFlags       : " + Quoted(md.MsgFlags) + "\n";
  o += "  OriginalLength : " + Quoted(md.OriginalLength) + "\n";
  return o;
}

// An n of 0 gives an empty string. The counter is a copy, so the caller's value does not move.
std::string HexLines(const unsigned char* data, MQLONG n, int counter) {
  std::string out;
  for (MQLONG at = 0; at < n; at += 16) {
    out += HexLine(data + at, static_cast<size_t>(std::min<MQLONG>(16, n - at)),
                   static_cast<size_t>(at));
    if (++counter >= kLinesPerBreak) {
      out += kSp;
      counter = 0;
    }
  }
  return out;
}

std::string ListingStart(const std::string& queue) {
  return "\nAMQSBCG0 - starts here\n**********************\n" + std::string(kSp) + " MQOPEN - '" +
         queue + "'\n" + kSp + kSp;
}

// Only `shown` bytes are read from data; total is just printed, so it may be larger when the
// message was cut to fit the buffer.
std::string ListingMessage(long number, MQLONG cc, MQLONG reason, const MQMD& md,
                           const unsigned char* data, MQLONG shown, MQLONG total) {
  std::string o =
      Printf(" MQGET of message number %ld, CompCode:%d Reason:%d\n", number, cc, reason);
  o += "****Message descriptor****\n\n" + DescriptorLines(md);
  o += std::string(kSp) + "****   Message      ****\n" + kSp;
  o += Printf(" length - %d of %d bytes\n", shown, total) + kSp;
  return o + HexLines(data, shown, number == 1 ? 29 : 22) + kSp + kSp;
}

std::string ListingEnd() { return std::string(kSp) + " No more messages \n MQCLOSE\n MQDISC\n"; }

} // namespace qmlite
