// A scripted queue manager behind an MqVerbs table, for unit tests of the
// MQI callers: every call is recorded with what it was given, and answers
// with the next scripted completion and reason of its verb (OK when the
// script is empty). One instance per process; Reset() between tests.
#pragma once

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "ground/run_context.h"
#include "mq/mq_library.h"
#include "runtime/cs.h"

namespace fake {

struct answer {
  MQLONG cc;
  MQLONG reason;
  MQLONG data_length = -1;            // MQGET: the length reported; -1 = the buffer's
  std::vector<MQRR> responses = {};   // MQOPEN / MQPUT of a list
  std::vector<MQLONG> int_attrs = {}; // MQINQ
  std::string char_attrs = {};        // MQINQ; MQOPEN: the resolved queue name
};

struct call {
  std::string verb;
  MQHCONN hconn = 0;
  MQHOBJ hobj = 0;
  MQLONG options = 0;    // MQOPEN, MQCLOSE; MQGMO / MQPMO options
  MQLONG buffer_len = 0; // MQGET buffer, MQPUT data length
  MQMD md{};             // MQGET / MQPUT descriptor as passed
  MQGMO gmo{};
  MQPMO pmo{};
  MQOD od{};
  MQCNO cno{};
  MQCSP csp{};
  std::vector<MQLONG> selectors = {}; // MQINQ
  std::string data = {};              // MQPUT data
  MQCBD cbd{};                        // MQCB callback descriptor (operation in options)
  MQCTLO ctlo{};                      // MQCTL control options (operation in options)
};

struct queue_manager {
  std::deque<answer> script[MQ_VERB_COUNT];
  std::vector<call> calls;
  MQHOBJ next_hobj = 101;
  // Called by MQCTL after its answer is taken, with the operation: lets a
  // test play the dispatcher and call consumers from inside START_WAIT.
  std::function<void(MQLONG operation)> on_ctl;

