// Message file throughput: message data written and read back in the hex,
// hex with ASCII columns (-da) and ASCII line (-dA) layouts, as bytes of
// message data per second.
//
//   TROVE_BENCH_MSG_SIZE  bytes per message (default 65536)
//   TROVE_BENCH_TOTAL     bytes of message data (default 104857600)
//   TROVE_BENCH_PAYLOAD   text: lines of words, numbers and markup, all
//                         printable; random: any byte (default text)
//   TROVE_BENCH_DIR       the files are written there and kept (default:
//                         $TMPDIR, removed at exit)
//   TROVE_BENCH_RAW       path: the raw message bytes are also written
//                         there, so that a plain hex tool can be timed on
//                         the very same bytes
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "files/attr_table.h"
#include "files/file_marks.h"
#include "files/file_names.h"
#include "files/msgfile_reader.h"
#include "files/msgfile_writer.h"
#include "ground/run_context.h"
#include "runtime/cs.h"
#include "runtime/os_file.h"

namespace {

constexpr std::size_t kStreamBuffer = 1 << 20;

std::int64_t EnvSize(const char* name, std::int64_t fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && std::atoll(v) > 0 ? std::atoll(v) : fallback;
}

const std::size_t kMessageSize = static_cast<std::size_t>(EnvSize("TROVE_BENCH_MSG_SIZE", 65536));
const int kMessages = static_cast<int>(EnvSize("TROVE_BENCH_TOTAL", 104857600) /
                                       static_cast<std::int64_t>(kMessageSize));
const std::int64_t kTotal = static_cast<std::int64_t>(kMessages) * kMessageSize;

struct Layout {
  const char* name;
  std::uint32_t opts;
};
constexpr Layout kLayouts[] = {{"hex", 0}, {"da", FMT_ASCII_COLS}, {"dA", FMT_ASCII_LINES}};

bool RandomPayload() {
  const char* p = std::getenv("TROVE_BENCH_PAYLOAD");
  return p != nullptr && std::strcmp(p, "random") == 0;
}

void FillRandom(std::string& d) {
  std::mt19937_64 rng(2025);
  for (std::size_t i = 0; i < d.size(); i += 8) {
    std::uint64_t v = rng();
    std::memcpy(&d[i], &v, d.size() - i < 8 ? d.size() - i : 8);
  }
}

// Words of a business record; a line ends about every 80 characters.
void FillText(std::string& d) {
  static const char* const words[] = {"<order id=\"42\">",
                                      "<item>Widget 7</item>",
                                      "<qty>3</qty>",
                                      "</order>",
                                      "ACCT-004711",
                                      "CREDIT",
                                      "DEBIT (manual)",
                                      "1234.56",
                                      "2025-06-30",
                                      "status=OK",
                                      "customer:",
                                      "Smith, J.",
                                      "ref/77-A",
                                      "total",
                                      "EUR"};
  std::mt19937 rng(2025);
  std::size_t i = 0, line = 0;
  while (i < d.size()) {
    const char* w = words[rng() % std::size(words)];
    for (const char* p = w; *p != '\0' && i < d.size(); ++p, ++line)
      d[i++] = *p;
    if (i < d.size()) d[i++] = line > 80 ? '\n' : ' ';
    if (line > 80) line = 0;
  }
}

const std::string& Data() {
  static const std::string data = [] {
    std::string d(static_cast<std::size_t>(kTotal), '\0');
    if (RandomPayload())
      FillRandom(d);
    else
      FillText(d);
    if (const char* raw = std::getenv("TROVE_BENCH_RAW")) {
      if (std::FILE* fp = std::fopen(raw, "wb")) {
        std::fwrite(d.data(), 1, d.size(), fp);
        std::fclose(fp);
      }
    }
    return d;
  }();
  return data;
}

std::filesystem::path Dir() {
  const char* dir = std::getenv("TROVE_BENCH_DIR");
  return dir != nullptr ? std::filesystem::path(dir) : std::filesystem::temp_directory_path();
}

std::string PathOf(int layout) {
  return (Dir() / ("trove_msgfile_bench_" + std::string(kLayouts[layout].name) + ".trv")).string();
}

struct Cleanup {
  ~Cleanup() {
    if (std::getenv("TROVE_BENCH_DIR") != nullptr) return;
    std::error_code ec;
    for (int i = 0; i < 3; ++i)
      std::filesystem::remove(PathOf(i), ec);
  }
} cleanup;

void Pad(char* field, std::size_t len, const char* text) {
  std::memset(field, ' ', len);
  std::memcpy(field, text, std::strlen(text));
}

// A descriptor as a queue manager returns it: version 2, a string format,
// identity and origin context, an identifier.
void Describe(MQMD* md) {
  SetReadDefaults(md);
  std::memcpy(md->Format, MQFMT_STRING, MQ_FORMAT_LENGTH);
  md->Priority = 0;
  md->Persistence = MQPER_PERSISTENT;
  md->CodedCharSetId = 1208;
  std::memcpy(md->MsgId, "AMQ BENCH       \x01\x02\x03\x04\x05\x06\x07\x08", sizeof md->MsgId);
  Pad(md->ReplyToQMgr, sizeof md->ReplyToQMgr, "BENCH");
  Pad(md->UserIdentifier, sizeof md->UserIdentifier, "bench");
  Pad(md->PutApplName, sizeof md->PutApplName, "msgfile_bench");
  std::memcpy(md->PutDate, "20250630", sizeof md->PutDate);
  std::memcpy(md->PutTime, "12000000", sizeof md->PutTime);
}

struct Context {
  std::unique_ptr<run_context> owned{new run_context};
  run_context* rc = owned.get();
  Context() {
    InitRunContext(rc);
    Describe(rc->cur_msg);
  }
  ~Context() {
    CSFreeMem(rc->msg_buf);
    std::free(rc->line_buf);
    ReleaseFileMarks(rc);
  }
};

// The file is opened as a run opens its output, so the time includes the
// wait for the last data to reach the file at the close.
int WriteFile(run_context* rc, const std::string& path, std::uint32_t opts) {
  rc->out_fp = OpenOutputStream(path.c_str(), "w");
  if (rc->out_fp == nullptr) return 2208;
  std::snprintf(rc->cur_out_file, sizeof rc->cur_out_file, "%s", path.c_str());
  rc->opts = opts;
  int status = WriteFileHeader(rc, nullptr);
  for (int i = 0; i < kMessages && status == 0; ++i) {
    rc->msg_data = const_cast<char*>(Data().data()) + i * kMessageSize;
    rc->msg_len = static_cast<int>(kMessageSize);
    status = WriteFileMessage(rc);
  }
  if (status == 0) status = WriteEndLine(rc, true);
  if (OsFileClose(rc->out_fp) != 0 && status == 0) status = 2102;
  rc->out_fp = nullptr;
  return status;
}

// Reads the file as the transfer loop does; with verify, compares every
// message with what was written. Returns the messages read, or -1.
int ReadFile(run_context* rc, const std::string& path, bool verify) {
  rc->in_fp = OsFileOpen(path.c_str(), "r", kStreamBuffer);
  if (rc->in_fp == nullptr) return -1;
  rc->line_len = 0;
  rc->cur_line = 0;
  int empty = 0, eof = 0, end = 0, count = 0;
  int status = RecogniseInputFile(rc, &empty);
  if (status == 0) status = ReadFileLine(rc, 1, &eof);
  while (status == 0 && (status = ReadFileMessage(rc, &end)) == 0 && !end) {
    bool same = rc->msg_len == static_cast<int>(kMessageSize) &&
                (!verify ||
                 std::memcmp(rc->msg_buf, Data().data() + count * kMessageSize, kMessageSize) == 0);
    if (!same) status = -1;
    ++count;
  }
  OsFileClose(rc->in_fp);
  rc->in_fp = nullptr;
  return status == 0 ? count : -1;
}

void BM_WriteFile(benchmark::State& state) {
  const Layout& layout = kLayouts[state.range(0)];
  Data();
  Context c;
  for (auto _ : state)
    if (WriteFile(c.rc, PathOf(static_cast<int>(state.range(0))), layout.opts) != 0)
      state.SkipWithError(c.rc->msg_text);
  state.SetBytesProcessed(state.iterations() * kTotal);
  state.SetLabel(layout.name);
}

void BM_ReadFile(benchmark::State& state) {
  const Layout& layout = kLayouts[state.range(0)];
  std::string path = PathOf(static_cast<int>(state.range(0)));
  Context c;
  if (WriteFile(c.rc, path, layout.opts) != 0 || ReadFile(c.rc, path, true) != kMessages) {
    state.SkipWithError("the file does not read back as written");
    return;
  }
  state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
  for (auto _ : state)
    if (ReadFile(c.rc, path, false) != kMessages) state.SkipWithError(c.rc->msg_text);
  state.SetBytesProcessed(state.iterations() * kTotal);
  state.SetLabel(layout.name);
}

BENCHMARK(BM_WriteFile)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadFile)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
