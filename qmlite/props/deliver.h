// What a getter sees of a message's properties: in its message handle, in
// MQRFH2 headers in the data, or nothing, as the get-message options and
// the queue's PROPCTL decide.
#pragma once

#include <span>
#include <vector>

#include "mqi/mqi.h"
#include "qmlite/props/property.h"

namespace qmlite {

enum class PropsTo {
  Handle,  // the message handle gets them; the data keeps what is not a property
  Rfh2,    // all of them in MQRFH2 headers in the data
  Discard, // none
  Compat,  // Rfh2 when one is a usr, mcd, jms or mqext property, else Discard
};

struct PropsChoice {
  PropsTo to = PropsTo::Compat;
  bool app_rfh2_as_put = false; // V6COMPAT: an application's MQRFH2 is not touched
};

PropsChoice ChooseDelivery(MQLONG gmo_options, MQLONG propctl, bool handle);

// The properties a put stores beside the data: an MQRFH2 (native
// encoding) followed by data described by `md`; empty for none.
std::vector<unsigned char> StoredForm(const Properties& props, const MQMD& md);

// The message as delivered: `md` goes in as stored and comes out as the
// getter sees it; `stored` is what StoredForm made at the put.  True when
// `out` holds the data to deliver instead of `data`.  Properties for the
// handle are appended to `to_handle` (required for PropsTo::Handle).
bool ShapeMessage(PropsChoice c, MQMD& md, std::span<const unsigned char> data,
                  std::span<const unsigned char> stored, std::vector<unsigned char>& out,
                  Properties* to_handle);

// Every property of a stored message (selectors): those set through a
// handle, then those of the application's MQRFH2s.
Properties AllProperties(const MQMD& md, std::span<const unsigned char> data,
                         std::span<const unsigned char> stored);

} // namespace qmlite
