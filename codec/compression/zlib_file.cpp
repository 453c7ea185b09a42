#include "codec/compression/compression.h"
#include "codec/codec_result.h"

#include "platform/files.h"
#include "platform/unique_fd.h"
#include "platform/whole_io.h"

#include <zlib.h>

#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tovra::compression {
namespace {

constexpr std::size_t kChunk = 256 * 1024;
// How often the free space is looked at while output grows.
constexpr std::uint64_t kFreeCheckEvery = 16u << 20;


bool WriteAll(int fd, const unsigned char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// The zlib header: deflate, a window zlib knows, and its check bits.
bool LooksLikeZlib(const unsigned char* p, std::size_t n) {
  return n >= 2 && (p[0] & 0x0F) == 8 && (p[0] >> 4) <= 7 && ((p[0] << 8) | p[1]) % 31 == 0;
}

// Reads up to size bytes at offset, fewer only at the end of the file; -1
// on an error.
ssize_t ReadSomeAt(int fd, unsigned char* data, std::size_t size, std::uint64_t offset) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd, data + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

// The stream of in, from its start, written to out from its start.
int Inflate(int in, int out, std::uint64_t* produced) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return kCodecIoError;
  // Not cleared: only what is read or inflated into them is used, and most
  // received files are far smaller than a chunk.
  const auto input = std::make_unique_for_overwrite<unsigned char[]>(kChunk);
  const auto output = std::make_unique_for_overwrite<unsigned char[]>(kChunk);
  int result = kCodecBadInput;
  bool first = true;
  std::uint64_t consumed = 0;
  std::uint64_t next_check = kFreeCheckEvery;
  for (;;) {
    const ssize_t got = ReadSomeAt(in, input.get(), kChunk, consumed);
    if (got < 0) {
      result = kCodecIoError;
      break;
    }
    if (got == 0) break;  // the file ended before its stream
    consumed += static_cast<std::uint64_t>(got);
    if (first && !LooksLikeZlib(input.get(), static_cast<std::size_t>(got))) break;
    first = false;
    z.next_in = input.get();
    z.avail_in = static_cast<uInt>(got);
    int r = Z_OK;
    // Until this input is taken and inflate holds nothing more back.
    do {
      z.next_out = output.get();
      z.avail_out = static_cast<uInt>(kChunk);
      r = inflate(&z, Z_NO_FLUSH);
      if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR) break;
      const std::size_t n = kChunk - z.avail_out;
      if (!WriteWhole(out, output.get(), n, *produced)) {
        r = Z_ERRNO;
        break;
      }
      *produced += n;
      if (*produced >= next_check) {
        next_check = *produced + kFreeCheckEvery;
        const std::int64_t free = FreeBytes(out);
        if (free >= 0 && free < kMinFreeBytes) {
          inflateEnd(&z);
          return kCodecNoRoom;
        }
      }
    } while (r != Z_STREAM_END && (z.avail_in > 0 || z.avail_out == 0));
    if (r == Z_STREAM_END) {
      // Whole only when nothing follows the stream.
      unsigned char extra;
      result = z.avail_in == 0 && ReadSomeAt(in, &extra, 1, consumed) == 0 ? kCodecOk : kCodecBadInput;
      break;
    }
    if (r == Z_ERRNO) {
      result = kCodecIoError;
      break;
    }
    if (r != Z_OK && r != Z_BUF_ERROR) break;
  }
  inflateEnd(&z);
  return result;
}

}  // namespace
}  // namespace tovra::compression

extern "C" int ZlibAutoDeCompressFile(const char* path, std::uint64_t* out_size) {
  using namespace tovra;
  using namespace tovra::compression;
  if (!path || !*path) return kCodecBadInput;
  UniqueFd in(::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  struct stat st;
  if (in.get() < 0 || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return kCodecIoError;
  std::string temp;
  UniqueFd out(OpenUniqueFile(std::string(path) + ".inflate-", UnguessableNumber(), "", 0600, temp));
  if (out.get() < 0) return kCodecIoError;
  std::uint64_t produced = 0;
  // A zlib stream states no size of its own: what it will take is known only
  // as it inflates (looked at as it grows). A disk already below the floor
  // takes none of it.
  const std::int64_t free = FreeBytes(out.get());
  int r = free >= 0 && free < kMinFreeBytes ? kCodecNoRoom : ZlibAutoDeCompressFd(in.get(), out.get(), &produced);
  if (r == kCodecOk) {
    ::fchmod(out.get(), st.st_mode & 07777);
    if (::close(out.release()) != 0 || ::rename(temp.c_str(), path) != 0) r = kCodecIoError;
  }
  if (r != kCodecOk) ::unlink(temp.c_str());
  if (r == kCodecOk && out_size) *out_size = produced;
  return r;
}

extern "C" int ZlibAutoDeCompressFd(int in, int out, std::uint64_t* out_size) {
  using namespace tovra;
  if (in < 0 || out < 0) return kCodecBadInput;
  std::uint64_t produced = 0;
  const int r = compression::Inflate(in, out, &produced);
  if (r == kCodecOk && out_size) *out_size = produced;
  return r;
}

extern "C" int ZlibCompressFile(const char* in, const char* out) {
  using namespace tovra;
  using namespace tovra::compression;
  if (!in || !out) return kCodecBadInput;
  UniqueFd src(::open(in, O_RDONLY | O_CLOEXEC));
  if (src.get() < 0) return kCodecIoError;
  // The stream is written beside the output and put in its place whole, so
  // that a failed read or write leaves what was there and no part of a stream.
  std::string temp;
  UniqueFd dst(OpenUniqueFile(std::string(out) + ".deflate-", UnguessableNumber(), "", 0644, temp));
  if (dst.get() < 0) return kCodecIoError;
  z_stream z{};
  if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) {
    ::unlink(temp.c_str());
    return kCodecIoError;
  }
  std::vector<unsigned char> input(kChunk), output(kChunk);
  bool ok = true;
  int flush = Z_NO_FLUSH;
  while (ok && flush != Z_FINISH) {
    const ssize_t got = ::read(src.get(), input.data(), input.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ok = false;
      break;
    }
    flush = got == 0 ? Z_FINISH : Z_NO_FLUSH;
    z.next_in = input.data();
    z.avail_in = static_cast<uInt>(got);
    do {
      z.next_out = output.data();
      z.avail_out = static_cast<uInt>(output.size());
      deflate(&z, flush);
      ok = WriteAll(dst.get(), output.data(), output.size() - z.avail_out);
    } while (ok && z.avail_out == 0);
  }
  deflateEnd(&z);
  if (ok && ::close(dst.release()) == 0 && ::rename(temp.c_str(), out) == 0) return kCodecOk;
  ::unlink(temp.c_str());
  return kCodecIoError;
}
