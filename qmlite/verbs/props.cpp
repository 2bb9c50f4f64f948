// The message-handle and property verbs: MQCRTMH, MQDLTMH, MQSETMP,
// MQINQMP, MQDLTMP, MQBUFMH, MQMHBUF.
#include <algorithm>
#include <cstring>
#include <optional>

#include "qmlite/convert/ccsid.h"
#include "qmlite/core/entry_guard.h"
#include "qmlite/props/deliver.h"
#include "qmlite/props/handles.h"
#include "qmlite/props/rfh2.h"
#include "qmlite/verbs/connection.h"

namespace qmlite {
namespace {

// Checks the caller's structures and then reads or changes the list of properties held in a
// MsgHandle. Each entry point takes an Access first and puts its options through CheckOpts; `rc`
// then carries the first failure, so later steps are skipped. The calls given an Hmsg by value do
// their work in a callback under WithHandle. Names and string values are kept as UTF-8, with
// Recode converting between that and the caller's character set. The handle's cursor links the
// calls: an inquiry moves it, and inserting or deleting a property shifts it to match.
constexpr MQLONG kUtf8 = 1208;
// Counted in bytes of the caller's own character set, since ReadName tests the length before it
// converts.
constexpr MQLONG kMaxNameLength = 4095;

// An options structure (all are version 1): `bad` when it is not one,
// 2046 when Options has a bit outside `known`.
template <typename T> MQLONG CheckOpts(const T* p, const char* id, MQLONG bad, MQLONG known) {
  // The null test must precede the memcmp, and Options is read only once the identifier and
  // version show that the structure is the expected one.
  if (p == nullptr || std::memcmp(p->StrucId, id, 4) != 0 || p->Version != 1) return bad;
  return (p->Options & ~known) ? MQRC_OPTIONS_ERROR : MQRC_NONE;
}

// The connection checks of a property verb.  A handle made for no
// connection may also be used with MQHC_UNASSOCIATED_HCONN.
struct Access {
  // For an unassociated handle no guard is made and `reason` stays MQRC_NONE, so the verb goes on
  // without a connection.
  explicit Access(MQHCONN h) : hconn(h) {
    if (h != MQHC_UNASSOCIATED_HCONN) {
      guard.emplace(h);
      reason = guard->reason;
    }
  }
  MQHCONN hconn;
  // Optional because a guard exists only for a real connection. It lives as long as the Access
  // object, which in the entry points is the whole call.
  std::optional<CallGuard> guard;
  MQLONG reason = MQRC_NONE;
};

// Character sets the caller names that mean "as we hold them".
bool AsHeld(MQLONG ccsid) {
  // A CCSID that KnownCcsid does not know counts as held too, so such text passes through byte for
  // byte instead of failing to convert.
  return ccsid == kUtf8 || ccsid == MQCCSI_APPL || ccsid == MQCCSI_DEFAULT ||
         ccsid == MQCCSI_INHERIT || ccsid == MQCCSI_EMBEDDED || !KnownCcsid(ccsid);
}

// Text between the caller's CCSID and UTF-8 (`to_utf8` says which way).
bool Recode(MQLONG ccsid, bool to_utf8, std::string_view in, std::string& out) {
  if (AsHeld(ccsid)) {
    out.assign(in);
    return true;
  }
  // The result goes to a separate buffer so that `in` stays readable until the conversion ends:
  // SetProperty passes the same string as `in` and `out`.
  std::vector<unsigned char> conv;
  if (!ConvertChars(to_utf8 ? ccsid : kUtf8, to_utf8 ? kUtf8 : ccsid,
                    {reinterpret_cast<const unsigned char*>(in.data()), in.size()}, conv))
    return false;
  out.assign(conv.begin(), conv.end());
  return true;
}
bool ToUtf8(MQLONG ccsid, std::string_view in, std::string& out) {
  return Recode(ccsid, true, in, out);
}
bool FromUtf8(MQLONG ccsid, std::string_view in, std::string& out) {
  return Recode(ccsid, false, in, out);
}

// A property name in an MQCHARV (its offset counts from `base`), as a
// full name in UTF-8.
MQLONG ReadName(const MQCHARV* v, const void* base, bool wildcard, std::string& full) {
  if (v == nullptr) return MQRC_PROPERTY_NAME_ERROR;
  // The pointer wins when both are given, and an offset of 0 means no name rather than a name at
  // `base`.
  const char* p = v->VSPtr      ? static_cast<const char*>(v->VSPtr)
                  : v->VSOffset ? static_cast<const char*>(base) + v->VSOffset
                                : nullptr;
  MQLONG len = v->VSLength;
  // A null-terminated name with no address gets length 0 here, so strlen is not called on null and
  // the test for an empty name below refuses it.
  if (len == MQVS_NULL_TERMINATED) len = p ? static_cast<MQLONG>(std::strlen(p)) : 0;
  // Length is judged before the address: a length of 5000 with no pointer gives the length error,
  // not the name error.
  if (len < 0 || len > kMaxNameLength) return MQRC_PROPERTY_NAME_LENGTH_ERR;
  if (len == 0 || p == nullptr) return MQRC_PROPERTY_NAME_ERROR;
  std::string name;
  if (!ToUtf8(v->VSCCSID, std::string_view(p, static_cast<size_t>(len)), name))
    return MQRC_PROP_NAME_NOT_CONVERTED;
  // Validity is judged on the converted text, and `full` is written only after every check has
  // passed.
  if (!ValidName(name, wildcard)) return MQRC_PROPERTY_NAME_ERROR;
  full = FullName(name);
  return MQRC_NONE;
}

// Looks at the identifier and version alone. That is enough for MQINQMP, which overwrites the
// support, context and copy fields; MQSETMP reads them and so goes through CheckPdToSet.
MQLONG CheckPd(const MQPD* pd) {
  return pd == nullptr || std::memcmp(pd->StrucId, MQPD_STRUC_ID, 4) != 0 || pd->Version != 1
             ? MQRC_PD_ERROR
             : MQRC_NONE;
}

// The descriptor MQSETMP is given: no options, one of the levels of
// support, no context or the user's, copy options of the known bits.
MQLONG CheckPdToSet(const MQPD* pd) {
  // CheckPd has to run first, as it is what rules out a null `pd` before Options is read.
  if (CheckPd(pd) != MQRC_NONE || pd->Options != MQPD_NONE) return MQRC_PD_ERROR;
  const MQLONG support = pd->Support;
  if (support != MQPD_SUPPORT_OPTIONAL && support != MQPD_SUPPORT_REQUIRED &&
      support != MQPD_SUPPORT_REQUIRED_IF_LOCAL)
    return MQRC_PD_ERROR;
  if (pd->Context != MQPD_NO_CONTEXT && pd->Context != MQPD_USER_CONTEXT) return MQRC_PD_ERROR;
  return pd->CopyOptions & ~kCopyBits ? MQRC_PD_ERROR : MQRC_NONE;
}

// The index of the first property at or after `from` that `pattern` names.
std::optional<size_t> Find(const Properties& props, const std::string& pattern, size_t from) {
  // A `from` at or past the end finds nothing, so callers may pass cursor + 1 without testing it.
  for (size_t k = from; k < props.size(); ++k)
    if (NameMatches(pattern, props[k].name)) return k;
  return std::nullopt;
}

// Builds the whole property before touching the list, so a value that cannot be set or converted
// leaves the handle as it was. The cursor options choose a position; without them the name does.
MQLONG SetProperty(MsgHandle& m, const MQSMPO& smpo, const MQPD& pd, const std::string& name,
                   MQLONG type, MQLONG len, const void* value) {
  Property p;
  p.name = name;
  p.support = pd.Support;
  p.context = pd.Context;
  p.copy = pd.CopyOptions;
  MQLONG rc = SetValue(p, type, value, len, smpo.ValueEncoding);
  if (rc != MQRC_NONE) return rc;
  // Strings are held as UTF-8 whatever the caller supplied, which is what lets InquireProperty
  // convert from one known character set.
  if (type == MQTYPE_STRING && !ToUtf8(smpo.ValueCCSID, p.s, p.s))
    return MQRC_PROP_VALUE_NOT_CONVERTED;
  const MQLONG o = smpo.Options;
  const MQLONG cursor_opts =
      MQSMPO_SET_PROP_UNDER_CURSOR | MQSMPO_SET_PROP_BEFORE_CURSOR | MQSMPO_SET_PROP_AFTER_CURSOR;
  if (o & cursor_opts) {
    // All three cursor options need a cursor that still points at an existing entry.
    if (!m.cursor_set || m.cursor >= m.props.size()) return MQRC_PROPERTY_NOT_AVAILABLE;
    if (o & MQSMPO_SET_PROP_UNDER_CURSOR) {
      // Replaces the entry whole, its name included. The new name need not equal the old one, and
      // no search is made for another entry of that name.
      m.props[m.cursor] = std::move(p);
    } else {
      // With the cursor at 2, "before" inserts at 2 and "after" inserts at 3.
      const size_t at = m.cursor + ((o & MQSMPO_SET_PROP_AFTER_CURSOR) ? 1 : 0);
      m.props.insert(m.props.begin() + static_cast<std::ptrdiff_t>(at), std::move(p));
      // Keeps the cursor on the property it was on. Inserting at 2 with the cursor at 2 pushes
      // that property to 3, so the cursor follows; inserting at 3 leaves it at 2.
      if (at <= m.cursor) ++m.cursor;
    }
    return MQRC_NONE;
  }
  // Without the append option the first property of this name is replaced in place and keeps its
  // position. With it the new one goes to the end, so a name can occur more than once.
  const auto same = Find(m.props, name, 0);
  if (same && !(o & MQSMPO_APPEND_PROPERTY))
    m.props[*same] = std::move(p);
  else
    m.props.push_back(std::move(p));
  return MQRC_NONE;
}

// Writes the returned name into the caller's MQCHARV (offset from the MQIMPO).
MQLONG ReturnName(MQIMPO& impo, const std::string& full) {
  // Reports the full length of the name even when the buffer is missing or too small, so the
  // caller can tell how much room it needs.
  MQCHARV& v = impo.ReturnedName;
  char* p = v.VSPtr      ? static_cast<char*>(v.VSPtr)
            : v.VSOffset ? reinterpret_cast<char*>(&impo) + v.VSOffset
                         : nullptr;
  std::string shown;
  if (!FromUtf8(v.VSCCSID, std::string(ShownName(full)), shown))
    return MQRC_PROP_NAME_NOT_CONVERTED;
  v.VSLength = static_cast<MQLONG>(shown.size());
  // Tells the caller which character set the bytes are really in when no conversion was made. It
  // must follow the conversion above, which reads the CCSID the caller asked for.
  if (AsHeld(v.VSCCSID)) v.VSCCSID = kUtf8;
  // No buffer is not an error: the length has been set and the call succeeds.
  if (p == nullptr || v.VSBufSize <= 0) return MQRC_NONE;
  // A 12-byte name and an 8-byte buffer give 8 bytes copied, VSLength 12 and
  // MQRC_PROPERTY_NAME_TOO_BIG. No terminating null is added.
  std::memcpy(p, shown.data(), std::min<size_t>(shown.size(), static_cast<size_t>(v.VSBufSize)));
  return shown.size() > static_cast<size_t>(v.VSBufSize) ? MQRC_PROPERTY_NAME_TOO_BIG : MQRC_NONE;
}

// The arguments of one MQINQMP call, gathered for the callback. The pointers belong to the caller,
// and InquireProperty relies on the entry point having checked them.
struct Inquiry {
  MQIMPO* impo;
  // Left empty for an inquiry under the cursor, which does not look at it.
  std::string pattern;
  MQPD* pd;
  MQLONG* type;
  MQLONG value_len;
  // May be null when `value_len` is 0.
  void* value;
  MQLONG* data_len;
};

// Finds the property, converts its value, moves the cursor and only then fills the caller's
// fields. A failure to find or convert the value therefore returns with the cursor and the outputs
// untouched.
MQLONG InquireProperty(MsgHandle& m, const Inquiry& q) {
  MQIMPO& impo = *q.impo;
  const MQLONG o = impo.Options;
  std::optional<size_t> at;
  if (o & MQIMPO_INQ_PROP_UNDER_CURSOR) {
    if (m.cursor_set && m.cursor < m.props.size()) at = m.cursor;
  } else {
    // With the cursor at 1, "next" searches from 2. Without that option, or before a cursor has
    // been set, the search starts at 0.
    at = Find(m.props, q.pattern, (o & MQIMPO_INQ_NEXT) && m.cursor_set ? m.cursor + 1 : 0);
  }
  if (!at) return MQRC_PROPERTY_NOT_AVAILABLE;
  const Property& p = m.props[*at];
  const bool convert = (o & MQIMPO_CONVERT_VALUE) != 0;
  const MQLONG want = (o & MQIMPO_CONVERT_TYPE) ? *q.type : MQTYPE_AS_SET;
  const MQLONG encoding = convert ? impo.RequestedEncoding : MQENC_NATIVE;
  MQLONG rc = MQRC_NONE;
  std::optional<std::string> bytes = ValueAs(p, want, encoding, rc);
  if (!bytes) return rc;
  // A null property keeps its own type even when the caller asked for conversion to another.
  MQLONG type = want == MQTYPE_AS_SET || p.type == MQTYPE_NULL ? p.type : want;
  MQLONG ccsid = kUtf8;
  // Only strings have a character set to convert, and only on request; otherwise the value is
  // returned as held and reported as UTF-8.
  if (type == MQTYPE_STRING && convert && !AsHeld(impo.RequestedCCSID)) {
    std::string conv;
    if (!FromUtf8(impo.RequestedCCSID, *bytes, conv)) return MQRC_PROP_VALUE_NOT_CONVERTED;
    *bytes = std::move(conv);
    ccsid = impo.RequestedCCSID;
  }
  // A length query leaves the cursor alone, so the same call repeated without that option returns
  // the same property. A real inquiry moves it even if the value then proves too big, so repeating
  // it with "next" goes on to a later match.
  m.cursor_set = !(o & MQIMPO_QUERY_LENGTH) || m.cursor_set;
  if (!(o & MQIMPO_QUERY_LENGTH)) m.cursor = *at;
  // A failure to return the name does not stop the call: the descriptor, type, length and value
  // are still filled in, and `rc` is returned at the end.
  rc = ReturnName(impo, p.name);
  q.pd->Support = p.support;
  q.pd->Context = p.context;
  q.pd->CopyOptions = p.copy;
  *q.type = type;
  *q.data_len = static_cast<MQLONG>(bytes->size());
  impo.ReturnedEncoding = encoding;
  impo.ReturnedCCSID = ccsid;
  std::memset(impo.TypeString, ' ', sizeof impo.TypeString);
  // A length query ends here, before the value buffer is written or its size judged.
  if (o & MQIMPO_QUERY_LENGTH) return rc;
  if (q.value && q.value_len > 0)
    std::memcpy(q.value, bytes->data(), std::min(bytes->size(), static_cast<size_t>(q.value_len)));
  // The length returned is that of the full value: 20 bytes into a buffer of 8 copies 8, reports
  // 20 and gives this reason, which replaces any reason from ReturnName.
  if (bytes->size() > static_cast<size_t>(q.value_len)) return MQRC_PROPERTY_VALUE_TOO_BIG;
  return rc;
}

// Removes one property and moves the cursor so that a following "next" inquiry skips nothing.
MQLONG DeleteProperty(MsgHandle& m, MQLONG options, const std::string& name) {
  std::optional<size_t> at;
  if (options & MQDMPO_DEL_PROP_UNDER_CURSOR) {
    // The name must also equal that of the property under the cursor, so a cursor that has moved
    // elsewhere cannot delete a different property.
    if (m.cursor_set && m.cursor < m.props.size() && m.props[m.cursor].name == name) at = m.cursor;
  } else {
    at = Find(m.props, name, 0);
  }
  if (!at) return MQRC_PROPERTY_NOT_AVAILABLE;
  m.props.erase(m.props.begin() + static_cast<std::ptrdiff_t>(*at));
  // Entries behind the deleted one move down by one. With the cursor at 2, deleting entry 1 leaves
  // it on the same property, now at 1. Deleting entry 2 itself also gives 1, and "next" then
  // resumes at 2, the entry that followed. At 0 there is nothing to step back to, so the cursor is
  // unset and "next" starts from 0.
  if (m.cursor_set && m.cursor >= *at) {
    if (m.cursor == 0)
      m.cursor_set = false;
    else
      --m.cursor;
  }
  return MQRC_NONE;
}

// The descriptor and buffer of MQBUFMH and MQMHBUF.
MQLONG CheckBuffer(const MQMD* md, MQLONG len, const void* buf, const MQLONG* data_len) {
  // Also protects the callers' callbacks, which dereference the descriptor and the data length
  // once this has returned MQRC_NONE. A null buffer is accepted if its length is 0.
  if (md == nullptr || std::memcmp(md->StrucId, MQMD_STRUC_ID, 4) != 0 ||
      md->Version < MQMD_VERSION_1 || md->Version > MQMD_VERSION_2)
    return MQRC_MD_ERROR;
  if (len < 0) return MQRC_BUFFER_LENGTH_ERROR;
  if (len > 0 && buf == nullptr) return MQRC_BUFFER_ERROR;
  return data_len == nullptr ? MQRC_DATA_LENGTH_ERROR : MQRC_NONE;
}

// MQBUFMH: the property folders of the MQRFH2s at the start of the buffer
// join the handle; with MQBMHO_DELETE_PROPERTIES they leave the buffer.
MQLONG BufferToHandle(MsgHandle& m, MQLONG options, MQMD& md, MQLONG len, void* buf,
                      MQLONG& data_len) {
  const std::span<const unsigned char> data(static_cast<const unsigned char*>(buf),
                                            static_cast<size_t>(len));
  const std::vector<Rfh2View> chain = ReadChain(md, data);
  Properties got;
  ChainProperties(chain, got);
  // A property from the buffer replaces the first one of the same name in the handle; others are
  // added at the end.
  for (Property& p : got) {
    const auto same = Find(m.props, p.name, 0);
    if (same)
      m.props[*same] = std::move(p);
    else
      m.props.push_back(std::move(p));
  }
  // The answer when nothing is removed: the whole buffer is still message data.
  data_len = len;
  std::vector<unsigned char> out;
  // StripProperties is tried only when deletion was asked for and a header was found. If it
  // returns false the call still succeeds, with the properties in the handle and the buffer bytes
  // as they were.
  if (!(options & MQBMHO_DELETE_PROPERTIES) || chain.empty() ||
      !StripProperties(chain, md, data, out))
    return MQRC_NONE;
  // `data` is a view of this same buffer, so the shortened message is built in `out` and copied
  // back afterwards.
  std::memcpy(buf, out.data(), out.size());
  data_len = static_cast<MQLONG>(out.size());
  return MQRC_NONE;
}

// MQMHBUF: the properties `pattern` names, as one MQRFH2 in the buffer,
// followed (as far as the descriptor goes) by data of the descriptor's
// format; the descriptor then describes the MQRFH2.
MQLONG HandleToBuffer(MsgHandle& m, MQLONG options, const std::string& pattern, MQMD& md,
                      MQLONG len, void* buf, MQLONG& data_len) {
  // Works on copies, so the handle keeps its properties if the buffer turns out too small.
  Properties chosen;
  for (const Property& p : m.props)
    if (NameMatches(pattern, p.name)) chosen.push_back(p);
  // Must come before the descriptor is changed below, because StoredForm is given the descriptor
  // as the caller filled it in.
  const std::vector<unsigned char> rfh2 = StoredForm(chosen, md);
  // Set before the size test so that the caller learns the room needed. A form of 300 bytes and a
  // buffer of 256 gives 300 and MQRC_PROPERTIES_TOO_BIG, with descriptor and handle unchanged.
  data_len = static_cast<MQLONG>(rfh2.size());
  if (rfh2.size() > static_cast<size_t>(len)) return MQRC_PROPERTIES_TOO_BIG;
  if (!rfh2.empty()) std::memcpy(buf, rfh2.data(), rfh2.size());
  // With an empty form there is no MQRFH2 to describe, so the descriptor keeps the caller's
  // values.
  if (!rfh2.empty()) {
    std::memcpy(md.Format, MQFMT_RF_HEADER_2, 8);
    md.Encoding = MQENC_NATIVE;
    md.CodedCharSetId = kUtf8;
  }
  // Deletion waits until the properties are in the buffer; a failure above returns with the list
  // intact.
  if (options & MQMHBO_DELETE_PROPERTIES)
    std::erase_if(m.props, [&pattern](const Property& p) { return NameMatches(pattern, p.name); });
  return MQRC_NONE;
}

} // namespace
} // namespace qmlite

