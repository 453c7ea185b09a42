#include "outside/qpm/protocol_manager.h"

#include "outside/qpm/datagram_batch.h"
#include "outside/qpm/qpm_log.h"
#include "outside/qpm/receive_priority.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <cstdint>
#include <optional>
#include <poll.h>
#include <sched.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace tovra::qpm {
namespace {

constexpr int kReapMilliseconds = 200;
constexpr int kBatchesPerTurn = 4;
// The shortest slice the kernel grants a thread that asks.
constexpr std::uint64_t kReceiveSliceNanoseconds = 100000;
// How often the counts of repeated lines that fell silent are told.
constexpr std::chrono::seconds kFlushEvery{5};
// How often the sockets' drops are looked at: the line comes soon after
// the sending that lost them.
constexpr std::chrono::seconds kLookForDropsEvery{1};

std::string OpenedLine(const ReceiveChannel& c, const ChannelSocket& s) {
  std::string line = c.Name() + ": receive buffer " + std::to_string(s.ReceiveBuffer()) + " bytes";
  if (s.ReceiveBuffer() < c.buffer_size) {
    line += ", less than its BufferSize of " + std::to_string(c.buffer_size) +
            " (the system's limit net.core.rmem_max is " + std::to_string(ChannelSocket::SystemLimit()) + ")";
  }
  return line;
}

// How long poll waits: until the packets that gathered are due to be taken,
// at most kReapMilliseconds.
int PollMilliseconds(std::optional<DatagramRouter::Clock::time_point> wake) {
  if (!wake) return kReapMilliseconds;
  const auto left = *wake - DatagramRouter::Clock::now();
  if (left <= std::chrono::milliseconds::zero()) return 0;
  // Rounded up: woken before they are due, the thread would only wait again.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<int>(std::min<std::int64_t>(ms, kReapMilliseconds));
}

void LogPassedOver(std::span<const std::uint32_t> senders) {
  static constexpr const char* kCause = "datagrams refused: not of the wire format, or longer than a datagram of ours";
  for (const std::uint32_t s : senders) LogRepeated(kCause, s, std::string(kCause) + " (from " + AddressText(s) + ")");
}

// Raises the receive thread's priority toward kReceiveNice, and says how
// far.
void RaiseReceivePriority() {
  const std::optional<RaisedPriority> raised = RaisePriority(kReceiveNice);
  if (!raised) return;
  LogStart("the receive thread runs at niceness " + std::to_string(raised->nice) +
           (raised->by_limit ? " (the service's LimitNICE)" : ""));
}

// Asks the scheduler for a short slice for the calling thread: woken by a
// datagram, it then takes the processor from a thread that has run a while
// instead of waiting for that one's longer slice to end, as the socket's
// buffer fills. Its share of the processor stays what its niceness gives.
// A kernel without slices of a thread's asking (before Linux 6.12) keeps
// its own, silently, as does any that refuses.
void AskShortSlice() {
  // The kernel's struct sched_attr (its first version), which glibc does
  // not declare and whose own header clashes with <sched.h>.
  struct SchedAttr {
    std::uint32_t size;
    std::uint32_t sched_policy;
    std::uint64_t sched_flags;
    std::int32_t sched_nice;
    std::uint32_t sched_priority;
    std::uint64_t sched_runtime;
    std::uint64_t sched_deadline;
    std::uint64_t sched_period;
  };
  SchedAttr attr{};
  if (syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0) != 0 || attr.sched_policy != SCHED_OTHER) return;
  attr.size = sizeof attr;
  attr.sched_flags = 0;
  attr.sched_runtime = kReceiveSliceNanoseconds;
  if (syscall(SYS_sched_setattr, 0, &attr, 0) != 0) return;
  SchedAttr now{};
  if (syscall(SYS_sched_getattr, 0, &now, sizeof now, 0) == 0 && now.sched_runtime == kReceiveSliceNanoseconds) {
    LogStart("the receive thread runs in slices of " + std::to_string(kReceiveSliceNanoseconds / 1000) +
             " microseconds");
  }
}

}  // namespace

ProtocolManager::ProtocolManager() : ProtocolManager(&ReceiverFromRegistry) {}

