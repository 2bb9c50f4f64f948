/*
 * Decides how a message's properties reach the getter and reshapes descriptor and data to match.
 * StoredForm packs the properties at the put; at the get, ChooseDelivery picks a form and
 * ShapeMessage applies it, both to the stored headers and to any MQRFH2 the application put in the
 * data itself. Where both sources are collected, the stored properties are read first.
 */
#include "qmlite/props/deliver.h"

#include <cstring>

#include "qmlite/convert/headers.h"
#include "qmlite/props/folder.h"
#include "qmlite/props/rfh2.h"

namespace qmlite {
namespace {

bool CompatVisible(const Properties& props) {
  for (const Property& p : props) {
    const std::string_view folder = std::string_view(p.name).substr(0, p.name.find('.'));
    if (PropertyFolder(folder)) return true;
  }
  return false;
}

} // namespace

PropsChoice ChooseDelivery(MQLONG o, MQLONG propctl, bool handle) {
  // Get options win over PROPCTL, and the first one set in this order decides. PROPCTL and the
  // handle count only when none of the four is set.
  if (o & MQGMO_NO_PROPERTIES) return {PropsTo::Discard};
  if (o & MQGMO_PROPERTIES_FORCE_MQRFH2) return {PropsTo::Rfh2};
  if (o & MQGMO_PROPERTIES_IN_HANDLE) return {PropsTo::Handle};
  if (o & MQGMO_PROPERTIES_COMPATIBILITY) return {PropsTo::Compat};
  switch (propctl) {
  case MQPROP_FORCE_MQRFH2:
    return {PropsTo::Rfh2};
  case MQPROP_V6COMPAT:
    return {handle ? PropsTo::Handle : PropsTo::Rfh2, true};
  case MQPROP_NONE:
    return {handle ? PropsTo::Handle : PropsTo::Discard};
  case MQPROP_ALL:
    return {handle ? PropsTo::Handle : PropsTo::Rfh2};
  default:
    return {handle ? PropsTo::Handle : PropsTo::Compat};
  }
}

std::vector<unsigned char> StoredForm(const Properties& props, const MQMD& md) {
  std::vector<unsigned char> out;
  if (!props.empty())
    AppendRfh2(out, WriteFolders(props), MQENC_NATIVE, md.Format, md.Encoding, md.CodedCharSetId);
  return out;
}

bool ShapeMessage(PropsChoice c, MQMD& md, std::span<const unsigned char> data,
                  std::span<const unsigned char> stored, std::vector<unsigned char>& out,
                  Properties* to_handle) {
  const bool rfh2 = FormatIs(md.Format, MQFMT_RF_HEADER_2);
  if (stored.empty() && !rfh2) return false;
  // Must run while md still describes the data as put, before the Rfh2 branch rewrites it. With
  // app_rfh2_as_put the chain stays empty, so the application's header is left alone.
  const std::vector<Rfh2View> chain =
      rfh2 && !c.app_rfh2_as_put ? ReadChain(md, data) : std::vector<Rfh2View>{};
  if (c.to == PropsTo::Compat) {
    Properties all = Rfh2Properties(stored);
    ChainProperties(chain, all);
    c.to = CompatVisible(all) ? PropsTo::Rfh2 : PropsTo::Discard;
  }
  if (c.to == PropsTo::Rfh2) {
    // The application's own MQRFH2 is already in the data, so nothing changes.
    if (stored.empty()) return false;
    out.assign(stored.begin(), stored.end());
    out.insert(out.end(), data.begin(), data.end());
    // The descriptor must now describe the header in front; StoredForm wrote the message's own
    // format, encoding and character set into that header.
    std::memcpy(md.Format, MQFMT_RF_HEADER_2, 8);
    md.Encoding = MQENC_NATIVE;
    md.CodedCharSetId = 1208;
    return true;
  }
  if (c.to == PropsTo::Handle && to_handle) {
    Properties got = Rfh2Properties(stored);
    ChainProperties(chain, got);
    to_handle->insert(to_handle->end(), got.begin(), got.end());
  }
  // Without a chain the data goes out as it is, and the stored properties are simply not added to
  // it.
  return !chain.empty() && StripProperties(chain, md, data, out);
}

Properties AllProperties(const MQMD& md, std::span<const unsigned char> data,
                         std::span<const unsigned char> stored) {
  Properties all = Rfh2Properties(stored);
  if (FormatIs(md.Format, MQFMT_RF_HEADER_2)) ChainProperties(ReadChain(md, data), all);
  return all;
}

} // namespace qmlite