using namespace qmlite;

// The function try block keeps C++ exceptions from crossing the C interface. Locals are destroyed
// before its handler runs, so the guard in `a` is gone by then. The other entry points have the
// same shape.
extern "C" void MQCRTMH(MQHCONN Hconn, PMQVOID pCrtMsgHOpts, PMQHMSG pHmsg, PMQLONG pCompCode,
                        PMQLONG pReason) try {
  Access a(Hconn);
  if (a.reason != MQRC_NONE) return Result(pCompCode, pReason, a.reason);
  const auto* cmho = static_cast<const MQCMHO*>(pCrtMsgHOpts);
  MQLONG rc =
      CheckOpts(cmho, MQCMHO_STRUC_ID, MQRC_CMHO_ERROR, MQCMHO_NO_VALIDATION | MQCMHO_VALIDATE);
  // Each of the two bits is known to CheckOpts, but together they contradict each other.
  if (rc == MQRC_NONE && cmho->Options == (MQCMHO_NO_VALIDATION | MQCMHO_VALIDATE))
    rc = MQRC_OPTIONS_ERROR;
  if (rc == MQRC_NONE && pHmsg == nullptr) rc = MQRC_HMSG_ERROR;
  if (rc != MQRC_NONE) return Result(pCompCode, pReason, rc);
  *pHmsg = NewHandle(Hconn);
  Result(pCompCode, pReason, MQRC_NONE);
} catch (...) {
  CaughtInEntry(pCompCode, pReason);
}

