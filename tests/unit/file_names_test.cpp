// Output and input file names, opening and rotation.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "files/file_marks.h"
#include "files/file_names.h"
#include "ground/run_context.h"
#include "os_file_test_support.h"
#include "runtime_test_support.h"

namespace {

// Starts each test from the state InitRunContext gives, so counters or names set in one test can
// not reach the next. Assigning a new context within a test is a fresh run in the same directory.
std::unique_ptr<run_context> NewContext() {
  auto rc = std::make_unique<run_context>();
  InitRunContext(rc.get());
  return rc;
}

// Wednesday 22 January 2025, 15:04:05, day 22 of the year.
std::tm FixedTime(int mday = 22, int hour = 15) {
  // tm_year counts from 1900 and tm_mon from zero, so 125 and 0 are January 2025.
  std::tm t{};
  t.tm_year = 125;
  t.tm_mon = 0;
  t.tm_mday = mday;
  t.tm_hour = hour;
  t.tm_min = 4;
  t.tm_sec = 5;
  // The weekday does not follow mday: it is right for the default day 22, and the tests that pass
  // another day do not expand %D.
  t.tm_wday = 3;
  // Holds only because the month is January, where the day of the year is the day of the month
  // less one, counted from zero.
  t.tm_yday = mday - 1;
  return t;
}

// The buffer starts as "unchanged", so an expansion that returns 0 without writing a name shows up
// in the caller's comparison. 256 bytes hold the longest permitted name, 255 characters, and its
// terminator.
std::string Expand(run_context* rc, const char* tmpl, const std::tm& t) {
  char name[256] = "unchanged";
  EXPECT_EQ(ExpandFileNameAt(rc, tmpl, &t, name), 0) << tmpl;
  return name;
}

void WriteFile(const std::string& path, const std::string& text) {
  // The temporary stream is closed at the end of the statement, so the text is in the file before
  // the caller goes on. Binary mode keeps the line ends as given.
  std::ofstream(path, std::ios::binary) << text;
}

// A file that can not be opened also reads as an empty string, so comparing with "" does not prove
// that the file exists.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A run of the same letter is matched greedily: %mmm is the full month name, not %m and a letter,
// and in %mmmm the fourth m is left as plain text. An unknown insert vanishes with its letter, and
// so does a lone % at the end.
TEST(ExpandFileName, EveryInsertTakesItsLongestForm) {
  auto rc = NewContext();
  rc->msg_number = 7;
  rc->files_written = 2; // files_read 0: %n is the next output file
  // %o is one above this count, hence 5, while %i shows msg_number as it stands.
  rc->msgs_selected = 4;
  const struct {
    const char* tmpl;
    const char* name;
  } cases[] = {
      {"%%", "%"},
      {"%i", "7"},
      {"%I", "00007"},
      {"%n", "3"},
      {"%N", "00003"},
      {"%o", "5"},
      {"%O", "00005"},
      {"%C", "20250122"},
      {"%c", "250122"},
      {"%t", "150405"},
      {"%y", "2025"},
      {"%yy", "25"},
      {"%m", "Jan"},
      {"%mm", "01"},
      {"%mmm", "January"},
      {"%d", "22"},
      {"%dd", "22nd"},
      {"%D", "Wed"},
      {"%DD", "Wednesday"},
      {"%H", "15"},
      {"%HH", "15"},
      {"%h", "03"},
      {"%hh", "3"},
      {"%M", "04"},
      {"%S", "05"},
      {"%P", "PM"},
      {"%p", "pm"},
      {"%J", "022"},
      {"%j", "021"},
      {"a%qb", "ab"},
      {"end%", "end"},
      {"%mmmm", "Januarym"},
      {"out%N.dat", "out00003.dat"},
      {"%y%mm%d-%H%M%S", "20250122-150405"},
      {"plain.txt", "plain.txt"},
  };
  std::tm t = FixedTime();
  for (const auto& c : cases)
    EXPECT_EQ(Expand(rc.get(), c.tmpl, t), c.name) << c.tmpl;
}

TEST(ExpandFileName, FileNumberAndClockEdges) {
  auto rc = NewContext();
  rc->files_read = 4;
  rc->files_written = 9;
  // A nonzero files_read is used as it is; otherwise the result would have been files_written + 1,
  // that is in10.
  EXPECT_EQ(Expand(rc.get(), "in%n", FixedTime()), "in4"); // reading counts first

  // 11, 12 and 13 take "th" although they end in 1, 2 and 3; 21, 22 and 23 go back to the endings
  // of the last digit.
  const struct {
    int mday;
    const char* dd;
  } days[] = {{1, "1st"},   {2, "2nd"},   {3, "3rd"},   {4, "4th"},   {11, "11th"}, {12, "12th"},
              {13, "13th"}, {21, "21st"}, {22, "22nd"}, {23, "23rd"}, {30, "30th"}, {31, "31st"}};
  for (const auto& d : days)
    EXPECT_EQ(Expand(rc.get(), "%dd", FixedTime(d.mday)), d.dd);

  // The twelve-hour clock runs from 0 to 11, so midnight and noon both give 0 and only %P tells
  // them apart. The doubled letters drop the leading zero that %h keeps.
  EXPECT_EQ(Expand(rc.get(), "%hh %h %P %p %HH", FixedTime(22, 0)), "0 00 AM am 0");
  EXPECT_EQ(Expand(rc.get(), "%hh %P", FixedTime(22, 12)), "0 PM");
}

TEST(ExpandFileName, NameLongerThan255IsRefused) {
  auto rc = NewContext();
  // 250 characters plus the 8 of %C make 258, over the limit; with the 4 of %y they make 254.
  std::string tmpl(250, 'x');
  std::tm t = FixedTime();
  char name[256];
  EXPECT_EQ(ExpandFileNameAt(rc.get(), (tmpl + "%C").c_str(), &t, name), 2208);
  EXPECT_NE(std::strstr(rc->msg_text, "longer than 255"), nullptr);
  EXPECT_EQ(ExpandFileNameAt(rc.get(), (tmpl + "%y").c_str(), &t, name), 0); // 254 fits
  EXPECT_EQ(std::strlen(name), 254u);
}

TEST(NextGenericName, ReadingContinuesTheSeries) {
  auto rc = NewContext();
  std::strcpy(rc->gen_dir, "./");
  std::strcpy(rc->gen_base, "Q1");
  std::strcpy(rc->gen_ext, ".trv");
  // One file has been read, so the name carries number 2. It is put together from directory, base,
  // '$', number and extension.
  rc->files_read = 1;
  char name[256];
  ASSERT_EQ(NextGenericName(rc.get(), name), 0);
  EXPECT_STREQ(name, "./Q1$2.trv");
}

// The first output file is written without a number. When a second is wanted, the call renames the
// first to $1 and returns $2, so cur_out_file must name a file that exists.
TEST(NextGenericName, SecondOutputFileNumbersTheFirst) {
  TempDir dir;
  auto rc = NewContext();
  std::snprintf(rc->gen_dir, sizeof rc->gen_dir, "%s/", dir.path.c_str());
  std::strcpy(rc->gen_base, "Q1");
  std::strcpy(rc->gen_ext, ".trv");
  std::snprintf(rc->cur_out_file, sizeof rc->cur_out_file, "%s", dir.File("Q1.trv").c_str());
  WriteFile(rc->cur_out_file, "first\n");

  char name[256];
  ASSERT_EQ(NextGenericName(rc.get(), name), 0);
  EXPECT_EQ(std::string(name), dir.File("Q1$2.trv"));
  EXPECT_EQ(rc->files_written, 1);
  EXPECT_EQ(ReadAll(dir.File("Q1$1.trv")), "first\n");

  // The test raises the count itself because no open takes place here. From now on only the number
  // grows and nothing is renamed.
  rc->files_written = 2; // the second file was opened
  ASSERT_EQ(NextGenericName(rc.get(), name), 0);
  EXPECT_EQ(std::string(name), dir.File("Q1$3.trv"));

  // A count of zero asks for the renaming again, this time of a file that was never made, so the
  // call fails.
  rc->files_written = 0;
  std::snprintf(rc->cur_out_file, sizeof rc->cur_out_file, "%s", dir.File("gone.trv").c_str());
  EXPECT_EQ(NextGenericName(rc.get(), name), 2208);
  EXPECT_NE(std::strstr(rc->msg_text, "Can not rename file '"), nullptr);
}

// Composing puts the kind first and adds the text without judging it; validity is a separate
// check. An 'a' replaces the 'w' of an output file and is dropped for input. A valid mode has no
// letter twice, not both b and t, and an x only for writing and at the end, so "wb+x" passes and
// "wxb" does not.
TEST(AccessMode, ComposedFromTheDashAText) {
  const struct {
    const char* text; // -a, or null
    char kind;
    const char* mode;
    bool valid;
  } cases[] = {
      {nullptr, 'r', "r", true},  {nullptr, 'w', "w", true}, {"b", 'r', "rb", true},
      {"b", 'w', "wb", true},     {"t", 'w', "wt", true},    {"a", 'w', "a", true},
      {"a", 'r', "r", true},      {"ab", 'r', "rb", true},   {"w+", 'r', "r+", true},
      {"+b", 'w', "w+b", true},   {"b+", 'w', "wb+", true},  {"x", 'w', "wx", true},
      {"b+x", 'w', "wb+x", true}, {"x", 'r', "rx", false},   {"rb", 'w', "wrb", false},
      {"bb", 'w', "wbb", false},  {"++", 'r', "r++", false}, {"bt", 'w', "wbt", false},
      {"xb", 'w', "wxb", false},  {"z", 'w', "wz", false},   {"a+", 'w', "a+", true},
  };
  for (const auto& c : cases) {
    char mode[21];
    ComposeAccessMode(c.text, c.kind, mode);
    EXPECT_STREQ(mode, c.mode) << (c.text ? c.text : "(none)") << ' ' << c.kind;
    EXPECT_EQ(IsValidAccessMode(mode), c.valid) << mode;
  }
  char mode[21];
  ComposeAccessMode("bbbbbbbbbbbbbbbbbbbbbbbbbbbb", 'w', mode);
  EXPECT_EQ(std::strlen(mode), 20u); // 'w' and at most 19 characters of the text
}

class OpenFilesTest : public ::testing::Test {
protected:
  TempDir dir;
  std::unique_ptr<run_context> rc = NewContext();
  // Runs after a failed ASSERT too, so a file the test left open is closed while dir and rc still
  // exist.
  void TearDown() override {
    CloseInputFile(rc.get());
    CloseOutputFile(rc.get());
    ReleaseFileMarks(rc.get());
  }
  void SetIn(const std::string& t) {
    std::snprintf(rc->in_file, sizeof rc->in_file, "%s", t.c_str());
  }
  void SetOut(const std::string& t) {
    std::snprintf(rc->out_file, sizeof rc->out_file, "%s", t.c_str());
  }
};

// The number in the name is that of the file about to be opened: with files_read at 1 the open
// looks for in2. A failed open leaves the count as it was, so it tells how many files were really
// opened.
TEST_F(OpenFilesTest, InputSeriesEndsQuietlyButAMissingFirstFileIsAnError) {
  SetIn(dir.File("in%n"));
  EXPECT_EQ(OpenFiles(rc.get(), 0, 1, 0), 2208);
  EXPECT_EQ(std::string(rc->msg_text), "Can not open input file '" + dir.File("in1") + "'\n");
  EXPECT_EQ(rc->files_read, 0);

  rc = NewContext();
  SetIn(dir.File("in%n"));
  WriteFile(dir.File("in1"), "* TROVE\n");
  ASSERT_EQ(OpenFiles(rc.get(), 0, 1, 0), 0);
  EXPECT_EQ(rc->files_read, 1);
  EXPECT_EQ(std::string(rc->cur_in_file), dir.File("in1"));
  CloseInputFile(rc.get());
  // in2 missing: the end of the series, told apart from any failure.
  EXPECT_EQ(OpenFiles(rc.get(), 0, OPEN_NEXT_OF_SERIES, 0), SERIES_ENDED);
  EXPECT_STREQ(rc->msg_text, "");
  EXPECT_EQ(rc->files_read, 1);

  // Asked for as a file of its own, a missing later file is a failure that
  // says so (it used to be 2208 with no text).
  rc = NewContext();
  SetIn(dir.File("in%n"));
  ASSERT_EQ(OpenFiles(rc.get(), 0, 1, 0), 0);
  CloseInputFile(rc.get());
  EXPECT_EQ(OpenFiles(rc.get(), 0, 1, 0), 2208);
  EXPECT_EQ(std::string(rc->msg_text), "Can not open input file '" + dir.File("in2") + "'\n");
  EXPECT_EQ(rc->files_read, 1);
}

TEST_F(OpenFilesTest, SameInputNameTwiceIsRefused) {
  WriteFile(dir.File("in.trv"), "* TROVE\n");
  SetIn(dir.File("in.trv"));
  ASSERT_EQ(OpenFiles(rc.get(), 0, 1, 0), 0);
  // Closing does not forget the name. A name without inserts expands to the same text again, and
  // the second open is refused.
  CloseInputFile(rc.get());
  EXPECT_EQ(OpenFiles(rc.get(), 0, 1, 0), 2208);
  EXPECT_EQ(std::string(rc->msg_text), "Duplicate input file '" + dir.File("in.trv") + "'\n");
}

TEST_F(OpenFilesTest, ModeTheLibraryWouldNotKnowFailsTheOpen) {
  WriteFile(dir.File("in.trv"), "* TROVE\n");
  SetIn(dir.File("in.trv"));
  // For reading this becomes "rx", which is not valid. When a mode was given, the message shows
  // the composed one in brackets.
  rc->fopen_mode = "x";
  EXPECT_EQ(OpenFiles(rc.get(), 0, 1, 0), 2208);
  EXPECT_EQ(std::string(rc->msg_text),
            "Can not open input file '" + dir.File("in.trv") + "'(rx)\n");
  SetIn("");
  SetOut(dir.File("out.trv"));
  rc->fopen_mode = "rb";
  EXPECT_EQ(OpenFiles(rc.get(), 0, 0, 1), 2208);
  EXPECT_EQ(std::string(rc->msg_text),
            "Can not open output file '" + dir.File("out.trv") + "'(wrb)\n");
  EXPECT_EQ(rc->files_written, 0);
}

TEST_F(OpenFilesTest, StdoutAndNullAreNeitherCountedNorAsked) {
  for (const char* name : {"stdout", "null"}) {
    SetOut(name);
    // Cleared for each name, so that the flag checked below was set by this open. Both names give
    // stdout as the file; only the flag tells "null" apart.
    rc->out_null = 0;
    ASSERT_EQ(OpenFiles(rc.get(), 0, 0, 1), 0);
    EXPECT_TRUE(OsFileIsStdout(rc->out_fp));
    EXPECT_EQ(rc->out_null, std::strcmp(name, "null") == 0 ? 1 : 0);
    EXPECT_EQ(rc->files_written, 0);
    EXPECT_EQ(CloseOutputFile(rc.get()), 0);
  }
}

TEST_F(OpenFilesTest, ExistingFileKeptWithoutATerminalOverwrittenWithForceAppendedWithA) {
  std::string path = dir.File("out.trv");
  WriteFile(path, "old\n");
  SetOut(path);
  EXPECT_EQ(OpenFiles(rc.get(), 0, 0, 1), 2208);
  EXPECT_EQ(std::string(rc->msg_text), "File '" + path + "' already exists.\n");
  EXPECT_EQ(ReadAll(path), "old\n");

  // Appending destroys nothing, so the file that was refused above is now opened without force or
  // a question.
  rc->fopen_mode = "a";
  ASSERT_EQ(OpenFiles(rc.get(), 0, 0, 1), 0);
  OsFileWrite(rc->out_fp, "new\n", 4);
  ASSERT_EQ(CloseOutputFile(rc.get()), 0);
  EXPECT_EQ(ReadAll(path), "old\nnew\n");

  EXPECT_EQ(rc->files_written, 1);

  rc->files_written = 0; // another run
  rc->fopen_mode = nullptr;
  // Nothing is written after this open, so the empty file shows that the open itself cut off the
  // old text.
  rc->opts |= FORCE_OVERWRITE;
  ASSERT_EQ(OpenFiles(rc.get(), 0, 0, 1), 0);
  ASSERT_EQ(CloseOutputFile(rc.get()), 0);
  EXPECT_EQ(ReadAll(path), "");
}

// The second argument of OpenFiles allows the question. An answer that is not understood brings it
// again, the end of the input counts as no, and "all" sets FORCE_OVERWRITE for the files that
// follow.
TEST_F(OpenFilesTest, OverwriteQuestionAsksUntilYesNoOrAll) {
  std::string path = dir.File("out.trv");
  SetOut(path);
  const struct {
    const char* answers;
    int status;
    bool force_after;
  } cases[] = {
      {"maybe\ny\n", 0, false}, {"?\nno\n", 2208, false}, {"all\n", 0, true}, {"", 2208, false}};
  for (const auto& c : cases) {
    WriteFile(path, "old\n");
    WriteFile(dir.File("answers"), c.answers);
    // Opening stdin anew for each case drops whatever the case before left unread, and its
    // end-of-file state.
    ASSERT_NE(std::freopen(dir.File("answers").c_str(), "r", stdin), nullptr);
    // The "all" case leaves this flag set, and the next case would then never ask.
    rc->opts &= ~FORCE_OVERWRITE;
    rc->files_written = 0; // each case is a run of its own
    testing::internal::CaptureStderr();
    EXPECT_EQ(OpenFiles(rc.get(), 1, 0, 1), c.status) << c.answers;
    std::string asked = testing::internal::GetCapturedStderr();
    EXPECT_NE(asked.find("File '" + path + "' exists - overwrite (y)es/(n)o/(a)ll ?\n"),
              std::string::npos);
    EXPECT_EQ((rc->opts & FORCE_OVERWRITE) != 0, c.force_after) << c.answers;
    EXPECT_EQ(CloseOutputFile(rc.get()), 0);
  }
  // Takes stdin off the answers file in the temporary directory before the test ends.
  ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr);
}