ProtocolManager::ProtocolManager(ReceiverReception::ReceiverMaker maker) : maker_(std::move(maker)) {}

ProtocolManager::~ProtocolManager() { Stop(); }

int ProtocolManager::Start() {
  std::lock_guard<std::mutex> serial(update_mu_);
  if (started_) return -1;
  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd_ < 0) {
    LogError(std::string("cannot start: no wake-up descriptor for the receive thread: ") + std::strerror(errno));
    return -1;
  }
  started_ = true;
  const int r = ApplyChannels();
  thread_ = std::thread([this] { ReceiveLoop(); });
  // Named, so that an operator finds it in top -H and ps -L.
  pthread_setname_np(thread_.native_handle(), "qpm-receive");
  return r;
}

int ProtocolManager::Update() {
  std::lock_guard<std::mutex> serial(update_mu_);
  if (!started_ || stopping_) return -1;
  return ApplyChannels();
}

int ProtocolManager::ApplyChannels() {
  std::vector<std::string> problems;
  const std::vector<ReceiveChannel> wanted = ReadReceiveChannels(&problems);
  std::vector<std::unique_ptr<ChannelSocket>> next, retired;
  std::vector<ReceiveChannel> failed;
  {
    std::lock_guard<std::mutex> lock(mu_);
    retired.swap(sockets_);
  }
  int result = 0;
  for (const ReceiveChannel& c : wanted) {
    auto kept = std::find_if(retired.begin(), retired.end(),
                             [&](const auto& s) { return s && s->Channel().SameReception(c); });
    if (kept != retired.end()) {
      next.push_back(std::move(*kept));
      continue;
    }
    std::string error;
    if (std::unique_ptr<ChannelSocket> s = ChannelSocket::Open(c, &error)) {
      LogStart(OpenedLine(c, *s));
      next.push_back(std::move(s));
    } else {
      problems.push_back(c.Name() + ": " + error + " (tried again every " + std::to_string(kRetryChannels.count()) +
                         " seconds)");
      failed.push_back(c);
      result = -1;
    }
  }
  for (const std::string& p : problems) LogError(p);
  // A station that receives nothing says so where an operator looks first.
  if (next.empty()) {
    LogError(wanted.empty() ? "no receive channel is configured: the station receives nothing"
                            : "none of the " + std::to_string(wanted.size()) +
                                  " receive channels could be opened: the station receives nothing");
    if (!wanted.empty()) result = -1;
  }
  std::unique_lock<std::mutex> lock(mu_);
  sockets_ = std::move(next);
  failed_ = std::move(failed);
  const unsigned generation = ++generation_;
  const std::uint64_t one = 1;
  if (write(wake_fd_, &one, sizeof one) < 0) {
    // The counter is full: the thread is woken already.
  }
  // The removed sockets close once the receive thread polls them no more.
  if (thread_.joinable()) {
    seen_cv_.wait_for(lock, std::chrono::seconds(5), [&] { return seen_ - generation < 0x80000000u; });
  }
  lock.unlock();
  retired.clear();
  return result;
}

void ProtocolManager::RetryChannels() {
  // A Start, Update or Stop under way settles the channels itself (and may
  // be waiting for this thread).
  std::unique_lock<std::mutex> serial(update_mu_, std::try_to_lock);
  if (!serial) return;
  std::vector<ReceiveChannel> failed;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (failed_.empty() || stopping_) return;
    failed = failed_;
  }
  std::vector<std::unique_ptr<ChannelSocket>> opened;
  std::vector<ReceiveChannel> still;
  for (const ReceiveChannel& c : failed) {
    std::string error;
    if (std::unique_ptr<ChannelSocket> s = ChannelSocket::Open(c, &error)) {
      LogStart(OpenedLine(c, *s) + " (opened on a later try)");
      opened.push_back(std::move(s));
    } else {
      still.push_back(c);
    }
  }
  if (opened.empty()) return;
  std::lock_guard<std::mutex> lock(mu_);
  for (auto& s : opened) sockets_.push_back(std::move(s));
  failed_ = std::move(still);
  ++generation_;  // polled from the next turn on
}

