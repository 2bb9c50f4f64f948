// The POSIX layer: files, directories, processes, libraries, locks, events,
// clocks and the terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "runtime/os_file.h"
#include "runtime_test_support.h"

namespace fs = std::filesystem;

// These tests run the POSIX layer against the live system: each makes the files, processes,
// threads or pseudo-terminal it needs, calls the layer, and compares the outcome with errno
// values, std::filesystem, the C library or known text. They share no variables, yet the
// environment and descriptors 0 and 1 belong to the whole process, so a test that changes them
// does so for a limited stretch. Small callbacks drive the directory listing, and PtyStdio
// supplies the terminal that a test run may not have.
TEST(OsFiles, TempDirComesFromTmpdirWithoutTrailingSlash) {
  struct Case {
    const char* tmpdir;
    const char* expected;
  };
  // A null tmpdir stands for an unset variable, and an empty one gives the same default. Every
  // trailing slash goes, so "/a//" becomes "/a", but "/" stays, since stripping it would leave no
  // path at all.
  const Case cases[] = {
      {nullptr, "/tmp"}, {"", "/tmp"}, {"/var/x/", "/var/x"}, {"/a//", "/a"}, {"/", "/"}};
  for (const Case& c : cases) {
    ScopedEnv env("TMPDIR", c.tmpdir);
    EXPECT_STREQ(OsTempDir(), c.expected) << (c.tmpdir ? c.tmpdir : "unset");
  }
}

