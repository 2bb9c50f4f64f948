// The file format self-test: one known message through the writer and the
// reader in three layouts, on a private run context and a private file.
#include "files/trovefnc.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "files/attr_table.h"
#include "files/file_marks.h"
#include "files/msgfile_reader.h"
#include "files/msgfile_writer.h"
#include "ground/run_context.h"
#include "runtime/cs.h"
#include "runtime/msg_buffer.h"
#include "runtime/os_file.h"
#include "runtime/out.h"

namespace {

constexpr int kTestLength = 4096;

struct FormatTest {
  run_context ctx;
  MQMD expected;
  unsigned char* message = nullptr;
  char path[256] = "";
  bool mismatch = false;
};

// Every coded row gets a value from its position n: n, 'a' + n or bytes n.
// Rows sharing a field leave the later row's value.
void BuildExpectedDescriptor(MQMD* md) {
  *md = MQMD_DEFAULT;
  int n = 0;
  for (const AttrRow* row = AttrTable; row->type != AT_END; ++row, ++n) {
    if (row->code[0] == '\0' || row->show == SHOW_AS_TWIN) continue;
    unsigned char* field = reinterpret_cast<unsigned char*>(md) + row->offset;
    if (row->type == AT_INTEGER)
      std::memcpy(field, &n, sizeof n);
    else if (row->type == AT_STRING)
      std::memset(field, 'a' + n, static_cast<std::size_t>(row->length));
    else if (row->type == AT_HEX)
      std::memset(field, n, static_cast<std::size_t>(row->length));
    else
      CS_TRAP(row->type);
  }
  md->Version = MQMD_VERSION_2;
}

void CloseStreams(run_context* ctx) {
  OsFileClose(ctx->out_fp);
  OsFileClose(ctx->in_fp);
  ctx->out_fp = nullptr;
  ctx->in_fp = nullptr;
}

void Mismatch(FormatTest* t, const char* text) {
  Out("%s", text);
  t->mismatch = true;
  CS_TRAP(0);
}

void Compare(FormatTest* t) {
  run_context* ctx = &t->ctx;
  if (std::memcmp(ctx->cur_msg, &t->expected, sizeof t->expected) != 0)
    Mismatch(t, "Message Descriptors don't match\n");
  if (ctx->msg_len != kTestLength) Mismatch(t, "Message length does not match\n");
  if (std::memcmp(ctx->msg_buf, t->message, kTestLength) != 0)
    Mismatch(t, "Message does not match!\n");
}

// One pass: false after a setup or file error, which ends the test.
bool RunPass(FormatTest* t) {
  run_context* ctx = &t->ctx;
  ctx->out_fp = OsFileCreateNoFollow(t->path);
  if (ctx->out_fp == nullptr) {
    Out("Can not open test file '%s' for output\n", t->path);
    return false;
  }
  std::memcpy(ctx->msg_buf, t->message, kTestLength);
  ctx->msg_data = ctx->msg_buf;
  ctx->msg_len = kTestLength;
  *ctx->cur_msg = t->expected;
  // A whole file, its integrity marks included, which the reader checks.
  int status = WriteFileHeader(ctx, nullptr);
  if (status == 0) status = WriteFileMessage(ctx);
  if (status == 0) status = WriteEndLine(ctx, false);
  if (status != 0) {
    Out("Writing the test file returned RC(%d)\n", status);
    return false;
  }
  CloseStreams(ctx);
  ctx->in_fp = OsFileOpen(t->path, "r");
  if (ctx->in_fp == nullptr) {
    Out("Can not open test file '%s' for input\n", t->path);
    return false;
  }
  ctx->msg_len = 0;
  std::memset(ctx->cur_msg, 0, sizeof *ctx->cur_msg);
  ctx->line_len = 0;
  ctx->cur_line = 0;
  int end;
  status = ReadFileMessage(ctx, &end); // the marks are checked at the end line
  if (status != 0) {
    Out("%s\n", ctx->msg_text);
    Mismatch(t, "The file does not read back whole\n");
  }
  Compare(t);
  return true;
}

bool Prepare(FormatTest* t) {
  run_context* ctx = &t->ctx;
  InitRunContext(ctx);
  t->message = static_cast<unsigned char*>(CSGetMem(kTestLength));
  if (EnsureMessageBuffer(ctx, kTestLength) != 0 || t->message == nullptr) {
    Out("Can not allocate %d bytes\n", kTestLength);
    return false;
  }
  for (int i = 0; i < kTestLength; ++i)
    t->message[i] = static_cast<unsigned char>(i % 256);
  if (AllocLineBuffer(ctx, 1) != 0) {
    Out("Can not allocate line area\n");
    return false;
  }
  os_file* fp = OsFileTemp(t->path, sizeof t->path);
  if (fp == nullptr) {
    Out("Can not open test file '%s' for output\n", t->path);
    t->path[0] = '\0'; // nothing was created
    return false;
  }
  OsFileClose(fp);
  std::strcpy(ctx->cur_out_file, t->path);
  std::strcpy(ctx->cur_in_file, t->path);
  BuildExpectedDescriptor(&t->expected);
  return true;
}

void Release(FormatTest* t) {
  CloseStreams(&t->ctx);
  if (t->path[0] != '\0') OsRemove(t->path);
  CSFreeMem(t->ctx.msg_buf);
  CSFreeMem(t->message);
  std::free(t->ctx.line_buf);
  ReleaseFileMarks(&t->ctx);
}

struct Pass {
  const char* title;
  std::uint32_t opts;
};
constexpr Pass kPasses[] = {
    {"  Testing Hex file\n", 0},
    {"  Testing Ascii file\n", FMT_ASCII_LINES},
    {"  Testing Ascii column file\n", FMT_ASCII_LINES | FMT_ASCII_COLS},
};

} // namespace

void RunFileFormatTest() {
  Out("\nRunning file format tests");
  Out("\n-------------------------\n");
  FormatTest test;
  FormatTest* t = &test;
  bool completed = Prepare(t);
  for (const Pass& pass : kPasses) {
    if (!completed) break;
    CloseStreams(&t->ctx);
    Out("%s", pass.title);
    t->ctx.opts = pass.opts;
    completed = RunPass(t);
  }
  // A mismatch without a debugger returns from the trap: then the test
  // has not passed.
  if (completed && !t->mismatch) {
    Out("All tests passed\n");
    Out("----------------\n\n");
  }
  Release(t);
}
