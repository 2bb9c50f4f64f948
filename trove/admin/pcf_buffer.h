// A PCF message being built for the command server, or a reply being
// walked parameter by parameter. One buffer carries the request and then
// every reply of one inquiry.
#pragma once

#include <cstdint>

#include "mqi/mqi.h"

inline constexpr std::int32_t PCF_START_SIZE = 4596;
inline constexpr std::int32_t PCF_GROW_EXTRA = 500;

struct pcf_buffer {
  char eyecatcher[4];        // "MQPP"
  MQBYTE* buffer;            // MQCFH and parameters; from CSGetMem
  std::int32_t group_offset; // walking: the MQCFGR now open, 0 = none
  MQBYTE** owner_ptr;        // the caller's copy of buffer, kept up to date
  std::int32_t can_grow;     // 1 while a request is being built
  std::int32_t used;         // building: bytes used; walking: the cursor
  std::int32_t size;         // building: bytes usable; walking: received length
  std::int32_t grow_extra;   // spare bytes added to every reallocation
  std::int32_t capacity;     // bytes usable, also while walking: the get length
};

// Allocates the buffer (PCF_START_SIZE bytes) and writes the MQCFH:
// MsgSeqNumber 1, Control MQCFC_LAST, no parameters. *owner receives the
// buffer and follows it through every reallocation. 0, or 2071.
int PcfStart(pcf_buffer* pcf, MQBYTE** owner, MQLONG type, MQLONG version, MQLONG command);
// Releases the buffer; *owner becomes null.
void PcfRelease(pcf_buffer* pcf);

// Append one parameter and count it in the MQCFH. 0, or 2071 when the
// buffer may not grow (a reply is in it) or no memory can be had; the
// parameter is then not added.
int PcfAddString(pcf_buffer* pcf, MQLONG parameter, const char* text, std::int32_t length);
int PcfAddInteger(pcf_buffer* pcf, MQLONG parameter, MQLONG value);
int PcfAddIntegerList(pcf_buffer* pcf, MQLONG parameter, const MQLONG* values, std::int32_t count);

// Prepares the walk of a reply of received bytes now in the buffer (at
// most capacity). 0, or 2071 when it is shorter than an MQCFH. The walk
// rewrites counts in the buffer, so a reply is walked once.
int PcfStartParse(pcf_buffer* pcf, std::int32_t received);

// The MQCFH field at byte offset (0 Type ... 32 ParameterCount), read
// without alignment assumptions; the caller has checked the length.
MQLONG PcfHeaderField(const pcf_buffer* pcf, std::int32_t offset);

// One parameter of the walk. value points into the buffer, length bytes,
// never past the received data.
struct pcf_param {
  MQLONG type;
  MQLONG id;
  const MQBYTE* value;
  std::int32_t length;
};

enum class pcf_step {
  parameter, // *out holds the next parameter
  end,       // every counted parameter seen, or a structure type unknown
  malformed, // a count or length runs past the received data
};

// Steps to the next parameter, through groups at any depth. After end or
// malformed, pcf->used is the offset where the walk stopped.
pcf_step PcfNextParameter(pcf_buffer* pcf, pcf_param* out);

// The first 32-bit integer of a value, or false when it holds fewer than
// four bytes.
bool PcfFirstInteger(const pcf_param* p, MQLONG* value);