std::vector<ReceiveChannel> ProtocolManager::OpenChannels() {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<ReceiveChannel> out;
  for (const auto& s : sockets_) out.push_back(s->Channel());
  return out;
}

void ProtocolManager::LogSocketDrops() {
  std::vector<std::pair<std::uint64_t, std::string>> lines;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (const auto& s : sockets_) {
      if (std::optional<std::string> line = DroppedLine(*s)) {
        const ReceiveChannel& c = s->Channel();
        lines.emplace_back((std::uint64_t{c.address.s_addr} << 16) | c.port, std::move(*line));
      }
    }
  }
  for (const auto& [channel, line] : lines) LogRepeated("datagrams dropped by a full receive buffer", channel, line);
}

void ProtocolManager::ReceiveLoop() {
  RaiseReceivePriority();
  AskShortSlice();
  DatagramRouter router([this](ReceptionStart start) -> std::unique_ptr<Reception> {
    return std::make_unique<ReceiverReception>(std::move(start), maker_, queue_budget_,
                                               ReceiverReception::kMaxQueuedBytes, &starts_);
  });
  std::vector<pollfd> fds;
  DatagramBatch batch;
  unsigned polled = ~0u;
  auto flushed = std::chrono::steady_clock::now();
  auto retried = flushed;
  auto looked = flushed;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (stopping_) break;
      if (polled != generation_) {
        polled = generation_;
        fds.assign(1, pollfd{wake_fd_, POLLIN, 0});
        for (const auto& s : sockets_) fds.push_back(pollfd{s->Fd(), POLLIN, 0});
        seen_ = polled;
        seen_cv_.notify_all();
      }
    }
    const int n = poll(fds.data(), fds.size(), PollMilliseconds(router.NextWake()));
    router.Reap();
    // What the queues needed at their fullest goes back once they rest.
    queue_budget_.Blocks().GiveBackIdle();
    if (const auto now = std::chrono::steady_clock::now(); now - flushed >= kFlushEvery) {
      flushed = now;
      FlushRepeated();
    }
    if (const auto now = std::chrono::steady_clock::now(); now - looked >= kLookForDropsEvery) {
      looked = now;
      LogSocketDrops();
    }
    if (const auto now = std::chrono::steady_clock::now(); now - retried >= kRetryChannels) {
      retried = now;
      RetryChannels();
    }
    if (n > 0) {
      if (fds[0].revents) {
        std::uint64_t count = 0;
        if (read(wake_fd_, &count, sizeof count) < 0) {
          // Nothing to take: another wake took it.
        }
      }
      for (std::size_t i = 1; i < fds.size(); ++i) {
        if (!(fds[i].revents & POLLIN)) continue;
        // Take what has come, a bounded number of batches at a time so that
        // no channel starves the others.
        for (int k = 0; k < kBatchesPerTurn; ++k) {
          const std::size_t got = batch.Receive(fds[i].fd);
          if (got == 0) break;
          LogPassedOver(batch.PassedOver());
          router.OnDatagrams(batch.Datagrams());
          if (got < DatagramBatch::kCapacity) break;  // the socket is empty
        }
      }
    }
    // The packets that gathered long enough, whatever came this turn.
    router.WakeDue();
    // No wait of its own before the next poll: while the thread slept the
    // datagrams would pile up in the socket's buffer, and on a busy machine
    // the thread is not always scheduled again at once, so the buffer
    // overflows. It blocks in poll only when nothing waits; at a high rate
    // every read takes a batch all the same, since the datagrams come while
    // the last batch is routed.
  }
  router.StopAll();
}

int ProtocolManager::Stop() {
  std::lock_guard<std::mutex> serial(update_mu_);
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!started_ || stopping_) return 0;
    stopping_ = true;
  }
  const std::uint64_t one = 1;
  if (write(wake_fd_, &one, sizeof one) < 0) {
    // Already woken.
  }
  if (thread_.joinable()) thread_.join();
  {
    std::lock_guard<std::mutex> lock(mu_);
    sockets_.clear();
  }
  close(wake_fd_);
  wake_fd_ = -1;
  return 0;
}

}  // namespace tovra::qpm
