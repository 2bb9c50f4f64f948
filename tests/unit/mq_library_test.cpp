// Choosing, loading and binding the MQ library.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "mq/mq_library.h"
#include "runtime_test_support.h"

namespace {

// Sets all four library variables for one scope (null: unset).
struct library_env {
  // The members are set in declaration order and destroyed in reverse. MQACCESS_DEBUG is unset
  // here as well, so a test that wants the debug lines has to set it after building this object.
  ScopedEnv server, client, install, debug;
  library_env(const char* mqm, const char* mqic, const char* install_path)
      : server("MQM_DLL_PATH", mqm), client("MQIC_DLL_PATH", mqic),
        install("MQ_INSTALLATION_PATH", install_path), debug("MQACCESS_DEBUG", nullptr) {}
};

// Puts a choice back into one path, so that the cases can compare plain strings. The check is an
// EXPECT because the ASSERT macros cannot be used in a function that returns a value.
std::string Path(const library_choice& c) {
  char path[MQ_LIBRARY_PATH_MAX + 1];
  EXPECT_TRUE(ComposeLibraryPath(c.file, c.dir, path, sizeof path));
  return path;
}

// One row of the choice table. A null second also sets the expected count: one file to try instead
// of two.
struct choice_case {
  const char* lib_name;
  const char* mqm_dll_path;
  const char* mqic_dll_path;
  const char* installation;
  const char* first;  // composed path of the first file tried
  const char* second; // of the second one, or null when only one is tried
};

TEST(MqLibrary, ChoiceByNameAndEnvironment) {
  // The rows fix the precedence. A side's own variable beats the installation directory, and
  // "/srv/" gains no second slash. With only MQM_DLL_PATH set, "mqic" stays a bare file name,
  // because the server directory does not serve the client library. A file name of the caller's
  // own goes by its text: libmymqic.so takes the client directory, libother.so the server one. A
  // name that holds a slash is used as it stands.
  const choice_case cases[] = {
      {nullptr, nullptr, nullptr, nullptr, "libmqm_r.so", "libmqic_r.so"},
      {"", "/srv", "/cli", nullptr, "/srv/libmqm_r.so", "/cli/libmqic_r.so"},
      {nullptr, nullptr, nullptr, "/opt/mqm", "/opt/mqm/lib64/libmqm_r.so",
       "/opt/mqm/lib64/libmqic_r.so"},
      {"mqm", "/srv/", nullptr, "/opt/mqm", "/srv/libmqm_r.so", nullptr},
      {"mqic", nullptr, nullptr, "/opt/mqm", "/opt/mqm/lib64/libmqic_r.so", nullptr},
      {"mqic32", nullptr, "/cli", "/opt/mqm", "/cli/libmqic_r.so", nullptr},
      {"mqic", "/srv", nullptr, nullptr, "libmqic_r.so", nullptr},
      {"libmymqic.so", nullptr, "/cli", nullptr, "/cli/libmymqic.so", nullptr},
      {"libother.so", "/srv", "/cli", nullptr, "/srv/libother.so", nullptr},
      {"/abs/dir/libmqic_r.so", "/srv", "/cli", "/opt/mqm", "/abs/dir/libmqic_r.so", nullptr},
      {"rel/libx.so", "/srv", nullptr, nullptr, "rel/libx.so", nullptr},
  };
  for (const choice_case& c : cases) {
    SCOPED_TRACE(c.lib_name ? c.lib_name : "(none)");
    // The environment has to be in place before ChooseLibrary runs, and it is undone at the end of
    // each pass, so no row sees the variables of the one before.
    library_env env(c.mqm_dll_path, c.mqic_dll_path, c.installation);
    library_choice choices[2];
    int count = ChooseLibrary(c.lib_name, choices);
    // Fatal on a mismatch, since choices[1] is read below only when two entries were expected.
    ASSERT_EQ(count, c.second ? 2 : 1);
    EXPECT_EQ(Path(choices[0]), c.first);
    if (c.second) {
      EXPECT_EQ(Path(choices[1]), c.second);
    }
  }
}

TEST(MqLibrary, DirectoriesFallBackToTheInstallation) {
  // The three environments live in the same scope, and each later one replaces the values of the
  // one before. The checks therefore depend on the order of the declarations.
  library_env none(nullptr, nullptr, nullptr);
  EXPECT_STREQ(ServerLibraryDir(), "");
  EXPECT_STREQ(ClientLibraryDir(), "");
  library_env install(nullptr, nullptr, "/opt/mqm");
  EXPECT_STREQ(ServerLibraryDir(), "/opt/mqm/lib64");
  EXPECT_STREQ(ClientLibraryDir(), "/opt/mqm/lib64");
  library_env own("/a", "/b", "/opt/mqm");
  EXPECT_STREQ(ServerLibraryDir(), "/a");
  EXPECT_STREQ(ClientLibraryDir(), "/b");
}

TEST(MqLibrary, PathLimitIsNeverPassed) {
  // The directory is 531 characters long. With the slash and the three of "abc" that makes 531 + 1
  // + 3 = 535, the limit itself; "abcd" makes 536 and is refused.
  std::string dir(MQ_LIBRARY_PATH_MAX - 4, 'd');
  char path[MQ_LIBRARY_PATH_MAX + 1];
  EXPECT_TRUE(ComposeLibraryPath("abc", dir.c_str(), path, sizeof path)); // exactly 535
  EXPECT_EQ(std::strlen(path), MQ_LIBRARY_PATH_MAX);
  EXPECT_FALSE(ComposeLibraryPath("abcd", dir.c_str(), path, sizeof path));
  // A refused path leaves an empty string behind, not the one composed by the call before.
  EXPECT_STREQ(path, "");
  void* module = nullptr;
  // The loader reports a path that is too long as a status of its own, and the module pointer
  // stays null.
  EXPECT_EQ(LoadLibraryAt("abcd", dir.c_str(), &module), ENAMETOOLONG);
  EXPECT_EQ(module, nullptr);
}

TEST(MqLibrary, MissingFileGivesTheSystemStatusAndDebugLines) {
  ScopedEnv debug("MQACCESS_DEBUG", "1");
  testing::internal::CaptureStdout();
  void* module = nullptr;
  int status = LoadLibraryAt("libnosuchmq_r.so", "/nonexistent-dir", &module);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, ENOENT);
  // Searching backwards from position 0 tests for a prefix. The text after "RC(2) " is left open,
  // as it comes from the system; 2 is ENOENT on Linux.
  EXPECT_EQ(out.rfind("Loading '/nonexistent-dir/libnosuchmq_r.so'\nLoad failed RC(2) ", 0), 0u)
      << out;
}

