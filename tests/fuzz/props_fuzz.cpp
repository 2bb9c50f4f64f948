// qmlite's reading of the MQRFH2s that start a message: the chain, the
// properties of its folders, taking the property folders out, and the
// MQRFH2 written for properties set through a message handle.  The first
// input byte chooses the descriptor's encoding (bit 0: big-endian), the
// rest is the message data.  Beyond not crashing:
//   - taking the property folders out never grows the data, and what is
//     left holds none (a second pass finds nothing to take);
//   - properties with names an application may set come back from the
//     MQRFH2 written for them with the same names, types and values.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "qmlite/props/deliver.h"
#include "qmlite/props/rfh2.h"

namespace {

bool SameValue(const qmlite::Property& a, const qmlite::Property& b) {
  if (a.name != b.name || a.type != b.type || a.i != b.i || a.s != b.s) return false;
  if (a.type == MQTYPE_FLOAT32) {
    const float x = static_cast<float>(a.d), y = static_cast<float>(b.d);
    return x == y || (std::isnan(x) && std::isnan(y));
  }
  return a.d == b.d || (std::isnan(a.d) && std::isnan(b.d));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 1 << 20) return 0;
  MQMD md = MQMD_DEFAULT;
  std::memcpy(md.Format, MQFMT_RF_HEADER_2, 8);
  md.Encoding = (data[0] & 1) ? MQENC_INTEGER_NORMAL : MQENC_NATIVE;
  const std::span<const unsigned char> body(data + 1, size - 1);

  const std::vector<qmlite::Rfh2View> chain = qmlite::ReadChain(md, body);
  qmlite::Properties props;
  qmlite::ChainProperties(chain, props);

  MQMD stripped_md = md;
  std::vector<unsigned char> out;
  if (!chain.empty() && qmlite::StripProperties(chain, stripped_md, body, out)) {
    if (out.size() > body.size()) std::abort();
    std::vector<unsigned char> again;
    MQMD again_md = stripped_md;
    const auto rest = qmlite::ReadChain(stripped_md, out);
    if (!rest.empty() && qmlite::StripProperties(rest, again_md, out, again)) std::abort();
  }

  qmlite::Properties settable;
  for (const qmlite::Property& p : props)
    if (qmlite::ValidName(qmlite::ShownName(p.name), false)) settable.push_back(p);
  const std::vector<unsigned char> stored = qmlite::StoredForm(settable, md);
  const qmlite::Properties back = qmlite::Rfh2Properties(stored);
  if (back.size() != settable.size()) std::abort();
  for (size_t k = 0; k < back.size(); ++k)
    if (!SameValue(back[k], settable[k])) std::abort();
  return 0;
}