TEST(OsFiles, TempFileIsPrivateReadableAndWritable) {
  TempDir dir;
  ScopedEnv env("TMPDIR", dir.path.c_str());
  char name[256];
  os_file* fp = OsFileTemp(name, sizeof name);
  ASSERT_NE(fp, nullptr);
  // With a start position of 0, rfind matches only at the beginning, so the result is 0 for a name
  // inside dir and npos otherwise.
  EXPECT_EQ(std::string(name).rfind(dir.path + "/", 0), 0u) << name;
  // The comparison is exact: a single permission bit for the group or for others fails it.
  EXPECT_EQ(fs::status(name).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(OsFileWrite(fp, "hello", 5), 0);
  // The drain moves the five bytes out of the buffer before the size is taken and the same handle
  // turns from writing to reading.
  EXPECT_EQ(OsFileDrain(fp), 0);
  EXPECT_EQ(OsFileSize(fp), 5);
  EXPECT_EQ(OsFileRewind(fp), 0);
  // Eight zeroed bytes leave a terminator after the five that are read, which the string
  // comparison needs.
  char back[8] = {};
  EXPECT_EQ(OsFileRead(fp, back, 5), 5u);
  EXPECT_STREQ(back, "hello");
  EXPECT_EQ(OsFileClose(fp), 0);

  char tiny[8];
  EXPECT_EQ(OsFileTemp(tiny, sizeof tiny), nullptr); // the name does not fit
}

TEST(OsFiles, OpenNoFollowTruncatesFilesAndRefusesSymlinks) {
  TempDir dir;
  std::string target = dir.File("target"), link = dir.File("link");
  std::ofstream(target) << "keep";
  fs::create_symlink(target, link);
  // Cleared first, so that ELOOP can only come from the call below.
  errno = 0;
  EXPECT_EQ(OsFileCreateNoFollow(link.c_str()), nullptr);
  EXPECT_EQ(errno, ELOOP);
  // The refusal must come before any truncation: the file behind the link still has its text.
  EXPECT_EQ(ReadFile(target), "keep");

  os_file* fp = OsFileCreateNoFollow(target.c_str());
  ASSERT_NE(fp, nullptr);
  EXPECT_EQ(OsFileWrite(fp, "new", 3), 0);
  EXPECT_EQ(OsFileClose(fp), 0);
  // The new text is shorter than the old on purpose: without truncation the file would read
  // "newp".
  EXPECT_EQ(ReadFile(target), "new");
}

// These calls hand back the errno itself, with 0 for success. Each is repeated once its source is
// gone, which must give ENOENT.
TEST(OsFiles, RemoveRenameAndExistsReportErrno) {
  TempDir dir;
  std::string a = dir.File("a"), b = dir.File("b");
  std::ofstream(a) << "x";
  EXPECT_TRUE(OsFileExists(a.c_str()));
  EXPECT_EQ(OsRename(a.c_str(), b.c_str()), 0);
  EXPECT_FALSE(OsFileExists(a.c_str()));
  EXPECT_EQ(OsRename(a.c_str(), b.c_str()), ENOENT);
  EXPECT_EQ(OsRemove(b.c_str()), 0);
  EXPECT_EQ(OsRemove(b.c_str()), ENOENT);
}

TEST(OsFiles, TheBufferHoldsDataUntilTheClose) {
  TempDir dir;
  std::string path = dir.File("big");
  // The buffer of 1,048,576 bytes is larger than the 100,000 written, so nothing has to reach the
  // file before the close.
  os_file* fp = OsFileOpen(path.c_str(), "w", 1 << 20);
  ASSERT_NE(fp, nullptr);
  std::string block(100000, 'x');
  EXPECT_EQ(OsFileWrite(fp, block.data(), block.size()), 0);
  EXPECT_EQ(fs::file_size(path), 0u); // still in the large buffer
  EXPECT_EQ(OsFileClose(fp), 0);
  EXPECT_EQ(fs::file_size(path), block.size());
}

namespace {

// The 0 returned asks for the next name. The set makes its own string of the name and puts the
// names in a fixed order, whatever order the directory gives them in.
int CollectName(void* ctx, const char* name) {
  static_cast<std::set<std::string>*>(ctx)->insert(name);
  return 0;
}

// A result other than 0 ends the listing and becomes the result of OsListDir itself; the counter
// shows that no second call followed.
int StopAtFirst(void* ctx, const char*) {
  ++*static_cast<int*>(ctx);
  return 7;
}

} // namespace

// Symbolic links are judged by their target: filelink leads to a regular file and is listed,
// dirlink leads to a directory and is not. The FIFO and the subdirectory are left out, and the
// listing does not descend to sub/inner.
TEST(OsFiles, ListDirGivesRegularFilesOnly) {
  TempDir dir;
  std::ofstream(dir.File("a.msg")) << "1";
  std::ofstream(dir.File("b.msg")) << "2";
  fs::create_directory(dir.File("sub"));
  std::ofstream(dir.File("sub/inner")) << "3";
  fs::create_directory_symlink(dir.File("sub"), dir.File("dirlink"));
  fs::create_symlink(dir.File("a.msg"), dir.File("filelink"));
  ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);

  std::set<std::string> names;
  EXPECT_EQ(OsListDir(dir.path.c_str(), CollectName, &names), 0);
  EXPECT_EQ(names, (std::set<std::string>{"a.msg", "b.msg", "filelink"}));

  int calls = 0;
  EXPECT_EQ(OsListDir(dir.path.c_str(), StopAtFirst, &calls), 7);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(OsListDir(dir.File("none").c_str(), CollectName, &names), -1);
}

// One shell writes to both streams in turn, so the order in the shared pipe is the order of the
// two echo commands. The close gives the exit status, and a program that can't be started is
// reported by the spawn itself, as null with an errno in status.
TEST(OsProcess, ChildOutputAndErrorShareOnePipe) {
  const char* argv[] = {"/bin/sh", "-c", "echo out; echo err >&2; exit 3", nullptr};
  int status = -1;
  os_child* c = OsSpawnPiped(argv, &status);
  ASSERT_NE(c, nullptr);
  std::string got;
  for (int ch; (ch = OsChildReadByte(c)) != -1;)
    got += static_cast<char>(ch);
  EXPECT_EQ(got, "out\nerr\n");
  EXPECT_EQ(OsChildClose(c), 3);

  const char* missing[] = {"/nonexistent/dmpmqlog", nullptr};
  EXPECT_EQ(OsSpawnPiped(missing, &status), nullptr);
  EXPECT_EQ(status, ENOENT);
}

