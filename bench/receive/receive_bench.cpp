// Reception speed beside udpcast and uftp: 1 GB (TOVRA_BENCH_MB) in files of
// 1 MB and of 100 MB, over loopback at 0 % and 10 % loss, sent to the station
// (TovraSrv, fed by tovra-send) and, in the same run, with udp-sender |
// udp-receiver (a tar stream) and uftp | uftpd. Prints each throughput, the
// station's ratio to each reference, the sendings the station needed and its
// CPU time per data packet sent.
//
// It runs in a network namespace of its own (root, or a user namespace);
// the loss is an nftables rule there that drops a tenth of all UDP
// datagrams, whoever sends them. The station has no return channel: at 10 %
// it gets the files in the error-correction form (tovra-send --fec, 200 data
// and 40 parity packets a group) and a retransmission for what is still
// missing, at most two.
//
// The station has no return channel to slow its sender: tovra-send sends at
// TOVRA_BENCH_RATE, by default 150 MB a second, above what udpcast and uftp
// reach here; udpcast sets its own pace from its receiver's answers; uftp
// is capped at 100 MB a second (-R 800000 kbit/s).
//
// usage: receive_bench, with in the environment TOVRA_BENCH_MB (default
// 1024), TOVRA_BENCH_RATE (tovra-send's --rate, bytes a second, default
// 150000000; 0: as fast as it can), TOVRA_BENCH_LOSS (the losses in per
// cent, default "0,10"), TOVRA_BENCH_FILES (the file sizes in MB, default
// "1,100") and TOVRA_BENCH_RUNS (runs of each, default 1; with more, each
// run's line and then the medians). The station is sent file transmissions
// (type 2). "drops" counts the datagrams the station's socket had no room
// for.
#include "tests/e2e/e2e_station.h"
#include "tests/e2e/network_namespace.h"
#include "test_support/run_program.h"
#include "test_support/text_files.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tovra::test::RunProgram;

constexpr int kMaxRetransmissions = 2;

// Texts joined (g++ 12 warns wrongly about a literal + a temporary string).
std::string Cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out += p;
  return out;
}

std::uint64_t EnvNumber(const char* name, std::uint64_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

// "1,100" and the like.
std::vector<std::uint64_t> EnvNumbers(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  std::istringstream in(v && *v ? v : fallback);
  std::vector<std::uint64_t> out;
  for (std::string item; std::getline(in, item, ',');) out.push_back(std::strtoull(item.c_str(), nullptr, 10));
  return out;
}

// The datagrams dropped so far for want of room in a receive buffer, in this
// network namespace: the UDP "RcvbufErrors" counter.
std::uint64_t ReceiveBufferDrops() {
  std::ifstream in("/proc/net/snmp");
  std::vector<std::string> names;
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("Udp: ")) continue;
    std::istringstream fields(line.substr(5));
    std::vector<std::string> row((std::istream_iterator<std::string>(fields)), {});
    if (names.empty()) {
      names = row;
      continue;
    }
    for (std::size_t i = 0; i < names.size() && i < row.size(); ++i) {
      if (names[i] == "RcvbufErrors") return std::strtoull(row[i].c_str(), nullptr, 10);
    }
  }
  return 0;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// CPU seconds (user and system) of a process so far.
double CpuSeconds(pid_t pid) {
  std::ifstream in(Cat({"/proc/", std::to_string(pid), "/stat"}));
  std::string text((std::istreambuf_iterator<char>(in)), {});
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string f;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14) utime = std::stoull(f);
    if (i == 15) stime = std::stoull(f);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Whether every file under `from` stands under `to` with the same bytes.
bool SameTree(const fs::path& from, const fs::path& to) {
  for (const auto& e : fs::recursive_directory_iterator(from)) {
    if (!e.is_regular_file()) continue;
    const fs::path other = to / fs::relative(e.path(), from);
    if (!fs::exists(other) || RunProgram({"cmp", "-s", e.path().string(), other.string()}).exit != 0) {
      std::fprintf(stderr, "%s is not %s\n", other.c_str(), e.path().c_str());
      return false;
    }
  }
  return true;
}

