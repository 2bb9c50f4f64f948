/*
 * Decides who supplies the identity and origin fields of a message being put. CheckContext comes
 * first: it tests the put option against the open options and, for the pass options, finds the
 * descriptor saved on another handle. FillContext then writes the fields, relying on that check
 * and on the `saved` pointer it returned. The default values come from the user, uid and
 * application name that the Connection holds.
 */
#include "qmlite/verbs/context.h"

#include <cstring>

#include "qmlite/core/home.h"
#include "qmlite/verbs/handles.h"

namespace qmlite {
namespace {

constexpr MQLONG kContextOptions = MQPMO_PASS_IDENTITY_CONTEXT | MQPMO_PASS_ALL_CONTEXT |
                                   MQPMO_SET_IDENTITY_CONTEXT | MQPMO_SET_ALL_CONTEXT |
                                   MQPMO_DEFAULT_CONTEXT | MQPMO_NO_CONTEXT;

// The open options that allow each put option (stronger ones imply weaker).
constexpr struct {
  // Compared for equality with the one context bit that was given; default, no context and no
  // option at all have no row and need no open option.
  MQLONG pmo;
  MQLONG open_any;
  MQLONG reason;
} kNeeds[] = {
    {MQPMO_PASS_IDENTITY_CONTEXT,
     MQOO_PASS_IDENTITY_CONTEXT | MQOO_PASS_ALL_CONTEXT | MQOO_SET_IDENTITY_CONTEXT |
         MQOO_SET_ALL_CONTEXT,
     MQRC_NOT_OPEN_FOR_PASS_IDENT},
    {MQPMO_PASS_ALL_CONTEXT, MQOO_PASS_ALL_CONTEXT | MQOO_SET_ALL_CONTEXT,
     MQRC_NOT_OPEN_FOR_PASS_ALL},
    {MQPMO_SET_IDENTITY_CONTEXT, MQOO_SET_IDENTITY_CONTEXT | MQOO_SET_ALL_CONTEXT,
     MQRC_NOT_OPEN_FOR_SET_IDENT},
    {MQPMO_SET_ALL_CONTEXT, MQOO_SET_ALL_CONTEXT, MQRC_NOT_OPEN_FOR_SET_ALL},
};

// The accounting token is binary and is cleared to zero bytes; the character fields are
// blank-filled.
void ClearIdentity(MQMD& md) {
  std::memset(md.UserIdentifier, ' ', sizeof md.UserIdentifier);
  std::memset(md.AccountingToken, 0, sizeof md.AccountingToken);
  std::memset(md.ApplIdentityData, ' ', sizeof md.ApplIdentityData);
}

void CopyIdentity(const MQMD& from, MQMD& md) {
  std::memcpy(md.UserIdentifier, from.UserIdentifier, sizeof md.UserIdentifier);
  std::memcpy(md.AccountingToken, from.AccountingToken, sizeof md.AccountingToken);
  std::memcpy(md.ApplIdentityData, from.ApplIdentityData, sizeof md.ApplIdentityData);
}

void CopyOrigin(const MQMD& from, MQMD& md) {
  md.PutApplType = from.PutApplType;
  std::memcpy(md.PutApplName, from.PutApplName, sizeof md.PutApplName);
  std::memcpy(md.PutDate, from.PutDate, sizeof md.PutDate);
  std::memcpy(md.PutTime, from.PutTime, sizeof md.PutTime);
  std::memcpy(md.ApplOriginData, from.ApplOriginData, sizeof md.ApplOriginData);
}

void DefaultIdentity(const Connection& c, MQMD& md) {
  // Must come first: it zeroes the token bytes that the uid does not reach.
  ClearIdentity(md);
  SetField(md.UserIdentifier, sizeof md.UserIdentifier, c.user);
  // As on UNIX: the numeric user id in characters, preceded by its length.
  const std::string uid = std::to_string(c.uid);
  // Uid 1001 gives the byte 4, then the characters "1001", then zeros.
  md.AccountingToken[0] = static_cast<MQBYTE>(uid.size());
  std::memcpy(md.AccountingToken + 1, uid.data(), uid.size());
}

void DefaultOrigin(const Connection& c, MQMD& md) {
  md.PutApplType = MQAT_UNIX;
  SetField(md.PutApplName, sizeof md.PutApplName, c.appl);
  StampPutTime(md);
  std::memset(md.ApplOriginData, ' ', sizeof md.ApplOriginData);
}

} // namespace

// `saved` points into the handle named by `context`, so it is good only while that handle stays
// open; it stays null unless a pass option succeeds.
MQLONG CheckContext(Connection& c, const ObjHandle& target, MQLONG pmo_options, MQHOBJ context,
                    const MQMD*& saved) {
  saved = nullptr;
  const MQLONG opt = pmo_options & kContextOptions;
  // Nonzero when two or more context bits are set; 0 and a single bit pass.
  if (opt & (opt - 1)) return MQRC_OPTIONS_ERROR;
  for (const auto& n : kNeeds)
    if (opt == n.pmo && !(target.options & n.open_any)) return n.reason;
  if (!(opt & (MQPMO_PASS_IDENTITY_CONTEXT | MQPMO_PASS_ALL_CONTEXT))) return MQRC_NONE;
  const ObjHandle* from = FindObj(c, context);
  // The source handle must have been opened to save context; the next test is for one that was,
  // but has none to pass on yet.
  if (from == nullptr || !(from->options & MQOO_SAVE_ALL_CONTEXT)) return MQRC_CONTEXT_HANDLE_ERROR;
  if (!from->saved_valid) return MQRC_CONTEXT_NOT_AVAILABLE;
  saved = &from->saved;
  return MQRC_NONE;
}

// With a pass option `saved` must not be null, as CheckContext ensures. Set-all returns at once,
// since md already holds the application's values.
void FillContext(const Connection& c, MQLONG pmo_options, const MQMD* saved, MQMD& md) {
  if (pmo_options & MQPMO_SET_ALL_CONTEXT) return;
  if (pmo_options & MQPMO_NO_CONTEXT) {
    ClearIdentity(md);
    md.PutApplType = MQAT_NO_CONTEXT;
    std::memset(md.PutApplName, ' ', sizeof md.PutApplName);
    std::memset(md.PutDate, ' ', sizeof md.PutDate);
    std::memset(md.PutTime, ' ', sizeof md.PutTime);
    std::memset(md.ApplOriginData, ' ', sizeof md.ApplOriginData);
    return;
  }
  if (pmo_options & MQPMO_PASS_ALL_CONTEXT) {
    CopyIdentity(*saved, md);
    CopyOrigin(*saved, md);
    return;
  }
  if (pmo_options & MQPMO_PASS_IDENTITY_CONTEXT)
    CopyIdentity(*saved, md);
  else if (!(pmo_options & MQPMO_SET_IDENTITY_CONTEXT))
    DefaultIdentity(c, md);
  // Reached for default, pass-identity and set-identity: those choose only the identity, and the
  // origin is still this connection's.
  DefaultOrigin(c, md);
}

} // namespace qmlite
