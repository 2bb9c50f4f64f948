// Compressing and decoding filters of the program's own files: the codec
// between a file's buffers and its descriptor.
#include "runtime/os_compress.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <new>
#include <string>

#include "codec/codec.h"
#include "runtime/os_file.h"

namespace {

constexpr std::size_t kReadSize = 64 * 1024;

// Threads of the codec's own that compress pieces side by side while the
// writer thread feeds them: one thread compresses the hex of text slower
// than a plain unload writes it.
constexpr int kCodecThreads = 4;
// But a drain waits until the threads have compressed all they were given,
// a hand-over to a sleeping thread and back that costs more than the
// compression itself when a drain follows a few KiB (a commit after every
// message). So a file starts without them, compressed by the one thread
// that hands the data on; once this much goes between two drains, the
// frame is ended there and the next ones have the threads (the library
// takes them only before a frame), for the rest of the file.
constexpr std::size_t kThreadsFrom = 512 * 1024;

struct compressing {
  os_file* file = nullptr;
  codec_kind kind = codec_kind::none;
  codec_encoder* encoder = nullptr;
  int error = 0; // the first failure: nothing is written after it
  // Written by a writer thread, read by the caller.
  std::atomic<std::int64_t> stored{0};   // bytes in the file
  std::atomic<std::int64_t> consumed{0}; // bytes taken in by the codec
  // At the last flush, when every byte taken in had reached the file: the
  // ratio of what the codec holds between flushes is not known.
  std::atomic<std::int64_t> flushed_stored{0}, flushed_consumed{0};
  std::int64_t stored_at_open = 0; // what an appended file held before
  std::size_t since_drain = 0;     // bytes taken in since the last flush
  bool threads_asked = false;      // once, for the rest of the file
};

struct decoding {
  codec_kind kind = codec_kind::none;
  codec_decoder* decoder = nullptr;
  char in[kReadSize];
  std::size_t pos = 0, end = 0;
  bool more = false; // the decoder may have output left for the input given
  bool at_end = false;
  std::string failure;
};

// --- Compressing --------------------------------------------------------------

int WriteToFile(void* ctx, const void* data, std::size_t n) {
  auto* c = static_cast<compressing*>(ctx);
  int err = OsFileLowerWrite(c->file, static_cast<const char*>(data), n);
  if (err == 0) c->stored.fetch_add(static_cast<std::int64_t>(n), std::memory_order_relaxed);
  return err;
}

// The codec's threads start inside a call and keep its signal mask: with
// every signal blocked they never take one meant for the program's own
// threads (the writer thread blocks them anyway; the caller does not).
int Encode(compressing* c, const char* data, std::size_t n, codec_flush how) {
  if (c->error == 0) {
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    c->error = CodecEncode(c->encoder, data, n, how, {WriteToFile, c});
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }
  if (c->error == 0) c->consumed.fetch_add(static_cast<std::int64_t>(n), std::memory_order_relaxed);
  return c->error;
}

// Everything taken in reaches the file (how: flush or end_frame).
int Flush(compressing* c, codec_flush how) {
  if (int err = Encode(c, nullptr, 0, how)) return err;
  c->since_drain = 0;
  c->flushed_stored.store(c->stored.load());
  c->flushed_consumed.store(c->consumed.load());
  return 0;
}

// The codec keeps what it has taken until a drain asks for it: a flush at
// every buffer handed on would cost ratio and keep the codec's own threads
// from working side by side.
int CompressWrite(void* state, os_file*, const char* data, std::size_t n) {
  auto* c = static_cast<compressing*>(state);
  c->since_drain += n;
  if (!c->threads_asked && c->since_drain >= kThreadsFrom && CodecThreaded(c->kind)) {
    if (int err = Flush(c, codec_flush::end_frame)) return err;
    c->threads_asked = true;
    CodecEncoderThreads(c->encoder, kCodecThreads); // a library built without them: none
  }
  return Encode(c, data, n, codec_flush::none);
}

int CompressDrain(void* state, os_file*) {
  return Flush(static_cast<compressing*>(state), codec_flush::flush);
}

int CompressFinish(void* state, os_file*) {
  return Encode(static_cast<compressing*>(state), nullptr, 0, codec_flush::end_frame);
}

void CompressRelease(void* state) {
  auto* c = static_cast<compressing*>(state);
  CodecEncoderFree(c->encoder);
  delete c;
}

const compressing* CompressingOf(const os_file* f) {
  return f->filter.write_all == CompressWrite ? static_cast<const compressing*>(f->filter.state)
                                              : nullptr;
}

// --- Decoding -----------------------------------------------------------------

std::ptrdiff_t Refuse(decoding* d, int err, int* err_out) {
  if (err == EILSEQ && d->failure.empty()) d->failure = CodecDecoderText(d->decoder);
  *err_out = err;
  return -1;
}

// Decoded bytes into buf: from the input read so far while it gives some,
// then from the next read of the file; 0 at an end after a whole frame.
std::ptrdiff_t DecodeRead(void* state, os_file* f, char* buf, std::size_t size, int* err_out) {
  auto* d = static_cast<decoding*>(state);
  if (!d->failure.empty()) return Refuse(d, EILSEQ, err_out);
  for (;;) {
    if (d->pos < d->end || d->more) {
      const char* p = d->in + d->pos;
      std::size_t n = d->end - d->pos, made = 0;
      int err = CodecDecode(d->decoder, &p, &n, buf, size, &made);
      d->pos = d->end - n;
      if (err != 0) return made != 0 ? static_cast<std::ptrdiff_t>(made) : Refuse(d, err, err_out);
      d->more = made != 0;
      if (made != 0) return static_cast<std::ptrdiff_t>(made);
      continue;
    }
    if (d->at_end) {
      int err = CodecDecodeEnd(d->decoder);
      return err != 0 ? Refuse(d, err, err_out) : 0;
    }
    std::ptrdiff_t k = OsFileLowerRead(f, d->in, sizeof d->in, err_out);
    if (k < 0) return -1;
    d->at_end = k == 0;
    d->pos = 0;
    d->end = static_cast<std::size_t>(k);
  }
}

void DecodeRelease(void* state) {
  auto* d = static_cast<decoding*>(state);
  CodecDecoderFree(d->decoder);
  delete d;
}

const decoding* DecodingOf(const os_file* f) {
  return f->filter.read_some == DecodeRead ? static_cast<const decoding*>(f->filter.state)
                                           : nullptr;
}

// n bytes at offset of the file under f, fewer only at its end.
std::ptrdiff_t ReadAt(void* ctx, std::int64_t offset, void* buf, std::size_t n, int* err) {
  auto* f = static_cast<os_file*>(ctx);
  std::size_t got = 0;
  while (got < n) {
    ssize_t k = pread(f->fd, static_cast<char*>(buf) + got, n - got, offset + got);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) {
      *err = errno;
      return -1;
    }
    if (k == 0) break;
    got += static_cast<std::size_t>(k);
  }
  return static_cast<std::ptrdiff_t>(got);
}