// Whether every file under `from` stands under `to` at its size: delivered.
bool AllThere(const fs::path& from, const fs::path& to) {
  for (const auto& e : fs::recursive_directory_iterator(from)) {
    if (!e.is_regular_file()) continue;
    std::error_code ec;
    if (fs::file_size(to / fs::relative(e.path(), from), ec) != e.file_size() || ec) return false;
  }
  return true;
}

// How many files under `from` stand under `to` at their size.
std::size_t CountThere(const fs::path& from, const fs::path& to) {
  std::size_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(from)) {
    if (!e.is_regular_file()) continue;
    std::error_code ec;
    if (fs::file_size(to / fs::relative(e.path(), from), ec) == e.file_size() && !ec) ++n;
  }
  return n;
}

struct Result {
  double seconds = 0;
  bool complete = false;
  int sendings = 0;             // the station's, retransmissions included
  double cpu_per_packet = 0;    // the station's, seconds
  std::uint64_t drops = 0;      // the station's
  double MBps(std::uint64_t bytes) const { return complete ? static_cast<double>(bytes) / 1e6 / seconds : 0; }
};

class ReceiveBench : public e2e::StationTest {
 protected:
  void SetUp() override {
    StationTest::SetUp();
    port_ = FreeUdpPort();
    AddChannel("1", "127.0.0.1", port_);
  }