TEST(OsProcess, ReadsBytesBeyondOneInternalBuffer) {
  const char* argv[] = {
      "/bin/sh", "-c", "i=0; while [ $i -lt 1000 ]; do echo 0123456789; i=$((i+1)); done", nullptr};
  int status = 0;
  os_child* c = OsSpawnPiped(argv, &status);
  ASSERT_NE(c, nullptr);
  std::size_t count = 0, digits_ok = 0;
  // Each line is 11 bytes, ten digits and a line feed, so count % 11 tells which byte is due: byte
  // 21 gives 10, a line feed, and byte 22 gives 0, the digit '0'. A lost or doubled byte shifts
  // all that follow.
  for (int ch; (ch = OsChildReadByte(c)) != -1; ++count)
    digits_ok += ch == (count % 11 == 10 ? '\n' : '0' + static_cast<int>(count % 11));
  EXPECT_EQ(count, 11000u);
  EXPECT_EQ(digits_ok, count);
  EXPECT_EQ(OsChildClose(c), 0);
}

TEST(OsLibrary, LoadReportsErrnoAndTextOrFindsSymbols) {
  int status = 0;
  const char* text = nullptr;
  EXPECT_EQ(OsLoadLibrary("/nonexistent/libmqm_r.so", &status, &text), nullptr);
  EXPECT_EQ(status, ENOENT);
  ASSERT_NE(text, nullptr);
  EXPECT_NE(std::string(text).find("/nonexistent/libmqm_r.so"), std::string::npos) << text;

  TempDir dir;
  std::ofstream(dir.File("libnot.so")) << "not a library";
  EXPECT_EQ(OsLoadLibrary(dir.File("libnot.so").c_str(), &status, &text), nullptr);
  EXPECT_EQ(status, 1); // there, but no shared object: no errno to give
  EXPECT_NE(std::string(text).find("libnot.so"), std::string::npos) << text;

  void* libc = OsLoadLibrary("libc.so.6", &status, &text);
  ASSERT_NE(libc, nullptr);
  EXPECT_NE(OsLibrarySymbol(libc, "strlen"), nullptr);
  EXPECT_EQ(OsLibrarySymbol(libc, "NoSuchEntryPoint"), nullptr);
  OsFreeLibrary(libc);
}

TEST(OsSync, MutexWaitTimesOutWith258WhileHeldElsewhere) {
  os_mutex* m = OsMutexCreate();
  ASSERT_NE(m, nullptr);
  // The phase goes from 0 to 1 once the holder has the mutex, and to 2 when it may let go. The
  // waits below are therefore sure to meet a held mutex, and the holder unlocks what it locked.
  std::atomic<int> phase{0};
  std::thread holder([&] {
    OsMutexLock(m, 0xFFFFFFFF);
    phase = 1;
    while (phase != 2)
      std::this_thread::yield();
    OsMutexUnlock(m);
  });
  while (phase != 1)
    std::this_thread::yield();
  EXPECT_EQ(OsMutexLock(m, 0), 258u);
  EXPECT_EQ(OsMutexLock(m, 30), 258u);
  phase = 2;
  holder.join();
  EXPECT_EQ(OsMutexLock(m, 30), 0u);
  OsMutexUnlock(m);
  OsMutexDestroy(m);
}

TEST(OsSync, EventResetsAfterWakingOneWaiter) {
  os_event* e = OsEventCreate();
  ASSERT_NE(e, nullptr);
  EXPECT_FALSE(OsEventWait(e, 0));
  EXPECT_FALSE(OsEventWait(e, 20));
  OsEventSet(e);
  EXPECT_TRUE(OsEventWait(e, 0));
  EXPECT_FALSE(OsEventWait(e, 0)); // the wait consumed it

  std::atomic<bool> woke{false};
  std::thread waiter([&] { woke = OsEventWait(e, 0xFFFFFFFF); });
  // The set may come before the waiter has begun to wait. The event stays set until a wait takes
  // it, so the thread wakes in either order.
  OsEventSet(e);
  waiter.join();
  EXPECT_TRUE(woke.load());
  OsEventDestroy(e);
}

