// The walk of a command server reply, parameter by parameter through its
// groups. The reply sits in an allocation of exactly its size, so a read
// past it is a read past the allocation.
#include <cstring>

#include "admin/pcf_buffer.h"
#include "runtime/cs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 20) return 0;
  pcf_buffer pcf{};
  pcf.buffer = static_cast<MQBYTE*>(CSGetMem(size));
  if (!pcf.buffer) return 0;
  if (size) std::memcpy(pcf.buffer, data, size);
  pcf.capacity = static_cast<std::int32_t>(size);
  if (PcfStartParse(&pcf, pcf.capacity) == 0) {
    pcf_param p;
    MQLONG first = 0;
    volatile unsigned sum = 0; // every byte of a value is read, as its users may
    for (int i = 0; i < 100000 && PcfNextParameter(&pcf, &p) == pcf_step::parameter; ++i) {
      for (std::int32_t b = 0; b < p.length; ++b)
        sum = sum + p.value[b];
      PcfFirstInteger(&p, &first);
    }
  }
  PcfRelease(&pcf);
  return 0;
}
