/*
 * Creates, starts, ends, deletes and lists queue managers by working on the store kept in each
 * one's directory. An operation opens that store, checks the status recorded there, changes it if
 * allowed, and closes the store before it returns. A queue manager is created as Ended, and only
 * an Ended one can be started or deleted. A controlled end goes through Quiescing, and
 * SettleQuiescing is called before a status is trusted to tell whether that has finished. New
 * queue managers get their default objects through the same MQSC parser and dispatcher as typed
 * commands.
 */
#include "qmlite/admin/control.h"

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "qmlite/admin/mqsc_exec.h"
#include "qmlite/cmdserver/server.h"
#include "qmlite/core/home.h"
#include "qmlite/core/qmgr_attrs.h"
#include "qmlite/core/store_objects.h"
#include "qmlite/core/store_units.h"
#include "qmlite/log/log_writer.h"

namespace qmlite {
namespace fs = std::filesystem;
namespace {

// The objects every queue manager starts with.
constexpr const char* kDefaultObjects[] = {
    "DEFINE QLOCAL(SYSTEM.DEFAULT.LOCAL.QUEUE)",   "DEFINE QALIAS(SYSTEM.DEFAULT.ALIAS.QUEUE)",
    "DEFINE QREMOTE(SYSTEM.DEFAULT.REMOTE.QUEUE)", "DEFINE QMODEL(SYSTEM.DEFAULT.MODEL.QUEUE)",
    "DEFINE QLOCAL(SYSTEM.DEAD.LETTER.QUEUE)",     "DEFINE QLOCAL(SYSTEM.ADMIN.COMMAND.QUEUE)",
};

std::string Quoted(const std::string& name) { return "'" + name + "'"; }

// Opens an existing queue manager for a control command.
bool OpenExisting(const std::string& name, Store& s, std::string& msg) {
  // Any failure to open gives this one message. On success, callers name the queue manager by
  // s.qmgr instead of the argument.
  if (OpenQmgr(name, s) == MQRC_NONE) return true;
  msg = "AMQ7048E: The queue manager name " + Quoted(name) + " is either not valid or not known.";
  return false;
}

// A restart forgets what lived only in memory on a real queue manager:
// connections, open handles, units of work (backed out), temporary dynamic
// queues and non-persistent messages.
MQLONG Restart(Store& s) {
  // Each step runs only if the one before it succeeded, so rc keeps the first failure and one
  // rollback undoes the clean-up and the Running status together.
  MQLONG rc = Begin(s, true);
  if (rc == MQRC_NONE) rc = ForgetVolatile(s);
  if (rc == MQRC_NONE) rc = SetQmgrStatus(s, QmStatus::Running);
  if (rc == MQRC_NONE) rc = LogCheckpoint(s);
  if (rc != MQRC_NONE) {
    Rollback(s);
    return rc;
  }
  // The command server is touched only after the Running status is committed.
  rc = Commit(s, true);
  // SCMDSERV(QMGR) starts the command server with the queue manager.
  if (rc == MQRC_NONE) rc = SetCommandServer(s, QmgrLoad(s).Int(QmAttr::SCmdServ) == kCmdServQmgr);
  return rc;
}

} // namespace

int CreateQmgr(const std::string& name, bool make_default, std::string& msg) {
  if (!ValidName(name)) {
    msg = "AMQ8118E: Queue manager name " + Quoted(name) + " is not valid.";
    return kExitBadArgs;
  }
  const std::string dir = QmgrDir(name);
  // The store file decides whether the queue manager exists, so a directory without qm.db doesn't
  // block creation.
  if (fs::exists(dir + "/qm.db")) {
    msg = "AMQ8110E: Queue manager " + Quoted(name) + " already exists.";
    return kExitExists;
  }
  // With an error_code a failure to make the directory is reported instead of thrown, and the ||
  // below then skips opening the store.
  std::error_code ec;
  fs::create_directories(dir, ec);
  Store s;
  if (ec || StoreOpen(s, dir, true) != MQRC_NONE) {
    msg = "AMQ8101E: Queue manager " + Quoted(name) + " could not be created in " + dir + ".";
    return kExitFailed;
  }
  s.qmgr = name;
  AttrSet(s, "QMNAME", name);
  // StartQmgr accepts no status but Ended, so this is what makes the first start possible.
  SetQmgrStatus(s, QmStatus::Ended);
  // Order matters: SYSTEM.DEFAULT.LOCAL.QUEUE finds no template and takes the built-in defaults,
  // while SYSTEM.DEAD.LETTER.QUEUE, defined later, copies its attributes from it.
  for (const char* text : kDefaultObjects) {
    MqscCommand cmd;
    std::string error;
    if (ParseMqsc(text, cmd, error)) ExecMqsc(s, cmd);
  }
  StoreClose(s);
  if (make_default) SetDefaultQmgr(name);
  msg = "Queue manager " + Quoted(name) + " created.";
  return kExitOk;
}

int StartQmgr(const std::string& name, std::string& msg) {
  Store s;
  if (!OpenExisting(name, s, msg)) return kExitUnknown;
  // Settling first lets a finished quiesce count as Ended; one still in progress is refused as
  // running.
  SettleQuiescing(s);
  int code = kExitOk;
  if (QmgrStatus(s) != QmStatus::Ended) {
    msg = "AMQ8041E: Queue manager " + Quoted(s.qmgr) + " is already running.";
    code = kExitRunning;
  } else if (Restart(s) != MQRC_NONE) {
    msg = "AMQ8101E: Queue manager " + Quoted(s.qmgr) + " could not be started.";
    code = kExitFailed;
  } else {
    msg = "Queue manager " + Quoted(s.qmgr) + " started.";
  }
  StoreClose(s);
  return code;
}

int EndQmgr(const std::string& name, EndMode mode, std::string& msg) {
  Store s;
  if (!OpenExisting(name, s, msg)) return kExitUnknown;
  int code = kExitOk;
  // Only Ended is refused, so a queue manager that is already quiescing can be ended again, for
  // instance with Immediate to cut the quiesce short.
  if (QmgrStatus(s) == QmStatus::Ended) {
    msg = "AMQ8146E: Queue manager " + Quoted(s.qmgr) + " not available.";
    code = kExitNotRunning;
  } else if (const MQLONG rc = SetQmgrStatus(s, mode == EndMode::Immediate ? QmStatus::Ended
                                                                           : QmStatus::Quiescing);
             rc != MQRC_NONE) {
    // Nothing changed: the queue manager is still running, as dspmq says.
    msg = "AMQ8101E: Queue manager " + Quoted(s.qmgr) + " could not be ended: RC(" +
          std::to_string(rc) + ").";
    code = kExitFailed;
  } else {
    SettleQuiescing(s);
    // Wait polls every 100 ms with no time limit; Controlled skips the loop and answers after the
    // single settle above, with kExitOk even if the end is still under way.
    while (mode == EndMode::Wait && QmgrStatus(s) != QmStatus::Ended) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      SettleQuiescing(s);
    }
    msg = QmgrStatus(s) == QmStatus::Ended ? "Queue manager " + Quoted(s.qmgr) + " ended."
                                           : "Queue manager " + Quoted(s.qmgr) + " is being ended.";
  }
  StoreClose(s);
  return code;
}

