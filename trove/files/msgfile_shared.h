// What the two file readers share beyond their public interfaces: the
// texts of format errors and the growth of the message buffer per line.
#pragma once

struct run_context;

inline constexpr const char ERR_BAD_HEX[] = "Badly formed HEX string";
inline constexpr const char ERR_BAD_HEX_VALUE[] = "Badly formed hex string"; // listing X'..' form
inline constexpr const char ERR_BAD_ESCAPE[] = "Unexpected escape sequence";
inline constexpr const char ERR_NO_CLOSING_QUOTE[] =
    "Invalid string line - no terminating \" symbol";
inline constexpr const char ERR_SHORT_ATTR[] = "Invalid attribute line";
inline constexpr const char ERR_UNKNOWN_ATTR[] = "Unrecognised attribute";
inline constexpr const char ERR_EOF[] = "Unexpected end of file";
inline constexpr const char ERR_END_OF_SECTION[] = "Unexpected end of section";
inline constexpr const char ERR_DLH_SECTION[] = "Unsupported dead letter header section";
inline constexpr const char ERR_BAD_LENGTH_LINE[] = "Badly formed length line";
inline constexpr const char ERR_NO_DESCRIPTOR[] = "Message without its descriptor section";

// Each text names what is wrong; ReportLineError adds the place.
// Sets msg_text to "<what> on line <n> of file '<name>'"; returns 2208.
int ReportLineError(run_context* rc, const char* what);

// Grows msg_buf, when needed, so that the current line's bytes fit after
// msg_len (no data line decodes to more bytes than it has characters).
// 0, or 2071 with msg_text.
int MakeRoomForLine(run_context* rc);