  void Reset() { *this = queue_manager{}; }
  // Scripts the next answers of a verb, by name.
  void Answer(const std::string& verb, answer a);
  std::vector<const call*> Calls(const std::string& verb) const {
    std::vector<const call*> found;
    for (const call& c : calls)
      if (c.verb == verb) found.push_back(&c);
    return found;
  }
  std::string Verbs() const { // "MQGET MQCMIT ..."
    std::string s;
    for (const call& c : calls)
      s += (s.empty() ? "" : " ") + c.verb;
    return s;
  }
};

inline queue_manager g_qm;

inline int VerbIndex(const std::string& verb) {
  for (int i = 0; i < MQ_VERB_COUNT; ++i)
    if (verb == kVerbBindings[i].name) return i;
  return -1;
}

inline void queue_manager::Answer(const std::string& verb, answer a) {
  script[VerbIndex(verb)].push_back(a);
}

// Records the call and returns its answer.
inline answer Take(call c, MQLONG* cc, MQLONG* reason) {
  std::deque<answer>& s = g_qm.script[VerbIndex(c.verb)];
  answer a{MQCC_OK, MQRC_NONE};
  if (!s.empty()) {
    a = s.front();
    s.pop_front();
  }
  g_qm.calls.push_back(std::move(c));
  *cc = a.cc;
  *reason = a.reason;
  return a;
}

inline void CopyResponses(const answer& a, void* records) {
  if (!a.responses.empty() && records)
    std::memcpy(records, a.responses.data(), a.responses.size() * sizeof(MQRR));
}

// A queue list of these names, laid out as the option handlers make it;
// FreeList releases it with the records opening added to it.
inline queue_list_array* NewList(const std::vector<std::string>& names) {
  std::size_t bytes = sizeof(queue_list_array) + sizeof(MQOR) * names.size();
  auto* list = static_cast<queue_list_array*>(CSGetMem(bytes));
  std::memset(list, 0, bytes);
  list->max_entries = list->used = static_cast<std::int32_t>(names.size());
  for (std::size_t i = 0; i < names.size(); ++i)
    std::memcpy(list->entries[i].ObjectName, names[i].data(), names[i].size());
  return list;
}

inline void FreeList(queue_list_array* list) {
  if (list == nullptr) return;
  CSFreeMem(list->responses);
  CSFreeMem(list->handles);
  CSFreeMem(list);
}

inline MqVerbs Table() {
  MqVerbs v{};
  v.MQCONNX = [](PMQCHAR, PMQCNO cno, PMQHCONN h, PMQLONG cc, PMQLONG rs) {
    call c{"MQCONNX"};
    c.cno = *cno;
    if (cno->SecurityParmsPtr) c.csp = *cno->SecurityParmsPtr;
    if (Take(c, cc, rs).cc != MQCC_FAILED) *h = 7;
  };
  v.MQDISC = [](PMQHCONN h, PMQLONG cc, PMQLONG rs) {
    Take({"MQDISC", *h}, cc, rs);
    *h = -1;
  };
  v.MQOPEN = [](MQHCONN h, PMQVOID od, MQLONG options, PMQHOBJ hobj, PMQLONG cc, PMQLONG rs) {
    call c{"MQOPEN", h};
    c.options = options;
    c.od = *static_cast<MQOD*>(od);
    answer a = Take(c, cc, rs);
    CopyResponses(a, static_cast<MQOD*>(od)->ResponseRecPtr);
    if (!a.char_attrs.empty())
      std::memcpy(static_cast<MQOD*>(od)->ResolvedQName, a.char_attrs.data(), a.char_attrs.size());
    *hobj = a.cc == MQCC_FAILED ? -1 : g_qm.next_hobj++;
  };
  v.MQCLOSE = [](MQHCONN h, PMQHOBJ hobj, MQLONG options, PMQLONG cc, PMQLONG rs) {
    call c{"MQCLOSE", h, *hobj};
    c.options = options;
    Take(c, cc, rs);
  };
  v.MQINQ = [](MQHCONN h, MQHOBJ hobj, MQLONG count, PMQLONG selectors, MQLONG int_count,
               PMQLONG ints, MQLONG char_len, PMQCHAR chars, PMQLONG cc, PMQLONG rs) {
    call c{"MQINQ", h, hobj};
    c.selectors.assign(selectors, selectors + count);
    answer a = Take(c, cc, rs);
    for (MQLONG i = 0; i < int_count && i < MQLONG(a.int_attrs.size()); ++i)
      ints[i] = a.int_attrs[i];
    std::size_t n = std::min<std::size_t>(a.char_attrs.size(), std::size_t(char_len));
    if (n) std::memcpy(chars, a.char_attrs.data(), n); // chars may be null when n is 0
  };
  v.MQGET = [](MQHCONN h, MQHOBJ hobj, PMQVOID md, PMQVOID gmo, MQLONG len, PMQVOID,
               PMQLONG data_len, PMQLONG cc, PMQLONG rs) {
    call c{"MQGET", h, hobj};
    c.md = *static_cast<MQMD*>(md);
    c.gmo = *static_cast<MQGMO*>(gmo);
    c.options = c.gmo.Options;
    c.buffer_len = len;
    answer a = Take(c, cc, rs);
    *data_len = a.data_length >= 0 ? a.data_length : len;
  };
  v.MQPUT = [](MQHCONN h, MQHOBJ hobj, PMQVOID md, PMQVOID pmo, MQLONG len, PMQVOID data,
               PMQLONG cc, PMQLONG rs) {
    call c{"MQPUT", h, hobj};
    c.md = *static_cast<MQMD*>(md);
    c.pmo = *static_cast<MQPMO*>(pmo);
    c.options = c.pmo.Options;
    c.buffer_len = len;
    c.data.assign(static_cast<const char*>(data), static_cast<std::size_t>(len));
    CopyResponses(Take(c, cc, rs), static_cast<MQPMO*>(pmo)->ResponseRecPtr);
  };
  v.MQCMIT = [](MQHCONN h, PMQLONG cc, PMQLONG rs) { Take({"MQCMIT", h}, cc, rs); };
  v.MQBACK = [](MQHCONN h, PMQLONG cc, PMQLONG rs) { Take({"MQBACK", h}, cc, rs); };
  v.MQCB = [](MQHCONN h, MQLONG operation, PMQVOID cbd, MQHOBJ hobj, PMQVOID md, PMQVOID gmo,
              PMQLONG cc, PMQLONG rs) {
    call c{"MQCB", h, hobj};
    c.options = operation;
    if (cbd) c.cbd = *static_cast<MQCBD*>(cbd);
    if (md) c.md = *static_cast<MQMD*>(md);
    if (gmo) c.gmo = *static_cast<MQGMO*>(gmo);
    Take(c, cc, rs);
  };
  v.MQCTL = [](MQHCONN h, MQLONG operation, PMQVOID ctlo, PMQLONG cc, PMQLONG rs) {
    call c{"MQCTL", h};
    c.options = operation;
    if (ctlo) c.ctlo = *static_cast<MQCTLO*>(ctlo);
    Take(c, cc, rs);
    if (g_qm.on_ctl) g_qm.on_ctl(operation);
  };
  return v;
}

} // namespace fake
