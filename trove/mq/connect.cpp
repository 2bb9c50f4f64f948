#include "mq/connect.h"

#include <cstring>

#include "ground/run_context.h"
#include "mq/mq_library.h"
#include "mq/password.h"
#include "mq/reason_text.h"
#include "runtime/out.h"

namespace {

// The application name field: the name, four zero bytes, four blanks.
constexpr char kApplName[28] = {'O', 's', 't', 'r', 'a', ' ', 'S', 'o', 'f', 't',
                                'w', 'a', 'r', 'e', ' ', 'T', 'R', 'O', 'V', 'E',
                                0,   0,   0,   0,   ' ', ' ', ' ', ' '};

bool Tracing(const run_context* rc) { return rc->verbose & VERBOSE_API; }

MQLONG Length(const char* text) { return static_cast<MQLONG>(std::strlen(text)); }

void FillCsp(MQCSP* csp, const qmgr_slot* q) {
  csp->AuthenticationType = MQCSP_AUTH_USER_ID_AND_PWD;
  csp->CSPUserIdPtr = const_cast<char*>(q->user_id);
  csp->CSPUserIdLength = Length(q->user_id);
  csp->CSPPasswordPtr = q->password;
  csp->CSPPasswordLength = Length(q->password);
}

// Connection options of one attempt; false when a password was needed and
// could not be read. prompted is the call's password buffer.
bool BuildOptions(qmgr_slot* q, int attempt, char* prompted, MQCNO* cno, MQCSP* csp) {
  cno->Options |= MQCNO_HANDLE_SHARE_BLOCK;
  if (q->user_id) {
    if (q->password == nullptr) {
      if (!PromptPassword(q, prompted)) return false;
      q->password = prompted; // serves the retry of this call
    }
    FillCsp(csp, q);
    cno->SecurityParmsPtr = csp;
    if (cno->Version < MQCNO_VERSION_5) cno->Version = MQCNO_VERSION_5;
  }
  if (attempt == 1) {
    cno->Version = MQCNO_VERSION_7;
    std::memcpy(cno->ApplName, kApplName, sizeof kApplName);
  }
  return true;
}

// The attempt loop: version 7 with the application name first, then once
// without it when the queue manager refuses that MQCNO.
int ConnectAttempts(run_context* rc, int slot, char* prompted) {
  qmgr_slot* q = &rc->qm[slot];
  for (int attempt = 1;; ++attempt) {
    MQCNO cno = MQCNO_DEFAULT;
    MQCSP csp = MQCSP_DEFAULT;
    if (!BuildOptions(q, attempt, prompted, &cno, &csp)) return NO_PASSWORD_STATUS;
    MQLONG cc = MQCC_FAILED, reason = MQRC_NONE;
    q->mqi->MQCONNX(q->qmgr_name, &cno, &q->hconn, &cc, &reason);
    if (cc != MQCC_FAILED) {
      if (Tracing(rc)) PrintApiResult("MQCONN", q->qmgr_name, nullptr, reason);
      InquireQmgr(rc, slot);
      return reason;
    }
    q->hconn = -1; // nothing to disconnect
    if (reason == MQRC_CNO_ERROR && attempt == 1) continue;
    PrintApiResult("MQCONN", q->qmgr_name, nullptr, reason);
    return reason;
  }
}

// After a library that did not load: the files and directories tried, and
// what chooses them, on one line.
void PrintLibraryChoice(const char* lib_name) {
  library_choice choices[2];
  int count = ChooseLibrary(lib_name, choices);
  char text[2 * (MQ_LIBRARY_PATH_MAX + 48)];
  std::size_t n = 0;
  for (int i = 0; i < count && n < sizeof text; ++i) {
    const library_choice& c = choices[i];
    const char* then = i ? ", then " : "";
    int added = 0;
    if (std::strchr(c.file, '/')) // loaded by that path alone
      added = BufPrintN(text + n, sizeof text - n, "%s'%s'", then, c.file);
    else if (c.dir[0] == '\0')
      added = BufPrintN(text + n, sizeof text - n, "%s'%s' by the system's library search", then,
                        c.file);
    else
      added = BufPrintN(text + n, sizeof text - n, "%s'%s' in '%s'", then, c.file, c.dir);
    n += added > 0 ? static_cast<std::size_t>(added) : 0;
  }
  Err("Tried %s; MQM_DLL_PATH, MQIC_DLL_PATH or MQ_INSTALLATION_PATH name the directory, "
      "-l the library.\n",
      text);
}

// Cuts a 48-character name at its first blank.
void CutAtBlank(char* name) {
  for (int i = 0; i < MQ_NAME_LEN; ++i)
    if (name[i] == ' ') {
      std::memset(name + i, 0, static_cast<std::size_t>(MQ_NAME_LEN - i));
      break;
    }
  name[MQ_NAME_LEN] = '\0';
}

} // namespace