// The slot order of MqVerbs and the binding order and kinds of the table.
TEST(MqLibrary, BindingTableOrderAndKinds) {
  const char* slot_order[MQ_VERB_COUNT] = {
      "MQBACK",  "MQCLOSE", "MQCMIT",  "MQCONN",  "MQCONNX", "MQDISC",  "MQGET",   "MQINQ",
      "MQOPEN",  "MQPUT",   "MQPUT1",  "MQSET",   "MQSUB",   "MQSUBRQ", "MQCB",    "MQCTL",
      "MQCRTMH", "MQDLTMH", "MQINQMP", "MQSETMP", "MQDLTMP", "MQBUFMH", "MQMHBUF", "MQSTAT"};
  const char* bind_order =
      "MQCONN MQDISC MQCMIT MQBACK MQPUT MQGET MQPUT1 MQINQ MQSET MQOPEN MQCLOSE MQCONNX MQSUB "
      "MQSUBRQ MQCB MQCTL MQCRTMH MQDLTMH MQINQMP MQSETMP MQDLTMP MQBUFMH MQMHBUF MQSTAT ";
  std::string names;
  for (int i = 0; i < MQ_VERB_COUNT; ++i) {
    const verb_binding& b = kVerbBindings[i];
    names += std::string(b.name) + " ";
    // All slots are function pointers of one size, so the byte offset divided by that size gives
    // the index. With 8-byte pointers MQCONN lies at offset 24, which is slot 3 of slot_order.
    std::size_t slot = b.offset / sizeof(void (*)());
    ASSERT_LT(slot, std::size(slot_order));
    EXPECT_STREQ(slot_order[slot], b.name);
    // The kind follows from the place in the binding order: MQCONN to MQOPEN (0 to 9) are
    // required, MQCLOSE (10) is soft, and the 13 from MQCONNX on are optional. A verb moved in the
    // table changes what is expected of it here.
    verb_kind kind = i < 10 ? verb_kind::required : i == 10 ? verb_kind::soft : verb_kind::optional;
    EXPECT_EQ(b.kind, kind) << b.name;
    EXPECT_EQ(b.stub != nullptr, kind == verb_kind::optional) << b.name;
  }
  EXPECT_EQ(names, bind_order);
  // The table of verbs holds the slots and nothing else. A further member would break this
  // equality.
  EXPECT_EQ(sizeof(MqVerbs), MQ_VERB_COUNT * sizeof(void (*)()));
}

