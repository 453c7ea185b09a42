// How the payload of received packets can reach a temporary data file, side
// by side, for growing file sizes and at several loads (a busy loop on 0,
// half and all but one of the cores, as the reception bench loads them):
//   TempDataFile  the station's own (consecutive packets gathered into runs,
//                 a run written in one call), packets in file order
//   interleaved   the same, packets in the order of an error-correction
//                 sending: 17 groups of 235 packets taking turns, packet by
//                 packet, as tovra-send interleaves a 4 MiB window of
//                 1 KiB packets (12 groups at its own 1448 bytes)
//   whole map     one view of the whole file, its pages made writable when it
//                 is mapped (pre-faulted) and kept mapped to the end
//   pwrite        one write a packet
//   pwritev       one write a run of consecutive packets (a receive batch of
//                 64, gathered from their datagram buffers)
// Each copies every packet of a fresh file once (a file made anew before
// each run, as a reception's is); best of 3 runs; MB/s of each and its ratio
// to pwritev's, and the load measured during each size's runs. Then, for the
// largest size, what the length of a gathered run gives: the packets copied
// into a buffer of that length and the buffer written when full.
// usage: temp_data_bench [packet bytes, default 1024] [sizes in MB, default "4,16,64,256"]
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

#include "bench/busy_cores.h"
#include "platform/files.h"
#include "receiver/core/temp_data_file.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kRun = 64;  // packets a gathered write takes, as the receive loop's batch
constexpr std::uint64_t kGroups = 17;       // an error-correction window of 4 MiB: 17 groups
constexpr std::uint64_t kGroupPackets = 235;  // of 171 data and 64 parity packets

// Packet i of an interleaved sending: windows of kGroups groups, one window
// after the other, the first packet of each group of the window in turn, then
// the second, and so on (a file's last window, of fewer packets, in order).
std::uint64_t InterleavedPacket(std::uint64_t i, std::uint64_t packets) {
  constexpr std::uint64_t window = kGroups * kGroupPackets;
  const std::uint64_t base = i / window * window;
  if (base + window > packets) return i;
  const std::uint64_t k = i - base;
  return base + (k % kGroups) * kGroupPackets + k / kGroups;
}

