#include "mq/mq_library.h"

#include <cerrno>
#include <cstring>
#include <tuple>

#include "runtime/cs.h"
#include "runtime/os_posix.h"
#include "runtime/out.h"

namespace {

constexpr const char* kServerLibrary = "libmqm_r.so";
constexpr const char* kClientLibrary = "libmqic_r.so";
constexpr const char* kLibrarySubdir = "/lib64";

// A stub of exactly the verb's type, so that the call's parameters are
// passed as the caller laid them out: completion and reason are the last
// two parameters of every verb.
template <typename F> struct verb_stub;
template <typename... A> struct verb_stub<void(A...)> {
  static void Call(A... args) {
    // The tuple holds references to the parameters, so the two writes go through the caller's own
    // pointers. For MQCONNX with its five parameters they are elements 3 and 4.
    auto params = std::tie(args...);
    *std::get<sizeof...(A) - 2>(params) = MQCC_FAILED;
    *std::get<sizeof...(A) - 1>(params) = MQRC_FUNCTION_NOT_SUPPORTED;
  }
};

// Gives stubs of different signatures one common pointer type so that they fit in one table
// column. StoreEntry puts the pointer into a member of the verb's real type, so the call is made
// with the right signature.
template <typename F> constexpr void (*Stub())() {
  return reinterpret_cast<void (*)()>(&verb_stub<F>::Call);
}

constexpr verb_kind R = verb_kind::required;
constexpr verb_kind O = verb_kind::optional;

// Static storage starts zeroed, so an entry is null until BindVerbs has stored something in it.
MqVerbs g_slot_verbs[2];

// MQ_INSTALLATION_PATH + "/lib64", or null when unset or too long.
const char* InstallationLibDir(char* buf, std::size_t size) {
  const char* base = OsGetEnv("MQ_INSTALLATION_PATH");
  if (base == nullptr) return nullptr;
  int n = BufPrintN(buf, size, "%s%s", base, kLibrarySubdir);
  // A length equal to size is already too long, since the NUL needs a byte: with the 536-byte
  // buffers used below, 535 characters is the longest result accepted.
  return n >= 0 && static_cast<std::size_t>(n) < size ? buf : nullptr;
}

const char* LibraryDir(const char* own_var, char* buf, std::size_t size) {
  if (const char* dir = OsGetEnv(own_var)) return dir;
  const char* dir = InstallationLibDir(buf, size);
  return dir ? dir : "";
}

bool Contains(const char* text, const char* part) { return std::strstr(text, part) != nullptr; }
bool Equals(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// Copies the pointer's bytes to the offset, because the entry's generic type differs from the type
// of the member it lands in.
void StoreEntry(MqVerbs* verbs, std::size_t offset, void (*entry)()) {
  std::memcpy(reinterpret_cast<char*>(verbs) + offset, &entry, sizeof entry);
}

// A failure of the first choice is forgotten when the second one loads. When both fail, the caller
// sees the status of the second, the client library.
int LoadChosen(const char* lib_name, void** module) {
  library_choice choices[2];
  int count = ChooseLibrary(lib_name, choices);
  int status = 0;
  for (int i = 0; i < count; ++i) {
    status = LoadLibraryAt(choices[i].file, choices[i].dir, module);
    if (status == 0) break;
  }
  return status;
}

} // namespace

// Binding order: the required verbs, MQCLOSE, then the optional ones.
const verb_binding kVerbBindings[MQ_VERB_COUNT] = {
    {"MQCONN", offsetof(MqVerbs, MQCONN), R, nullptr},
    {"MQDISC", offsetof(MqVerbs, MQDISC), R, nullptr},
    {"MQCMIT", offsetof(MqVerbs, MQCMIT), R, nullptr},
    {"MQBACK", offsetof(MqVerbs, MQBACK), R, nullptr},
    {"MQPUT", offsetof(MqVerbs, MQPUT), R, nullptr},
    {"MQGET", offsetof(MqVerbs, MQGET), R, nullptr},
    {"MQPUT1", offsetof(MqVerbs, MQPUT1), R, nullptr},
    {"MQINQ", offsetof(MqVerbs, MQINQ), R, nullptr},
    {"MQSET", offsetof(MqVerbs, MQSET), R, nullptr},
    {"MQOPEN", offsetof(MqVerbs, MQOPEN), R, nullptr},
    {"MQCLOSE", offsetof(MqVerbs, MQCLOSE), verb_kind::soft, nullptr},
    {"MQCONNX", offsetof(MqVerbs, MQCONNX), O, Stub<MQ_CONNX_CALL>()},
    {"MQSUB", offsetof(MqVerbs, MQSUB), O, Stub<MQ_SUB_CALL>()},
    {"MQSUBRQ", offsetof(MqVerbs, MQSUBRQ), O, Stub<MQ_SUBRQ_CALL>()},
    {"MQCB", offsetof(MqVerbs, MQCB), O, Stub<MQ_CB_CALL>()},
    {"MQCTL", offsetof(MqVerbs, MQCTL), O, Stub<MQ_CTL_CALL>()},
    {"MQCRTMH", offsetof(MqVerbs, MQCRTMH), O, Stub<MQ_CRTMH_CALL>()},
    {"MQDLTMH", offsetof(MqVerbs, MQDLTMH), O, Stub<MQ_DLTMH_CALL>()},
    {"MQINQMP", offsetof(MqVerbs, MQINQMP), O, Stub<MQ_INQMP_CALL>()},
    {"MQSETMP", offsetof(MqVerbs, MQSETMP), O, Stub<MQ_SETMP_CALL>()},
    {"MQDLTMP", offsetof(MqVerbs, MQDLTMP), O, Stub<MQ_DLTMP_CALL>()},
    {"MQBUFMH", offsetof(MqVerbs, MQBUFMH), O, Stub<MQ_BUFMH_CALL>()},
    {"MQMHBUF", offsetof(MqVerbs, MQMHBUF), O, Stub<MQ_MHBUF_CALL>()},
    {"MQSTAT", offsetof(MqVerbs, MQSTAT), O, Stub<MQ_STAT_CALL>()},
};

// Any slot other than 0 maps to the second table, so the index stays within the array.
MqVerbs* SlotVerbTable(int slot) { return &g_slot_verbs[slot != 0]; }

const char* ServerLibraryDir() {
  static char buf[MQ_LIBRARY_PATH_MAX + 1];
  return LibraryDir("MQM_DLL_PATH", buf, sizeof buf);
}

const char* ClientLibraryDir() {
  // Separate from the server's buffer because ChooseLibrary returns both directories at once.
  // Being static, it outlives the call, but the next call may overwrite it.
  static char buf[MQ_LIBRARY_PATH_MAX + 1];
  return LibraryDir("MQIC_DLL_PATH", buf, sizeof buf);
}

int ChooseLibrary(const char* lib_name, library_choice out[2]) {
  if (lib_name == nullptr || lib_name[0] == '\0') {
    out[0] = {kServerLibrary, ServerLibraryDir()};
    out[1] = {kClientLibrary, ClientLibraryDir()};
    return 2;
  }
  // "mqic" and "mqic32" become libmqic_r.so, while another name containing "mqic" is kept as
  // given; both use the client directory. Everything else goes to the server directory, where
  // "mqm" alone is replaced, by libmqm_r.so.
  if (Contains(lib_name, "mqic")) {
    bool plain = Equals(lib_name, "mqic") || Equals(lib_name, "mqic32");
    out[0] = {plain ? kClientLibrary : lib_name, ClientLibraryDir()};
  } else {
    out[0] = {Equals(lib_name, "mqm") ? kServerLibrary : lib_name, ServerLibraryDir()};
  }
  return 1;
}

bool ComposeLibraryPath(const char* file, const char* dir, char* path, std::size_t size) {
  std::size_t room = size - 1 < MQ_LIBRARY_PATH_MAX ? size - 1 : MQ_LIBRARY_PATH_MAX;
  std::size_t dlen = std::strlen(dir);
  bool alone = std::strchr(file, '/') != nullptr || dlen == 0;
  const char* sep = alone || dir[dlen - 1] == '/' ? "" : "/";
  int n =
      alone ? BufPrintN(path, size, "%s", file) : BufPrintN(path, size, "%s%s%s", dir, sep, file);
  if (n >= 0 && static_cast<std::size_t>(n) <= room) return true;
  path[0] = '\0';
  return false;
}

int LoadLibraryAt(const char* file_name, const char* directory, void** module_out) {
  bool debug = OsGetEnv("MQACCESS_DEBUG") != nullptr;
  char path[MQ_LIBRARY_PATH_MAX + 1];
  if (!ComposeLibraryPath(file_name, directory, path, sizeof path)) {
    if (debug) Out("Load failed RC(%d) %s\n", ENAMETOOLONG, "library path too long");
    return ENAMETOOLONG;
  }
  if (debug) Out("Loading '%s'\n", path);
  int status = 0;
  const char* text = "";
  *module_out = OsLoadLibrary(path, &status, &text);
  if (*module_out != nullptr) return 0;
  if (debug) Out("Load failed RC(%d) %s\n", status, text);
  return status;
}

void* BindVerb(void* module, const char* verb_name) { return OsLibrarySymbol(module, verb_name); }

int BindVerbs(void* module, MqVerbs* verbs) {
  int status = 0;
  for (const verb_binding& b : kVerbBindings) {
    void (*entry)() = reinterpret_cast<void (*)()>(BindVerb(module, b.name));
    if (entry == nullptr) {
      // Returning here leaves the table partly filled: if MQPUT is missing, the four rows before
      // it are already stored and the rest keep their old contents. A missing MQCLOSE also ends in
      // status 11, but the optional rows are still filled.
      if (b.kind == verb_kind::required) return MQ_LIBRARY_INCOMPLETE;
      if (b.kind == verb_kind::soft) status = MQ_LIBRARY_INCOMPLETE;
      entry = b.stub; // a missing soft verb stays empty: the binding has failed
    }
    StoreEntry(verbs, b.offset, entry);
  }
  return status;
}

int LoadMQLibrary(const char* lib_name, MqVerbs* verbs) {
  // The lock also covers the static directory buffers and the writes to the verb table. Both
  // outcomes leave through the one unlock below; a return added in between would keep the lock
  // held.
  CSLockIt(&CSMemLock, CS_INFINITE);
  void* module = nullptr;
  int status = LoadChosen(lib_name, &module);
  if (status == 0) status = BindVerbs(module, verbs);
  CSUnlockIt();
  return status;
}
