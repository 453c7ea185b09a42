// Reception speed beside udpcast, uftp and a plain receiver, over loopback at
// 0 % and 10 % loss, on a quiet machine and on a loaded one (a CPU hog on
// every core but one).
//
// Each side is timed the same way: from the first data datagram on the
// loopback interface (a packet socket watches for it) to its receiver's last
// byte on disk (the latest change time of the files it wrote). The station
// (TovraSrv with its receive log, fed by tovra-send), udp-sender |
// udp-receiver (a tar stream) and uftp | uftpd are sent at one rate cap
// (TOVRA_BENCH_RATE); the sides take turns, in an order that turns round by
// round, over TOVRA_BENCH_ROUNDS rounds (at least 3), and the table shows
// each figure's median. A tool that lands nothing new for 30 s (hung) is killed with
// its whole process group; the bench runs in a PID namespace of its own, so
// nothing it started outlives it.
//
// At 0 % loss two more rows a file size: the limit, where tovra-send sends as
// fast as it can to the plain receiver (bench/receive/plain_receiver, which
// writes each datagram to a file and nothing else) and to the station, with
// their rates, CPU per datagram and ratios; and the station paced at half the
// plain receiver's rate, where it should drop nothing.
//
// The station has no return channel: under loss it gets the files in the
// error-correction form (tovra-send --fec) with the code such a sender
// picks for the loss it knows (FecCode: even groups of at most 200 data
// packets, parity enough that a group is beyond repair less than once in a
// thousand sendings), and a retransmission for what is still missing, at
// most two.
// "drops" counts the datagrams the station's socket had no room for, the
// most of any round; "log" is how long after the last file landed its rows
// were all in the receive log.
//
// It runs in a network namespace of its own (root, or a user namespace);
// the loss is an nftables rule there that drops a share of all UDP
// datagrams, whoever sends them.
//
// A second test, BurstLoss..., drops runs of datagrams instead (RUN in every
// EVERY) and sends the station's files, in the error-correction form for
// that share, with their groups interleaved and in the plain order.
//
// usage: receive_bench, with in the environment
//   TOVRA_BENCH_QUICK   1: a quick run (64 MB in files of 1 MB, within 5 minutes)
//   TOVRA_BENCH_MB      the bytes of each sending in MB (default 1024)
//   TOVRA_BENCH_FILES   the file sizes in MB (default "1,100")
//   TOVRA_BENCH_LOSS    the losses in per cent (default "0,10")
//   TOVRA_BENCH_RATE    the senders' cap, bytes a second (default 200000000)
//   TOVRA_BENCH_ROUNDS  rounds of each (default 3)
//   TOVRA_BENCH_MODES   "quiet", "loaded" or both (default "quiet,loaded")
//   TOVRA_BENCH_BURST   the burst loss, "RUN,EVERY" datagrams (default "100,5000")
//   TOVRA_BENCH_BURST_FILE  its file size in MB (default 16)
//   TOVRA_BENCH_INTERLEAVE  the groups interleaved there (default tovra-send's)
#include "tests/e2e/e2e_station.h"
#include "tests/e2e/network_namespace.h"
#include "test_support/run_program.h"
#include "tools/tovra-send/packet_order.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <linux/if_packet.h>
#include <linux/sockios.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/ip.h>
#include <poll.h>
#include <random>
#include <sched.h>
#include <sstream>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tovra::test::RunProgram;

constexpr int kMaxRetransmissions = 2;
// A reference tool that sends no data this long after its start has lost
// its hand-shake; it is started again, at most this many times in all.
constexpr std::chrono::seconds kHandShakeLimit{10};
constexpr int kHandShakes = 3;

// Texts joined (g++ 12 warns wrongly about a literal + a temporary string).
std::string Cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out += p;
  return out;
}

bool Quick() {
  const char* v = std::getenv("TOVRA_BENCH_QUICK");
  return v && *v && std::strcmp(v, "0") != 0;
}

