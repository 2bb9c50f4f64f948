// The integrity marks of message files, attacked: a file cut at every
// offset, a byte changed in every data line, blocks taken out, files
// joined, line ends converted, and old files without marks.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "msgfile_test_support.h"

namespace {

using std::string;

struct Message {
  MQMD md;
  string data;
};

std::vector<Message> ThreeMessages() {
  std::vector<Message> m(3, {ReadDefaults(), ""});
  SetText(m[0].md.Format, "MQSTR");
  m[0].data = "first message, long enough for two hex lines";
  m[1].data = string("\0\x01\xff second", 10);
  m[2].data = ""; // an empty message: the line "X " alone
  return m;
}

// The file the writer makes: header, blocks, end line. *ends gets the
// offset after each block (the places between two messages).
string Write(const std::vector<Message>& messages, std::vector<std::size_t>* ends = nullptr,
             std::uint32_t opts = 0) {
  FileContext w;
  w.rc->opts = opts;
  string file = w.Header(nullptr);
  for (const Message& m : messages) {
    int status;
    file += w.Write(m.md, m.data, &status);
    EXPECT_EQ(status, 0) << w.rc->msg_text;
    if (ends != nullptr) ends->push_back(file.size());
  }
  return file + w.End();
}

// What a reader makes of a file: the messages it delivered, and its
// final status and text.
struct Reading {
  std::vector<Message> messages;
  int status = 0;
  string text;
};

Reading Read(const string& file, std::uint32_t opts3 = 0) {
  FileContext r;
  r.rc->opts3 = opts3;
  r.Open(file);
  Reading out;
  for (int guard = 0; guard < 100; ++guard) {
    int end = 0;
    out.status = ReadFileMessage(r.rc, &end);
    if (out.status != 0 || end) break;
    out.messages.push_back({*r.rc->cur_msg, r.Data()});
  }
  out.text = r.rc->msg_text;
  return out;
}

bool Same(const Message& a, const Message& b) {
  return std::memcmp(&a.md, &b.md, sizeof(MQMD)) == 0 && a.data == b.data;
}

const char kCutShort[] =
    "File 'in.trv' was cut short: it ends without the end line its header announces";

TEST(FileMarks, WholeFileReadsBackAndSaysSo) {
  std::vector<Message> sent = ThreeMessages();
  string file = Write(sent);
  EXPECT_EQ(file.substr(file.find('\n') + 1, 51),
            "* Check = XXH3-64, the file ends with an End line\n\n");
  string last = file.substr(file.rfind("* End"));
  std::regex form("\\* End   = 3 messages, ([0-9]+) bytes, XXH3 [0-9A-F]{16}\n");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(last, m, form)) << last;
  const std::size_t first_line = file.find('\n') + 1; // the creation time is not counted
  EXPECT_EQ(std::stoul(m[1]), file.size() - first_line - last.size());
  Reading got = Read(file);
  ASSERT_EQ(got.status, 0) << got.text;
  ASSERT_EQ(got.messages.size(), 3u);
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(Same(got.messages[i], sent[i])) << i;
}

