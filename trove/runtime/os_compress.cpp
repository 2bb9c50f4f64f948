// Compressing and decoding streams: stdio cookie streams over the
// descriptor of the file's own stream, with the codec between. Each open
// one is listed, so that the layer's other functions can find the file
// under it.
#include "runtime/os_compress.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "codec/codec.h"
#include "runtime/os_posix.h"
#include "runtime/os_write_behind.h"

namespace {

constexpr std::size_t kReadSize = 64 * 1024;

struct compressing {
  std::FILE* file = nullptr;
  int fd = -1;
  codec_kind kind = codec_kind::none;
  codec_encoder* encoder = nullptr;
  int error = 0; // the first failure: nothing is written after it
  // Written by the thread of a write-behind stream, read by the caller.
  std::atomic<std::int64_t> stored{0};   // bytes in the file
  std::atomic<std::int64_t> consumed{0}; // bytes taken in by the codec
};

struct decoding {
  std::FILE* file = nullptr;
  int fd = -1;
  codec_kind kind = codec_kind::none; // none: a pipe's plain bytes passed on
  codec_decoder* decoder = nullptr;
  char head[kCodecMagicSize];
  std::size_t head_n = 0, head_used = 0;
  char in[kReadSize];
  std::size_t pos = 0, end = 0;
  bool more = false; // the decoder may have output left for the input given
  bool at_end = false;
  std::string failure;
};

// --- The streams open ---------------------------------------------------------

struct listed {
  std::FILE* fp;
  compressing* c;
  decoding* d;
};
constexpr int kSlots = 32;
listed streams[kSlots];
std::mutex streams_lock;

bool List(std::FILE* fp, compressing* c, decoding* d) {
  std::lock_guard guard(streams_lock);
  for (auto& s : streams)
    if (s.fp == nullptr) {
      s = {fp, c, d};
      return true;
    }
  return false;
}

void Unlist(const void* state) {
  std::lock_guard guard(streams_lock);
  for (auto& s : streams)
    if (s.c == state || s.d == state) s = {nullptr, nullptr, nullptr};
}

// The entry of fp, or of the stream a write-behind fp writes to.
listed Find(std::FILE* fp) {
  if (std::FILE* target = OsWriteBehindTarget(fp)) fp = target;
  std::lock_guard guard(streams_lock);
  for (const auto& s : streams)
    if (s.fp == fp && fp != nullptr) return s;
  return {nullptr, nullptr, nullptr};
}

// --- Compressing --------------------------------------------------------------

int WriteToFd(void* ctx, const void* data, std::size_t n) {
  auto* c = static_cast<compressing*>(ctx);
  const char* p = static_cast<const char*>(data);
  while (n != 0) {
    ssize_t k = ::write(c->fd, p, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return k < 0 ? errno : EIO;
    p += k;
    n -= static_cast<std::size_t>(k);
    c->stored.fetch_add(k, std::memory_order_relaxed);
  }
  return 0;
}

int Encode(compressing* c, const char* data, std::size_t n, codec_flush how) {
  if (c->error == 0) c->error = CodecEncode(c->encoder, data, n, how, {WriteToFd, c});
  if (c->error == 0) c->consumed.fetch_add(static_cast<std::int64_t>(n), std::memory_order_relaxed);
  return c->error;
}

ssize_t CompressWrite(void* cookie, const char* buf, std::size_t size) {
  if (int err = Encode(static_cast<compressing*>(cookie), buf, size, codec_flush::flush)) {
    errno = err;
    return 0;
  }
  return static_cast<ssize_t>(size);
}

// Only the position can be asked (ftell): the bytes written to the stream.
int CompressSeek(void* cookie, off64_t* offset, int whence) {
  if (whence != SEEK_CUR || *offset != 0) {
    errno = ESPIPE;
    return -1;
  }
  *offset = static_cast<compressing*>(cookie)->consumed.load();
  return 0;
}

int CompressClose(void* cookie) {
  auto* c = static_cast<compressing*>(cookie);
  int err = Encode(c, nullptr, 0, codec_flush::end_frame);
  Unlist(c);
  if (std::fclose(c->file) != 0 && err == 0) err = errno;
  CodecEncoderFree(c->encoder);
  delete c;
  if (err == 0) return 0;
  errno = err;
  return -1;
}

// --- Decoding -----------------------------------------------------------------

ssize_t ReadFd(int fd, char* buf, std::size_t n) {
  for (;;) {
    ssize_t k = ::read(fd, buf, n);
    if (k >= 0 || errno != EINTR) return k;
  }
}

ssize_t Refuse(decoding* d, int err) {
  if (err == EILSEQ && d->failure.empty()) d->failure = CodecDecoderText(d->decoder);
  errno = err;
  return -1;
}

// Decoded bytes into buf: from the input read so far while it gives
// some, then from the next read of the file; 0 at an end after a whole
// frame.
ssize_t DecodeRead(decoding* d, char* buf, std::size_t size) {
  if (!d->failure.empty()) return Refuse(d, EILSEQ);
  for (;;) {
    if (d->pos < d->end || d->more) {
      const char* p = d->in + d->pos;
      std::size_t n = d->end - d->pos, made = 0;
      int err = CodecDecode(d->decoder, &p, &n, buf, size, &made);
      d->pos = d->end - n;
      if (err != 0) return made != 0 ? static_cast<ssize_t>(made) : Refuse(d, err);
      d->more = made != 0;
      if (made != 0) return static_cast<ssize_t>(made);
      continue;
    }
    if (d->at_end) {
      int err = CodecDecodeEnd(d->decoder);
      return err != 0 ? Refuse(d, err) : 0;
    }
    ssize_t k = ReadFd(d->fd, d->in, sizeof d->in);
    if (k < 0) return -1;
    d->at_end = k == 0;
    d->pos = 0;
    d->end = static_cast<std::size_t>(k);
  }
}

ssize_t PassOnRead(decoding* d, char* buf, std::size_t size) {
  if (d->head_used == d->head_n) return ReadFd(d->fd, buf, size);
  std::size_t n = d->head_n - d->head_used < size ? d->head_n - d->head_used : size;
  std::memcpy(buf, d->head + d->head_used, n);
  d->head_used += n;
  return static_cast<ssize_t>(n);
}

ssize_t DecodingRead(void* cookie, char* buf, std::size_t size) {
  auto* d = static_cast<decoding*>(cookie);
  return d->decoder != nullptr ? DecodeRead(d, buf, size) : PassOnRead(d, buf, size);
}

int DecodingClose(void* cookie) {
  auto* d = static_cast<decoding*>(cookie);
  Unlist(d);
  int err = std::fclose(d->file) == 0 ? 0 : errno;
  CodecDecoderFree(d->decoder);
  delete d;
  if (err == 0) return 0;
  errno = err;
  return -1;
}

// The first bytes of the file, as many as the magic has (fewer at its end).
ssize_t ReadHead(int fd, char* head) {
  std::size_t n = 0;
  while (n < kCodecMagicSize) {
    ssize_t k = ReadFd(fd, head + n, kCodecMagicSize - n);
    if (k < 0) return -1;
    if (k == 0) break;
    n += static_cast<std::size_t>(k);
  }
  return static_cast<ssize_t>(n);
}

std::FILE* Fail(std::FILE* fp, int err) {
  std::fclose(fp);
  errno = err;
  return nullptr;
}

} // namespace

std::FILE* OsCompressingStream(std::FILE* fp, codec_kind kind) {
  if (kind == codec_kind::none) return fp;
  std::fflush(fp);
  auto* c = new (std::nothrow) compressing;
  if (c == nullptr) return Fail(fp, ENOMEM);
  c->file = fp;
  c->fd = fileno(fp);
  c->kind = kind;
  c->encoder = CodecEncoderNew(kind);
  std::int64_t size = OsFileSize(fp);
  c->stored = size > 0 ? size : 0; // an append follows what the file holds
  cookie_io_functions_t io{nullptr, CompressWrite, CompressSeek, CompressClose};
  std::FILE* stream = c->encoder != nullptr ? fopencookie(c, "w", io) : nullptr;
  if (stream == nullptr || !List(stream, c, nullptr)) {
    if (stream != nullptr) std::fclose(stream); // closes fp too
    else {
      CodecEncoderFree(c->encoder);
      delete c;
      std::fclose(fp);
    }
    errno = ENOMEM;
    return nullptr;
  }
  setvbuf(stream, nullptr, _IONBF, 0); // each write is one flushed piece
  return stream;
}

std::FILE* OsDecodingStream(std::FILE* fp) {
  int fd = fileno(fp);
  char head[kCodecMagicSize];
  ssize_t n = ReadHead(fd, head);
  if (n < 0) return Fail(fp, errno);
  codec_kind kind = CodecDetect(head, static_cast<std::size_t>(n));
  // A plain file that can go back is read as it is.
  if (kind == codec_kind::none && lseek(fd, 0, SEEK_SET) == 0) return fp;
  auto* d = new (std::nothrow) decoding;
  if (d == nullptr) return Fail(fp, ENOMEM);
  d->file = fp;
  d->fd = fd;
  d->kind = kind;
  if (kind == codec_kind::none) {
    std::memcpy(d->head, head, static_cast<std::size_t>(n));
    d->head_n = static_cast<std::size_t>(n);
  } else {
    std::memcpy(d->in, head, static_cast<std::size_t>(n));
    d->end = static_cast<std::size_t>(n);
    d->decoder = CodecDecoderNew(kind);
  }
  cookie_io_functions_t io{DecodingRead, nullptr, nullptr, DecodingClose};
  std::FILE* stream =
      kind == codec_kind::none || d->decoder != nullptr ? fopencookie(d, "r", io) : nullptr;
  if (stream == nullptr || !List(stream, nullptr, d)) {
    if (stream != nullptr) std::fclose(stream);
    else {
      CodecDecoderFree(d->decoder);
      delete d;
      std::fclose(fp);
    }
    errno = ENOMEM;
    return nullptr;
  }
  return stream;
}

codec_kind OsStreamCodec(std::FILE* fp) {
  listed s = Find(fp);
  return s.c != nullptr ? s.c->kind : s.d != nullptr ? s.d->kind : codec_kind::none;
}

std::FILE* OsUnderlyingStream(std::FILE* fp) {
  std::FILE* target = OsWriteBehindTarget(fp);
  listed s = Find(fp);
  return s.c != nullptr ? s.c->file : s.d != nullptr ? s.d->file : target ? target : fp;
}

const char* OsStreamFailure(std::FILE* fp) {
  listed s = Find(fp);
  return s.d != nullptr && !s.d->failure.empty() ? s.d->failure.c_str() : nullptr;
}

std::int64_t OsStoredBytes(std::FILE* fp, std::int64_t at_least) {
  compressing* c = Find(fp).c;
  if (c == nullptr) return std::ftell(fp);
  const std::int64_t stored = c->stored.load(), consumed = c->consumed.load();
  const std::int64_t pending = std::ftell(fp) - consumed;
  const double ratio = consumed > 0 ? static_cast<double>(stored) / static_cast<double>(consumed)
                                    : 1.0;
  std::int64_t estimate = stored + static_cast<std::int64_t>(static_cast<double>(pending) * ratio);
  if (pending <= 0 || estimate < at_least) return estimate;
  OsDrainStream(fp); // a failure stays with the stream for its next write
  return c->stored.load();
}

std::int64_t OsFrameBoundary(std::FILE* fp) {
  if (OsDrainStream(fp) != 0) return -1;
  compressing* c = Find(fp).c;
  if (c == nullptr) return std::ftell(fp);
  // Drained, the thread of a write-behind stream waits: the frame is ended here.
  return Encode(c, nullptr, 0, codec_flush::end_frame) == 0 ? c->stored.load() : -1;
}

int OsCompressFrame(codec_kind kind, const void* data, std::size_t n, std::string* out) {
  codec_encoder* e = CodecEncoderNew(kind);
  if (e == nullptr) return ENOMEM;
  auto append = [](void* ctx, const void* p, std::size_t k) {
    static_cast<std::string*>(ctx)->append(static_cast<const char*>(p), k);
    return 0;
  };
  int err = CodecEncode(e, data, n, codec_flush::end_frame, {append, out});
  CodecEncoderFree(e);
  return err;
}
