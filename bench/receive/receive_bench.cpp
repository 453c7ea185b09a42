// Reception speed beside udpcast, uftp and a plain receiver, over loopback at
// 0 % and 10 % loss, on a quiet machine and on a loaded one (a CPU hog on
// every core but one). README.md, "The reception bench", says what each row
// means.
//
// Every side is held to the same terms: one rate cap, one nice value for
// the senders and one for the receivers (the priority the station's unit
// grants its receive thread, a reference receiver's whole process; the
// station's reception threads take -5 of their own), and one receive
// buffer, the most a process without the privilege to force it gets
// (net.core.rmem_max); the station is started without CAP_NET_ADMIN, so that
// the floor it asks on its own is cut to that limit as the others' requests
// are. What each receiving process was granted is read off `ss` and /proc
// and printed.
//
// Each side is timed the same way: from the first data datagram on the
// loopback interface (a packet socket watches for it) to its receiver's last
// byte on disk (the latest change time of the files it wrote). The sides
// take turns, in an order that turns round by round, over
// TOVRA_BENCH_ROUNDS rounds (at least 3), and the table shows each figure's
// median; a failed run counts 0 for every side, and the failures are
// printed. A tool that lands nothing new for 30 s (hung) is killed with its
// whole process group; the bench runs in a PID namespace of its own, so
// nothing it started outlives it.
//
// The station has no return channel: it gets the files in the
// error-correction form (tovra-send --fec, its groups interleaved by
// default) with the code a sender picks for the loss it knows, and with the
// code for a design loss whatever the loss, and a retransmission for what is
// still missing, at most two. The limit is the plain receiver
// (plain_receiver) fed by the plain sender (plain_sender, unpaced sendmmsg),
// credited only with what arrived, beside the station fed by tovra-send as
// fast as it goes and fed at the plain receiver's own rate.
//
// It runs in a network namespace of its own (root, or a user namespace);
// the loss is an nftables rule there that drops a share of all UDP
// datagrams, whoever sends them.
//
// usage: receive_bench, with in the environment
//   TOVRA_BENCH_QUICK   1: a quick run (small sets, within 5 minutes)
//   TOVRA_BENCH_FILES   the sets: "COUNTxSIZE" (SIZE in MB, or KB with a K),
//                       or "SIZE" in MB, as many as TOVRA_BENCH_MB holds
//                       (default "1024x1M,10x100M,10000x10K")
//   TOVRA_BENCH_MB      the MB of a "SIZE" set and of the burst row (default 1024)
//   TOVRA_BENCH_LOSS    the losses in per cent (default "0,10")
//   TOVRA_BENCH_DESIGN  the design loss in per cent (default 15)
//   TOVRA_BENCH_RATE    the senders' cap, bytes a second (default 200000000)
//   TOVRA_BENCH_NICE    the senders' nice value (default 0)
//   TOVRA_BENCH_RECEIVE_NICE  the receivers': -10 (default, what the station's receive thread takes where
//                       it may) or 0
//   TOVRA_BENCH_ROUNDS  rounds of each (default 3)
//   TOVRA_BENCH_MODES   "quiet", "loaded" or both (default "quiet,loaded")
//   TOVRA_BENCH_EIGHT   the 1 MB files of the eight senders (default 256)
//   TOVRA_BENCH_BURST   the burst loss, "RUN,EVERY" datagrams (default "100,5000")
//   TOVRA_BENCH_BURST_FILE  its file size in MB (default 16)
//   TOVRA_BENCH_INTERLEAVE  the groups interleaved there (default tovra-send's)
#include "bench/busy_cores.h"
#include "outside/qpm/tests/channel_settings.h"
#include "outside/qpm/wire_format.h"
#include "platform/registry.h"
#include "tests/e2e/e2e_station.h"
#include "tests/e2e/network_namespace.h"
#include "test_support/run_program.h"
#include "test_support/text_files.h"
#include "tools/tovra-send/packet_order.h"
#include "tools/tovra-send/transmission_builder.h"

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
#include <map>
#include <mutex>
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
#include <sys/resource.h>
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
// The file bytes of one of tovra-send's data packets.
constexpr std::uint64_t kPacket = tovra::send::kBytesPerPacket;
// A reference tool that sends no data this long after its start has lost
// its hand-shake; it is started again, at most this many times in all.
constexpr std::chrono::seconds kHandShakeLimit{10};
constexpr int kHandShakes = 3;
// How often the bench looks at what a receiver has written so far, for every side.
constexpr std::chrono::milliseconds kLook{500};
// How often it weighs a reference tool's progress, to tell a hung one.
constexpr std::chrono::seconds kStallLook{2};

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

// How long a reference tool may write nothing before it counts as hung: the
// quick sets take a second or two, so that a third of the full sets' limit
// is ample there.
std::chrono::seconds StallLimit() { return std::chrono::seconds(Quick() ? 10 : 30); }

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

// The nice value every sender runs at (TOVRA_BENCH_NICE, 0 unless set).
int Nice() {
  const char* v = std::getenv("TOVRA_BENCH_NICE");
  return v && *v ? std::atoi(v) : 0;
}

// The nice value of every receiver (TOVRA_BENCH_RECEIVE_NICE): -10 unless
// set, what the station's receive thread takes where it may raise its
// priority (its reception threads take -5); or 0. A reference receiver runs
// at it whole; the station keeps the privilege to raise its threads
// (CAP_SYS_NICE) only for -10.
int ReceiveNice() {
  const char* v = std::getenv("TOVRA_BENCH_RECEIVE_NICE");
  return v && *v && std::atoi(v) == 0 ? 0 : -10;
}

// What the tables' heads say of both.
std::string Priorities() {
  return Cat({"senders at nice ", std::to_string(Nice()), ", receivers at nice ", std::to_string(ReceiveNice()),
              ReceiveNice() < 0 ? " (the station's receive thread; its reception threads -5)" : ""});
}