TEST_F(OpenFilesTest, NumberedOutputNeverReplacesTheFileJustWritten) {
  SetOut(dir.File("out%N.trv"));
  ASSERT_EQ(OpenFiles(rc.get(), 0, 0, 1), 0); // reading a queue: files_written + 1
  ASSERT_EQ(CloseOutputFile(rc.get()), 0);
  ASSERT_EQ(OpenFiles(rc.get(), 0, 0, 1), 0);
  EXPECT_EQ(std::string(rc->cur_out_file), dir.File("out00002.trv"));
  ASSERT_EQ(CloseOutputFile(rc.get()), 0);

  rc->files_read = 1; // reading one file: %N stays 1 for every output file
  rc->files_written = 0;
  // Even force does not permit writing over the file this run has just closed: the second open
  // expands to out00001 again and is refused, and the first text stays.
  rc->opts |= FORCE_OVERWRITE;
  ASSERT_EQ(OpenFiles(rc.get(), 0, 0, 1), 0);
  OsFileWrite(rc->out_fp, "first\n", 6);
  ASSERT_EQ(CloseOutputFile(rc.get()), 0);
  EXPECT_EQ(OpenFiles(rc.get(), 0, 0, 1), 2208);
  EXPECT_EQ(std::string(rc->msg_text),
            "Duplicate output file '" + dir.File("out00001.trv") + "'\n");
  EXPECT_EQ(ReadAll(dir.File("out00001.trv")), "first\n");
}