std::uint64_t EnvNumber(const char* name, std::uint64_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

std::vector<std::string> EnvWords(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  std::istringstream in(v && *v ? v : fallback);
  std::vector<std::string> out;
  for (std::string item; std::getline(in, item, ',');) out.push_back(item);
  return out;
}

std::vector<std::uint64_t> EnvNumbers(const char* name, const char* fallback) {
  std::vector<std::uint64_t> out;
  for (const std::string& w : EnvWords(name, fallback)) out.push_back(std::strtoull(w.c_str(), nullptr, 10));
  return out;
}

long long RealNs() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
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

double Most(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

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

double LoadAverage() {
  double one = 0;
  std::ifstream("/proc/loadavg") >> one;
  return one;
}

// Whether two files hold the same bytes (read here: a program started for
// each of a thousand files costs seconds a run).
bool SameBytes(const fs::path& a, const fs::path& b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  std::vector<char> p(1 << 20), q(1 << 20);
  while (x && y) {
    x.read(p.data(), static_cast<std::streamsize>(p.size()));
    y.read(q.data(), static_cast<std::streamsize>(q.size()));
    if (x.gcount() != y.gcount() || std::memcmp(p.data(), q.data(), static_cast<std::size_t>(x.gcount())) != 0) {
      return false;
    }
  }
  return x.eof() && y.eof();
}

// Whether every file under `from` stands under `to` with the same bytes.
bool SameTree(const fs::path& from, const fs::path& to) {
  for (const auto& e : fs::recursive_directory_iterator(from)) {
    if (!e.is_regular_file()) continue;
    const fs::path other = to / fs::relative(e.path(), from);
    if (!fs::exists(other) || !SameBytes(e.path(), other)) {
      std::fprintf(stderr, "%s is not %s\n", other.c_str(), e.path().c_str());
      return false;
    }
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

// The bytes of the files under a folder so far.
std::uint64_t BytesUnder(const fs::path& dir) {
  std::uint64_t n = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::error_code size_ec;
    if (it->is_regular_file(size_ec)) n += it->file_size(size_ec);
  }
  return n;
}

std::size_t CountFiles(const fs::path& dir) {
  std::size_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir)) n += e.is_regular_file() ? 1 : 0;
  return n;
}

// When the last byte of a tree reached its disk: the latest change time of
// its files (each receiver's last act on a file, a write, a rename or the
// setting of its times, changes it), wall clock, ns.
long long LastChange(const fs::path& dir) {
  long long last = 0;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(dir, ec)) {
    struct stat st {};
    if (lstat(e.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    last = std::max(last, static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec);
  }
  return last;
}

// Waits until no file under `to` has changed for `quiet`, or all of `from`
// is there, at most `limit`.
void WaitForLanding(const fs::path& from, const fs::path& to, std::chrono::milliseconds quiet,
                    std::chrono::seconds limit) {
  const std::size_t want = CountFiles(from);
  std::size_t there = 0;
  auto same_since = Clock::now();
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    const std::size_t now = CountThere(from, to);
    if (now == want) return;
    if (now != there) same_since = Clock::now();
    if (Clock::now() - same_since > quiet) return;
    there = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The wall-clock time of the first data datagram (an IPv4 UDP datagram of at
// least 1,000 bytes) on the loopback interface after Arm: every tool's
// sending starts with small hand-shakes, its data comes in large datagrams.
// It stops watching at once, so it costs the sides nothing after that.
class FirstDatagram {
 public:
  ~FirstDatagram() { Stop(); }
  bool Arm() {
    Stop();
    found_ = 0;
    fd_ = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IP));
    sockaddr_ll at{};
    at.sll_family = AF_PACKET;
    at.sll_protocol = htons(ETH_P_IP);
    at.sll_ifindex = static_cast<int>(if_nametoindex("lo"));
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
      std::fprintf(stderr, "packet socket: %s\n", std::strerror(errno));
      return false;
    }
    stop_ = false;
    watcher_ = std::thread([this] { Watch(); });
    return true;
  }
  // Whether one has been seen, watching on.
  bool Found() const { return found_ != 0; }
  // 0 when none was seen.
  long long Seen() {
    Stop();
    return found_;
  }

 private:
  void Watch() {
    std::vector<unsigned char> buffer(65536);
    pollfd p{fd_, POLLIN, 0};
    while (!stop_ && !found_) {
      if (poll(&p, 1, 50) <= 0) continue;
      const ssize_t n = recv(fd_, buffer.data(), buffer.size(), 0);
      if (n < static_cast<ssize_t>(sizeof(iphdr))) continue;
      const auto* ip = reinterpret_cast<const iphdr*>(buffer.data());
      if (ip->protocol != IPPROTO_UDP || ntohs(ip->tot_len) < 1000) continue;
      timespec at{};
      found_ = ioctl(fd_, SIOCGSTAMPNS, &at) == 0 ? static_cast<long long>(at.tv_sec) * 1000000000LL + at.tv_nsec
                                                  : RealNs();
    }
  }
  void Stop() {
    stop_ = true;
    if (watcher_.joinable()) watcher_.join();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<long long> found_{0};
  std::thread watcher_;
};

// A program in a process group of its own, so that it is ended with all it
// started; it dies with the bench too.
class Group {
 public:
  ~Group() { Kill(); }
  bool Start(const std::vector<std::string>& argv, const std::string& log) {
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      setpgid(0, 0);
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      const int in = open("/dev/null", O_RDONLY);
      const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      dup2(in, STDIN_FILENO);
      dup2(out, STDOUT_FILENO);
      dup2(out, STDERR_FILENO);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    setpgid(pid_, pid_);
    return true;
  }
  static constexpr int kKilled = -1;
  static constexpr int kEndedWhenDone = -2;
  // Its exit code; kKilled when it had to be killed: at the limit, or when
  // `progress` (polled every half second) has not moved for `stall`;
  // kEndedWhenDone when it was ended a moment after `done` (polled with
  // `progress`) said its work was there.
  int Wait(std::chrono::seconds limit, const std::function<std::uint64_t()>& progress = {},
           std::chrono::seconds stall = std::chrono::seconds(30), const std::function<bool()>& done = {}) {
    const auto end = Clock::now() + limit;
    auto polled = Clock::now(), moved = Clock::now();
    std::uint64_t last = progress ? progress() : 0;
    std::optional<Clock::time_point> done_at;
    while (pid_ > 0) {
      if (done_at && Clock::now() - *done_at > kGrace) {
        Kill();
        return kEndedWhenDone;
      }
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        killpg(pid_, SIGKILL);  // what it left behind
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (Clock::now() > end) {
        std::fprintf(stderr, "killed after %lld s\n", static_cast<long long>(limit.count()));
        Kill();
        return kKilled;
      }
      if (progress && Clock::now() - polled > std::chrono::milliseconds(500)) {
        polled = Clock::now();
        if (!done_at && done && done()) done_at = polled;
        if (const std::uint64_t now = progress(); now != last) {
          last = now;
          moved = polled;
        } else if (polled - moved > stall) {
          std::fprintf(stderr, "killed: hung, nothing new for %lld s\n", static_cast<long long>(stall.count()));
          Kill();
          return kKilled;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return kKilled;
  }
  // Asks it to end, then makes it.
  void End() {
    if (pid_ <= 0) return;
    killpg(pid_, SIGTERM);
    Wait(std::chrono::seconds(3));
  }
  void Kill() {
    if (pid_ <= 0) return;
    killpg(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  // What a sender whose receivers have everything may take for its closing
  // hand-shake.
  static constexpr std::chrono::seconds kGrace{3};
  pid_t pid_ = -1;
};

// A busy process on every core but one, while it lives.
class Load {
 public:
  explicit Load(bool on) {
    if (!on) return;
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    for (long i = 0; i + 1 < cores; ++i) {
      const pid_t p = fork();
      if (p == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        for (std::uint64_t x = 0;; ++x) asm volatile("" : "+r"(x));  // kept by the compiler
      }
      if (p > 0) hogs_.push_back(p);
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));  // the load average follows slowly
  }
  ~Load() {
    for (pid_t p : hogs_) kill(p, SIGKILL);
    for (pid_t p : hogs_) waitpid(p, nullptr, 0);
  }

 private:
  std::vector<pid_t> hogs_;
};

struct Result {
  bool complete = false;
  double seconds = 0;          // first data datagram to last byte on disk
  int sendings = 0;            // the station's, retransmissions included
  double cpu_per_packet = 0;   // seconds, per datagram sent (received, for the plain receiver)
  std::uint64_t drops = 0;     // the station's socket's
  double log_seconds = -1;     // last landing to the last row in the receive log
  double MBps(std::uint64_t bytes) const {
    return complete && seconds > 0 ? static_cast<double>(bytes) / 1e6 / seconds : 0;
  }
};

// The chance that more than m of n packets are lost, each with chance p.
double LostMoreThan(std::uint32_t n, std::uint32_t m, double p) {
  double tail = 0;
  for (std::uint32_t j = m + 1; j <= n; ++j) {
    tail += std::exp(std::lgamma(n + 1.0) - std::lgamma(j + 1.0) - std::lgamma(n - j + 1.0) + j * std::log(p) +
                     (n - j) * std::log1p(-p));
  }
  return tail;
}

// The code a sender with no return channel gives files of `size` bytes at a
// known loss: groups as even as the file allows (at most 200 data packets,
// so that little of the last group is padding), and parity enough that a
// sending of `count` such files leaves a group beyond repair less than once
// in a thousand sendings.
int FecCode(std::uint64_t size, std::uint64_t count, double loss) {
  constexpr std::uint64_t kPacket = 1024, kHeader = 16, kMaxData = 200;
  const std::uint64_t packets = (size + kHeader + kPacket - 1) / kPacket;
  const std::uint64_t groups = (packets + kMaxData - 1) / kMaxData;
  const auto k = static_cast<std::uint32_t>((packets + groups - 1) / groups);
  std::uint32_t m = 1;
  while (m < 99 && k + m < 255 && static_cast<double>(groups * count) * LostMoreThan(k + m, m, loss) > 1e-3) ++m;
  return static_cast<int>(100 * k + m);
}

double Seconds(long long from_ns, long long to_ns) { return static_cast<double>(to_ns - from_ns) / 1e9; }

class ReceiveBench : public e2e::LoggingStationTest {
 protected:
  void SetUp() override {
    LoggingStationTest::SetUp();
    port_ = static_cast<unsigned>(std::stoul(to_.substr(to_.rfind(':') + 1)));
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

  static std::vector<std::string> Files(const fs::path& src) {
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(src)) files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
  }

  // A limit for a tool's whole run, far above what a working one takes: one
  // that hangs is caught sooner, when nothing new lands for a while.
  static std::chrono::seconds Limit(std::uint64_t bytes, std::uint64_t) {
    return std::chrono::seconds(120 + bytes / 2000000);
  }

  // An nftables rule in this namespace that drops the UDP datagrams that
  // `pick` (the words of a match) picks, whoever sends them; no rule when
  // it is empty.
  static void DropRule(const std::vector<std::string>& pick) {
    RunProgram({"nft", "delete", "table", "ip", "bench"});
    if (pick.empty()) return;
    std::vector<std::string> rule = {"nft", "add", "rule", "ip", "bench", "in", "meta", "l4proto", "udp"};
    rule.insert(rule.end(), pick.begin(), pick.end());
    rule.push_back("drop");
    for (const std::vector<std::string>& c :
         {std::vector<std::string>{"nft", "add", "table", "ip", "bench"},
          {"nft", "add", "chain", "ip", "bench", "in", "{ type filter hook input priority 0; }"}, rule}) {
      const tovra::test::ProgramRun r = RunProgram(c);
      ASSERT_EQ(r.exit, 0) << c[3] << ": " << r.err;
    }
  }

  // A share of the datagrams, each by chance.
  static void Loss(int percent) {
    if (percent == 0) return DropRule({});
    DropRule({"numgen", "random", "mod", "100", "<", std::to_string(percent)});
  }

  // Runs of `run` datagrams in every `every`.
  static void BurstLoss(std::uint64_t run, std::uint64_t every) {
    DropRule({"numgen", "inc", "mod", std::to_string(every), "<", std::to_string(run)});
  }

  // rate 0: as fast as tovra-send can; fec 0: the files as they are; more:
  // further options of tovra-send.
  Result Station(const fs::path& src, int fec, std::uint64_t rate, const std::vector<std::string>& more = {}) {
    const std::vector<std::string> files = Files(src);
    std::vector<std::string> options = {"--rate", std::to_string(rate)};
    if (fec > 0) options.insert(options.end(), {"--fec", std::to_string(fec)});
    options.insert(options.end(), more.begin(), more.end());
    const fs::path landed = fs::path(Folder()) / "recv";
    PollQuery("DELETE FROM ReceivedFiles; DELETE FROM Transmissions");
    Result r;
    std::uint64_t packets = 0;
    const double cpu0 = CpuSeconds(station_.Pid());
    const std::uint64_t drops0 = ReceiveBufferDrops();
    FirstDatagram first;
    const bool armed = first.Arm();
    std::uint32_t id = 0;
    while (r.sendings <= kMaxRetransmissions && !r.complete) {
      const tovra::test::ProgramRun s = RunProgram(SendCommand(to_, options, files));
      EXPECT_EQ(s.exit, 0) << s.err;
      unsigned long long sent = 0;
      std::sscanf(s.out.c_str(), "transmission %u: %*s files, %*s packets in %*s cycles, %llu sent", &id, &sent);
      packets += sent;
      ++r.sendings;
      const e2e::ChainReport report = WaitForChain(id, r.sendings, std::chrono::seconds(120));
      // The chain reports before its closing steps move the files into
      // place. An incomplete transmission delivers nothing: no wait for it.
      if (report.status >= 2) WaitForLanding(src, landed, std::chrono::seconds(3), std::chrono::seconds(120));
      r.complete = CountThere(src, landed) == files.size();
      if (!r.complete) std::fprintf(stderr, "sending %d: status %d\n", r.sendings, report.status);
    }
    const long long start = armed ? first.Seen() : 0;
    const long long end = LastChange(landed);
    r.seconds = start && end > start ? Seconds(start, end) : 0;
    r.cpu_per_packet = packets ? (CpuSeconds(station_.Pid()) - cpu0) / static_cast<double>(packets) : 0;
    r.drops = ReceiveBufferDrops() - drops0;
    if (r.complete) {
      // Every file complete in the log: one row of status 2 or 3 (repaired) for each.
      const std::string want = std::to_string(files.size());
      const auto until = Clock::now() + std::chrono::seconds(60);
      while (Clock::now() < until) {
        if (PollQuery("SELECT COUNT(DISTINCT FilePath) FROM ReceivedFiles WHERE Status >= 2") == want) {
          r.log_seconds = std::max(0.0, Seconds(end, RealNs()));
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    r.complete = r.complete && r.seconds > 0 && SameTree(src, landed);
    // The next run sends the same files afresh.
    for (int tries = 0; tries < 50; ++tries) {
      std::error_code ec;
      fs::remove_all(landed, ec);
      if (!ec) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    fs::remove(home_.home() + "/probe/" + std::to_string(id) + ".txt");
    return r;
  }

  // Starts the receiver, then the sender; the time runs from the first data
  // datagram to the receiver's last change on disk. A tool whose hand-shake
  // was lost before any data went (udpcast asks its receivers once) is
  // started again: that is not its transfer, and the clock has not started.
  Result Reference(const std::vector<std::string>& receiver, const std::vector<std::string>& sender,
                   const fs::path& src, const fs::path& landed, const fs::path& dest, std::chrono::seconds limit) {
    const std::size_t want = CountFiles(src);
    Result r;
    r.sendings = 1;
    for (int attempt = 0; attempt < kHandShakes; ++attempt) {
      fs::remove_all(dest);
      fs::create_directories(dest);
      Group rx, tx;
      if (!rx.Start(receiver, Folder() + "/reference.log")) return r;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      FirstDatagram first;
      const bool armed = first.Arm();
      const auto t0 = Clock::now();
      if (!tx.Start(sender, Folder() + "/reference.log")) return r;
      while (armed && !first.Found() && Clock::now() - t0 < kHandShakeLimit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (armed && !first.Found()) {
        std::fprintf(stderr, "%s: no data within %lld s, its hand-shake lost: started again\n", sender[0].c_str(),
                     static_cast<long long>(kHandShakeLimit.count()));
        continue;
      }
      const int sent = tx.Wait(
          limit, [&] { return BytesUnder(dest); }, std::chrono::seconds(30),
          [&] { return CountThere(src, landed) == want; });
      const auto left = limit - std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - t0);
      if (sent == 0) WaitForLanding(src, landed, std::chrono::seconds(3), std::max(left, std::chrono::seconds(5)));
      rx.End();  // uftpd runs on; udp-receiver is done by now
      const long long start = armed ? first.Seen() : 0;
      const long long end = LastChange(dest);
      r.seconds = start && end > start ? Seconds(start, end) : 0;
      const bool sender_ok = sent == 0 || sent == Group::kEndedWhenDone;
      r.complete = sender_ok && r.seconds > 0 && SameTree(src, landed);
      if (!r.complete) std::fprintf(stderr, "%s failed (exit %d)\n", sender[0].c_str(), sent);
      fs::remove_all(dest);
      return r;
    }
    fs::remove_all(dest);
    return r;
  }

  Result Udpcast(const fs::path& src, std::uint64_t bytes, std::uint64_t rate) {
    const fs::path dest = fs::path(Folder()) / "udpcast";
    const std::string cap = rate ? Cat({" --max-bitrate ", std::to_string(rate * 8 / 1000000), "m"}) : "";
    return Reference(
        {"/bin/sh", "-c",
         Cat({"udp-receiver --interface lo --nokbd --no-progress 2>/dev/null | tar -C '", dest.string(), "' -xf -"})},
        {"/bin/sh", "-c",
         Cat({"tar -C '", src.string(), "' -cf - . | udp-sender --interface lo --nokbd --no-progress --min-receivers 1",
              cap})},
        src, dest, dest, Limit(bytes, rate));
  }

  Result Uftp(const fs::path& src, std::uint64_t bytes, std::uint64_t rate) {
    const fs::path dest = fs::path(Folder()) / "uftp";
    return Reference({"/usr/bin/uftpd", "-d", "-I", "lo", "-B", "8388608", "-D", dest.string(), "-L",
                      Folder() + "/uftpd.log"},
                     // Round trips as short as loopback's: its loss recovery waits on them.
                     {"/usr/bin/uftp", "-I", "lo", "-r", "0.001:0.001:0.1", "-R",
                      std::to_string(rate ? rate * 8 / 1000 : 10000000), "-B", "8388608", "-L", Folder() + "/uftp.log",
                      src.string()},
                     src, dest / src.filename(), dest, Limit(bytes, rate));
  }

  // tovra-send as fast as it can to the plain receiver.
  Result Plain(const fs::path& src, std::uint64_t bytes) {
    const fs::path out = fs::path(Folder()) / "plain.out";
    const std::string report = Folder() + "/plain.txt";
    const unsigned port = FreeUdpPort();
    fs::remove(report);
    Group rx;
    Result r;
    r.sendings = 1;
    if (!rx.Start({tovra::test::BuiltFile("plain_receiver"), std::to_string(port), out.string(), "1000"}, report)) {
      return r;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const tovra::test::ProgramRun s =
        RunProgram(SendCommand(Cat({"127.0.0.1:", std::to_string(port)}), {"--rate", "0"}, Files(src)));
    const int ended = rx.Wait(Limit(bytes, 0));
    unsigned long long datagrams = 0, got = 0;
    long long first = 0, last = 0;
    double cpu = 0;
    std::ifstream(report) >> datagrams >> got >> first >> last >> cpu;
    r.seconds = last > first ? Seconds(first, last) : 0;
    r.cpu_per_packet = datagrams ? cpu / static_cast<double>(datagrams) : 0;
    // What it took of what was sent: the rate counts only the file bytes
    // that arrived.
    r.complete = s.exit == 0 && ended == 0 && got > 0;
    fs::remove(out);
    return r;
  }

  unsigned port_ = 0;
};

void Header() {
  std::printf("%-12s %5s %9s %9s %9s %8s %8s %8s %9s %8s %7s %6s\n", "files", "loss", "station", "udpcast", "uftp",
              "/udpcast", "/uftp", "sendings", "cpu/pkt", "drops", "log", "code");
  std::fflush(stdout);
}

TEST_F(ReceiveBench, StationBesideUdpcastUftpAndThePlainReceiver) {
  const std::uint64_t total = EnvNumber("TOVRA_BENCH_MB", Quick() ? 64 : 1024) << 20;
  const int rounds = static_cast<int>(std::max<std::uint64_t>(3, EnvNumber("TOVRA_BENCH_ROUNDS", 3)));
  const std::uint64_t rate = EnvNumber("TOVRA_BENCH_RATE", 200000000);
  StartStation();
  for (const std::string& mode : EnvWords("TOVRA_BENCH_MODES", "quiet,loaded")) {
    const Load load(mode == "loaded");
    std::printf("\n%s machine (load average %.1f), senders capped at %.0f MB/s, medians of %d rounds\n", mode.c_str(),
                LoadAverage(), static_cast<double>(rate) / 1e6, rounds);
    Header();
    for (const std::uint64_t mb : EnvNumbers("TOVRA_BENCH_FILES", Quick() ? "1" : "1,100")) {
      const std::uint64_t size = std::max<std::uint64_t>(1, mb) << 20;
      const std::uint64_t count = std::max<std::uint64_t>(1, total / size);
      const fs::path src = Sources(count, size);
      const std::uint64_t bytes = count * size;
      char files[64];
      std::snprintf(files, sizeof files, "%llu x %lluM", static_cast<unsigned long long>(count),
                    static_cast<unsigned long long>(size >> 20));
      for (const std::uint64_t loss : EnvNumbers("TOVRA_BENCH_LOSS", "0,10")) {
        // A station run that fails counts as 0 MB/s; a reference tool's
        // failed runs are left out of its median (the ratio is then taken
        // against its good runs only) and counted.
        const int fec = loss > 0 ? FecCode(size, count, static_cast<double>(loss) / 100) : 0;
        std::vector<double> station, udpcast, uftp, sendings, cpu, drops, log;
        int udpcast_failed = 0, uftp_failed = 0;
        const auto add = [bytes](const Result& r, std::vector<double>& rates, int& failed) {
          if (r.complete) {
            rates.push_back(r.MBps(bytes));
          } else {
            ++failed;
          }
        };
        for (int round = 0; round < rounds; ++round) {
          Loss(static_cast<int>(loss));
          // Each side first in one round, so that none always runs on what
          // another left in the caches.
          for (int turn = 0; turn < 3; ++turn) {
            switch ((round + turn) % 3) {
              case 0: {
                const Result s = Station(src, fec, rate);
                EXPECT_TRUE(s.complete) << files << " at " << loss << " %";
                station.push_back(s.MBps(bytes));
                sendings.push_back(s.sendings);
                cpu.push_back(s.cpu_per_packet);
                drops.push_back(static_cast<double>(s.drops));
                log.push_back(s.log_seconds);
                break;
              }
              case 1:
                add(Udpcast(src, bytes, rate), udpcast, udpcast_failed);
                break;
              default:
                add(Uftp(src, bytes, rate), uftp, uftp_failed);
                break;
            }
          }
          Loss(0);
        }
        const double st = Median(station), ud = Median(udpcast), uf = Median(uftp);
        std::printf("%-12s %4llu%% %9.1f %9.1f %9.1f %8.2f %8.2f %8.1f %6.2f us %8.0f %5.2f s %6d\n", files,
                    static_cast<unsigned long long>(loss), st, ud, uf, ud > 0 ? st / ud : 0.0, uf > 0 ? st / uf : 0.0,
                    Median(sendings), Median(cpu) * 1e6, Most(drops), Median(log), fec);
        for (const auto& [tool, failed] : {std::pair{"udpcast", udpcast_failed}, std::pair{"uftp", uftp_failed}}) {
          if (failed > 0) std::printf("%-12s %4s  %s failed %d of %d runs\n", "", "", tool, failed, rounds);
        }
        std::fflush(stdout);
      }
      // The limit: the same sender as fast as it goes, to the plain receiver
      // and to the station, turn about.
      std::vector<double> plain, plain_cpu, fast, fast_cpu, fast_drops;
      for (int round = 0; round < rounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
          if ((round + turn) % 2 == 0) {
            const Result p = Plain(src, bytes);
            plain.push_back(p.MBps(bytes));
            plain_cpu.push_back(p.cpu_per_packet);
          } else {
            const Result s = Station(src, 0, 0);
            fast.push_back(s.MBps(bytes));
            fast_cpu.push_back(s.cpu_per_packet);
            fast_drops.push_back(static_cast<double>(s.drops));
          }
        }
      }
      const double pl = Median(plain), pc = Median(plain_cpu), fs_ = Median(fast), fc = Median(fast_cpu);
      std::printf("%-12s limit: plain receiver %.1f MB/s, %.2f us/datagram; station %.1f MB/s, %.2f us/datagram, "
                  "at most %.0f drops; station/plain %.2f, cpu station/plain %.2f\n",
                  files, pl, pc * 1e6, fs_, fc * 1e6, Most(fast_drops), pl > 0 ? fs_ / pl : 0.0,
                  pc > 0 ? fc / pc : 0.0);
      // Paced at half the limit, nothing should be dropped: one run, as a
      // check rather than a measure.
      const std::uint64_t half = static_cast<std::uint64_t>(pl * 1e6 / 2);
      const Result paced = half > 0 ? Station(src, 0, half) : Result{};
      std::printf("%-12s paced at %.1f MB/s (half the plain receiver's): station %.1f MB/s, %llu drops\n", files,
                  static_cast<double>(half) / 1e6, paced.MBps(bytes), static_cast<unsigned long long>(paced.drops));
      std::fflush(stdout);
      fs::remove_all(src);
    }
  }
  EXPECT_EQ(station_.Stop(), 0);
}

// Loss in runs, as a receiver's full socket buffer loses datagrams: the
// station's files in the error-correction form for the share of datagrams
// lost, their groups sent interleaved (tovra-send's default) and in the plain
// order (--interleave 1), turn about, with the sendings each needed.
TEST_F(ReceiveBench, BurstLossInterleavedBesideThePlainOrder) {
  const std::uint64_t size = std::max<std::uint64_t>(1, EnvNumber("TOVRA_BENCH_BURST_FILE", 16)) << 20;
  const std::uint64_t total = EnvNumber("TOVRA_BENCH_MB", Quick() ? 64 : 1024) << 20;
  const std::vector<std::uint64_t> burst = EnvNumbers("TOVRA_BENCH_BURST", "100,5000");
  ASSERT_EQ(burst.size(), 2u) << "TOVRA_BENCH_BURST is RUN,EVERY";
  ASSERT_TRUE(burst[0] > 0 && burst[0] < burst[1]) << "TOVRA_BENCH_BURST is RUN,EVERY";
  const int rounds = static_cast<int>(std::max<std::uint64_t>(3, EnvNumber("TOVRA_BENCH_ROUNDS", 3)));
  const std::uint64_t rate = EnvNumber("TOVRA_BENCH_RATE", 200000000);
  const std::uint64_t count = std::max<std::uint64_t>(1, total / size);
  const double share = static_cast<double>(burst[0]) / static_cast<double>(burst[1]);
  const int fec = FecCode(size, count, share);
  const char* chosen = std::getenv("TOVRA_BENCH_INTERLEAVE");
  // tovra-send's default unless chosen.
  const std::string depth = chosen && *chosen ? chosen
                            : std::to_string(tovra::send::DefaultInterleave(std::uint64_t{fec / 100 + fec % 100} * 1024));
  StartStation();
  const fs::path src = Sources(count, size);
  const std::uint64_t bytes = count * size;
  for (const std::string& mode : EnvWords("TOVRA_BENCH_MODES", "quiet,loaded")) {
    const Load load(mode == "loaded");
    std::printf("\n%s machine (load average %.1f), runs of %llu datagrams lost in every %llu (%.1f %%), "
                "interleaved %s groups at a time, senders capped at %.0f MB/s, medians of %d rounds\n",
                mode.c_str(), LoadAverage(), static_cast<unsigned long long>(burst[0]),
                static_cast<unsigned long long>(burst[1]), share * 100, depth.c_str(), static_cast<double>(rate) / 1e6,
                rounds);
    std::printf("%-12s %12s %9s %9s %9s %8s %8s %6s\n", "files", "interleaved", "sendings", "plain", "sendings",
                "/plain", "drops", "code");
    std::vector<double> mixed, mixed_sendings, plain, plain_sendings, drops;
    for (int round = 0; round < rounds; ++round) {
      BurstLoss(burst[0], burst[1]);
      for (int turn = 0; turn < 2; ++turn) {
        const bool interleaved = (round + turn) % 2 == 0;
        const Result r = Station(src, fec, rate, {"--interleave", interleaved ? depth : "1"});
        EXPECT_TRUE(r.complete) << (interleaved ? "interleaved" : "plain");
        (interleaved ? mixed : plain).push_back(r.MBps(bytes));
        (interleaved ? mixed_sendings : plain_sendings).push_back(r.sendings);
        drops.push_back(static_cast<double>(r.drops));
      }
      Loss(0);
    }
    char files[64];
    std::snprintf(files, sizeof files, "%llu x %lluM", static_cast<unsigned long long>(count),
                  static_cast<unsigned long long>(size >> 20));
    const double in = Median(mixed), pl = Median(plain);
    std::printf("%-12s %12.1f %9.1f %9.1f %9.1f %8.2f %8.0f %6d\n", files, in, Median(mixed_sendings), pl,
                Median(plain_sendings), pl > 0 ? in / pl : 0.0, Most(drops), fec);
    std::fflush(stdout);
  }
  fs::remove_all(src);
  EXPECT_EQ(station_.Stop(), 0);
}

// Before any thread: namespaces take only a single-threaded process. The
// bench runs in a PID namespace of its own, with its own /proc, so that
// whatever it started ends with it. The namespace's first process only
// reaps: whatever a killed tool leaves behind is handed to it and reaped at
// once, and the bench's own waits for its children are left to the bench.
bool EnterPidNamespace(std::string* why) {
  if (unshare(CLONE_NEWPID | CLONE_NEWNS) != 0) {
    *why = std::string("no PID namespace: ") + std::strerror(errno);
    return false;
  }
  const pid_t child = fork();
  if (child < 0) {
    *why = std::string("fork: ") + std::strerror(errno);
    return false;
  }
  if (child == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
      std::fprintf(stderr, "receive_bench: /proc of the namespace: %s\n", std::strerror(errno));
      _exit(1);
    }
    const pid_t bench = fork();
    if (bench < 0) _exit(1);
    if (bench == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      return true;
    }
    for (;;) {
      int status = 0;
      const pid_t ended = waitpid(-1, &status, 0);
      if (ended == bench) _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
      if (ended < 0 && errno != EINTR) _exit(1);
    }
  }
  // The outer process only waits, and ends the namespace when it is ended.
  for (int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, [](int) { _exit(1); });
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

}  // namespace

int main(int argc, char** argv) {
  std::string why;
  if (!e2e::EnterNetworkNamespace(&why) || !EnterPidNamespace(&why)) {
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