extern "C" void MQDLTMH(MQHCONN Hconn, PMQHMSG pHmsg, PMQVOID pDltMsgHOpts, PMQLONG pCompCode,
                        PMQLONG pReason) try {
  Access a(Hconn);
  if (a.reason != MQRC_NONE) return Result(pCompCode, pReason, a.reason);
  if (pHmsg == nullptr) return Result(pCompCode, pReason, MQRC_HMSG_ERROR);
  const auto* dmho = static_cast<const MQDMHO*>(pDltMsgHOpts);
  // No option bits are allowed, so anything set in Options is refused.
  MQLONG rc = CheckOpts(dmho, MQDMHO_STRUC_ID, MQRC_DMHO_ERROR, MQDMHO_NONE);
  if (rc == MQRC_NONE) rc = DeleteHandle(Hconn, *pHmsg);
  // The caller's variable is made unusable only after the delete succeeded; on failure it still
  // holds the handle.
  if (rc == MQRC_NONE) *pHmsg = MQHM_UNUSABLE_HMSG;
  Result(pCompCode, pReason, rc);
} catch (...) {
  CaughtInEntry(pCompCode, pReason);
}

extern "C" void MQSETMP(MQHCONN Hconn, MQHMSG Hmsg, PMQVOID pSetPropOpts, PMQVOID pName,
                        PMQVOID pPropDesc, MQLONG Type, MQLONG ValueLength, PMQVOID pValue,
                        PMQLONG pCompCode, PMQLONG pReason) try {
  Access a(Hconn);
  if (a.reason != MQRC_NONE) return Result(pCompCode, pReason, a.reason);
  const auto* smpo = static_cast<const MQSMPO*>(pSetPropOpts);
  const MQLONG cursor_opts =
      MQSMPO_SET_PROP_UNDER_CURSOR | MQSMPO_SET_PROP_BEFORE_CURSOR | MQSMPO_SET_PROP_AFTER_CURSOR;
  MQLONG rc =
      CheckOpts(smpo, MQSMPO_STRUC_ID, MQRC_SMPO_ERROR, cursor_opts | MQSMPO_APPEND_PROPERTY);
  if (rc == MQRC_NONE) {
    const MQLONG o = smpo->Options, c = o & cursor_opts;
    // c & (c - 1) clears the lowest set bit, so it is nonzero when more than one cursor option is
    // given: for c = 6, 6 & 5 = 4. For c = 0 it is 0. Appending cannot be combined with a cursor
    // position either.
    if ((c & (c - 1)) || (c && (o & MQSMPO_APPEND_PROPERTY))) rc = MQRC_OPTIONS_ERROR;
  }
  const auto* pd = static_cast<const MQPD*>(pPropDesc);
  if (rc == MQRC_NONE) rc = CheckPdToSet(pd);
  std::string name;
  // pName is passed twice because an offset in the MQCHARV counts from the start of that same
  // structure.
  if (rc == MQRC_NONE) rc = ReadName(static_cast<const MQCHARV*>(pName), pName, false, name);
  // The callback dereferences `smpo` and `pd`, which is valid only because `rc` shows that their
  // checks passed.
  if (rc == MQRC_NONE)
    rc = WithHandle(Hconn, Hmsg, [&](MsgHandle& m) {
      return SetProperty(m, *smpo, *pd, name, Type, ValueLength, pValue);
    });
  Result(pCompCode, pReason, rc);
} catch (...) {
  CaughtInEntry(pCompCode, pReason);
}

