// Repairs a file in the error-correction form (10 data + 4 parity packets a
// group, 1024 bytes each, about 10 % of the packets lost, at most 4 a group)
// and times it against the physical limit of the same work: one memory copy
// of the file's bytes. Prints both and their ratio for growing sizes up to
// the size asked. Each repair starts from a fresh copy of the received file
// in the page cache, so the disk is not what is timed.
// usage: fec_bench [MB, default 100]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "codec/pavick/fec_layout.h"
#include "codec/pavick/pavick.h"
#include "platform/files.h"

namespace fs = std::filesystem;

namespace {

constexpr int kCode = 1004;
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

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t max_mb = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100;
  if (max_mb == 0) return 2;
  std::string tmpl = (fs::path(tovra::TemporaryFolder()) / "tovra-fec-bench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return 1;
  const tovra::fec::Layout l = *tovra::fec::LayoutOf(kCode, kPacket);
  std::mt19937_64 gen(1);

  std::printf("%-6s %14s %14s %8s\n", "MB", "repair MB/s", "memcpy MB/s", "ratio");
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
    const std::string in = tmpl + "/in", sent = tmpl + "/sent", work = tmpl + "/work";
    if (!WriteFile(in, original) || TovraFPavickEncodeFile(in.c_str(), sent.c_str(), kCode, kPacket) != 0) return 1;

    // About 10 % lost, never more than a group's parity.
    const std::uint64_t groups = l.EncodedSize(size) / l.GroupBytes();
    std::vector<std::uint8_t> bitmap((groups * l.GroupPackets() + 7) / 8, 0xFF);
    for (std::uint64_t g = 0; g < groups; ++g) {
      std::uint32_t lost = 0;
      for (std::uint32_t j = 0; j < l.GroupPackets() && lost < l.parity; ++j) {
        if (gen() % 10 != 0) continue;
        const std::uint64_t i = g * l.GroupPackets() + j;
        bitmap[i >> 3] = static_cast<std::uint8_t>(bitmap[i >> 3] & ~(0x80 >> (i & 7)));
        ++lost;
      }
    }

    double repair = 1e9;
    for (int round = 0; round < 3; ++round) {
      if (!tovra::CopyFileReplacing(sent, work)) return 1;
      const auto t0 = std::chrono::steady_clock::now();
      const int r = TovraFPavickFile(work.c_str(), kCode, kPacket, bitmap.data(), static_cast<int>(bitmap.size()));
      repair = std::min(repair, Seconds(t0));
      if (r != 0x100) {
        std::fprintf(stderr, "repair failed: %d\n", r);
        return 1;
      }
    }
    std::vector<char> copy(size);
    double memcpy_time = 1e9;
    for (int round = 0; round < 3; ++round) {
      const auto t0 = std::chrono::steady_clock::now();
      std::memcpy(copy.data(), original.data(), size);
      memcpy_time = std::min(memcpy_time, Seconds(t0));
      if (copy[size / 2] != original[size / 2]) return 1;
    }
    std::printf("%-6llu %14.0f %14.0f %8.2f\n", static_cast<unsigned long long>(mb), mb / repair, mb / memcpy_time,
                repair / memcpy_time);
  }
  fs::remove_all(tmpl);
  return 0;
}
