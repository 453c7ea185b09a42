/*
 * Moves package entry data from one stream to another, deflating it, inflating it or leaving it as
 * it is. Each routine reads a chunk, writes the result and looks at the abort flag, until a read
 * gives zero bytes; an error from either stream goes back to the caller unchanged. The buffer and
 * the zlib states belong to the caller's CopyState, and a state is reset when a copy starts, so
 * two copies must not use one CopyState at the same time.
 */
#include "package/streams.h"

#include <cerrno>
#include <memory>
#include <new>
#include <unistd.h>
#include <zlib.h>

#include "package/io.h"
#include "package/pkg_types.h"

namespace tovra::pkg {

namespace {

int StreamError() {
  FileError();
  return PKG_E_STREAM_FILE;
}

}  // namespace

// zlib's internal state points back to its z_stream, so neither may move once made; the flags tell
// the destructor which of them to end.
struct CopyState::Zlib {
  z_stream deflater{};
  int deflate_level = 0;
  bool deflater_made = false;
  z_stream inflater{};
  bool inflater_made = false;
  // Two chunks: the input, then the output.
  std::unique_ptr<uint8_t[]> buffer;

  ~Zlib() {
    if (deflater_made) deflateEnd(&deflater);
    if (inflater_made) inflateEnd(&inflater);
  }
  uint8_t* Buffer() {
    if (!buffer) buffer.reset(new (std::nothrow) uint8_t[2 * PKG_CHUNK]);
    return buffer.get();
  }
  // The deflate state, ready for a new stream at `level`, or none.
  z_stream* Deflater(int level) {
    // deflateReset keeps the level given to deflateInit, so 2 after 2 is a reset, but 6 after 2
    // needs a new state. The flag is cleared at once, so that a failing deflateInit does not make
    // the destructor end the old state twice.
    if (deflater_made && deflate_level != level) {
      deflateEnd(&deflater);
      deflater_made = false;
    }
    if (deflater_made) return deflateReset(&deflater) == Z_OK ? &deflater : nullptr;
    deflater = z_stream{};
    if (deflateInit(&deflater, level) != Z_OK) return nullptr;
    deflater_made = true;
    deflate_level = level;
    return &deflater;
  }
  // The inflate state, ready for a new stream, or none.
  z_stream* Inflater() {
    if (inflater_made) return inflateReset(&inflater) == Z_OK ? &inflater : nullptr;
    inflater = z_stream{};
    if (inflateInit(&inflater) != Z_OK) return nullptr;
    inflater_made = true;
    return &inflater;
  }
};

CopyState::CopyState() = default;
CopyState::~CopyState() = default;

CopyState::Zlib* CopyState::Made() {
  if (!zlib_) zlib_.reset(new (std::nothrow) Zlib);
  return zlib_.get();
}

PkgFileStream::~PkgFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

int PkgFileStream::Read(void* buffer, uint32_t size, uint32_t* read) {
  *read = 0;
  ssize_t r;
  // A signal can interrupt the read before any byte arrives, so it is repeated. End of file gives
  // r = 0, which leaves as PKG_OK with a zero count.
  do r = ::read(fd_, buffer, size); while (r < 0 && errno == EINTR);
  if (r < 0) return StreamError();
  *read = static_cast<uint32_t>(r);
  bytes_read_ += static_cast<uint64_t>(r);
  return PKG_OK;
}

int PkgFileStream::Write(const void* buffer, uint32_t size) {
  return WriteAll(fd_, buffer, size) ? PKG_OK : StreamError();
}

int CompressCopy(IPkgStream& source, IPkgStream& destination, int level, const int* abort, CopyState& state) {
  CopyState::Zlib* work = state.Made();
  uint8_t* in = work ? work->Buffer() : nullptr;
  if (!in) return PKG_E_STREAM_MEMORY;
  uint8_t* out = in + PKG_CHUNK;
  z_stream* made = work->Deflater(level);
  if (!made) return PKG_E_COMPRESSION;
  z_stream& zs = *made;
  for (;;) {
    uint32_t got = 0;
    int r = source.Read(in, PKG_CHUNK, &got);
    if (r) return r;
    // An empty source leaves before deflate is called, so it yields no bytes at all, not even the
    // zlib header.
    if (got == 0) return PKG_OK;
    zs.next_in = in;
    zs.avail_in = got;
    bool first = true;
    do {
      zs.next_out = out;
      zs.avail_out = PKG_CHUNK;
      const int z = deflate(&zs, Z_SYNC_FLUSH);
      // A repeat call that finds nothing left to flush is the end of the chunk.
      if (z == Z_BUF_ERROR && !first && zs.avail_in == 0) break;
      if (z != Z_OK) return PKG_E_COMPRESSION;
      first = false;
      const uint32_t produced = PKG_CHUNK - zs.avail_out;
      if (produced && (r = destination.Write(out, produced)) != 0) return r;
      if (*abort) return PKG_E_STREAM_TERMINATED;
    } while (zs.avail_in > 0 || zs.avail_out == 0);
    // Progress counts uncompressed bytes, and only once their output has been written.
    source.AddProgress(got);
  }
}

int DecompressCopy(IPkgStream& source, IPkgStream& destination, uint64_t expected, const int* abort,
                   CopyState& state) {
  CopyState::Zlib* work = state.Made();
  uint8_t* in = work ? work->Buffer() : nullptr;
  if (!in) return PKG_E_STREAM_MEMORY;
  uint8_t* out = in + PKG_CHUNK;
  z_stream* made = work->Inflater();
  if (!made) return PKG_E_COMPRESSION;
  z_stream& zs = *made;
  uint64_t total = 0;
  bool finished = false;
  for (;;) {
    uint32_t got = 0;
    int r = source.Read(in, PKG_CHUNK, &got);
    if (r) return r;
    // CompressCopy writes no end of stream, so running out of input is normal here, and the byte
    // total alone tells a whole entry from a cut one.
    if (got == 0) return total == expected ? PKG_OK : PKG_E_COMPRESSION;
    if (finished) continue;  // bytes after a finished stream are drained, not inflated
    zs.next_in = in;
    zs.avail_in = got;
    bool given_input = true;
    do {
      zs.next_out = out;
      zs.avail_out = PKG_CHUNK;
      const int z = inflate(&zs, Z_SYNC_FLUSH);
      const uint32_t produced = PKG_CHUNK - zs.avail_out;
      if (z == Z_STREAM_END) {
        finished = true;
      } else if (z != Z_OK) {
        // Input that inflates to exactly PKG_CHUNK bytes fills the output, so one more round runs
        // with nothing given and nothing made; that Z_BUF_ERROR just ends the chunk.
        if (z == Z_BUF_ERROR && !given_input && produced == 0) break;
        return PKG_E_COMPRESSION;
      }
      given_input = zs.avail_in > 0;
      // The total stays at or below expected, so the subtraction cannot wrap. With expected at
      // 1000, a first round of 131072 bytes is refused before any of it is written.
      if (produced > expected - total) return PKG_E_COMPRESSION;
      total += produced;
      if (produced && (r = destination.Write(out, produced)) != 0) return r;
      if (*abort) return PKG_E_STREAM_TERMINATED;
    } while (!finished && (zs.avail_in > 0 || zs.avail_out == 0));
  }
}

int PlainCopy(IPkgStream& source, IPkgStream& destination, const int* abort, CopyState& state) {
  CopyState::Zlib* work = state.Made();
  uint8_t* buf = work ? work->Buffer() : nullptr;
  if (!buf) return PKG_E_STREAM_MEMORY;
  for (;;) {
    uint32_t got = 0;
    int r = source.Read(buf, PKG_CHUNK, &got);
    if (r || got == 0) return r;
    if ((r = destination.Write(buf, got)) != 0) return r;
    if (*abort) return PKG_E_STREAM_TERMINATED;
  }
}

}  // namespace tovra::pkg