// Wherever the file ends, no message is delivered that is not whole, and
// a file that lacks its end line is refused: cut inside a line, after a
// line, or exactly between two messages.
TEST(FileMarks, CutAtEveryOffsetIsRefusedAndDeliversOnlyWholeMessages) {
  std::vector<Message> sent = ThreeMessages();
  std::vector<std::size_t> ends;
  string file = Write(sent, &ends);
  // Once the announcement is read an end line is wanted.
  const std::size_t check_end = file.find("* Check = XXH3-64") + 17;
  for (std::size_t cut = 0; cut < file.size() - 1; ++cut) {
    Reading got = Read(file.substr(0, cut));
    for (std::size_t i = 0; i < got.messages.size(); ++i)
      ASSERT_TRUE(Same(got.messages[i], sent[i])) << "cut " << cut << " message " << i;
    if (cut < check_end) { // no announcement read: a file of no messages
      EXPECT_TRUE(got.messages.empty()) << "cut " << cut;
      // Refused when it ends inside a header line; a cut after a whole
      // line leaves what an older, unchecked file of no messages holds.
      const bool in_header_line = cut >= std::strlen("* TROVE") && file[cut - 1] != '\n';
      if (!in_header_line) {
        EXPECT_EQ(got.status, 0) << "cut " << cut;
        continue;
      }
      EXPECT_EQ(got.status, MQRC_FILE_SYSTEM_ERROR) << "cut " << cut;
      EXPECT_NE(got.text.find("was cut short in its header, line "), string::npos)
          << "cut " << cut << ": " << got.text;
      continue;
    }
    ASSERT_EQ(got.status, MQRC_FILE_SYSTEM_ERROR) << "cut " << cut;
    EXPECT_LT(got.messages.size(), sent.size()) << "cut " << cut;
    EXPECT_NE(got.text.find("was cut short"), string::npos) << "cut " << cut << ": " << got.text;
  }
  for (std::size_t i = 0; i < ends.size(); ++i) {
    Reading got = Read(file.substr(0, ends[i]));
    EXPECT_EQ(got.status, MQRC_FILE_SYSTEM_ERROR) << "between messages " << i;
    EXPECT_EQ(got.text, kCutShort) << "between messages " << i;
    EXPECT_EQ(got.messages.size(), i) << "the last message before the cut is held back";
  }
  // Only the end line's own line feed may go.
  Reading got = Read(file.substr(0, file.size() - 1));
  EXPECT_EQ(got.status, 0) << got.text;
  EXPECT_EQ(got.messages.size(), 3u);
}

// With -k a file cut anywhere after its announcement loads, and loads
// exactly the messages the cut left whole (closed by their empty line): the
// one the cut fell in, in its descriptor, its data or a part of a line, is
// left out, never delivered with part of its lines.
TEST(FileMarks, CutAtEveryOffsetWithKDeliversExactlyTheWholeMessages) {
  std::vector<Message> sent = ThreeMessages();
  std::vector<std::size_t> ends;
  string file = Write(sent, &ends);
  const std::size_t check_end = file.find("* Check = XXH3-64") + 17;
  testing::internal::CaptureStderr();
  for (std::size_t cut = check_end; cut < file.size() - 1; ++cut) {
    Reading got = Read(file.substr(0, cut), MARKS_IGNORE);
    ASSERT_EQ(got.status, 0) << "cut " << cut << ": " << got.text;
    std::size_t whole = 0; // a message and the empty line that closes it are in
    while (whole < ends.size() && ends[whole] <= cut)
      ++whole;
    ASSERT_EQ(got.messages.size(), whole) << "cut " << cut;
    for (std::size_t i = 0; i < whole; ++i)
      ASSERT_TRUE(Same(got.messages[i], sent[i])) << "cut " << cut << " message " << i;
  }
  string warnings = testing::internal::GetCapturedStderr();
  EXPECT_NE(warnings.find("Warning: the message at line 4 of file 'in.trv' is cut short: left "
                          "out (-k)\n"),
            string::npos)
      << warnings.substr(0, 400);
}

// A changed byte in any data line is refused: a hex digit turned into
// another one reaches the checksum, any other change the line's grammar.
TEST(FileMarks, AChangedByteInADataLineIsRefused) {
  std::vector<Message> sent = ThreeMessages();
  for (std::uint32_t opts : {0u, static_cast<std::uint32_t>(FMT_ASCII_LINES)}) {
    string file = Write(sent, nullptr, opts);
    int changed = 0;
    for (std::size_t at = 0; at < file.size(); ++at) {
      std::size_t line = file.rfind('\n', at - 1) + 1;
      if (at == 0 || file[at] == '\n' || (file[line] != 'X' && file[line] != 'S')) continue;
      for (char to : {'0', 'A', '~', ' '}) {
        if (file[at] == to) continue;
        string bad = file;
        bad[at] = to;
        Reading got = Read(bad);
        EXPECT_NE(got.status, 0) << "byte " << at << " to '" << to << "' layout " << opts;
        ++changed;
      }
    }
    EXPECT_GT(changed, 100);
  }
  string file = Write(sent);
  std::size_t digit = file.find("X 66") + 2; // '6' of 'f'
  file[digit] = '7';
  Reading got = Read(file);
  EXPECT_EQ(got.status, MQRC_FILE_SYSTEM_ERROR);
  EXPECT_EQ(got.text.substr(0, 64),
            "File 'in.trv' has changed since it was written: its checksum is ");
}

