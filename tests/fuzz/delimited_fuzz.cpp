// The delimited reader. The first byte picks a set of -n arguments (all
// byte values but the last from a table); with the last value the first
// line is one -n argument of the input's own. The rest is the file.
#include <string>

#include "engine/read_next.h"
#include "files/delimited.h"
#include "frame/delim_option.h"
#include "fuzz_support.h"

namespace {

const std::vector<std::vector<const char*>> kArgumentSets = {
    {"F"},
    {"i"},
    {"B"},
    {"1"},
    {"d:<a></a>"},
    {"id:<a></a>"},
    {"ie:}"},
    {"!d:||"},
    {"s:\\13\\10", "e:;"},
    {"d:<m></m>", "p:<p>", "q:</p>"},
    {"d:<a></a>", "p:#"},
};

// The -n arguments; false when one is refused.
bool Parse(run_context* rc, const std::uint8_t** data, std::size_t* size) {
  std::uint8_t pick = (*data)[0];
  ++*data;
  --*size;
  if (pick != 0xFF) {
    for (const char* arg : kArgumentSets[pick % kArgumentSets.size()])
      if (ParseDelimiterOption(rc, 'n', arg) != 1) return false;
    return true;
  }
  std::size_t len = 0;
  while (len < *size && (*data)[len] != '\n')
    ++len;
  std::string arg(reinterpret_cast<const char*>(*data), len);
  *data += len < *size ? len + 1 : len;
  *size -= len < *size ? len + 1 : len;
  return ParseDelimiterOption(rc, 'n', arg.c_str()) == 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz::context options(nullptr, 0);
  options.rc->opts = CONTEXT_DEFAULT; // what such a file must be loaded with (-C d)
  if (!Parse(options.rc, &data, &size)) return 0;
  // The file is opened once the options are known, as OpenFiles does.
  std::vector<std::uint8_t> bytes(data, data + size);
  run_context* rc = options.rc;
  if (!bytes.empty())
    rc->in_fp = MemoryInput({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  // As the entry point decides for input that is not typed at a console.
  if (!(rc->opts2 & (DELIM_NO_PRECOUNT | DELIM_WHOLE_FILE))) rc->opts2 |= DELIM_NO_PRECOUNT;
  if (!rc->in_fp || PrepareDelimiters(rc) != 0) return 0;
  for (int i = 0; i < fuzz::kMaxMessages; ++i)
    if (ReadNextMessage(rc, nullptr, 0) != 0 || rc->stop_flag) break;
  return 0;
}