  // count files of `size` bytes under a folder of their own.
  fs::path Sources(std::uint64_t count, std::uint64_t size) {
    const fs::path dir = fs::path(Folder()) / Cat({"src-", std::to_string(size)});
    fs::create_directories(dir);
    std::mt19937_64 random(size);
    std::vector<std::uint64_t> block(size / 8 + 1);
    for (std::uint64_t i = 0; i < count; ++i) {
      for (std::uint64_t& w : block) w = random();
      std::ofstream(dir / Cat({"f", std::to_string(i), ".bin"}), std::ios::binary)
          .write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(size));
    }
    return dir;
  }

  static void Loss(int percent) {
    RunProgram({"nft", "delete", "table", "ip", "bench"});
    if (percent == 0) return;
    for (const std::vector<std::string>& c :
         {std::vector<std::string>{"nft", "add", "table", "ip", "bench"},
          {"nft", "add", "chain", "ip", "bench", "in", "{ type filter hook input priority 0; }"},
          {"nft", "add", "rule", "ip", "bench", "in", "meta", "l4proto", "udp", "numgen", "random", "mod", "100", "<",
           std::to_string(percent), "drop"}}) {
      const tovra::test::ProgramRun r = RunProgram(c);
      ASSERT_EQ(r.exit, 0) << c[3] << ": " << r.err;
    }
  }

  Result Station(const fs::path& src, int loss) {
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(src)) files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    std::vector<std::string> options = {"--rate", std::to_string(EnvNumber("TOVRA_BENCH_RATE", 150000000))};
    if (loss > 0) options.insert(options.end(), {"--fec", "20040"});
    Result r;
    std::uint64_t packets = 0;
    const double cpu0 = CpuSeconds(station_.Pid());
    const std::uint64_t drops0 = ReceiveBufferDrops();
    const auto t0 = Clock::now();
    std::uint32_t id = 0;
    while (r.sendings <= kMaxRetransmissions && !r.complete) {
      const auto send_start = Clock::now();
      const tovra::test::ProgramRun s = RunProgram(SendCommand(Cat({"127.0.0.1:", std::to_string(port_)}), options, files));
      const auto sent0 = Clock::now();
      EXPECT_EQ(s.exit, 0) << s.err;
      unsigned long long sent = 0;
      std::sscanf(s.out.c_str(), "transmission %u: %*s files, %*s packets in %*s cycles, %llu sent", &id, &sent);
      packets += sent;
      ++r.sendings;
      const e2e::ChainReport report = WaitForChain(id, r.sendings, std::chrono::seconds(60));
      const auto reported = Clock::now();
      // The chain reports before its closing steps move the files into place,
      // and a sender retransmits after the station has done with a sending:
      // wait until all are there or none has landed for three seconds. An
      // incomplete transmission delivers nothing: no wait for it.
      const fs::path landed = fs::path(Folder()) / "recv";
      std::size_t there = 0;
      for (int tries = 0, still = 0; report.status >= 2 && tries < 2400 && still < 60; ++tries) {
        const std::size_t now = CountThere(src, landed);
        if (now == files.size()) break;
        still = now == there ? still + 1 : 0;
        there = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      r.complete = AllThere(src, landed);
      if (!r.complete) {
        std::string missing;
        for (std::size_t i = 0; i < report.file_statuses.size(); ++i) {
          if (report.file_statuses[i] >= 2) continue;
          missing += ' ';
          missing += std::to_string(i);
          missing += ':';
          missing += std::to_string(report.file_statuses[i]);
        }
        std::fprintf(stderr, "sending %d: %.1f s sending, %.1f s to the chain's report; status %d; files not complete in it:%s\n",
                     r.sendings, std::chrono::duration<double>(sent0 - send_start).count(),
                     std::chrono::duration<double>(reported - sent0).count(), report.status, missing.c_str());
      }
    }
    const fs::path landed = fs::path(Folder()) / "recv";
    r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    r.cpu_per_packet = packets ? (CpuSeconds(station_.Pid()) - cpu0) / static_cast<double>(packets) : 0;
    r.drops = ReceiveBufferDrops() - drops0;
    r.complete = r.complete && SameTree(src, landed);
    // The next run sends the same files afresh. The station may still be
    // finishing the last of them as the chain reports.
    for (int tries = 0; tries < 50; ++tries) {
      std::error_code ec;
      fs::remove_all(fs::path(Folder()) / "recv", ec);
      if (!ec) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    fs::remove(home_.home() + "/probe/" + std::to_string(id) + ".txt");
    return r;
  }

  // Starts the receiver, times the sender, waits for the receiver.
  Result Reference(const std::vector<std::string>& receiver, const std::vector<std::string>& sender,
                   const fs::path& src, const fs::path& landed, const fs::path& dest) {
    fs::remove_all(dest);
    fs::create_directories(dest);
    e2e::Program rx;
    std::string error;
    EXPECT_TRUE(rx.Start(receiver, {}, Folder() + "/reference.log", &error)) << error;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Result r;
    const auto t0 = Clock::now();
    const tovra::test::ProgramRun s = RunProgram(sender);
    r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    r.sendings = 1;
    rx.Signal(SIGTERM);  // uftpd runs on; udp-receiver is done by now
    rx.Wait();
    r.complete = s.exit == 0 && SameTree(src, landed);
    if (!r.complete) std::fprintf(stderr, "%s failed: %s\n", sender[2].c_str(), s.err.c_str());
    fs::remove_all(dest);
    return r;
  }

  // udpcast can hang for good when the loss takes its handshake; such a run
  // counts as failed after five minutes instead of stopping the bench.
  Result Udpcast(const fs::path& src) {
    const fs::path dest = fs::path(Folder()) / "udpcast";
    return Reference(
        {"/bin/sh", "-c",
         Cat({"timeout 300 udp-receiver --interface lo --nokbd --no-progress 2>/dev/null | tar -C '", dest.string(), "' -xf -"})},
        {"/bin/sh", "-c",
         Cat({"tar -C '", src.string(), "' -cf - . | timeout 300 udp-sender --interface lo --nokbd --no-progress --min-receivers 1"})},
        src, dest, dest);
  }

  Result Uftp(const fs::path& src) {
    const fs::path dest = fs::path(Folder()) / "uftp";
    return Reference({"/usr/bin/uftpd", "-d", "-I", "lo", "-B", "8388608", "-D", dest.string(), "-L",
                      Folder() + "/uftpd.log"},
                     {"/usr/bin/uftp", "-I", "lo", "-R", "800000", "-B", "8388608", "-L", Folder() + "/uftp.log",
                      src.string()},
                     src, dest / src.filename(), dest);
  }

  unsigned port_ = 0;
};

