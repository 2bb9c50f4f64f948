// Delimited input throughput: a large file of short lines read message by
// message through ReadDelimitedMessage (with and without bracket
// balancing), against `wc -l` on the same file. Peak memory is reported to
// show that it follows the work buffer, not the file.
//
// TROVE_BENCH_DELIM_MB sets the file size in MiB (default 1024); the file
// is made once in $TMPDIR and removed at exit, or in TROVE_BENCH_DIR and
// kept there (trove_delim_bench.txt) for timing the trove program on it.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "files/delimited.h"
#include "frame/delim_option.h"
#include "ground/run_context.h"
#include "runtime/cs.h"
#include "runtime/os_file.h"

namespace {

struct bench_file {
  std::string path;
  std::int64_t bytes = 0;
  std::int64_t lines = 0;
  ~bench_file() {
    std::error_code ec;
    if (!path.empty() && std::getenv("TROVE_BENCH_DIR") == nullptr)
      std::filesystem::remove(path, ec);
  }
};

// Lines of 20 to 60 bytes that look like log or CSV records.
const bench_file& File() {
  static bench_file f = [] {
    bench_file made;
    const char* mb = std::getenv("TROVE_BENCH_DELIM_MB");
    std::int64_t want = (mb ? std::atoll(mb) : 1024) * 1024 * 1024;
    const char* dir = std::getenv("TROVE_BENCH_DIR");
    made.path = ((dir ? std::filesystem::path(dir) : std::filesystem::temp_directory_path()) /
                 "trove_delim_bench.txt")
                    .string();
    std::FILE* fp = std::fopen(made.path.c_str(), "wb");
    if (!fp) return made;
    char line[128];
    while (made.bytes < want) {
      int n = std::snprintf(
          line, sizeof line, "%lld,ACCT-%06lld,%s,%lld.%02lld\n",
          static_cast<long long>(made.lines), static_cast<long long>(made.lines * 7919 % 1000000),
          made.lines % 3 ? "CREDIT" : "DEBIT (manual)", static_cast<long long>(made.lines % 100000),
          static_cast<long long>(made.lines % 100));
      std::fwrite(line, 1, static_cast<std::size_t>(n), fp);
      made.bytes += n;
      ++made.lines;
    }
    std::fclose(fp);
    return made;
  }();
  return f;
}

double PeakRssMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

void ReadAllLines(benchmark::State& state, const char* n_arg) {
  const bench_file& f = File();
  auto rc = std::make_unique<run_context>();
  std::int64_t messages = 0;
  std::int32_t buffer = 0;
  for (auto _ : state) {
    InitRunContext(rc.get());
    rc->opts = CONTEXT_DEFAULT;
    ParseDelimiterOption(rc.get(), 'n', n_arg);
    rc->in_fp = OsFileOpen(f.path.c_str(), "r");
    if (!rc->in_fp || PrepareDelimiters(rc.get()) != 0) {
      state.SkipWithError("cannot open or prepare");
      break;
    }
    messages = 0;
    std::int64_t bytes = 0;
    while (ReadDelimitedMessage(rc.get()) == 0 && !rc->stop_flag) {
      ++messages;
      bytes += rc->msg_len;
    }
    benchmark::DoNotOptimize(bytes);
    buffer = rc->dbuf_size;
    OsFileClose(rc->in_fp);
    CSFreeMem(rc->dbuf_base);
  }
  if (messages != f.lines) state.SkipWithError("wrong message count");
  state.SetBytesProcessed(state.iterations() * f.bytes);
  state.counters["messages"] = static_cast<double>(messages);
  state.counters["work_buffer_KB"] = buffer / 1024.0;
  state.counters["file_MB"] = static_cast<double>(f.bytes) / (1024.0 * 1024.0);
  state.counters["peak_rss_MB"] = PeakRssMb();
}

void BM_DelimitedLines(benchmark::State& state) { ReadAllLines(state, "F"); }
void BM_DelimitedLinesNoBrackets(benchmark::State& state) { ReadAllLines(state, "FB"); }

// The same file through wc -l: the speed of merely finding the line ends.
void BM_WcLines(benchmark::State& state) {
  const bench_file& f = File();
  std::string command = "wc -l < '" + f.path + "' > /dev/null";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("wc failed");
  state.SetBytesProcessed(state.iterations() * f.bytes);
}

BENCHMARK(BM_DelimitedLines)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DelimitedLinesNoBrackets)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_WcLines)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
