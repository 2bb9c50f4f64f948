// Message file throughput: 100 MB of message data (100 messages of 1 MiB)
// written and read back in the hex, hex with ASCII columns (-da) and ASCII
// line (-dA) layouts, as bytes of message data per second.
//
// The data look like text messages with some binary: 85% letters, digits
// and markup, 15% any byte. The files go to $TMPDIR and are removed at exit.
// With TROVE_BENCH_RAW=path the raw message bytes are also written there,
// so that a plain hex tool can be timed on the very same bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "files/msgfile_reader.h"
#include "files/msgfile_writer.h"
#include "frame/run_context.h"
#include "runtime/cs.h"
#include "runtime/os_posix.h"

namespace {

constexpr int kMessages = 100;
constexpr std::size_t kMessageSize = 1 << 20;
constexpr std::size_t kStreamBuffer = 1 << 20;
constexpr std::int64_t kTotal = static_cast<std::int64_t>(kMessages) * kMessageSize;

struct Layout {
  const char* name;
  std::uint32_t opts;
};
constexpr Layout kLayouts[] = {{"hex", 0}, {"hex -da", FMT_ASCII_COLS}, {"-dA", FMT_ASCII_LINES}};

const std::string& Data() {
  static const std::string data = [] {
    static const char text[] =
        "<order id=\"42\"><item>Widget 7</item><qty>3</qty></order> abcdefghijklmnopqrstuvwxyz";
    std::mt19937 rng(2025);
    std::string d(kTotal, '\0');
    for (char& c : d)
      c = rng() % 100 < 85 ? text[rng() % (sizeof text - 1)] : static_cast<char>(rng());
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

std::string PathOf(int layout) {
  return (std::filesystem::temp_directory_path() /
          ("trove_msgfile_bench_" + std::to_string(layout) + ".trv"))
      .string();
}

struct Cleanup {
  ~Cleanup() {
    std::error_code ec;
    for (int i = 0; i < 3; ++i)
      std::filesystem::remove(PathOf(i), ec);
  }
} cleanup;

struct Context {
  std::unique_ptr<run_context> owned{new run_context};
  run_context* rc = owned.get();
  Context() { InitRunContext(rc); }
  ~Context() {
    CSFreeMem(rc->msg_buf);
    std::free(rc->line_buf);
  }
};

int WriteFile(run_context* rc, const std::string& path, std::uint32_t opts) {
  rc->out_fp = std::fopen(path.c_str(), "w");
  if (rc->out_fp == nullptr) return 2208;
  OsSetStreamBuffer(rc->out_fp, kStreamBuffer);
  std::snprintf(rc->cur_out_file, sizeof rc->cur_out_file, "%s", path.c_str());
  rc->opts = opts;
  int status = WriteFileHeader(rc, nullptr);
  for (int i = 0; i < kMessages && status == 0; ++i) {
    rc->msg_data = const_cast<char*>(Data().data()) + i * kMessageSize;
    rc->msg_len = static_cast<int>(kMessageSize);
    status = WriteFileMessage(rc);
  }
  if (OsCloseStream(rc->out_fp) != 0 && status == 0) status = 2102;
  rc->out_fp = nullptr;
  return status;
}

// Reads the file as the transfer loop does; with verify, compares every
// message with what was written. Returns the messages read, or -1.
int ReadFile(run_context* rc, const std::string& path, bool verify) {
  rc->in_fp = std::fopen(path.c_str(), "r");
  if (rc->in_fp == nullptr) return -1;
  OsSetStreamBuffer(rc->in_fp, kStreamBuffer);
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
  OsCloseStream(rc->in_fp);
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