TEST(Rotation, RoomSizeMessageAndAgeLimits) {
  auto rc = NewContext();
  os_file* fp = ScratchOutput();
  ASSERT_NE(fp, nullptr);
  rc->out_fp = fp;
  std::string block(600000, 'x');
  OsFileWrite(fp, block.data(), block.size());

  // 250000 bytes are refused although they are fewer than the room, so the check allows for a
  // message taking more space in the file than its length. Twice the length would be 500000 and
  // 400000, one on each side of 448576.
  rc->limit_size = 1048576; // 448576 bytes of room left
  rc->msg_len = 250000;
  EXPECT_TRUE(OutputRoomTooSmall(rc.get()));
  rc->msg_len = 200000;
  EXPECT_FALSE(OutputRoomTooSmall(rc.get()));
  rc->limit_size = 0;
  EXPECT_FALSE(OutputRoomTooSmall(rc.get()));

  // The time is passed in, so the age limits are tested without waiting. Limits are inclusive: the
  // second message reaches a limit of 2, and second 1060 an age of 60 for a file opened at 1000.
  rc->limit_msgs = 2;
  rc->out_file_msgs = 1;
  rc->out_file_open_time = 1000;
  EXPECT_FALSE(OutputLimitReached(rc.get(), 1000));
  rc->out_file_msgs = 2;
  EXPECT_TRUE(OutputLimitReached(rc.get(), 1000));
  rc->limit_msgs = 0;
  rc->limit_age = 60;
  EXPECT_FALSE(OutputLimitReached(rc.get(), 1059));
  EXPECT_TRUE(OutputLimitReached(rc.get(), 1060));
  EXPECT_EQ(OutputAgeLeft(rc.get(), 1030), 30);
  // Past the limit the time left stays at 0, because -1 means that there is no limit to wait for.
  EXPECT_EQ(OutputAgeLeft(rc.get(), 1090), 0);
  rc->out_file_msgs = 0; // an empty file waits for ever
  EXPECT_EQ(OutputAgeLeft(rc.get(), 1090), -1);
  rc->limit_age = 0;
  // The 600000 bytes written above reach this limit exactly, and one byte more is not reached. The
  // size counts even with out_file_msgs at 0.
  rc->limit_size = 600000;
  EXPECT_TRUE(OutputLimitReached(rc.get(), 1000));
  rc->limit_size = 600001;
  EXPECT_FALSE(OutputLimitReached(rc.get(), 1000));

  // The file is closed here, so the pointer must be cleared as well. Five messages against a limit
  // of 1 would otherwise ask for a new file.
  OsFileClose(fp);
  rc->out_fp = nullptr;
  rc->limit_msgs = 1;
  rc->out_file_msgs = 5;
  EXPECT_FALSE(OutputLimitReached(rc.get(), 1000)); // nothing open, nothing to close
}

} // namespace