int DeleteQmgr(const std::string& name, std::string& msg) {
  Store s;
  if (!OpenExisting(name, s, msg)) return kExitUnknown;
  SettleQuiescing(s);
  const bool ended = QmgrStatus(s) == QmStatus::Ended;
  // The name is copied and the store closed before the directory that holds it is removed.
  const std::string real = s.qmgr;
  StoreClose(s);
  if (!ended) {
    msg = "AMQ8025E: Queue manager " + Quoted(real) + " is running; end it first.";
    return kExitRunning;
  }
  std::error_code ec;
  fs::remove_all(QmgrDir(real), ec);
  if (DefaultQmgr() == real) SetDefaultQmgr("");
  msg = "Queue manager " + Quoted(real) + " deleted.";
  return ec ? kExitFailed : kExitOk;
}

std::vector<std::pair<std::string, std::string>> QmgrStatuses() {
  std::vector<std::pair<std::string, std::string>> out;
  // A queue manager whose store can't be opened is left out of the list instead of failing it.
  for (const auto& name : ListQmgrs()) {
    Store s;
    if (OpenQmgr(name, s) != MQRC_NONE) continue;
    SettleQuiescing(s);
    out.emplace_back(name, StatusWord(QmgrStatus(s)));
    StoreClose(s);
  }
  return out;
}

} // namespace qmlite
