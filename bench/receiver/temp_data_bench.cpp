// Writes every packet of a temporary data file once through the mapped views
// of TempDataFile and once with one pwrite per packet, side by side, for
// growing file sizes, and prints the throughput of each and their ratio.
// usage: temp_data_bench [packet bytes, default 1024]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/files.h"
#include "receiver/core/temp_data_file.h"

namespace fs = std::filesystem;

namespace {

double BestSeconds(const std::function<void()>& run) {
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t packet = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024;
  if (packet == 0) return 2;
  std::string tmpl = (fs::path(tovra::TemporaryFolder()) / "tovra-tempdata-bench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return 1;
  const std::string path = tmpl + "/f.ZDT";
  const std::vector<char> payload(packet, 'x');

  std::printf("%-8s %16s %16s %8s\n", "MB", "mapped MB/s", "pwrite MB/s", "ratio");
  for (std::uint64_t mb : {4, 16, 64, 256}) {
    const std::uint64_t size = mb << 20;
    const std::uint64_t packets = size / packet;
    if (tovra::TempDataFile::Prepare(path, size) != 0) return 1;
    const double mapped = BestSeconds([&] {
      tovra::TempDataFile f;
      if (f.Open(path) != 0) std::exit(1);
      for (std::uint64_t i = 0; i < packets; ++i) f.WriteAt(i * packet, payload.data(), packet);
    });
    const double plain = BestSeconds([&] {
      const int fd = open(path.c_str(), O_RDWR);
      for (std::uint64_t i = 0; i < packets; ++i)
        if (pwrite(fd, payload.data(), packet, static_cast<off_t>(i * packet)) < 0) std::exit(1);
      close(fd);
    });
    std::printf("%-8llu %16.0f %16.0f %8.2f\n", static_cast<unsigned long long>(mb), mb / mapped, mb / plain,
                plain / mapped);
  }
  std::printf("(ratio = mapped throughput / pwrite throughput; above 1 is faster than a write per packet)\n");
  fs::remove_all(tmpl);
  return 0;
}