// The first bytes of the file, as many as the magic has (fewer at its end).
std::ptrdiff_t ReadHead(os_file* f, char* head, int* err) {
  std::size_t n = 0;
  while (n < kCodecMagicSize) {
    std::ptrdiff_t k = OsFileLowerRead(f, head + n, kCodecMagicSize - n, err);
    if (k < 0) return -1;
    if (k == 0) break;
    n += static_cast<std::size_t>(k);
  }
  return static_cast<std::ptrdiff_t>(n);
}

} // namespace

int OsFileCompress(os_file* f, codec_kind kind) {
  if (kind == codec_kind::none) return 0;
  auto* c = new (std::nothrow) compressing;
  if (c == nullptr) return ENOMEM;
  c->file = f;
  c->kind = kind;
  c->encoder = CodecEncoderNew(kind);
  if (c->encoder == nullptr) {
    delete c;
    return ENOMEM;
  }
  std::int64_t size = OsFileSize(f);
  c->stored = size > 0 ? size : 0; // an append follows what the file holds
  c->flushed_stored = c->stored.load();
  c->stored_at_open = c->stored.load();
  OsFileSetFilter(f, {c, CompressWrite, nullptr, CompressFinish, CompressRelease, CompressDrain});
  return 0;
}

int OsFileDecode(os_file* f) {
  if (f->rsize < kCodecMagicSize) return EINVAL;
  char head[kCodecMagicSize];
  int err = 0;
  std::ptrdiff_t n = ReadHead(f, head, &err);
  if (n < 0) return err;
  auto got = static_cast<std::size_t>(n);
  codec_kind kind = CodecDetect(head, got);
  if (kind == codec_kind::none) { // the bytes are the file's first, read as they are
    std::memcpy(f->rbuf, head, got);
    f->rpos = 0;
    f->rend = got;
    f->read_total = n;
    f->at_end = got < kCodecMagicSize;
    return 0;
  }
  auto* d = new (std::nothrow) decoding;
  if (d == nullptr) return ENOMEM;
  d->kind = kind;
  d->decoder = CodecDecoderNew(kind);
  if (d->decoder == nullptr) {
    delete d;
    return ENOMEM;
  }
  std::memcpy(d->in, head, got);
  d->end = got;
  OsFileSetFilter(f, {d, nullptr, DecodeRead, nullptr, DecodeRelease});
  return 0;
}

