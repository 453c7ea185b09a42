// Repairs a file in the error-correction form (about 10 % of its packets
// lost unless asked otherwise, never more than a group's parity; at 0 % the
// repair copies the data) and times it against the physical
// limit of the same work: reading the received file and writing a file of the
// same size, with the same file system and the same state of the caches.
// Both start from a file that is not in the page cache (written, synced and
// dropped from the cache with posix_fadvise; the machine's other caches are
// left alone). Prints both, their ratio and, for reference, a memory copy,
// for growing sizes up to the size asked; each figure is the median of the
// rounds, the two sides taking turns.
// usage: fec_bench [MB, default 100] [code, default 20040: 200 data and 40
// parity packets a group, as the station receives them] [rounds, default 5]
// [loss %, default 10]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "codec/pavick/fec_layout.h"
#include "codec/pavick/pavick.h"
#include "platform/files.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kPacket = 1024;

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

bool WriteFile(const std::string& path, const std::vector<char>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// The file's pages written out and dropped from the page cache, so that the
// next reader reads it from the disk.
bool Uncached(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = fdatasync(fd) == 0 && posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
  close(fd);
  return ok;
}

// The least a repair must do: read the received file, write one as large.
bool ReadPlusWrite(const std::string& from, const std::string& to, std::uint64_t out_size) {
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  bool ok = in >= 0 && out >= 0;
  std::vector<char> buffer(4u << 20);
  std::uint64_t written = 0;
  while (ok) {
    const ssize_t n = read(in, buffer.data(), buffer.size());
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    const std::size_t w = static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(n), out_size - written));
    ok = w == 0 || write(out, buffer.data(), w) == static_cast<ssize_t>(w);
    written += w;
  }
  if (in >= 0) close(in);
  if (out >= 0) close(out);
  return ok;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t max_mb = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100;
  const int code = argc > 2 ? std::atoi(argv[2]) : 20040;
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  const int loss = argc > 4 ? std::clamp(std::atoi(argv[4]), 0, 100) : 10;
  const std::optional<tovra::fec::Layout> layout = tovra::fec::LayoutOf(code, kPacket);
  if (max_mb == 0 || !layout) return 2;
  const tovra::fec::Layout& l = *layout;
  std::string tmpl = (fs::path(tovra::TemporaryFolder()) / "tovra-fec-bench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return 1;
  std::mt19937_64 gen(1);

  std::printf("code %d (%u data, %u parity packets of %u bytes a group), %d %% lost, medians of %d rounds, uncached "
              "input\n", code, l.data, l.parity, kPacket, loss, rounds);
  std::printf("%-6s %12s %16s %8s %14s\n", "MB", "repair MB/s", "read+write MB/s", "ratio", "memcpy MB/s");
  std::vector<std::uint64_t> sizes;
  for (std::uint64_t mb = std::min<std::uint64_t>(max_mb, 4); mb < max_mb; mb *= 4) sizes.push_back(mb);
  sizes.push_back(max_mb);
  for (std::uint64_t mb : sizes) {
    const std::uint64_t size = mb << 20;
    std::vector<char> original(size);
    for (std::uint64_t i = 0; i < size; i += 8) {
      const std::uint64_t v = gen();
      std::memcpy(original.data() + i, &v, std::min<std::uint64_t>(8, size - i));
    }
    const std::string in = tmpl + "/in", sent = tmpl + "/sent", work = tmpl + "/work", copy_out = tmpl + "/copy";
    if (!WriteFile(in, original) || TovraFPavickEncodeFile(in.c_str(), sent.c_str(), code, kPacket) != tovra::kCodecOk) return 1;

    // About loss % lost, never more than a group's parity.
    const std::uint64_t groups = l.EncodedSize(size) / l.GroupBytes();
    std::vector<std::uint8_t> bitmap((groups * l.GroupPackets() + 7) / 8, 0xFF);
    for (std::uint64_t g = 0; g < groups; ++g) {
      std::uint32_t lost = 0;
      for (std::uint32_t j = 0; j < l.GroupPackets() && lost < l.parity; ++j) {
        if (static_cast<int>(gen() % 100) >= loss) continue;
        const std::uint64_t i = g * l.GroupPackets() + j;
        bitmap[i >> 3] = static_cast<std::uint8_t>(bitmap[i >> 3] & ~(0x80 >> (i & 7)));
        ++lost;
      }
    }

    std::vector<double> repair, limit;
    for (int round = 0; round < rounds; ++round) {
      for (int turn = 0; turn < 2; ++turn) {
        if (!tovra::CopyFileReplacing(sent, work) || !Uncached(work)) return 1;
        if ((round + turn) % 2 == 0) {
          const auto t0 = std::chrono::steady_clock::now();
          const int r =
              TovraFPavickFile(work.c_str(), code, kPacket, bitmap.data(), static_cast<int>(bitmap.size()));
          repair.push_back(Seconds(t0));
          std::ifstream repaired(work, std::ios::binary);
          std::vector<char> back(size);
          const int expected = loss > 0 ? tovra::kCodecRebuilt : tovra::kCodecOk;
          if (r != expected || !repaired.read(back.data(), static_cast<std::streamsize>(size)) || back != original) {
            std::fprintf(stderr, "repair failed (%d): the file is not the file sent\n", r);
            return 1;
          }
        } else {
          const auto t0 = std::chrono::steady_clock::now();
          if (!ReadPlusWrite(work, copy_out, size)) return 1;
          limit.push_back(Seconds(t0));
        }
      }
    }
    std::vector<char> copy(size);
    std::vector<double> memcpy_time;
    for (int round = 0; round < rounds; ++round) {
      const auto t0 = std::chrono::steady_clock::now();
      std::memcpy(copy.data(), original.data(), size);
      memcpy_time.push_back(Seconds(t0));
      if (copy[size / 2] != original[size / 2]) return 1;
    }
    const double r = Median(repair), c = Median(limit);
    std::printf("%-6llu %12.0f %16.0f %8.2f %14.0f\n", static_cast<unsigned long long>(mb), mb / r, mb / c, c / r,
                mb / Median(memcpy_time));
    std::fflush(stdout);
  }
  fs::remove_all(tmpl);
  return 0;
}