extern "C" void MQINQMP(MQHCONN Hconn, MQHMSG Hmsg, PMQVOID pInqPropOpts, PMQVOID pName,
                        PMQVOID pPropDesc, PMQLONG pType, MQLONG ValueLength, PMQVOID pValue,
                        PMQLONG pDataLength, PMQLONG pCompCode, PMQLONG pReason) try {
  Access a(Hconn);
  if (a.reason != MQRC_NONE) return Result(pCompCode, pReason, a.reason);
  auto* impo = static_cast<MQIMPO*>(pInqPropOpts);
  const MQLONG where = MQIMPO_INQ_NEXT | MQIMPO_INQ_PROP_UNDER_CURSOR;
  MQLONG rc = CheckOpts(impo, MQIMPO_STRUC_ID, MQRC_IMPO_ERROR,
                        where | MQIMPO_CONVERT_TYPE | MQIMPO_QUERY_LENGTH | MQIMPO_CONVERT_VALUE);
  // "Next" and "under cursor" exclude each other; with neither, the inquiry takes the first match.
  if (rc == MQRC_NONE && (impo->Options & where) == where) rc = MQRC_OPTIONS_ERROR;
  auto* pd = static_cast<MQPD*>(pPropDesc);
  if (rc == MQRC_NONE) rc = CheckPd(pd);
  if (rc == MQRC_NONE && pType == nullptr) rc = MQRC_PROPERTY_TYPE_ERROR;
  if (rc == MQRC_NONE && pDataLength == nullptr) rc = MQRC_DATA_LENGTH_ERROR;
  if (rc == MQRC_NONE && ValueLength < 0) rc = MQRC_BUFFER_LENGTH_ERROR;
  if (rc == MQRC_NONE && ValueLength > 0 && pValue == nullptr) rc = MQRC_BUFFER_ERROR;
  // Built even after a failed check, when `impo` may be null, so `q` may be used only while `rc`
  // is MQRC_NONE.
  Inquiry q{impo, {}, pd, pType, ValueLength, pValue, pDataLength};
  // An inquiry under the cursor does not read pName at all; otherwise the name may hold a
  // wildcard.
  if (rc == MQRC_NONE && !(impo->Options & MQIMPO_INQ_PROP_UNDER_CURSOR))
    rc = ReadName(static_cast<const MQCHARV*>(pName), pName, true, q.pattern);
  if (rc == MQRC_NONE)
    rc = WithHandle(Hconn, Hmsg, [&q](MsgHandle& m) { return InquireProperty(m, q); });
  Result(pCompCode, pReason, rc);
} catch (...) {
  CaughtInEntry(pCompCode, pReason);
}