// One line of the table: the figures of one run, or the medians of several.
void PrintLine(const char* what, std::uint64_t count, std::uint64_t size, int loss, double station, double udpcast,
               double uftp, double sendings, double cpu, double drops) {
  std::printf("%-6s %4llu x %3lluM %4d%% %7.1f MB/s %6.1f MB/s %6.1f MB/s %7.2f %7.2f %9.1f %9.2f us %8.0f\n", what,
              static_cast<unsigned long long>(count), static_cast<unsigned long long>(size >> 20), loss, station,
              udpcast, uftp, udpcast > 0 ? station / udpcast : 0.0, uftp > 0 ? station / uftp : 0.0, sendings,
              cpu * 1e6, drops);
  std::fflush(stdout);
}

TEST_F(ReceiveBench, StationBesideUdpcastAndUftp) {
  const std::uint64_t total = EnvNumber("TOVRA_BENCH_MB", 1024) << 20;
  const int runs = static_cast<int>(std::max<std::uint64_t>(1, EnvNumber("TOVRA_BENCH_RUNS", 1)));
  StartStation();
  std::printf("%-6s %-9s %5s %10s %10s %10s %8s %8s %9s %12s %8s\n", "", "files", "loss", "station", "udpcast",
              "uftp", "/udpcast", "/uftp", "sendings", "cpu/packet", "drops");
  for (const std::uint64_t mb : EnvNumbers("TOVRA_BENCH_FILES", "1,100")) {
    const std::uint64_t size = std::max<std::uint64_t>(1, mb) << 20;
    const std::uint64_t count = std::max<std::uint64_t>(1, total / size);
    const fs::path src = Sources(count, size);
    const std::uint64_t bytes = count * size;
    for (const std::uint64_t loss : EnvNumbers("TOVRA_BENCH_LOSS", "0,10")) {
      std::vector<double> station, udpcast, uftp, sendings, cpu, drops;
      for (int run = 0; run < runs; ++run) {
        Loss(static_cast<int>(loss));
        const Result s = Station(src, static_cast<int>(loss));
        const Result u = Udpcast(src);
        const Result f = Uftp(src);
        Loss(0);
        station.push_back(s.MBps(bytes));
        udpcast.push_back(u.MBps(bytes));
        uftp.push_back(f.MBps(bytes));
        sendings.push_back(s.sendings);
        cpu.push_back(s.cpu_per_packet);
        drops.push_back(static_cast<double>(s.drops));
        PrintLine(runs > 1 ? "run" : "", count, size, static_cast<int>(loss), station.back(), udpcast.back(),
                  uftp.back(), sendings.back(), cpu.back(), drops.back());
        EXPECT_TRUE(s.complete) << count << " x " << (size >> 20) << " MB at " << loss << " %";
      }
      if (runs > 1) {
        PrintLine("median", count, size, static_cast<int>(loss), Median(station), Median(udpcast), Median(uftp),
                  Median(sendings), Median(cpu), Median(drops));
      }
    }
    fs::remove_all(src);
  }
  EXPECT_EQ(station_.Stop(), 0);
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread: the namespace takes only a single-threaded process.
  std::string why;
  if (!e2e::EnterNetworkNamespace(&why)) {
    std::fprintf(stderr, "receive_bench: %s\n", why.c_str());
    return 1;
  }
  if (!std::getenv("TOVRA_TEST_BIN")) {
    // Run by hand from the build: the programs and modules are beside it.
    setenv("TOVRA_TEST_BIN", fs::canonical("/proc/self/exe").parent_path().c_str(), 1);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