TEST(OsClock, TicksAdvanceAcrossASleepAndWallClockMatchesTime) {
  std::uint64_t before = OsTickMs();
  OsSleepMs(20);
  EXPECT_GE(OsTickMs() - before, 20u);

  std::int64_t secs = 0;
  int millis = -1;
  OsWallClock(&secs, &millis);
  // The two clocks are read one after the other and a second may turn between them, hence the
  // difference of 1 allowed.
  EXPECT_LE(std::llabs(secs - static_cast<std::int64_t>(std::time(nullptr))), 1);
  EXPECT_GE(millis, 0);
  EXPECT_LE(millis, 999);
  EXPECT_NE(OsThreadId(), 0u);
}

TEST(OsEnv, GetEnvSeesSetAndUnset) {
  ScopedEnv set("TROVE_OS_TEST", "value");
  EXPECT_STREQ(OsGetEnv("TROVE_OS_TEST"), "value");
  set.Set(nullptr);
  EXPECT_EQ(OsGetEnv("TROVE_OS_TEST"), nullptr);
}

namespace {

// Puts the slave side of a pseudo-terminal on standard input and output for
// one scope.
struct PtyStdio {
  // A descriptor of -1 was never opened or saved, and the destructor leaves it alone.
  int master = -1, slave = -1, saved_in = -1, saved_out = -1;
  PtyStdio() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    // Leaving here keeps slave at -1, so ok() is false and the standard descriptors have not been
    // touched.
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    // Text still buffered for the real output would otherwise come out on the pseudo-terminal
    // after the switch.
    std::fflush(stdout);
    saved_in = dup(STDIN_FILENO);
    saved_out = dup(STDOUT_FILENO);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
  }
  ~PtyStdio() {
    // The saved copies go back over 0 and 1 before the pseudo-terminal's own descriptors are
    // closed.
    if (saved_in >= 0) dup2(saved_in, STDIN_FILENO), close(saved_in);
    if (saved_out >= 0) dup2(saved_out, STDOUT_FILENO), close(saved_out);
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
  bool ok() const { return slave >= 0; }
};

tcflag_t LocalModes() {
  termios t{};
  tcgetattr(STDIN_FILENO, &t);
  return t.c_lflag;
}

} // namespace

TEST(OsTerminal, RowsAndRawModeOnAPseudoTerminal) {
  PtyStdio pty;
  ASSERT_TRUE(pty.ok());
  EXPECT_TRUE(OsStdinIsTerminal());
  EXPECT_TRUE(OsStdoutIsTerminal());
  winsize ws{};
  // 37 rows differ from the fallback of 24, so the check can't pass on the default.
  ws.ws_row = 37;
  ws.ws_col = 100;
  ASSERT_EQ(ioctl(pty.slave, TIOCSWINSZ, &ws), 0);
  EXPECT_EQ(OsTerminalRows(), 37);

  tcflag_t modes = LocalModes();
  ASSERT_NE(modes & (ICANON | ECHO), 0u);
  EXPECT_TRUE(OsTerminalRawMode(true));
  EXPECT_EQ(LocalModes() & (ICANON | ECHO), 0u);
  EXPECT_TRUE(OsTerminalRawMode(false));
  // All local modes are compared, not just the two that raw mode is checked for: switching back
  // must restore the earlier settings whole.
  EXPECT_EQ(LocalModes(), modes);
}

TEST(OsTerminal, RowsDefaultTo24AndRawModeFailsWithoutATerminal) {
  TempDir dir;
  std::string path = dir.File("plain");
  int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  std::fflush(stdout);
  int saved_in = dup(STDIN_FILENO), saved_out = dup(STDOUT_FILENO);
  dup2(fd, STDIN_FILENO);
  dup2(fd, STDOUT_FILENO);
  // The results are only collected while the plain file stands in for the terminal. They are
  // checked after the descriptors are back, so that a failure message reaches the real output.
  int rows = OsTerminalRows();
  bool raw = OsTerminalRawMode(true);
  bool tty = OsStdoutIsTerminal();
  dup2(saved_in, STDIN_FILENO);
  dup2(saved_out, STDOUT_FILENO);
  close(saved_in);
  close(saved_out);
  close(fd);
  EXPECT_EQ(rows, 24);
  EXPECT_FALSE(raw);
  EXPECT_FALSE(tty);
}