int ConnectQmgr(run_context* rc, int slot) {
  qmgr_slot* q = &rc->qm[slot];
  if (q->connected) return 0;
  if (q->mqi == nullptr) q->mqi = SlotVerbTable(slot);
  int status = LoadMQLibrary(q->lib_name, q->mqi);
  if (status != 0) {
    Err("Error loading MQAPI DLL %s RC(%d)\n", q->lib_name ? q->lib_name : "", status);
    if (status != MQ_LIBRARY_INCOMPLETE) PrintLibraryChoice(q->lib_name);
    return MQRC_ENVIRONMENT_ERROR;
  }
  // A prompted password lives only for this call: wiped, and forgotten by
  // the slot, before returning.
  char prompted[PASSWORD_MAX + 1] = {};
  status = ConnectAttempts(rc, slot, prompted);
  if (q->password == prompted) q->password = nullptr;
  WipeSecret(prompted, sizeof prompted);
  return status;
}

void InquireQmgr(run_context* rc, int slot) {
  qmgr_slot* q = &rc->qm[slot];
  MQOD od = MQOD_DEFAULT;
  od.ObjectType = MQOT_Q_MGR;
  MQHOBJ hobj = -1;
  MQLONG cc = MQCC_FAILED, reason = MQRC_NONE;
  q->mqi->MQOPEN(q->hconn, &od, MQOO_INQUIRE, &hobj, &cc, &reason);
  if (Tracing(rc)) PrintApiResult("MQOPEN", q->qmgr_name, nullptr, reason);
  if (cc == MQCC_FAILED) return;
  MQLONG selectors[3] = {MQCA_Q_MGR_NAME, MQIA_COMMAND_LEVEL, MQIA_PLATFORM};
  MQLONG values[2] = {};
  q->mqi->MQINQ(q->hconn, hobj, 3, selectors, 2, values, MQ_NAME_LEN, q->qmgr_name, &cc, &reason);
  if (Tracing(rc)) PrintApiResult("MQINQ", q->qmgr_name, nullptr, reason);
  if (cc != MQCC_FAILED) {
    CutAtBlank(q->qmgr_name);
    q->cmd_level = values[0];
    q->platform = values[1];
  }
  q->mqi->MQCLOSE(q->hconn, &hobj, MQCO_NONE, &cc, &reason);
  if (Tracing(rc)) PrintApiResult("MQCLOSE", q->qmgr_name, nullptr, reason);
}

void DisconnectQmgr(run_context* rc, int slot) {
  qmgr_slot* q = &rc->qm[slot];
  if (q->hconn == -1) return;
  MQLONG cc = MQCC_FAILED, reason = MQRC_NONE;
  q->mqi->MQDISC(&q->hconn, &cc, &reason);
  if (Tracing(rc)) PrintApiResult("MQDISC", q->qmgr_name, nullptr, reason);
  q->hconn = -1;
}