TEST(FileMarks, AMessageTakenOutOrAddedIsRefused) {
  std::vector<Message> sent = ThreeMessages();
  std::vector<std::size_t> ends;
  string file = Write(sent, &ends);
  string taken = file.substr(0, ends[0]) + file.substr(ends[1]);
  EXPECT_EQ(Read(taken).text, "File 'in.trv' holds 2 messages where its end line says 3");
  string added =
      file.substr(0, ends[1]) + file.substr(ends[0], ends[1] - ends[0]) + file.substr(ends[1]);
  EXPECT_EQ(Read(added).text, "File 'in.trv' holds 4 messages where its end line says 3");
  string after_end = file + file.substr(ends[0], ends[1] - ends[0]);
  Reading got = Read(after_end);
  EXPECT_EQ(got.status, MQRC_FILE_SYSTEM_ERROR);
  EXPECT_EQ(got.messages.size(), 2u); // the last one ends at the stray line, and is held back
  EXPECT_NE(got.text.find("follows its end line"), string::npos) << got.text;
  string bad_end = file.substr(0, file.rfind("XXH3 ") + 5) + "not a checksum\n";
  EXPECT_NE(Read(bad_end).text.find("can not be read"), string::npos);
}

// Joined files check each as a whole; CR LF line ends check as written;
// a file without the announcement reads as before, whatever its end.
TEST(FileMarks, JoinedConvertedAndOldFiles) {
  std::vector<Message> sent = ThreeMessages();
  std::vector<std::size_t> ends;
  string file = Write(sent, &ends);
  Reading joined = Read(file + file);
  EXPECT_EQ(joined.status, 0) << joined.text;
  EXPECT_EQ(joined.messages.size(), 6u);
  Reading cut_then_joined = Read(file.substr(0, ends[1]) + file);
  EXPECT_EQ(cut_then_joined.status, MQRC_FILE_SYSTEM_ERROR);
  EXPECT_NE(cut_then_joined.text.find("was cut short: a new header"), string::npos);

  string crlf;
  for (char c : file)
    crlf += c == '\n' ? string("\r\n") : string(1, c);
  Reading converted = Read(crlf);
  EXPECT_EQ(converted.status, 0) << converted.text;
  ASSERT_EQ(converted.messages.size(), 3u);
  EXPECT_TRUE(Same(converted.messages[1], sent[1]));

  std::size_t check = file.find("* Check");
  string old = file.substr(0, check) + file.substr(file.find('\n', check) + 1);
  old = old.substr(0, old.rfind("* End"));
  Reading whole = Read(old);
  EXPECT_EQ(whole.status, 0) << whole.text;
  EXPECT_EQ(whole.messages.size(), 3u);
  Reading between = Read(old.substr(0, old.find("\n\n", old.find("A VER")) + 2));
  EXPECT_EQ(between.status, 0) << between.text;
  EXPECT_EQ(between.messages.size(), 1u);
}

TEST(FileMarks, IgnoringTheMarksWarnsAndReadsOn) {
  std::vector<Message> sent = ThreeMessages();
  std::vector<std::size_t> ends;
  string file = Write(sent, &ends);
  Reading got = Read(file.substr(0, ends[1]), MARKS_IGNORE);
  EXPECT_EQ(got.status, 0) << got.text;
  EXPECT_EQ(got.messages.size(), 2u);
  EXPECT_EQ(got.text, "");
}

} // namespace
