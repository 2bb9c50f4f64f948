/*
 * Checks a parsed request's parameters against a command's rules and builds the single response of
 * a failed command. A fault found by CheckParams carries the reason and parameter id that Failure
 * can then put into that response.
 */
#include "qmlite/cmdserver/command.h"

namespace qmlite {
namespace {

// The faults IBM MQ reports for an unexpected or repeated parameter, by
// structure type.
struct TypeFaults {
  MQLONG type, unknown, duplicate;
};
constexpr TypeFaults kTypeFaults[] = {
    {MQCFT_INTEGER, MQRCCF_CFIN_PARM_ID_ERROR, MQRCCF_CFIN_DUPLICATE_PARM},
    {MQCFT_STRING, MQRCCF_CFST_PARM_ID_ERROR, MQRCCF_CFST_DUPLICATE_PARM},
    {MQCFT_INTEGER_LIST, MQRCCF_CFIL_PARM_ID_ERROR, MQRCCF_CFIN_DUPLICATE_PARM},
};

// A type outside the table gets the integer faults.
const TypeFaults& FaultsOf(MQLONG type) {
  for (const auto& f : kTypeFaults)
    if (f.type == type) return f;
  return kTypeFaults[0];
}

} // namespace

Responses Failure(MQLONG reason, MQLONG param) {
  PcfResponse r;
  r.cc = MQCC_FAILED;
  r.reason = reason;
  if (param != 0) r.params.Int(MQIACF_PARAMETER_ID, param);
  Responses out;
  out.push_back(std::move(r));
  return out;
}

PcfFault CheckParams(const PcfRequest& req, std::span<const ParamRule> rules) {
  // Runs before the search for missing parameters, so a stray one is reported ahead of an absent
  // required one.
  for (size_t k = 0; k < req.params.size(); ++k) {
    const PcfParam& p = req.params[k];
    bool known = false;
    // A known id sent in another structure type still counts as unknown.
    for (const auto& r : rules)
      known = known || (r.id == p.id && r.type == p.type);
    if (!known) return {FaultsOf(p.type).unknown, p.id};
    for (size_t j = 0; j < k; ++j)
      if (req.params[j].id == p.id) return {FaultsOf(p.type).duplicate, p.id};
  }
  for (const auto& r : rules)
    if (r.required && req.Find(r.id) == nullptr) return {MQRCCF_PARM_COUNT_TOO_SMALL, r.id};
  return {};
}

} // namespace qmlite