extern "C" void MQDLTMP(MQHCONN Hconn, MQHMSG Hmsg, PMQVOID pDltPropOpts, PMQVOID pName,
                        PMQLONG pCompCode, PMQLONG pReason) try {
  Access a(Hconn);
  if (a.reason != MQRC_NONE) return Result(pCompCode, pReason, a.reason);
  const auto* dmpo = static_cast<const MQDMPO*>(pDltPropOpts);
  MQLONG rc = CheckOpts(dmpo, MQDMPO_STRUC_ID, MQRC_DMPO_ERROR, MQDMPO_DEL_PROP_UNDER_CURSOR);
  std::string name;
  // The name is required even for a delete under the cursor, since DeleteProperty compares it.
  // Wildcards are refused, so one call removes one property.
  if (rc == MQRC_NONE) rc = ReadName(static_cast<const MQCHARV*>(pName), pName, false, name);
  if (rc == MQRC_NONE)
    rc = WithHandle(Hconn, Hmsg,
                    [&](MsgHandle& m) { return DeleteProperty(m, dmpo->Options, name); });
  Result(pCompCode, pReason, rc);
} catch (...) {
  CaughtInEntry(pCompCode, pReason);
}

extern "C" void MQBUFMH(MQHCONN Hconn, MQHMSG Hmsg, PMQVOID pBufMsgHOpts, PMQVOID pMsgDesc,
                        MQLONG BufferLength, PMQVOID pBuffer, PMQLONG pDataLength,
                        PMQLONG pCompCode, PMQLONG pReason) try {
  Access a(Hconn);
  if (a.reason != MQRC_NONE) return Result(pCompCode, pReason, a.reason);
  const auto* bmho = static_cast<const MQBMHO*>(pBufMsgHOpts);
  MQLONG rc = CheckOpts(bmho, MQBMHO_STRUC_ID, MQRC_BMHO_ERROR, MQBMHO_DELETE_PROPERTIES);
  auto* md = static_cast<MQMD*>(pMsgDesc);
  // Has to pass before the callback below, which dereferences both `md` and pDataLength.
  if (rc == MQRC_NONE) rc = CheckBuffer(md, BufferLength, pBuffer, pDataLength);
  if (rc == MQRC_NONE)
    rc = WithHandle(Hconn, Hmsg, [&](MsgHandle& m) {
      return BufferToHandle(m, bmho->Options, *md, BufferLength, pBuffer, *pDataLength);
    });
  Result(pCompCode, pReason, rc);
} catch (...) {
  CaughtInEntry(pCompCode, pReason);
}