codec_kind OsFileCodec(const os_file* f) {
  if (const compressing* c = CompressingOf(f)) return c->kind;
  if (const decoding* d = DecodingOf(f)) return d->kind;
  return codec_kind::none;
}

int OsFileCheckFrameEnd(os_file* f) {
  auto* d = const_cast<decoding*>(DecodingOf(f));
  if (d == nullptr) return 0;
  const std::int64_t size = OsFileSize(f);
  if (size < 0) return errno;
  std::string why;
  int err = CodecEndsWithFrame(d->kind, {ReadAt, f, size}, &why);
  if (err == EILSEQ) d->failure = why;
  if (err != ENOTSUP) return err;
  char buf[16 * 1024];
  while (OsFileRead(f, buf, sizeof buf) == sizeof buf) {
  }
  return OsFileError(f);
}

const char* OsFileFailure(const os_file* f) {
  const decoding* d = DecodingOf(f);
  return d != nullptr && !d->failure.empty() ? d->failure.c_str() : nullptr;
}

std::int64_t OsFileStoredBytes(os_file* f, std::int64_t at_least) {
  const compressing* c = CompressingOf(f);
  if (c == nullptr) return OsFileTell(f);
  // Estimated from the last flush, at its ratio (1 before the first, which
  // can only overestimate and so drain early).
  const std::int64_t base = c->flushed_stored.load(), consumed = c->flushed_consumed.load();
  const std::int64_t pending = OsFileTell(f) - consumed;
  const double ratio =
      consumed > 0 ? static_cast<double>(base - c->stored_at_open) / static_cast<double>(consumed)
                   : 1.0;
  std::int64_t estimate = base + static_cast<std::int64_t>(static_cast<double>(pending) * ratio);
  if (pending <= 0 || estimate < at_least) return estimate;
  OsFileDrain(f); // a failure stays with the file for its next write
  return c->stored.load();
}

std::int64_t OsFileFrameBoundary(os_file* f) {
  if (OsFileDrain(f) != 0) return -1;
  auto* c = const_cast<compressing*>(CompressingOf(f));
  if (c == nullptr) return OsFileTell(f);
  // Drained, a writer thread waits: the frame is ended here.
  return Flush(c, codec_flush::end_frame) == 0 ? c->stored.load() : -1;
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
