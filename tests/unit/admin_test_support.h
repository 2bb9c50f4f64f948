// Scaffolding of the queue administration tests: PCF messages built
// structure by structure, and a small queue manager behind an MqVerbs
// table whose command server answers with scripted replies while its
// queues hold real messages for browsing, getting and putting.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "files/file_marks.h"
#include "ground/run_context.h"
#include "mq/mq_library.h"
#include "runtime/cs.h"

namespace admin_test {

// A PCF message under construction; every field is a little-endian
// 32-bit integer unless written as text.
struct pcf_message {
  std::string bytes;

  pcf_message& L(MQLONG v) {
    bytes.append(reinterpret_cast<const char*>(&v), 4);
    return *this;
  }
  pcf_message& Text(const std::string& s, std::size_t padded) {
    bytes += s;
    bytes.append(padded - s.size(), '\0');
    return *this;
  }
  // The PCF header is nine 32-bit fields, hence the length 36. A non-zero reason also sets the
  // completion code to 2 (failed). count is not checked: it has to match the parameters the caller
  // appends afterwards.
  pcf_message& Cfh(MQLONG command, MQLONG count, MQLONG control = MQCFC_LAST, MQLONG reason = 0,
                   MQLONG type = MQCFT_RESPONSE) {
    return L(type).L(36).L(1).L(command).L(1).L(control).L(reason ? 2 : 0).L(reason).L(count);
  }
  pcf_message& Int(MQLONG id, MQLONG value) { return L(MQCFT_INTEGER).L(16).L(id).L(value); }
  // Rounds up to a multiple of four: 5 gives 8, 8 stays 8, 0 stays 0.
  static std::size_t Pad(std::size_t n) { return (n + 3) & ~std::size_t{3}; }
  // The structure length covers the padding while the string length does not: "QM1" gives 20 + 4 =
  // 24 and 3, then the text and one zero byte.
  pcf_message& Str(MQLONG id, const std::string& s) {
    auto struc = static_cast<MQLONG>(20 + Pad(s.size()));
    L(MQCFT_STRING).L(struc).L(id).L(0).L(static_cast<MQLONG>(s.size()));
    return Text(s, Pad(s.size()));
  }
  pcf_message& IntList(MQLONG id, const std::vector<MQLONG>& values) {
    L(MQCFT_INTEGER_LIST).L(static_cast<MQLONG>(16 + 4 * values.size())).L(id);
    L(static_cast<MQLONG>(values.size()));
    for (MQLONG v : values)
      L(v);
    return *this;
  }
  // Items are zero-filled to item_len and must not be longer. The total is not rounded up, so n *
  // item_len has to be a multiple of four to keep the next structure aligned.
  pcf_message& StrList(MQLONG id, const std::vector<std::string>& items, MQLONG item_len) {
    auto n = static_cast<MQLONG>(items.size());
    L(MQCFT_STRING_LIST).L(24 + n * item_len).L(id).L(0).L(n).L(item_len);
    for (const std::string& s : items)
      Text(s, static_cast<std::size_t>(item_len));
    return *this;
  }
  pcf_message& Bytes(MQLONG id, const std::string& b) {
    L(MQCFT_BYTE_STRING).L(static_cast<MQLONG>(16 + Pad(b.size()))).L(id);
    L(static_cast<MQLONG>(b.size()));
    return Text(b, Pad(b.size()));
  }
  pcf_message& Group(MQLONG id, MQLONG count) { return L(MQCFT_GROUP).L(16).L(id).L(count); }
  pcf_message& Int64(MQLONG id, std::int64_t v) {
    // The zero after the id is a reserved field that brings the value to offset 16, a multiple of
    // eight.
    L(MQCFT_INTEGER64).L(24).L(id).L(0);
    bytes.append(reinterpret_cast<const char*>(&v), 8);
    return *this;
  }
  pcf_message& Filler() { return L(1000); }
  // Type 1001: a value whose length is the count at offset 16.
  pcf_message& Counted(MQLONG id, const std::string& v) {
    L(1001).L(static_cast<MQLONG>(20 + Pad(v.size()))).L(id).L(0);
    L(static_cast<MQLONG>(v.size()));
    return Text(v, Pad(v.size()));
  }
  // Type 1002: count × item length at offsets 16 and 20.
  pcf_message& CountedList(MQLONG id, const std::vector<std::string>& items, MQLONG item_len) {
    auto n = static_cast<MQLONG>(items.size());
    L(1002).L(24 + n * item_len).L(id).L(0).L(n).L(item_len);
    for (const std::string& s : items)
      Text(s, static_cast<std::size_t>(item_len));
    return *this;
  }
  // Overwrites the 32-bit field at byte offset at.
  pcf_message& Set(std::size_t at, MQLONG v) {
    // Does not extend the message: at + 4 must lie within bytes. In a message begun by Cfh, offset
    // 4 is the header's length and offset 32 its parameter count.
    std::memcpy(bytes.data() + at, &v, 4);
    return *this;
  }
};

// One answer of the command server: a local queue of that depth.
inline std::string QueueReply(const std::string& name, MQLONG depth, MQLONG type = MQQT_LOCAL,
                              MQLONG definition = MQQDT_PREDEFINED, MQLONG control = MQCFC_LAST) {
  pcf_message m;
  // The count 4 matches the parameters below, giving 36 + 68 + 3 * 16 = 152 bytes. The name is
  // blank-padded to 48 characters and must not exceed them.
  m.Cfh(MQCMD_INQUIRE_Q, 4, control)
      .Str(MQCA_Q_NAME, name + std::string(48 - name.size(), ' '))
      .Int(MQIA_Q_TYPE, type)
      .Int(MQIA_CURRENT_Q_DEPTH, depth)
      .Int(MQIA_DEFINITION_TYPE, definition);
  return m.bytes;
}

struct message {
  MQMD md;
  std::string data;
};

// The queue manager's state, shared by the verbs (plain functions).
struct queue_manager {
  // A name exists as a queue once it is a key here, even with no messages; Open refuses other
  // names except the model and command queues.
  std::map<std::string, std::deque<message>> queues;
  std::map<MQHOBJ, std::string> handles;    // open handle -> queue name
  // The index of the next message to browse. Close leaves the entry behind, which does no harm as
  // handle numbers are not reused before Reset.
  std::map<MQHOBJ, std::size_t> cursors;    // browse positions
  std::deque<std::string> replies;          // what the command server answers
  std::map<std::string, MQLONG> open_fails; // queue name -> reason
  MQLONG put_reason = 0;                    // of requests put to the command queue
  MQLONG put1_reason = 0;
  std::vector<std::string> requests; // PCF requests received
  std::vector<MQMD> request_mds;
  std::vector<std::string> calls; // "VERB NAME OPTIONS" per call
  std::vector<MQGMO> reply_gets;  // the get options of each reply get
  std::vector<MQLONG> reply_get_lengths;
  MQHOBJ next_hobj = 201;
  std::string dynamic_name = "AMQ.5F1A2B3C0001";