extern "C" void MQMHBUF(MQHCONN Hconn, MQHMSG Hmsg, PMQVOID pMsgHBufOpts, PMQVOID pName,
                        PMQVOID pMsgDesc, MQLONG BufferLength, PMQVOID pBuffer, PMQLONG pDataLength,
                        PMQLONG pCompCode, PMQLONG pReason) try {
  Access a(Hconn);
  if (a.reason != MQRC_NONE) return Result(pCompCode, pReason, a.reason);
  const auto* mhbo = static_cast<const MQMHBO*>(pMsgHBufOpts);
  MQLONG rc = CheckOpts(mhbo, MQMHBO_STRUC_ID, MQRC_MHBO_ERROR,
                        MQMHBO_PROPERTIES_IN_MQRFH2 | MQMHBO_DELETE_PROPERTIES);
  // The MQRFH2 form is the only one produced, so its option is mandatory; asking for deletion
  // alone is refused.
  if (rc == MQRC_NONE && !(mhbo->Options & MQMHBO_PROPERTIES_IN_MQRFH2)) rc = MQRC_OPTIONS_ERROR;
  auto* md = static_cast<MQMD*>(pMsgDesc);
  if (rc == MQRC_NONE) rc = CheckBuffer(md, BufferLength, pBuffer, pDataLength);
  std::string pattern;
  // A wildcard is allowed here, so one call can move a whole group of properties.
  if (rc == MQRC_NONE) rc = ReadName(static_cast<const MQCHARV*>(pName), pName, true, pattern);
  if (rc == MQRC_NONE)
    rc = WithHandle(Hconn, Hmsg, [&](MsgHandle& m) {
      return HandleToBuffer(m, mhbo->Options, pattern, *md, BufferLength, pBuffer, *pDataLength);
    });
  Result(pCompCode, pReason, rc);
} catch (...) {
  CaughtInEntry(pCompCode, pReason);
}