// The receive buffer every receiver asks for: the most a process without
// the privilege to force it gets, net.core.rmem_max.
int ReceiveBufferSize() {
  long long limit = 0;
  std::ifstream("/proc/sys/net/core/rmem_max") >> limit;
  return static_cast<int>(std::clamp<long long>(limit, 4096, 1 << 30));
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

// Whether two files hold the same bytes (read here: a program started for
// each of a thousand files costs seconds a run).
bool SameBytes(const fs::path& a, const fs::path& b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  // Made once: two fresh buffers of a MiB for each file cost more than
  // reading 10,000 small files, and such a tree is compared after every run.
  static std::vector<char> p(1 << 20), q(1 << 20);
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

// Calls f(entry) for each plain file under a folder, as far as the folder
// can be read (nothing while it is not there).
template <class F>
void ForEachFileUnder(const fs::path& dir, F&& f) {
  std::error_code walk;
  for (auto it = fs::recursive_directory_iterator(dir, walk); !walk && it != fs::recursive_directory_iterator();
       it.increment(walk)) {
    std::error_code type;
    if (it->is_regular_file(type)) f(*it);
  }
}

// The files under a folder, by a read of its folders alone.
std::size_t CountFiles(const fs::path& dir) {
  std::size_t n = 0;
  ForEachFileUnder(dir, [&](const fs::directory_entry&) { ++n; });
  return n;
}

// How many files under `from` stand under `to` at their size; while fewer
// names than that stand under `to`, how many names do. The names are read
// first: their sizes are looked at only once every name is there, so that a
// look costs a receiver still renaming into `to` a read of the folder, not a
// stat of every file.
std::size_t CountThere(const fs::path& from, const fs::path& to) {
  if (const std::size_t names = CountFiles(to); names < CountFiles(from)) return names;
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
  ForEachFileUnder(dir, [&](const fs::directory_entry& e) {
    std::error_code size_ec;
    const std::uintmax_t size = e.file_size(size_ec);
    if (!size_ec) n += size;
  });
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

// When the receive-log database was written last: the latest change time of
// its file and of its journal or write-ahead log, wall clock, ns; 0 when
// none is there.
long long LastLogWrite(const std::string& database) {
  long long last = 0;
  for (const char* tail : {"", "-wal", "-journal"}) {
    struct stat st {};
    if (stat((database + tail).c_str(), &st) != 0) continue;
    last = std::max(last, static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec);
  }
  return last;
}

// Waits until no file under `to` has changed for `quiet`, or all of `from`
// is there, at most `limit`. It looks every half second, as Group::Wait does
// for the reference tools: a look reads the very folder a receiver is still
// renaming into, so looking more often would slow the side it waits for.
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
    std::this_thread::sleep_for(kLook);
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
  // The UDP payload of that datagram, bytes.
  std::size_t Size() const { return size_; }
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
      size_ = ntohs(ip->tot_len) - ip->ihl * 4u - 8u;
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
  std::atomic<std::size_t> size_{0};
  std::thread watcher_;
};

// A program in a process group of its own, so that it is ended with all it
// started; it dies with the bench too.
class Group {
 public:
  ~Group() { Kill(); }
  bool Start(const std::vector<std::string>& argv, const std::string& log, int nice = Nice()) {
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      setpgid(0, 0);
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      setpriority(PRIO_PROCESS, 0, nice);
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
  // `progress` (polled every kStallLook) has not moved for `stall`;
  // kEndedWhenDone when it was ended a moment after `done` (polled every
  // kLook) said its work was there.
  int Wait(std::chrono::seconds limit, const std::function<std::uint64_t()>& progress = {},
           std::chrono::seconds stall = std::chrono::seconds(30), const std::function<bool()>& done = {}) {
    const auto end = Clock::now() + limit;
    auto polled = Clock::now(), weighed = Clock::now(), moved = Clock::now();
    std::uint64_t last = progress ? progress() : 0;
    std::optional<Clock::time_point> done_at;
    while (pid_ > 0) {
      if (done_at && Clock::now() - *done_at > kGrace) {
        Kill();
        return kEndedWhenDone;
      }
      if (Ended()) return code_;
      if (Clock::now() > end) {
        std::fprintf(stderr, "killed after %lld s\n", static_cast<long long>(limit.count()));
        Kill();
        return kKilled;
      }
      if (progress && Clock::now() - polled > kLook) {
        polled = Clock::now();
        if (!done_at && done && done()) done_at = polled;
      }
      // Progress stats every file written so far: looked at seldom, since
      // it is only there to tell a hung tool.
      if (progress && Clock::now() - weighed > kStallLook) {
        weighed = Clock::now();
        if (const std::uint64_t now = progress(); now != last) {
          last = now;
          moved = weighed;
        } else if (weighed - moved > stall) {
          std::fprintf(stderr, "killed: hung, nothing new for %lld s\n", static_cast<long long>(stall.count()));
          Kill();
          return kKilled;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return code_;  // ended before: seen by Ended, or killed
  }
  // Whether it has ended; its exit code is then kept for Wait.
  bool Ended() {
    if (pid_ <= 0) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
    killpg(pid_, SIGKILL);  // what it left behind
    pid_ = -1;
    code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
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
  int code_ = kKilled;  // its exit code, once Ended saw it end
};

// A busy process on every core but one, while it lives.
class Load {
 public:
  explicit Load(bool on) : cores_(on ? sysconf(_SC_NPROCESSORS_ONLN) - 1 : 0) {}

 private:
  tovra::bench::BusyCores cores_;
};

// The machine's load while the runs of a row go: the one-minute load average
// and the tasks runnable at that moment (both the whole machine's, whoever
// runs them), sampled five times a second.
class LoadMeter {
 public:
  LoadMeter() : sampler_([this] {
    do {
      SampleOnce();
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } while (!stop_);
  }) {}
  ~LoadMeter() {
    stop_ = true;
    sampler_.join();
  }
  struct Figures {
    double average = 0;   // mean of the one-minute load average
    double runnable = 0;  // mean of the runnable tasks
    double most = 0;      // the most runnable tasks seen
  };
  // Over the samples since the last call; at least one taken now.
  Figures Take() {
    SampleOnce();
    std::lock_guard<std::mutex> lock(mu_);
    Figures f;
    if (samples_ > 0) f = {average_ / samples_, runnable_ / samples_, most_};
    average_ = runnable_ = most_ = 0;
    samples_ = 0;
    return f;
  }

 private:
  void SampleOnce() {
    const double one = tovra::bench::LoadAverage(), running = tovra::bench::RunnableTasks();
    std::lock_guard<std::mutex> lock(mu_);
    average_ += one;
    runnable_ += running;
    most_ = std::max(most_, running);
    ++samples_;
  }

  std::mutex mu_;
  double average_ = 0, runnable_ = 0, most_ = 0;
  int samples_ = 0;
  std::atomic<bool> stop_{false};
  std::thread sampler_;
};

// What the system gave a receiving process: the largest receive buffer of
// its UDP sockets (the kernel's sk_rcvbuf, which is twice the size asked),
// the least nice value and the scheduling policy of its threads.
struct Granted {
  long long rcvbuf = -1;
  int nice = 99;
  int policy = -1;
  std::string Text() const {
    if (rcvbuf < 0) return "not seen";
    std::string t = Cat({"sk_rcvbuf ", std::to_string(rcvbuf), ", nice ", std::to_string(nice)});
    if (policy > 0) t += Cat({", policy ", std::to_string(policy)});
    return t;
  }
};

// Read off `ss` and /proc for the processes named `comm`.
Granted GrantedTo(const std::string& comm) {
  const tovra::test::ProgramRun r = RunProgram({"ss", "-uamnpH"});
  std::vector<std::string> sockets;  // a socket's first line and those indented below it
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && !sockets.empty()) {
      sockets.back() += line;
    } else {
      sockets.push_back(line);
    }
  }
  Granted g;
  const std::string key = Cat({"\"", comm, "\",pid="});
  for (const std::string& socket : sockets) {
    const std::size_t at = socket.find(key);
    const std::size_t mem = socket.find("skmem:(");
    if (at == std::string::npos || mem == std::string::npos) continue;
    const std::size_t rb = socket.find(",rb", mem);
    if (rb == std::string::npos) continue;
    g.rcvbuf = std::max(g.rcvbuf, std::atoll(socket.c_str() + rb + 3));
    const int pid = std::atoi(socket.c_str() + at + key.size());
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(Cat({"/proc/", std::to_string(pid), "/task"}), ec)) {
      std::ifstream stat(task.path() / "stat");
      std::string text((std::istreambuf_iterator<char>(stat)), {});
      const std::size_t close = text.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream fields(text.substr(close + 2));
      std::string f;
      for (int i = 3; i <= 41 && fields >> f; ++i) {
        if (i == 19) g.nice = std::min(g.nice, std::atoi(f.c_str()));
        if (i == 41) g.policy = std::max(g.policy, std::atoi(f.c_str()));
      }
    }
  }
  return g;
}

struct Result {
  bool complete = false;
  double seconds = 0;          // first data datagram to last byte on disk
  int sendings = 0;            // the station's, retransmissions included (the most of any sender)
  double cpu_per_packet = 0;   // seconds, per datagram sent
  double cpu_per_arrival = 0;  // per datagram that reached the socket (no loss rule: sent less drops)
  std::uint64_t drops = 0;     // the station's socket's
  double log_seconds = -1;     // last landing to the last row in the receive log
  std::size_t first_sending = 0;  // the station's files there after the first sending
  double send_mbps = 0;        // what the senders put out, MB of file a second
  double share = 0;            // of the datagrams sent, the share that arrived (the limit)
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

// The code a sender with no return channel gives files of `size` bytes for
// a loss it designs for: groups as even as the file allows (at most 200 data
// packets, so that little of the last group is padding), and parity enough
// that a sending of `count` such files, at that loss, leaves a group beyond
// repair less than once in a thousand sendings.
int FecCode(std::uint64_t size, std::uint64_t count, double loss) {
  constexpr std::uint64_t kHeader = 16, kMaxData = 200;
  const std::uint64_t packets = (size + kHeader + kPacket - 1) / kPacket;
  const std::uint64_t groups = (packets + kMaxData - 1) / kMaxData;
  const auto k = static_cast<std::uint32_t>((packets + groups - 1) / groups);
  std::uint32_t m = 1;
  while (m < 99 && k + m < 255 && static_cast<double>(groups * count) * LostMoreThan(k + m, m, loss) > 1e-3) ++m;
  return static_cast<int>(100 * k + m);
}

// The groups tovra-send interleaves by default for a code.
unsigned Interleave(int fec) {
  return fec > 0 ? tovra::send::DefaultInterleave(std::uint64_t{static_cast<unsigned>(fec / 100 + fec % 100)} * kPacket)
                 : 0;
}

double Seconds(long long from_ns, long long to_ns) { return static_cast<double>(to_ns - from_ns) / 1e9; }

// A set of files: "COUNTxSIZE" (SIZE in MB, or KB with a K), or "SIZE" in
// MB alone, as many as `total` bytes hold.
struct FileSet {
  std::uint64_t count = 0, size = 0;
  std::string Name() const {
    const bool kb = size % (1 << 20) != 0;
    return Cat({std::to_string(count), " x ", std::to_string(kb ? size >> 10 : size >> 20), kb ? "K" : "M"});
  }
};

std::vector<FileSet> FileSets(const char* fallback, std::uint64_t total) {
  std::vector<FileSet> sets;
  for (const std::string& w : EnvWords("TOVRA_BENCH_FILES", fallback)) {
    const std::size_t x = w.find('x');
    const std::string size_text = x == std::string::npos ? w : w.substr(x + 1);
    const std::uint64_t unit = size_text.ends_with('K') ? 1 << 10 : 1 << 20;
    FileSet f;
    f.size = std::max<std::uint64_t>(1, std::strtoull(size_text.c_str(), nullptr, 10)) * unit;
    f.count = x == std::string::npos ? std::max<std::uint64_t>(1, total / f.size)
                                     : std::max<std::uint64_t>(1, std::strtoull(w.c_str(), nullptr, 10));
    sets.push_back(f);
  }
  return sets;
}

class ReceiveBench : public e2e::LoggingStationTest {
 protected:
  void SetUp() override {
    LoggingStationTest::SetUp();
    if (HasFatalFailure()) return;
    port_ = static_cast<unsigned>(std::stoul(to_.substr(to_.rfind(':') + 1)));
    // The buffer every other receiver asks for; the station asks more on
    // its own (its floor), and is started without the privilege to force
    // it, so that the system cuts it to the same limit.
    qpmtest::WriteChannel({"1", tovra::qpm::kIpMulticastReceiveType, "127.0.0.1", port_, "",
                           static_cast<std::uint32_t>(ReceiveBufferSize())});
    // The service's own lines, so that a sending that ends incomplete can
    // be told with what the station said of it.
    tovra::RegKey key;
    ASSERT_EQ(key.Create(tovra::HKEY_LOCAL_MACHINE, "Software\\Vequor\\Tovra\\TovraSrv"), tovra::ERROR_SUCCESS);
    ASSERT_EQ(key.SetString("LogFile", ServiceLog()), tovra::ERROR_SUCCESS);
  }

  std::string ServiceLog() const { return Folder() + "/TovraSrv.log"; }

  // TovraSrv without CAP_NET_ADMIN (no SO_RCVBUFFORCE) at the bench's nice;
  // without CAP_SYS_NICE too where the receivers run at nice 0.
  void StartStation() {
    std::vector<std::string> command = {"/usr/bin/setpriv", "--bounding-set",
                                        ReceiveNice() < 0 ? "-net_admin" : "-net_admin,-sys_nice",
                                        "--", "nice", "-n", std::to_string(Nice())};
    for (const std::string& a : e2e::StationCommand()) command.push_back(a);
    std::string error;
    ASSERT_TRUE(station_.Start(command, StationLog(), &error)) << error;
  }

  // count files of `size` bytes under a folder of their own.
  fs::path Sources(std::uint64_t count, std::uint64_t size) {
    const fs::path dir = fs::path(Folder()) / Cat({"src-", std::to_string(count), "x", std::to_string(size)});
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

  // What a sender wrote, once the line that names its transmission is
  // there (once its data is out) or the sender has ended.
  static std::string SenderLine(Group& sender, const std::string& path) {
    const auto until = Clock::now() + Limit(0, 0);
    for (;;) {
      std::ifstream out(path);
      const std::string text((std::istreambuf_iterator<char>(out)), {});
      const std::size_t at = text.find("transmission ");
      if ((at != std::string::npos && text.find('\n', at) != std::string::npos) || sender.Ended() ||
          Clock::now() > until) {
        return text;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  // The station's sending: the end-to-end command, less its probe step for
  // each file, a hook the reference tools run nothing like (the probe at
  // the transmission's end stays: it tells the run's outcome).
  std::vector<std::string> StationSendCommand(const std::vector<std::string>& options,
                                              const std::vector<std::string>& files) {
    std::vector<std::string> args = SendCommand(to_, options, files);
    if (const auto at = std::find(args.begin(), args.end(), "--file-steps"); at != args.end() && at + 1 != args.end()) {
      args.erase(at, at + 2);
    }
    return args;
  }

  // The files of `src` to the station from `senders` tovra-send processes at
  // once (each with its share of the files, at rate / senders; rate 0: as
  // fast as each can), each sending again what did not land, at most
  // kMaxRetransmissions times; fec 0: the files as they are; more: further
  // options of tovra-send.
  Result Station(const fs::path& src, int fec, std::uint64_t rate, const std::vector<std::string>& more = {},
                 unsigned senders = 1) {
    const std::vector<std::string> files = Files(src);
    std::vector<std::string> options = {"--rate", std::to_string(rate / senders)};
    if (fec > 0) options.insert(options.end(), {"--fec", std::to_string(fec)});
    options.insert(options.end(), more.begin(), more.end());
    const fs::path landed = fs::path(Folder()) / "recv";
    PollQuery("DELETE FROM ReceivedFiles; DELETE FROM Transmissions");
    struct Sender {
      std::vector<std::string> files;
      std::uint32_t id = 0;
      int sendings = 0;
      bool complete = false;
    };
    std::vector<Sender> set(senders);
    for (std::size_t i = 0; i < files.size(); ++i) set[i * senders / files.size()].files.push_back(files[i]);
    Result r;
    std::uint64_t packets = 0;
    const double cpu0 = CpuSeconds(station_.Pid());
    const std::uint64_t drops0 = ReceiveBufferDrops();
    FirstDatagram first;
    const bool armed = first.Arm();
    double send_seconds = 0;
    // Every sender of the run. Each tells its transmission once its data is
    // out and then sends its end's copies over a while on its own: the run
    // goes on meanwhile (a retransmission is a sending of its own, which
    // the earlier one's late end does not touch), and they are waited for
    // at its end.
    std::vector<std::unique_ptr<Group>> all;
    for (int sending = 1; sending <= 1 + kMaxRetransmissions && !r.complete; ++sending) {
      // The station's lines of this sending only: every sending of these files has one transmission id.
      std::error_code no_log;
      const std::uintmax_t log_from = fs::file_size(ServiceLog(), no_log);
      std::vector<Group*> running(senders, nullptr);
      const auto t0 = Clock::now();
      for (unsigned i = 0; i < senders; ++i) {
        if (set[i].complete) continue;
        fs::remove(Cat({Folder(), "/send-", std::to_string(i), ".txt"}));
        all.push_back(std::make_unique<Group>());
        running[i] = all.back().get();
        EXPECT_TRUE(running[i]->Start(StationSendCommand(options, set[i].files),
                                      Cat({Folder(), "/send-", std::to_string(i), ".txt"})));
      }
      for (unsigned i = 0; i < senders; ++i) {
        if (set[i].complete) continue;
        const std::string text = SenderLine(*running[i], Cat({Folder(), "/send-", std::to_string(i), ".txt"}));
        const std::size_t at = text.find("transmission ");
        unsigned long long sent = 0;
        if (at != std::string::npos) {
          std::sscanf(text.c_str() + at, "transmission %u: %*s files, %*s packets in %*s cycles, %llu sent",
                      &set[i].id, &sent);
        }
        packets += sent;
        ++set[i].sendings;
      }
      send_seconds += std::chrono::duration<double>(Clock::now() - t0).count();
      for (Sender& s : set) {
        if (s.complete) continue;
        const e2e::ChainReport report = WaitForChain(s.id, s.sendings, std::chrono::seconds(120));
        // The chain reports before its closing steps move the files into
        // place. An incomplete transmission delivers nothing: no wait for it.
        if (report.status >= 2) WaitForLanding(src, landed, std::chrono::seconds(3), std::chrono::seconds(120));
        if (report.status < 2) {
          std::fprintf(stderr, "sending %d: status %d\n", s.sendings, report.status);
          // What the station said of it: its end line tells what was missing and why, and
          // the lines after it what was dropped. It is written once the receiver has closed,
          // after the chain reported; the station's line limit may leave it out, hence the
          // short wait.
          const std::string about = Cat({"transmission ", std::to_string(s.id)});
          const auto said = [&] {
            const std::string text = tovra::test::ReadText(ServiceLog());
            std::istringstream log(no_log || log_from > text.size() ? text : text.substr(log_from));
            std::vector<std::string> lines;
            bool ended = false;
            for (std::string line; std::getline(log, line);) {
              const std::size_t at = line.find(about);
              const char next = at == std::string::npos ? '\0' : line[at + about.size()];
              if (next == ' ' || next == ':') lines.push_back(line);
              ended = ended || next == ' ';
            }
            return std::make_pair(ended, lines);
          };
          const auto until = Clock::now() + std::chrono::seconds(2);
          while (!said().first && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          for (const std::string& line : said().second) std::fprintf(stderr, "  %s\n", line.c_str());
        }
      }
      std::size_t there = 0;
      for (Sender& s : set) {
        const auto landed_whole = [&](const std::string& f) {
          std::error_code ec;
          return fs::file_size(landed / fs::path(f).filename(), ec) == fs::file_size(f) && !ec;
        };
        const auto here = static_cast<std::size_t>(std::count_if(s.files.begin(), s.files.end(), landed_whole));
        s.complete = here == s.files.size();
        there += here;
      }
      if (sending == 1) r.first_sending = there;
      r.complete = there == files.size();
    }
    for (const Sender& s : set) r.sendings = std::max(r.sendings, s.sendings);
    for (const std::unique_ptr<Group>& g : all) EXPECT_EQ(g->Wait(Limit(0, 0)), 0) << "tovra-send";
    const long long start = armed ? first.Seen() : 0;
    if (first.Size() > 0) datagram_ = first.Size();
    const long long end = LastChange(landed);
    r.seconds = start && end > start ? Seconds(start, end) : 0;
    r.drops = ReceiveBufferDrops() - drops0;
    const double cpu = CpuSeconds(station_.Pid()) - cpu0;
    r.cpu_per_packet = packets ? cpu / static_cast<double>(packets) : 0;
    r.cpu_per_arrival = packets > r.drops ? cpu / static_cast<double>(packets - r.drops) : 0;
    r.send_mbps = send_seconds > 0 ? static_cast<double>(packets) * kPacket / 1e6 / send_seconds : 0;
    if (r.complete) {
      // Every file complete in the log: one row of status 2 or 3 (repaired) for each.
      const std::string want = std::to_string(files.size());
      const auto until = Clock::now() + std::chrono::seconds(60);
      while (Clock::now() < until) {
        if (PollQuery("SELECT COUNT(DISTINCT FilePath) FROM ReceivedFiles WHERE Status >= 2") == want) {
          // When the station wrote the rows, not when this loop came to look:
          // the sender's spread-out end datagrams keep it away for a while.
          const long long written = LastLogWrite(home_.home() + "/db/TovraReceive.db");
          r.log_seconds = std::max(0.0, Seconds(end, written > 0 ? written : RealNs()));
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
    for (const Sender& s : set) fs::remove(home_.home() + "/probe/" + std::to_string(s.id) + ".txt");
    granted_["station"] = GrantedTo("TovraSrv");
    return r;
  }

  // Starts the receiver, then the sender; the time runs from the first data
  // datagram to the receiver's last change on disk. A tool whose hand-shake
  // was lost before any data went (udpcast asks its receivers once) is
  // started again: that is not its transfer, and the clock has not started.
  // `tool` names it in the table, `comm` its receiving process.
  Result Reference(const std::string& tool, const std::string& comm, const std::vector<std::string>& receiver,
                   const std::vector<std::string>& sender, const fs::path& src, const fs::path& landed,
                   const fs::path& dest, std::chrono::seconds limit) {
    const std::size_t want = CountFiles(src);
    Result r;
    r.sendings = 1;
    for (int attempt = 0; attempt < kHandShakes; ++attempt) {
      fs::remove_all(dest);
      fs::create_directories(dest);
      Group rx, tx;
      if (!rx.Start(receiver, Folder() + "/reference.log", ReceiveNice())) return r;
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
      granted_[tool] = GrantedTo(comm);
      const int sent = tx.Wait(
          limit, [&] { return BytesUnder(dest); }, StallLimit(),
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
        "udpcast", "udp-receiver",
        {"/bin/sh", "-c",
         Cat({"udp-receiver --interface lo --nokbd --no-progress --rcvbuf ", std::to_string(ReceiveBufferSize()),
              " 2>/dev/null | tar -C '", dest.string(), "' -xf -"})},
        {"/bin/sh", "-c",
         Cat({"tar -C '", src.string(), "' -cf - . | udp-sender --interface lo --nokbd --no-progress --min-receivers 1",
              cap})},
        src, dest, dest, Limit(bytes, rate));
  }

  Result Uftp(const fs::path& src, std::uint64_t bytes, std::uint64_t rate) {
    const fs::path dest = fs::path(Folder()) / "uftp";
    const std::string buffer = std::to_string(ReceiveBufferSize());
    return Reference("uftp", "uftpd",
                     {"/usr/bin/uftpd", "-d", "-I", "lo", "-B", buffer, "-D", dest.string(), "-L",
                      Folder() + "/uftpd.log"},
                     // Round trips as short as loopback's: its loss recovery waits on them.
                     {"/usr/bin/uftp", "-I", "lo", "-r", "0.001:0.001:0.1", "-R",
                      std::to_string(rate ? rate * 8 / 1000 : 10000000), "-B", buffer, "-L", Folder() + "/uftp.log",
                      src.string()},
                     src, dest / src.filename(), dest, Limit(bytes, rate));
  }

  // The plain sender (sendmmsg, unpaced) to the plain receiver, in
  // kPlainSenders processes at once, each with its share of the datagrams,
  // so that together they outrun the receiver even on a loaded machine;
  // datagrams of the size tovra-send's data datagrams have, as many as the
  // files take. The receiver is credited with the file bytes of the
  // datagrams that arrived only.
  static constexpr unsigned kPlainSenders = 4;
  // rate 0: every plain sender as fast as it goes; otherwise the senders
  // together at `rate` bytes a second.
  Result Plain(std::uint64_t bytes, std::uint64_t rate = 0) {
    const fs::path out = fs::path(Folder()) / "plain.out";
    const std::string report = Folder() + "/plain.txt";
    const unsigned port = FreeUdpPort();
    const std::uint64_t count = (bytes + kPacket - 1) / kPacket;
    fs::remove(report);
    Group rx, tx[kPlainSenders];
    Result r;
    r.sendings = 1;
    if (!rx.Start({tovra::test::BuiltFile("plain_receiver"), std::to_string(port), out.string(), "1000",
                   std::to_string(ReceiveBufferSize())},
                  report, ReceiveNice())) {
      return r;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    granted_["plain"] = GrantedTo("plain_receiver");
    const auto sent_report = [this](unsigned i) {
      return Cat({Folder(), "/plain-sender-", std::to_string(i), ".txt"});
    };
    bool sent = true;
    for (unsigned i = 0; i < kPlainSenders; ++i) {
      fs::remove(sent_report(i));
      const std::uint64_t share = count * (i + 1) / kPlainSenders - count * i / kPlainSenders;
      std::vector<std::string> command = {tovra::test::BuiltFile("plain_sender"), std::to_string(port),
                                          std::to_string(share), std::to_string(datagram_)};
      if (rate > 0) command.push_back(std::to_string(rate / kPlainSenders));
      sent = tx[i].Start(command, sent_report(i)) &&
             sent;
    }
    unsigned long long put = 0;
    double send_seconds = 0;
    for (unsigned i = 0; i < kPlainSenders; ++i) {
      sent = tx[i].Wait(Limit(bytes, 0)) == 0 && sent;
      unsigned long long n = 0;
      double seconds = 0;
      std::ifstream(sent_report(i)) >> n >> seconds;
      put += n;
      send_seconds = std::max(send_seconds, seconds);
    }
    const int ended = rx.Wait(Limit(bytes, 0));
    unsigned long long datagrams = 0, got = 0;
    long long first = 0, last = 0;
    double cpu = 0;
    std::ifstream(report) >> datagrams >> got >> first >> last >> cpu;
    r.seconds = last > first ? Seconds(first, last) : 0;
    r.cpu_per_arrival = datagrams ? cpu / static_cast<double>(datagrams) : 0;
    r.send_mbps = send_seconds > 0 ? static_cast<double>(put) * kPacket / 1e6 / send_seconds : 0;
    r.share = put ? static_cast<double>(datagrams) / static_cast<double>(put) : 0;
    r.complete = sent && ended == 0 && datagrams > 0;
    fs::remove(out);
    // The file bytes of what arrived, as a rate over `bytes`.
    if (r.complete) r.seconds *= static_cast<double>(bytes) / (static_cast<double>(datagrams) * kPacket);
    return r;
  }

  // The buffers and priorities seen, one line.
  void PrintGranted() {
    std::printf("receive buffer asked %d bytes by every side; granted:", ReceiveBufferSize());
    for (const auto& [tool, g] : granted_) std::printf(" %s %s;", tool.c_str(), g.Text().c_str());
    std::printf("\n");
    granted_.clear();
  }

  unsigned port_ = 0;
  // tovra-send's data datagram: the header, the packet number and the data;
  // the one seen once it has sent.
  std::size_t datagram_ = tovra::qpm::kHeaderSize + 8 + kPacket;
  std::map<std::string, Granted> granted_;
};

// The failure rule, the same for every side: a run that fails (the files
// not all there, whole, within the station's sendings or the tool's run)
// counts 0 MB/s in the median, and the failures are printed.
struct Side {
  std::vector<double> rates;
  int failed = 0;
  void Add(const Result& r, std::uint64_t bytes) {
    rates.push_back(r.MBps(bytes));
    failed += r.complete ? 0 : 1;
  }
  double Rate() const { return Median(rates); }
};

void Header() {
  std::printf("%-12s %5s %-9s %9s %9s %9s %8s %8s %8s %9s %8s %7s %6s %5s\n", "files", "loss", "code", "station",
              "udpcast", "uftp", "/udpcast", "/uftp", "sendings", "cpu/pkt", "drops", "log", "load", "runq");
  std::fflush(stdout);
}

void PrintLoadLine(const char* what, const LoadMeter::Figures& f) {
  std::printf("%s: load average %.1f, runnable tasks %.1f (at most %.0f)\n", what, f.average, f.runnable, f.most);
}

TEST_F(ReceiveBench, StationBesideUdpcastUftpAndThePlainReceiver) {
  const std::uint64_t total = EnvNumber("TOVRA_BENCH_MB", Quick() ? 32 : 1024) << 20;
  const int rounds = static_cast<int>(std::max<std::uint64_t>(3, EnvNumber("TOVRA_BENCH_ROUNDS", 3)));
  const std::uint64_t rate = EnvNumber("TOVRA_BENCH_RATE", 200000000);
  const double design = static_cast<double>(EnvNumber("TOVRA_BENCH_DESIGN", 15)) / 100;
  StartStation();
  LoadMeter meter;
  for (const std::string& mode : EnvWords("TOVRA_BENCH_MODES", "quiet,loaded")) {
    meter.Take();
    PrintLoadLine(Cat({"\nbefore the ", mode, " mode"}).c_str(), meter.Take());
    const Load load(mode == "loaded");
    meter.Take();
    std::printf("%s machine, senders capped at %.0f MB/s, %s, medians of %d rounds "
                "(a failed run counts 0 for every side); code: none, for the loss, or for %.0f %% whatever the "
                "loss, /N the groups tovra-send interleaves; load and runq measured during each row\n",
                mode.c_str(), static_cast<double>(rate) / 1e6, Priorities().c_str(), rounds, design * 100);
    Header();
    for (const FileSet& set : FileSets(Quick() ? "32x1M,100x10K" : "1024x1M,10x100M,10000x10K", total)) {
      const fs::path src = Sources(set.count, set.size);
      const std::uint64_t bytes = set.count * set.size;
      const std::string files = set.Name();
      for (const std::uint64_t loss : EnvNumbers("TOVRA_BENCH_LOSS", "0,10")) {
        // The station twice: with the code for the loss (none at 0 %), and
        // with the code for the design loss, which a sender without a
        // return channel sends at any loss.
        const int codes[2] = {loss > 0 ? FecCode(set.size, set.count, static_cast<double>(loss) / 100) : 0,
                              FecCode(set.size, set.count, design)};
        Side station[2], udpcast, uftp;
        std::vector<double> sendings[2], cpu[2], drops[2], log[2];
        meter.Take();
        for (int round = 0; round < rounds; ++round) {
          Loss(static_cast<int>(loss));
          // Each side first in one round, so that none always runs on what
          // another left in the caches.
          for (int turn = 0; turn < 4; ++turn) {
            const int side = (round + turn) % 4;
            if (side < 2) {
              const Result s = Station(src, codes[side], rate);
              station[side].Add(s, bytes);
              sendings[side].push_back(s.sendings);
              cpu[side].push_back(s.cpu_per_packet);
              drops[side].push_back(static_cast<double>(s.drops));
              log[side].push_back(s.log_seconds);
            } else if (side == 2) {
              udpcast.Add(Udpcast(src, bytes, rate), bytes);
            } else {
              uftp.Add(Uftp(src, bytes, rate), bytes);
            }
          }
          Loss(0);
        }
        const LoadMeter::Figures during = meter.Take();
        const double ud = udpcast.Rate(), uf = uftp.Rate();
        for (int k = 0; k < 2; ++k) {
          const double st = station[k].Rate();
          const std::string code = codes[k] ? Cat({std::to_string(codes[k]), "/", std::to_string(Interleave(codes[k]))})
                                            : std::string("none");
          // No ratio to a tool whose median run failed: its 0 is no speed.
          const auto ratio = [st](double reference) {
            char text[16] = "       -";
            if (reference > 0) std::snprintf(text, sizeof text, "%8.2f", st / reference);
            return std::string(text);
          };
          std::printf("%-12s %4llu%% %-9s %9.1f %9.1f %9.1f %s %s %8.1f %6.2f us %8.0f %5.2f s %6.1f %5.1f\n",
                      files.c_str(), static_cast<unsigned long long>(loss), code.c_str(), st, ud, uf,
                      ratio(ud).c_str(), ratio(uf).c_str(), Median(sendings[k]), Median(cpu[k]) * 1e6,
                      Most(drops[k]), Median(log[k]), during.average, during.runnable);
        }
        if (station[0].failed + station[1].failed + udpcast.failed + uftp.failed > 0) {
          std::printf("%-12s %4s  failed runs of %d: station %d and %d, udpcast %d, uftp %d\n", "", "", rounds,
                      station[0].failed, station[1].failed, udpcast.failed, uftp.failed);
        }
        std::fflush(stdout);
      }
      // The limit: the plain receiver fed by the plain sender, beside the
      // station fed by tovra-send as fast as it goes, turn about; the CPU
      // of each per datagram that reached it.
      Side plain, fast;
      std::vector<double> plain_cpu, plain_share, plain_sent, fast_cpu, fast_drops, fast_sent;
      meter.Take();
      for (int round = 0; round < rounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
          if ((round + turn) % 2 == 0) {
            const Result p = Plain(bytes);
            plain.Add(p, bytes);
            plain_cpu.push_back(p.cpu_per_arrival);
            plain_share.push_back(p.share);
            plain_sent.push_back(p.send_mbps);
          } else {
            const Result s = Station(src, 0, 0);
            fast.Add(s, bytes);
            fast_cpu.push_back(s.cpu_per_arrival);
            fast_drops.push_back(static_cast<double>(s.drops));
            fast_sent.push_back(s.send_mbps);
          }
        }
      }
      const LoadMeter::Figures during = meter.Take();
      const double pl = plain.Rate(), pc = Median(plain_cpu), fs_ = fast.Rate(), fc = Median(fast_cpu);
      std::printf("%-12s limit: plain receiver %.1f MB/s (%.0f %% of what %u plain senders put out at %.0f MB/s "
                  "arrived), %.2f us/datagram; station %.1f MB/s from tovra-send at %.0f MB/s, %.2f us/datagram, "
                  "at most %.0f drops; station/plain %.2f, cpu station/plain %.2f; load %.1f, runq %.1f\n",
                  files.c_str(), pl, Median(plain_share) * 100, kPlainSenders, Median(plain_sent), pc * 1e6, fs_,
                  Median(fast_sent), fc * 1e6, Most(fast_drops), pl > 0 ? fs_ / pl : 0.0, pc > 0 ? fc / pc : 0.0,
                  during.average, during.runnable);
      if (plain.failed + fast.failed > 0) {
        std::printf("%-12s failed runs of %d: plain %d, station %d\n", "", rounds, plain.failed, fast.failed);
      }
      // Fed at the plain receiver's own rate, over the rounds: whether the
      // station takes what a plain receiver takes, in one sending, which a
      // receiver without a return channel must. Unpaced, tovra-send may
      // outrun every receiver, and an overrun costs the station a whole
      // sending where the plain receiver is credited with what arrived; fed
      // alike, the two figures compare receivers, not senders.
      // The quick run, a check that every part works, takes one.
      const std::uint64_t pace = static_cast<std::uint64_t>(pl * 1e6);
      const int alike_rounds = Quick() ? 1 : rounds;
      Side alike;
      std::vector<double> alike_cpu, alike_drops;
      int alike_once = 0;
      for (int round = 0; round < alike_rounds && pace > 0; ++round) {
        const Result s = Station(src, 0, pace);
        alike.Add(s, bytes);
        alike_cpu.push_back(s.cpu_per_arrival);
        alike_drops.push_back(static_cast<double>(s.drops));
        alike_once += s.complete && s.sendings == 1 ? 1 : 0;
      }
      const double al = alike.Rate(), ac = Median(alike_cpu);
      std::printf("%-12s fed at the plain receiver's %.1f MB/s: station %.1f MB/s, one sending in %d of %d, at most %.0f "
                  "drops, %.2f us/datagram; station/plain %.2f, cpu station/plain %.2f\n",
                  files.c_str(), pl, al, alike_once, alike_rounds, Most(alike_drops), ac * 1e6,
                  pl > 0 ? al / pl : 0.0, pc > 0 ? ac / pc : 0.0);
      if (alike.failed > 0) std::printf("%-12s failed runs of %d: station %d\n", "", alike_rounds, alike.failed);
      // Paced at half of it, one run, as a check: beside it the plain
      // receiver fed at the same pace, for the CPU per datagram of two
      // receivers fed alike below their limit (flooded, a receiver never
      // waits for a datagram, and its CPU per datagram is its least).
      {
        const std::uint64_t half = pace / 2;
        const Result paced = half > 0 ? Station(src, 0, half) : Result{};
        const Result plain_half = half > 0 ? Plain(bytes, half) : Result{};
        const double ratio =
            plain_half.cpu_per_arrival > 0 ? paced.cpu_per_arrival / plain_half.cpu_per_arrival : 0;
        std::printf("%-12s paced at %.1f MB/s (50 %% of the plain receiver's): station %.1f MB/s, %d sending(s), "
                    "%llu drops%s, %.2f us/datagram; plain receiver %.0f %% arrived, %.2f us/datagram; "
                    "cpu station/plain %.2f\n",
                    files.c_str(), static_cast<double>(half) / 1e6, paced.MBps(bytes), paced.sendings,
                    static_cast<unsigned long long>(paced.drops), paced.complete ? "" : ", failed",
                    paced.cpu_per_arrival * 1e6, plain_half.share * 100, plain_half.cpu_per_arrival * 1e6, ratio);
      }
      std::fflush(stdout);
      fs::remove_all(src);
    }
    PrintGranted();
  }
  EXPECT_EQ(station_.Stop(), 0);
}

// Eight transmissions at once: eight tovra-send processes, each with its
// share of the files at an eighth of the rate cap, against one sender at
// the whole cap; every file should land in the first sending.
TEST_F(ReceiveBench, EightSendersAtOnce) {
  const std::uint64_t count = EnvNumber("TOVRA_BENCH_EIGHT", Quick() ? 32 : 256);
  const int rounds = static_cast<int>(std::max<std::uint64_t>(3, EnvNumber("TOVRA_BENCH_ROUNDS", 3)));
  const std::uint64_t rate = EnvNumber("TOVRA_BENCH_RATE", 200000000);
  constexpr std::uint64_t kSize = 1 << 20;
  StartStation();
  LoadMeter meter;
  const fs::path src = Sources(count, kSize);
  const std::uint64_t bytes = count * kSize;
  for (const std::string& mode : EnvWords("TOVRA_BENCH_MODES", "quiet,loaded")) {
    const Load load(mode == "loaded");
    std::printf("\n%s machine, %llu files of 1 MB, %.0f MB/s in all, %s, medians of %d rounds "
                "(a failed run counts 0)\n",
                mode.c_str(), static_cast<unsigned long long>(count), static_cast<double>(rate) / 1e6,
                Priorities().c_str(), rounds);
    std::printf("%-10s %9s %16s %9s %8s %6s %5s\n", "senders", "station", "first sending", "sendings", "drops",
                "load", "runq");
    for (const unsigned senders : {8u, 1u}) {
      Side station;
      std::vector<double> first, sendings, drops;
      meter.Take();
      for (int round = 0; round < rounds; ++round) {
        const Result r = Station(src, 0, rate, {}, senders);
        station.Add(r, bytes);
        first.push_back(static_cast<double>(r.first_sending));
        sendings.push_back(r.sendings);
        drops.push_back(static_cast<double>(r.drops));
      }
      const LoadMeter::Figures during = meter.Take();
      char landed[32];
      std::snprintf(landed, sizeof landed, "%.0f of %llu", *std::min_element(first.begin(), first.end()),
                    static_cast<unsigned long long>(count));
      std::printf("%-10u %9.1f %16s %9.0f %8.0f %6.1f %5.1f\n", senders, station.Rate(), landed, Most(sendings),
                  Most(drops), during.average, during.runnable);
      if (station.failed > 0) std::printf("%-10s failed runs: %d of %d\n", "", station.failed, rounds);
      std::fflush(stdout);
    }
    PrintGranted();
  }
  fs::remove_all(src);
  EXPECT_EQ(station_.Stop(), 0);
}

// Loss in runs, as a receiver's full socket buffer loses datagrams: the
// station's files in the error-correction form for the share of datagrams
// lost, their groups sent interleaved (tovra-send's default) and in the plain
// order (--interleave 1), turn about, with the sendings each needed.
TEST_F(ReceiveBench, BurstLossInterleavedBesideThePlainOrder) {
  const std::uint64_t size = std::max<std::uint64_t>(1, EnvNumber("TOVRA_BENCH_BURST_FILE", 16)) << 20;
  const std::uint64_t total = EnvNumber("TOVRA_BENCH_MB", Quick() ? 32 : 1024) << 20;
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
  const std::string depth = chosen && *chosen ? chosen : std::to_string(Interleave(fec));
  StartStation();
  LoadMeter meter;
  const fs::path src = Sources(count, size);
  const std::uint64_t bytes = count * size;
  for (const std::string& mode : EnvWords("TOVRA_BENCH_MODES", "quiet,loaded")) {
    const Load load(mode == "loaded");
    meter.Take();
    std::printf("\n%s machine, runs of %llu datagrams lost in every %llu (%.1f %%), "
                "interleaved %s groups at a time, senders capped at %.0f MB/s, %s, medians of %d rounds "
                "(a failed run counts 0)\n",
                mode.c_str(), static_cast<unsigned long long>(burst[0]), static_cast<unsigned long long>(burst[1]),
                share * 100, depth.c_str(), static_cast<double>(rate) / 1e6, Priorities().c_str(), rounds);
    std::printf("%-12s %12s %9s %9s %9s %8s %8s %6s %6s %5s\n", "files", "interleaved", "sendings", "plain",
                "sendings", "/plain", "drops", "code", "load", "runq");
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
    const LoadMeter::Figures during = meter.Take();
    const double in = Median(mixed), pl = Median(plain);
    std::printf("%-12s %12.1f %9.1f %9.1f %9.1f %8.2f %8.0f %6d %6.1f %5.1f\n", FileSet{count, size}.Name().c_str(),
                in, Median(mixed_sendings), pl, Median(plain_sendings), pl > 0 ? in / pl : 0.0, Most(drops), fec,
                during.average, during.runnable);
    PrintGranted();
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
  // A sender's message of many datagrams (UDP_SEGMENT) is cut into them
  // before loopback, as a network card cuts it before the wire, so that the
  // loss rules drop datagrams, not whole messages.
  if (RunProgram({"ip", "link", "set", "dev", "lo", "gso_max_segs", "1"}).exit != 0) {
    std::fprintf(stderr, "receive_bench: ip link set dev lo gso_max_segs 1 failed\n");
    return 1;
  }
  if (!std::getenv("TOVRA_TEST_BIN")) {
    // Run by hand from the build: the programs and modules are beside it.
    setenv("TOVRA_TEST_BIN", fs::canonical("/proc/self/exe").parent_path().c_str(), 1);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
