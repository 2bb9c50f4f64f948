// An application of the units-of-work stress test, killed at random moments
// by it.  Each mode logs what it did to LOG, one write(2) per line, so a
// SIGKILL never leaves half a line:
//
//   put QMGR QUEUE FIRST UNITS BATCH LOG
//       UNITS units of BATCH messages "u000000123" numbered from FIRST, each
//       under syncpoint: "u A B" before the unit, "c B" after MQCMIT
//       succeeded, "b B" when MQCMIT failed (the unit must be backed out).
//       Odd units are persistent, even ones not; a pause of 2 ms after
//       each keeps the queues from growing faster than the getters and the
//       move take them off.
//   get QMGR QUEUE BATCH LOG
//       gets under syncpoint and, in the same unit, puts a receipt (the same
//       payload) to RECEIPTS: a committed get is exactly one receipt, a
//       backed-out one none.  Commits every BATCH messages or when the
//       queue is empty; logs "c N" / "b N".  Runs until killed.
//   browse QMGR QUEUE LOG
//       connects, browses up to 50 messages, disconnects, again and again:
//       the connections and recoveries of a monitor.  Runs until killed.
//
// Exit status: 0 done, 1 an MQI call failed unexpectedly (logged "f ...").
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mqi/mqi.h"

namespace {

int g_log = -1;

void Log(const std::string& line) {
  const std::string text = line + "\n";
  if (write(g_log, text.data(), text.size()) < 0) std::_Exit(3);
}

void Pad(char* field, size_t len, const char* text) {
  const size_t n = std::strlen(text);
  std::memset(field, ' ', len);
  std::memcpy(field, text, n < len ? n : len);
}

[[noreturn]] void Fail(const char* verb, MQLONG reason) {
  Log(std::string("f ") + verb + " " + std::to_string(reason));
  std::exit(1);
}

MQHCONN Connect(const char* qmgr) {
  MQCHAR48 name;
  Pad(name, sizeof name, qmgr);
  MQHCONN h = MQHC_UNUSABLE_HCONN;
  MQLONG cc, rc;
  MQCONN(name, &h, &cc, &rc);
  if (cc == MQCC_FAILED) Fail("MQCONN", rc);
  return h;
}

MQHOBJ Open(MQHCONN h, const char* queue, MQLONG options) {
  MQOD od = MQOD_DEFAULT;
  Pad(od.ObjectName, sizeof od.ObjectName, queue);
  MQHOBJ obj = MQHO_UNUSABLE_HOBJ;
  MQLONG cc, rc;
  MQOPEN(h, &od, options, &obj, &cc, &rc);
  if (cc == MQCC_FAILED) Fail("MQOPEN", rc);
  return obj;
}

std::string Payload(long n) {
  char text[16];
  std::snprintf(text, sizeof text, "u%09ld", n);
  return text;
}

void Put(MQHCONN h, MQHOBJ q, const std::string& payload, bool persistent) {
  MQMD md = MQMD_DEFAULT;
  MQPMO pmo = MQPMO_DEFAULT;
  pmo.Options = MQPMO_SYNCPOINT;
  md.Persistence = persistent ? MQPER_PERSISTENT : MQPER_NOT_PERSISTENT;
  std::memcpy(md.Format, MQFMT_STRING, MQ_FORMAT_LENGTH);
  MQLONG cc, rc;
  MQPUT(h, q, &md, &pmo, static_cast<MQLONG>(payload.size()), const_cast<char*>(payload.data()),
        &cc, &rc);
  if (cc == MQCC_FAILED) Fail("MQPUT", rc);
}

// MQCMIT, logged: "c <tag>" when it succeeded, "b <tag>" when it did not.
void Commit(MQHCONN h, const std::string& tag) {
  MQLONG cc, rc;
  MQCMIT(h, &cc, &rc);
  Log((cc == MQCC_FAILED ? "b " : "c ") + tag);
}

int PutUnits(const char* qmgr, const char* queue, long first, long units, long batch) {
  MQHCONN h = Connect(qmgr);
  MQHOBJ q = Open(h, queue, MQOO_OUTPUT);
  for (long u = 0; u < units; ++u) {
    const long a = first + u * batch, b = a + batch - 1;
    Log("u " + std::to_string(a) + " " + std::to_string(b));
    for (long n = a; n <= b; ++n)
      Put(h, q, Payload(n), u % 2 == 1);
    Commit(h, std::to_string(b));
    usleep(2000);
  }
  MQLONG cc, rc;
  MQDISC(&h, &cc, &rc);
  return 0;
}

int GetWithReceipts(const char* qmgr, const char* queue, long batch) {
  MQHCONN h = Connect(qmgr);
  MQHOBJ in = Open(h, queue, MQOO_INPUT_SHARED);
  MQHOBJ receipts = Open(h, "RECEIPTS", MQOO_OUTPUT);
  long pending = 0, units = 0;
  for (;;) {
    MQMD md = MQMD_DEFAULT;
    MQGMO gmo = MQGMO_DEFAULT;
    gmo.Options = MQGMO_SYNCPOINT | MQGMO_WAIT;
    gmo.WaitInterval = 200;
    char buf[64];
    MQLONG len = 0, cc, rc;
    MQGET(h, in, &md, &gmo, sizeof buf, buf, &len, &cc, &rc);
    if (rc == MQRC_NO_MSG_AVAILABLE) {
      if (pending > 0) Commit(h, std::to_string(++units));
      pending = 0;
      continue;
    }
    if (cc == MQCC_FAILED) Fail("MQGET", rc);
    Put(h, receipts, std::string(buf, static_cast<size_t>(len)),
        md.Persistence == MQPER_PERSISTENT);
    if (++pending == batch) {
      Commit(h, std::to_string(++units));
      pending = 0;
    }
  }
}

int BrowseLoop(const char* qmgr, const char* queue) {
  for (long round = 1;; ++round) {
    MQHCONN h = Connect(qmgr);
    MQHOBJ q = Open(h, queue, MQOO_BROWSE);
    for (int i = 0; i < 50; ++i) {
      MQMD md = MQMD_DEFAULT;
      MQGMO gmo = MQGMO_DEFAULT;
      gmo.Options = (i == 0 ? MQGMO_BROWSE_FIRST : MQGMO_BROWSE_NEXT) | MQGMO_ACCEPT_TRUNCATED_MSG;
      char buf[64];
      MQLONG len = 0, cc, rc;
      MQGET(h, q, &md, &gmo, sizeof buf, buf, &len, &cc, &rc);
      if (rc == MQRC_NO_MSG_AVAILABLE) break;
      if (cc == MQCC_FAILED) Fail("MQGET", rc);
    }
    MQLONG cc, rc;
    MQCLOSE(h, &q, MQCO_NONE, &cc, &rc);
    MQDISC(&h, &cc, &rc);
    if (round % 100 == 0) Log("r " + std::to_string(round));
  }
}

} // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const int want = mode == "put" ? 8 : mode == "get" ? 6 : mode == "browse" ? 5 : 0;
  if (want == 0 || argc != want) {
    std::fprintf(stderr, "usage: units_worker put QMGR QUEUE FIRST UNITS BATCH LOG\n"
                         "       units_worker get QMGR QUEUE BATCH LOG\n"
                         "       units_worker browse QMGR QUEUE LOG\n");
    return 2;
  }
  g_log = open(argv[argc - 1], O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (g_log < 0) return 3;
  if (mode == "put")
    return PutUnits(argv[2], argv[3], std::atol(argv[4]), std::atol(argv[5]), std::atol(argv[6]));
  if (mode == "get") return GetWithReceipts(argv[2], argv[3], std::atol(argv[4]));
  return BrowseLoop(argv[2], argv[3]);
}