  void Reset() { *this = queue_manager{}; }
  void Put(const std::string& queue, const std::string& data) {
    message m{MQMD_DEFAULT, data};
    m.md.Version = MQMD_VERSION_2;
    std::memcpy(m.md.Format, MQFMT_STRING, MQ_FORMAT_LENGTH);
    queues[queue].push_back(m);
  }
  // The blank after the verb keeps "MQPUT" from also matching "MQPUT1" entries. Matches come in
  // call order, joined by "|"; none gives an empty string.
  std::string Calls(const std::string& verb) const {
    std::string s;
    for (const std::string& c : calls)
      if (c.rfind(verb + " ", 0) == 0) s += (s.empty() ? "" : "|") + c;
    return s;
  }
};

// The verbs receive no pointer to their state, so it lives in one global. Tests therefore share
// it, and building a context clears it.
inline queue_manager g_qm;
inline constexpr char kModel[] = "SYSTEM.DEFAULT.MODEL.QUEUE";
inline constexpr char kCommand[] = "SYSTEM.ADMIN.COMMAND.QUEUE";

inline std::string FieldName(const char* field) {
  std::string s(field, strnlen(field, 48));
  return s.substr(0, s.find(' '));
}

inline void Fail(PMQLONG cc, PMQLONG rs, MQLONG reason) {
  *cc = MQCC_FAILED;
  *rs = reason;
}

inline void Open(MQHCONN, PMQVOID pod, MQLONG options, PMQHOBJ hobj, PMQLONG cc, PMQLONG rs) {
  auto* od = static_cast<MQOD*>(pod);
  std::string name = FieldName(od->ObjectName);
  // Recorded before the checks, so failed opens are listed too, and a model queue under its model
  // name rather than the dynamic one.
  g_qm.calls.push_back("MQOPEN " + name + " " + std::to_string(options));
  *cc = MQCC_OK;
  *rs = MQRC_NONE;
  *hobj = -1;
  if (auto f = g_qm.open_fails.find(name); f != g_qm.open_fails.end())
    return Fail(cc, rs, f->second);
  // Opening the model queue creates a dynamic one: its name goes back into the descriptor, where
  // the caller reads it, and the handle is bound to it, which is how Get recognises reply gets.
  if (name == kModel) {
    std::memset(od->ObjectName, ' ', 48);
    std::memcpy(od->ObjectName, g_qm.dynamic_name.data(), g_qm.dynamic_name.size());
    name = g_qm.dynamic_name;
  } else if (name != kCommand && !g_qm.queues.count(name)) {
    return Fail(cc, rs, MQRC_UNKNOWN_OBJECT_NAME);
  }
  *hobj = g_qm.next_hobj++;
  g_qm.handles[*hobj] = name;
}

inline void Close(MQHCONN, PMQHOBJ hobj, MQLONG options, PMQLONG cc, PMQLONG rs) {
  g_qm.calls.push_back("MQCLOSE " + g_qm.handles[*hobj] + " " + std::to_string(options));
  g_qm.handles.erase(*hobj);
  *hobj = -1;
  *cc = MQCC_OK;
  *rs = MQRC_NONE;
}

inline void Deliver(const std::string& data, MQLONG len, PMQVOID buf, PMQLONG data_len, PMQLONG cc,
                    PMQLONG rs) {
  *data_len = static_cast<MQLONG>(data.size());
  // Copies what fits while data_len reports the full length, so a caller told of truncation knows
  // the buffer size to come back with.
  std::memcpy(buf, data.data(), std::min<std::size_t>(data.size(), static_cast<std::size_t>(len)));
  *cc = MQCC_OK;
  *rs = MQRC_NONE;
  if (data.size() > static_cast<std::size_t>(len)) Fail(cc, rs, MQRC_TRUNCATED_MSG_FAILED);
}

inline void Get(MQHCONN, MQHOBJ hobj, PMQVOID pmd, PMQVOID pgmo, MQLONG len, PMQVOID buf,
                PMQLONG data_len, PMQLONG cc, PMQLONG rs) {
  const std::string& name = g_qm.handles[hobj];
  auto* gmo = static_cast<MQGMO*>(pgmo);
  if (name == g_qm.dynamic_name) {
    g_qm.reply_gets.push_back(*gmo);
    g_qm.reply_get_lengths.push_back(len);
    if (g_qm.replies.empty()) return Fail(cc, rs, MQRC_NO_MSG_AVAILABLE);
    Deliver(g_qm.replies.front(), len, buf, data_len, cc, rs);
    // A truncated reply stays at the front, so a second get with a larger buffer receives it; both
    // gets are in reply_gets.
    if (*cc == MQCC_OK) g_qm.replies.pop_front();
    return;
  }
  std::deque<message>& q = g_qm.queues[name];
  bool browse = gmo->Options & (MQGMO_BROWSE_FIRST | MQGMO_BROWSE_NEXT);
  std::size_t& at = g_qm.cursors[hobj];
  if (gmo->Options & MQGMO_BROWSE_FIRST) at = 0;
  // Browsing reads at the cursor, a destructive get takes the front. With two messages,
  // BROWSE_FIRST returns index 0 and moves the cursor to 1, BROWSE_NEXT returns index 1, and one
  // more finds pos 2 >= 2: no message.
  std::size_t pos = browse ? at : 0;
  if (pos >= q.size()) return Fail(cc, rs, MQRC_NO_MSG_AVAILABLE);
  *static_cast<MQMD*>(pmd) = q[pos].md;
  Deliver(q[pos].data, len, buf, data_len, cc, rs);
  if (*cc != MQCC_OK) return;
  if (browse)
    ++at;
  else
    q.erase(q.begin());
}

inline void Put(MQHCONN, MQHOBJ hobj, PMQVOID pmd, PMQVOID pmo, MQLONG len, PMQVOID data,
                PMQLONG cc, PMQLONG rs) {
  const std::string& name = g_qm.handles[hobj];
  std::string bytes(static_cast<const char*>(data), static_cast<std::size_t>(len));
  *cc = MQCC_OK;
  *rs = MQRC_NONE;
  if (name == kCommand) {
    g_qm.calls.push_back("MQPUT " + name + " " + std::to_string(static_cast<MQPMO*>(pmo)->Options));
    if (g_qm.put_reason) return Fail(cc, rs, g_qm.put_reason);
    g_qm.requests.push_back(bytes);
    g_qm.request_mds.push_back(*static_cast<MQMD*>(pmd));
    return;
  }
  g_qm.queues[name].push_back({*static_cast<MQMD*>(pmd), bytes});
}

inline void Put1(MQHCONN, PMQVOID pod, PMQVOID pmd, PMQVOID pmo, MQLONG len, PMQVOID data,
                 PMQLONG cc, PMQLONG rs) {
  g_qm.calls.push_back("MQPUT1 " + FieldName(static_cast<MQOD*>(pod)->ObjectName) + " " +
                       std::to_string(static_cast<MQPMO*>(pmo)->Options));
  *cc = MQCC_OK;
  *rs = MQRC_NONE;
  if (g_qm.put1_reason) return Fail(cc, rs, g_qm.put1_reason);
  // Whatever queue is named, the message lands in requests, not in queues.
  g_qm.requests.emplace_back(static_cast<const char*>(data), static_cast<std::size_t>(len));
  g_qm.request_mds.push_back(*static_cast<MQMD*>(pmd));
}

inline void Inq(MQHCONN, MQHOBJ hobj, MQLONG, PMQLONG, MQLONG, PMQLONG ints, MQLONG, PMQCHAR,
                PMQLONG cc, PMQLONG rs) {
  // Selectors are ignored: the first integer is set to the depth and nothing else is filled in.
  ints[0] = static_cast<MQLONG>(g_qm.queues[g_qm.handles[hobj]].size());
  *cc = MQCC_OK;
  *rs = MQRC_NONE;
}

// Serves commit and backout alike. Gets and puts take effect at once, so a backout restores
// nothing.
inline void Ok(MQHCONN, PMQLONG cc, PMQLONG rs) {
  *cc = MQCC_OK;
  *rs = MQRC_NONE;
}

inline MqVerbs Verbs() {
  MqVerbs v{};
  v.MQOPEN = Open;
  v.MQCLOSE = Close;
  v.MQGET = Get;
  v.MQPUT = Put;
  v.MQPUT1 = Put1;
  v.MQINQ = Inq;
  v.MQCMIT = Ok;
  v.MQBACK = Ok;
  return v;
}

// A run context connected to the queue manager above as QM1.
struct context {
  // rc->qm[0].mqi points at this member, which is why the context cannot be copied.
  MqVerbs verbs = Verbs();
  std::unique_ptr<run_context> owner = std::make_unique<run_context>();
  run_context* rc = owner.get();
  context() {
    // Reset belongs here and not in Restart, so that queues, replies and recorded calls outlast a
    // restart.
    g_qm.Reset();
    Restart();
  }
  ~context() { ReleaseFileMarks(rc); }
  context(const context&) = delete;
  context& operator=(const context&) = delete;
  // A fresh run against the same queue manager.
  void Restart() {
    ReleaseFileMarks(rc);
    InitRunContext(rc);
    rc->qm[0].mqi = &verbs;
    rc->qm[0].hconn = 10;
    rc->qm[0].cmd_level = 940;
    rc->qm[0].platform = MQPL_UNIX;
    std::strcpy(rc->qm[0].qmgr_name, "QM1");
  }
};

// A queue list of these names as the option handlers make it.
inline queue_list_array* NameList(const std::vector<std::string>& names) {
  // Names go in without blank padding; the memset leaves zeros behind them. A name must fit
  // ObjectName. The list comes from CSGetMem and is the caller's from then on.
  std::size_t bytes = sizeof(queue_list_array) + sizeof(MQOR) * names.size();
  auto* list = static_cast<queue_list_array*>(CSGetMem(bytes));
  std::memset(list, 0, bytes);
  list->max_entries = list->used = static_cast<std::int32_t>(names.size());
  for (std::size_t i = 0; i < names.size(); ++i)
    std::memcpy(list->entries[i].ObjectName, names[i].data(), names[i].size());
  return list;
}

} // namespace admin_test
