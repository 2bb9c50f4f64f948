#include "mq/password.h"

#include <cstdio>

#include "ground/run_context.h"
#include "runtime/os_posix.h"
#include "runtime/out.h"

namespace {

constexpr int kBackspace = 0x08;
constexpr int kDelete = 0x7F; // what a Linux terminal's erase key sends

void EchoNow(const char* text) {
  Out("%s", text);
  std::fflush(stdout);
}

// Reads until line end, end of input or a full buffer; returns the length,
// or -1 when a stop was asked for.
int ReadHidden(char* buffer) {
  int len = 0;
  while (len < PASSWORD_MAX) {
    int c = OsReadStdinByte();
    if (c == OS_READ_STOPPED) return -1;
    if (c < 0 || c == '\n' || c == '\r') break;
    if (c == kBackspace || c == kDelete) {
      if (len > 0) {
        buffer[--len] = '\0';
        EchoNow("\b \b");
      }
      continue;
    }
    buffer[len++] = static_cast<char>(c);
    EchoNow("*");
  }
  return len;
}

} // namespace

int PromptPassword(const qmgr_slot* q, char* buffer) {
  buffer[0] = '\0';
  if (!OsStdinIsTerminal()) {
    Err("Password prompt not supported for non-stdin file\n");
    return 0;
  }
  if (q->qmgr_name[0])
    Err("Please enter password for QM(%s) User(%s) >", q->qmgr_name, q->user_id);
  else
    Err("Please enter password for User(%s) >", q->user_id);
  std::fflush(stderr);
  if (!OsTerminalRawMode(true)) {
    Err("Can not access input stream for password\n");
    return 0;
  }
  int len = ReadHidden(buffer);
  OsTerminalRawMode(false);
  EchoNow("\n");
  if (len < 0) { // interrupted: what was typed is no password
    WipeSecret(buffer, PASSWORD_MAX + 1);
    return 0;
  }
  buffer[len] = '\0';
  return 1;
}

void WipeSecret(char* secret, std::size_t size) {
  volatile char* p = secret;
  for (std::size_t i = 0; i < size; ++i)
    p[i] = '\0';
}