// The qmlite libraries built beside the tests: the full one exports the
// verbs qmlite implements, the variants leave out MQCLOSE, or MQCB, MQCTL and
// the message-property verbs.
std::string BuiltLibrary(const char* name) {
  // Finds the library relative to the running test: an executable /b/bin/t looks for
  // /b/lib/<name>. An unreadable link or a missing file gives an empty string, on which the
  // callers skip their test.
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  auto path = exe.parent_path().parent_path() / "lib" / name;
  return !ec && std::filesystem::exists(path) ? path.string() : std::string();
}

// The empty directory leaves the name as given, so a bare "libm.so.6" is found through the
// loader's own search. A failed load is recorded as a test failure, and the caller still gets the
// pointer.
void* Load(const std::string& path) {
  void* module = nullptr;
  EXPECT_EQ(LoadLibraryAt(path.c_str(), "", &module), 0);
  return module;
}

TEST(MqLibrary, MissingOptionalVerbsBecomeStubsThatFail2298) {
  std::string lib = BuiltLibrary("libqmlite_nocb.so");
  if (lib.empty()) GTEST_SKIP() << "qmlite libraries not built";
  MqVerbs verbs{};
  ASSERT_EQ(BindVerbs(Load(lib), &verbs), 0);
  // Loading the same file again resolves to the same addresses, so the slot can be compared with a
  // direct lookup.
  EXPECT_EQ(reinterpret_cast<void*>(verbs.MQGET), BindVerb(Load(lib), "MQGET"));
  MQLONG cc = 0, reason = 0;
  verbs.MQCB(1, 0, nullptr, 0, nullptr, nullptr, &cc, &reason);
  EXPECT_EQ(cc, MQCC_FAILED);
  EXPECT_EQ(reason, MQRC_FUNCTION_NOT_SUPPORTED);
  // Cleared between the calls, or the values left by the previous stub would satisfy the next
  // check.
  cc = reason = 0;
  verbs.MQINQMP(1, 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &cc, &reason);
  EXPECT_EQ(reason, MQRC_FUNCTION_NOT_SUPPORTED);
  cc = reason = 0;
  verbs.MQCTL(1, 0, nullptr, &cc, &reason);
  EXPECT_EQ(cc, MQCC_FAILED);
  EXPECT_EQ(reason, MQRC_FUNCTION_NOT_SUPPORTED);
}

TEST(MqLibrary, MissingCloseIsRefusedAfterBindingTheRest) {
  std::string lib = BuiltLibrary("libqmlite_noclose.so");
  if (lib.empty()) GTEST_SKIP() << "qmlite libraries not built";
  MqVerbs verbs{};
  // MQCLOSE is the soft verb: its absence makes the result incomplete but does not end the walk.
  // MQCONNX and MQSTAT come after it in the binding order, so their filled slots show that the
  // walk went on.
  EXPECT_EQ(BindVerbs(Load(lib), &verbs), MQ_LIBRARY_INCOMPLETE);
  EXPECT_EQ(verbs.MQCLOSE, nullptr);
  EXPECT_NE(verbs.MQOPEN, nullptr);
  EXPECT_NE(verbs.MQCONNX, nullptr);
  EXPECT_NE(verbs.MQSTAT, nullptr); // the stub
}

TEST(MqLibrary, MissingRequiredVerbStopsTheBinding) {
  // Any shared library without the MQI will do.
  void* module = Load("libm.so.6");
  ASSERT_NE(module, nullptr);
  MqVerbs verbs{};
  // A recognisable value for the last slot in the binding order. MQCONN comes first and is
  // required, so binding ends before MQSTAT is reached and the marker has to survive.
  PMQ_STAT_CALL marker = [](MQHCONN, MQLONG, PMQVOID, PMQLONG, PMQLONG) {};
  verbs.MQSTAT = marker;
  EXPECT_EQ(BindVerbs(module, &verbs), MQ_LIBRARY_INCOMPLETE);
  EXPECT_EQ(verbs.MQSTAT, marker); // the slots after it keep their content
  EXPECT_EQ(verbs.MQCONN, nullptr);
}

TEST(MqLibrary, LoadMQLibraryTriesTheClientAfterTheServer) {
  library_env env("/nonexistent-srv", "/nonexistent-cli", nullptr);
  // Declared after env, which unsets this variable. The empty value is enough to switch the debug
  // lines on.
  ScopedEnv debug("MQACCESS_DEBUG", "");
  MqVerbs verbs{};
  testing::internal::CaptureStdout();
  EXPECT_EQ(LoadMQLibrary(nullptr, &verbs), ENOENT);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Loading '/nonexistent-srv/libmqm_r.so'\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Loading '/nonexistent-cli/libmqic_r.so'\n"), std::string::npos) << out;
  testing::internal::CaptureStdout();
  EXPECT_EQ(LoadMQLibrary("mqm", &verbs), ENOENT); // a named choice is not retried
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("libmqic_r.so"), std::string::npos) << out;
}

} // namespace