// The best time of 3 runs of `run`, each after `fresh`.
double BestSeconds(const std::function<void()>& fresh, const std::function<void()>& run) {
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    fresh();
    const auto t0 = std::chrono::steady_clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

void Fail(const char* what) {
  std::fprintf(stderr, "temp_data_bench: %s: %s\n", what, std::strerror(errno));
  std::exit(1);
}

// One pwritev a run of kRun consecutive packets, from their own buffers.
void GatheredWrites(const std::string& path, std::vector<std::vector<char>>& buffers, std::size_t packet,
                    std::uint64_t packets) {
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) Fail("open");
  iovec iov[kRun];
  for (std::uint64_t i = 0; i < packets; i += kRun) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kRun, packets - i));
    for (std::size_t j = 0; j < n; ++j) iov[j] = {buffers[j].data(), packet};
    if (pwritev(fd, iov, static_cast<int>(n), static_cast<off_t>(i * packet)) < 0) Fail("pwritev");
  }
  close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t packet = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024;
  if (packet == 0) return 2;
  std::vector<std::uint64_t> sizes;
  {
    std::istringstream in(argc > 2 ? argv[2] : "4,16,64,256");
    for (std::string w; std::getline(in, w, ',');) sizes.push_back(std::strtoull(w.c_str(), nullptr, 10));
  }
  std::string tmpl = (fs::path(tovra::TemporaryFolder()) / "tovra-tempdata-bench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return 1;
  const std::string path = tmpl + "/f.ZDT";
  // The packets in datagram buffers of their own, as the receive loop holds them.
  std::vector<std::vector<char>> buffers(kRun, std::vector<char>(packet + 64, 'x'));

  std::printf("files in %s\n", tmpl.c_str());
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  for (const long busy : {0L, cores / 2, cores - 1}) {
    const tovra::bench::BusyCores hogs(busy);
    std::printf("\n%ld of %ld cores busy; packets of %zu bytes; MB/s (ratio to pwritev)\n", busy, cores, packet);
    std::printf("%-6s %16s %16s %16s %16s %10s %9s %5s\n", "MB", "TempDataFile", "interleaved", "whole map",
                "pwrite", "pwritev", "load", "runq");
    for (const std::uint64_t mb : sizes) {
      const std::uint64_t size = mb << 20;
      const std::uint64_t packets = size / packet;
      double runnable = 0;
      int samples = 0;
      const auto fresh = [&] {
        fs::remove(path);
        if (tovra::TempDataFile::Prepare(path, size) != 0) Fail("prepare");
        runnable += tovra::bench::RunnableTasks();
        ++samples;
      };
      const auto station_in = [&](bool interleaved) {
        return BestSeconds(fresh, [&] {
          tovra::TempDataFile f;
          if (f.Open(path) != 0) Fail("open");
          for (std::uint64_t i = 0; i < packets; ++i) {
            const std::uint64_t n = interleaved ? InterleavedPacket(i, packets) : i;
            if (f.WriteAt(n * packet, buffers[i % kRun].data(), packet) != 0) Fail("WriteAt");
          }
          if (f.Close() != 0) Fail("Close");
        });
      };
      const double station = station_in(false);
      const double interleaved = station_in(true);
      const double whole = BestSeconds(fresh, [&] {
        const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0 || fallocate(fd, 0, 0, static_cast<off_t>(size)) != 0) Fail("open");
        void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0);
        if (view == MAP_FAILED) Fail("mmap");
        auto* bytes = static_cast<char*>(view);
        for (std::uint64_t i = 0; i < packets; ++i) std::memcpy(bytes + i * packet, buffers[i % kRun].data(), packet);
        munmap(view, size);
        close(fd);
      });
      const double plain = BestSeconds(fresh, [&] {
        const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) Fail("open");
        for (std::uint64_t i = 0; i < packets; ++i) {
          if (pwrite(fd, buffers[i % kRun].data(), packet, static_cast<off_t>(i * packet)) < 0) Fail("pwrite");
        }
        close(fd);
      });
      const double gathered = BestSeconds(fresh, [&] { GatheredWrites(path, buffers, packet, packets); });
      const auto rate = [mb](double seconds) { return static_cast<double>(mb) / seconds; };
      const auto cell = [&](double seconds) {
        char text[32];
        std::snprintf(text, sizeof text, "%.0f (%.2f)", rate(seconds), gathered / seconds);
        return std::string(text);
      };
      std::printf("%-6llu %16s %16s %16s %16s %10.0f %9.1f %5.1f\n", static_cast<unsigned long long>(mb),
                  cell(station).c_str(), cell(interleaved).c_str(), cell(whole).c_str(), cell(plain).c_str(),
                  rate(gathered), tovra::bench::LoadAverage(), samples ? runnable / samples : 0.0);
      std::fflush(stdout);
    }
    // The run's length, for the largest size: copied into a buffer of that
    // length, written when the next packet does not fit.
    const std::uint64_t mb = sizes.back();
    const std::uint64_t size = mb << 20;
    const std::uint64_t packets = size / packet;
    const auto fresh = [&] {
      fs::remove(path);
      if (tovra::TempDataFile::Prepare(path, size) != 0) Fail("prepare");
    };
    const double gathered = BestSeconds(fresh, [&] { GatheredWrites(path, buffers, packet, packets); });
    std::printf("%llu MB in runs of (KiB):", static_cast<unsigned long long>(mb));
    for (const std::size_t kib : {16, 32, 64, 128, 256, 1024}) {
      const double t = BestSeconds(fresh, [&] {
        const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) Fail("open");
        std::vector<char> run(kib << 10);
        std::size_t used = 0;
        std::uint64_t at = 0;
        for (std::uint64_t i = 0; i < packets; ++i) {
          if (used + packet > run.size()) {
            if (pwrite(fd, run.data(), used, static_cast<off_t>(at)) < 0) Fail("pwrite");
            at += used;
            used = 0;
          }
          std::memcpy(run.data() + used, buffers[i % kRun].data(), packet);
          used += packet;
        }
        if (used > 0 && pwrite(fd, run.data(), used, static_cast<off_t>(at)) < 0) Fail("pwrite");
        close(fd);
      });
      std::printf("  %zu: %.0f (%.2f)", kib, static_cast<double>(mb) / t, gathered / t);
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  std::printf("(ratio = its throughput / pwritev's; above 1 is faster than a gathered write of %zu packets; the "
              "bytes reach the page cache, not the disk, in every column)\n",
              kRun);
  fs::remove_all(tmpl);
  return 0;
}
