// The MQ library of a queue manager slot: choosing the file, loading it at
// run time and binding the MQI entry points into the slot's verb table.
//
// Every MQI call of the program goes through a slot's MqVerbs, so two queue
// managers of one run may use different libraries, and a test may put its
// own functions into a table to inject completion and reason codes.
#pragma once

#include <cstddef>

#include "mqi/mqi.h"

// The 24 entry points in slot order. A verb that the loaded library lacks
// is either fatal to the binding or replaced by a stub that fails the call
// with MQCC_FAILED and MQRC_FUNCTION_NOT_SUPPORTED (see kVerbBindings).
struct MqVerbs {
  PMQ_BACK_CALL MQBACK;   // 0
  PMQ_CLOSE_CALL MQCLOSE; // 1
  PMQ_CMIT_CALL MQCMIT;   // 2
  PMQ_CONN_CALL MQCONN;   // 3
  PMQ_CONNX_CALL MQCONNX; // 4
  PMQ_DISC_CALL MQDISC;   // 5
  PMQ_GET_CALL MQGET;     // 6
  PMQ_INQ_CALL MQINQ;     // 7
  PMQ_OPEN_CALL MQOPEN;   // 8
  PMQ_PUT_CALL MQPUT;     // 9
  PMQ_PUT1_CALL MQPUT1;   // 10
  PMQ_SET_CALL MQSET;     // 11
  PMQ_SUB_CALL MQSUB;     // 12
  PMQ_SUBRQ_CALL MQSUBRQ; // 13
  PMQ_CB_CALL MQCB;       // 14
  PMQ_CTL_CALL MQCTL;     // 15
  PMQ_CRTMH_CALL MQCRTMH; // 16
  PMQ_DLTMH_CALL MQDLTMH; // 17
  PMQ_INQMP_CALL MQINQMP; // 18
  PMQ_SETMP_CALL MQSETMP; // 19
  PMQ_DLTMP_CALL MQDLTMP; // 20
  PMQ_BUFMH_CALL MQBUFMH; // 21
  PMQ_MHBUF_CALL MQMHBUF; // 22
  PMQ_STAT_CALL MQSTAT;   // 23
};

inline constexpr int MQ_VERB_COUNT = 24;
// LoadMQLibrary's status when an entry point it needs is missing.
inline constexpr int MQ_LIBRARY_INCOMPLETE = 11;
// Room for a composed library path, without its NUL.
inline constexpr std::size_t MQ_LIBRARY_PATH_MAX = 535;

enum class verb_kind {
  required, // missing: the binding ends with status 11
  soft,     // missing: status 11, but the binding goes on
  optional, // missing: the stub takes its place
};

// One row of the binding table, in binding order.
struct verb_binding {
  const char* name;
  std::size_t offset; // of the entry in MqVerbs
  verb_kind kind;
  void (*stub)(); // optional verbs: the stub of the verb's own type
};
extern const verb_binding kVerbBindings[MQ_VERB_COUNT];

// The verb table of slot 0 or 1 (process-wide storage; a slot that has no
// table yet is given this one by ConnectQmgr).
MqVerbs* SlotVerbTable(int slot);

// The directories of the server and client libraries: MQM_DLL_PATH or
// MQIC_DLL_PATH, else MQ_INSTALLATION_PATH + "/lib64", else "".
const char* ServerLibraryDir();
const char* ClientLibraryDir();

// A file to load and the directory it is looked for in.
struct library_choice {
  const char* file;
  const char* dir;
};
// The files to try for a -l value (null or "" for none), in order: one, or
// for no value the server library and then the client library. Returns
// the number of choices (1 or 2).
int ChooseLibrary(const char* lib_name, library_choice out[2]);

// The path for file in dir: file alone when it holds '/' or dir is empty,
// otherwise dir, '/' unless dir ends with one, and file. False (and path
// empty) when the result would exceed MQ_LIBRARY_PATH_MAX characters.
bool ComposeLibraryPath(const char* file, const char* dir, char* path, std::size_t size);

// Composes the path, loads it; 0 and the module, or the system status
// (ENAMETOOLONG for a path that does not fit). With MQACCESS_DEBUG set the
// path and a failure are reported on standard output.
int LoadLibraryAt(const char* file_name, const char* directory, void** module_out);

// The entry point of that exact name, or null.
void* BindVerb(void* module, const char* verb_name);

// Binds module's verbs into verbs by kVerbBindings; 0 or 11.
int BindVerbs(void* module, MqVerbs* verbs);

// Chooses, loads and binds, under CSMemLock; 0, the load status of the last
// file tried, or 11 when an entry point is missing. The module is never
// unloaded.
int LoadMQLibrary(const char* lib_name, MqVerbs* verbs);
