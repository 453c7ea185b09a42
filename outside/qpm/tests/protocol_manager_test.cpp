// The protocol manager on real sockets over 127.0.0.1, with receivers that
// write down what they are given.
#include "outside/qpm/protocol_manager.h"

#include "component/logger.h"
#include "component/repository.h"
#include "component/tests/repository_home.h"
#include "plugin/module.h"
#include "outside/qpm/tests/channel_settings.h"
#include "outside/qpm/tests/fake_receiver.h"
#include "plugin/class_id_list.h"

#include <arpa/inet.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

using namespace tovra;
using namespace tovra::qpm;
using namespace qpmtest;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

CallLog gLog;
FakeBehaviour gBehaviour;
std::mutex gErrorsMu;
std::vector<std::string> gErrors;
std::vector<std::string> gLines;  // every line, as "type level text"

// The errors the protocol manager logs, and every line.
class FakeLogger final : public Component<FakeLogger, ILogger> {
 public:
  int Log(int type, int, std::uint32_t, int level, const char* text) override {
    std::lock_guard<std::mutex> lock(gErrorsMu);
    if (type == EVENTLOG_ERROR_TYPE) gErrors.emplace_back(text ? text : "");
    gLines.push_back(std::to_string(type) + " " + std::to_string(level) + " " + (text ? text : ""));
    return 1;
  }
};

// The lines that begin with this text.
std::vector<std::string> LinesStarting(const std::string& head) {
  std::lock_guard<std::mutex> lock(gErrorsMu);
  std::vector<std::string> out;
  for (const std::string& l : gLines) {
    if (l.rfind(head, 0) == 0) out.push_back(l);
  }
  return out;
}

int MakeFakeLogger(ISupport*, const zqID&, const zqID& iid, void** out) {
  return CreateModuleObject<FakeLogger>(iid, out);
}

std::vector<std::string> Errors() {
  std::lock_guard<std::mutex> lock(gErrorsMu);
  return gErrors;
}

IReceiver* MakeFake(std::uint16_t) {
  auto* r = new FakeReceiver(gLog, gBehaviour);
  r->AddRef();
  return r;
}

// A UDP socket bound to 127.0.0.1; port 0 picks a free one.
int BoundSocket(std::uint16_t port, bool reuse) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  if (reuse) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

std::uint16_t FreePort() {
  const int fd = BoundSocket(0, false);
  sockaddr_in a{};
  socklen_t n = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  close(fd);
  return ntohs(a.sin_port);
}

bool PortFree(std::uint16_t port) {
  const int fd = BoundSocket(port, false);
  if (fd >= 0) close(fd);
  return fd >= 0;
}

class Protocol : public tovra::test::RepositoryHome {
 protected:
  void SetUp() override {
    RepositoryHome::SetUp();
    gLog.Clear();
    gBehaviour = {};
    {
      std::lock_guard<std::mutex> lock(gErrorsMu);
      gErrors.clear();
      gLines.clear();
    }
    Repository::RegisterFactoryDirect(CLSID_Logger, "test", &MakeFakeLogger, true, true);
    out_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  }
  void TearDown() override {
    close(out_);
    RepositoryHome::TearDown();
  }

  std::uint16_t Channel(const std::string& key) {
    const std::uint16_t port = FreePort();
    WriteChannel({key, kIpMulticastReceiveType, "127.0.0.1", port});
    return port;
  }
  void Send(std::uint16_t port, const Bytes& datagram) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(sendto(out_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(datagram.size()));
  }
  void SendControl(std::uint16_t port, SendingKey key, const std::string& record) {
    for (const Bytes& d : ControlDatagrams(2, key, ControlMessageBytes({}, B(record)), 5)) Send(port, d);
  }
  void SendData(std::uint16_t port, SendingKey key, std::uint64_t n, const std::string& payload) {
    Bytes packet(8);
    for (int i = 0; i < 8; ++i) packet[i] = static_cast<std::uint8_t>(n >> (8 * i));
    packet.insert(packet.end(), payload.begin(), payload.end());
    Send(port, DataDatagram(2, key, packet));
  }

  int out_ = -1;
};

int MakeFakeComponent(ISupport*, const zqID&, const zqID& iid, void** out) {
  IReceiver* r = MakeFake(2);
  const int result = r->QueryInterface(iid, out);
  r->Release();
  return result;
}

TEST_F(Protocol, DrivesTheReceiverThatRttcidNamesForEachTransmission) {
  const zqID kFake = {0xF0000001, 0xC78D, 0x11D2, {1, 2, 3, 4, 5, 6, 7, 8}};
  Repository::RegisterFactoryDirect(kFake, "test", &MakeFakeComponent, true, true);
  RTTCID.Write(2, kFake);
  const std::uint16_t port = Channel("1");
  ProtocolManager pm;  // receivers from the registry
  ASSERT_EQ(pm.Start(), 0);
  EXPECT_EQ(pm.Start(), -1);  // once only
  SendControl(port, {5, 1}, "the record of five");
  SendData(port, {5, 1}, 0, "x");
  SendData(port, {5, 1}, 1, "y");
  SendControl(port, {5, 1}, "the record of five");  // the next cycle's
  Send(port, EndDatagram(2, {5, 1}));
  ASSERT_TRUE(gLog.WaitFor("gone 5"));
  EXPECT_EQ(gLog.Lines(), (std::vector<std::string>{"control 5 the record of five", "data 0 x", "data 1 y",
                                                    "post 5", "close 5", "gone 5"}));
  EXPECT_EQ(pm.Stop(), 0);
  EXPECT_TRUE(PortFree(port));
}

TEST_F(Protocol, HowEachReceptionEnds) {
  const struct {
    const char* what;
    FakeBehaviour behaviour;
    bool end;   // the sender's end is sent
    bool stop;  // the protocol manager is stopped instead
    std::vector<std::string> lines;
  } cases[] = {
      {"the sender's end", {0, 120, {}, {}, {}, {}}, true, false, {"control 3 r", "data 0 d", "post 3", "close 3", "gone 3"}},
      {"no packet for the receiver's time-out", {0, 1, {}, {}, {}, {}}, false, false,
       {"control 3 r", "data 0 d", "post 3", "close 3", "gone 3"}},
      {"nothing to receive", {-17, 120, {}, {}, {}, {}}, false, false, {"control 3 r", "post 3", "close 3", "gone 3"}},
      {"a refused control packet", {-15, 120, {}, {}, {}, {}}, false, false, {"control 3 r", "close 3", "gone 3"}},
      {"a stop while receiving", {0, 120, {}, {}, {}, {}}, false, true, {"control 3 r", "data 0 d", "close 3", "gone 3"}},
  };
  for (const auto& c : cases) {
    gLog.Clear();
    gBehaviour = c.behaviour;
    const std::uint16_t port = Channel("1");
    ProtocolManager pm(&MakeFake);
    ASSERT_EQ(pm.Start(), 0) << c.what;
    SendControl(port, {3, 9}, "r");
    SendData(port, {3, 9}, 0, "d");
    if (c.end) Send(port, EndDatagram(2, {3, 9}));
    if (c.stop) {
      ASSERT_TRUE(gLog.WaitFor("data 0 d")) << c.what;
      pm.Stop();
    }
    ASSERT_TRUE(gLog.WaitFor("gone 3")) << c.what;
    EXPECT_EQ(gLog.Lines(), c.lines) << c.what;
  }
}

// A high-speed packet 1 that its receiver refuses leaves the sending open:
// a later good copy of packet 1 is received.
TEST_F(Protocol, AGoodCopyOfARefusedHighSpeedPacket1IsReceived) {
  gBehaviour.answer_for = [](const std::string& text) { return text.ends_with("good") ? 0 : -1; };
  const std::uint16_t port = Channel("1");
  ProtocolManager pm(&MakeFake);
  ASSERT_EQ(pm.Start(), 0);
  const auto packet = [](std::uint32_t number, const std::string& text) {
    Bytes p(16 + text.size(), 0);
    p[4] = 8;  // transmission id
    p[8] = static_cast<std::uint8_t>(number);
    std::copy(text.begin(), text.end(), p.begin() + 16);
    return p;
  };
  Send(port, DataDatagram(69, {8, 1}, packet(1, "bad")));
  ASSERT_TRUE(gLog.WaitFor("gone 8"));
  Send(port, DataDatagram(69, {8, 1}, packet(1, "good")));
  Send(port, DataDatagram(69, {8, 1}, packet(2, "data")));
  Send(port, EndDatagram(69, {8, 1}));
  ASSERT_TRUE(gLog.WaitFor("post 8")) << "the good copy of packet 1 was not taken";
  for (int i = 0; i < 1000 && gLog.Lines().size() < 8; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::vector<std::string> calls;
  for (const std::string& l : gLog.Lines()) {
    calls.push_back(l.substr(0, l.find(' ')) + (l.ends_with("bad") ? " bad" : l.ends_with("good") ? " good" : ""));
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"control bad", "close", "gone", "control good", "data", "post", "close",
                                             "gone"}));
}

TEST_F(Protocol, ABurstOfTwoTransmissionsReachesEachReceiverWholeAndInOrder) {
  const std::uint16_t port = Channel("1");
  ProtocolManager pm(&MakeFake);
  ASSERT_EQ(pm.Start(), 0);
  SendControl(port, {6, 1}, "six");
  SendControl(port, {7, 1}, "seven");
  constexpr std::uint64_t kPackets = 100;
  for (std::uint64_t n = 0; n < kPackets; ++n) {
    SendData(port, {6, 1}, n, "six");
    if (n % 10 == 0) Send(port, B("TVRQ not one of ours"));
    SendData(port, {7, 1}, n, "seven");
  }
  Send(port, EndDatagram(2, {6, 1}));
  Send(port, EndDatagram(2, {7, 1}));
  ASSERT_TRUE(gLog.WaitFor("gone 6"));
  ASSERT_TRUE(gLog.WaitFor("gone 7"));
  for (const std::string name : {"six", "seven"}) {
    std::vector<std::string> got, want;
    for (const std::string& l : gLog.Lines()) {
      if (l.starts_with("data ") && l.ends_with(" " + name)) got.push_back(l);
    }
    for (std::uint64_t n = 0; n < kPackets; ++n) want.push_back("data " + std::to_string(n) + " " + name);
    EXPECT_EQ(got, want) << name;
  }
}

// The id of this process's thread of that name; 0 when there is none.
long ThreadNamed(const std::string& name) {
  for (const auto& t : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string comm;
    std::getline(std::ifstream(t.path() / "comm"), comm);
    if (comm == name) return std::stol(t.path().filename().string());
  }
  return 0;
}

// While datagrams keep coming, the receive thread is found working or
// waiting in poll, never asleep: a thread that sleeps between reads leaves
// them to pile up in the socket's buffer, which on a busy machine overflows.
TEST_F(Protocol, TheReceiveThreadWaitsOnlyForDatagramsNeverSleepsWhileTheyCome) {
  const std::uint16_t port = Channel("1");
  ProtocolManager pm(&MakeFake);
  ASSERT_EQ(pm.Start(), 0);
  const long receive = ThreadNamed("qpm-receive");
  ASSERT_NE(receive, 0) << "no receive thread named qpm-receive";
  SendControl(port, {8, 1}, "eight");
  ASSERT_TRUE(gLog.WaitFor("control 8 eight"));
  std::atomic<bool> sending{true};
  std::thread sender([&] {
    // Small bursts with gaps, as a paced sender's come: each leaves the
    // socket empty for a moment.
    for (std::uint64_t n = 0; sending; ++n) {
      SendData(port, {8, 1}, n, "e");
      if (n % 8 == 7) std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });
  std::set<long> calls;  // the system calls the receive thread was seen in
  const std::string where = "/proc/self/task/" + std::to_string(receive) + "/syscall";
  for (int i = 0; i < 4000; ++i) {
    std::string text;
    std::getline(std::ifstream(where), text);
    if (!text.empty() && text != "running") calls.insert(std::stol(text));
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  sending = false;
  sender.join();
  Send(port, EndDatagram(2, {8, 1}));
  ASSERT_TRUE(gLog.WaitFor("gone 8"));
#ifdef SYS_poll
  const bool polled = calls.count(SYS_poll) || calls.count(SYS_ppoll);
#else
  const bool polled = calls.count(SYS_ppoll);
#endif
  EXPECT_TRUE(polled) << "never seen waiting in poll";
  EXPECT_FALSE(calls.count(SYS_clock_nanosleep) || calls.count(SYS_nanosleep)) << "seen asleep while datagrams came";
}

// The kernel's struct sched_attr, its first version.
struct SchedAttr {
  std::uint32_t size, policy;
  std::uint64_t flags;
  std::int32_t nice;
  std::uint32_t priority;
  std::uint64_t runtime, deadline, period;
};

// The slice the kernel gives thread `tid` (sched_getattr's runtime); 0 when
// it does not say.
std::uint64_t SliceOf(long tid) {
  SchedAttr attr{};
  if (syscall(SYS_sched_getattr, tid, &attr, sizeof attr, 0) != 0) return 0;
  return attr.runtime;
}

// Whether the kernel grants a thread the slice it asks (Linux 6.12 on).
bool KernelGrantsSlices() {
  std::uint64_t got = 0;
  std::thread probe([&] {
    SchedAttr attr{};
    attr.size = sizeof attr;
    attr.runtime = 100000;
    if (syscall(SYS_sched_setattr, 0, &attr, 0) == 0) got = SliceOf(syscall(SYS_gettid));
  });
  probe.join();
  return got == 100000;
}

// What read() gives once it gives want, or what it gave last after 10 s: a
// thread's setting, which the thread makes once it runs.
template <typename Read>
auto Eventually(Read read, decltype(read()) want) {
  auto got = read();
  for (int i = 0; i < 1000 && got != want; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    got = read();
  }
  return got;
}

// Woken by a datagram on a busy machine, the receive thread gets the
// processor after a short slice of another thread's, not a whole one: it
// asks for the shortest slice the kernel grants.
TEST_F(Protocol, TheReceiveThreadRunsInShortSlices) {
  if (!KernelGrantsSlices()) GTEST_SKIP() << "this kernel grants no slice a thread asks";
  Channel("1");
  ProtocolManager pm(&MakeFake);
  ASSERT_EQ(pm.Start(), 0);
  const long receive = ThreadNamed("qpm-receive");
  ASSERT_NE(receive, 0) << "no receive thread named qpm-receive";
  EXPECT_EQ(Eventually([&] { return SliceOf(receive); }, 100000), 100000u);
}

// Whether a thread of this process may lower its niceness to -10 (CAP_SYS_NICE, or a limit that allows it).
bool MayRaisePriority() {
  bool may = false;
  std::thread probe([&] {
    const auto self = static_cast<id_t>(syscall(SYS_gettid));
    may = setpriority(PRIO_PROCESS, self, -10) == 0;
  });
  probe.join();
  return may;
}

// On a busy machine the receive thread must not lose its turn to the rest:
// where the service may raise its priority, it runs at niceness -10.
TEST_F(Protocol, TheReceiveThreadRunsAtNiceness10WhereItMay) {
  if (!MayRaisePriority()) GTEST_SKIP() << "this process may not raise a thread's priority";
  Channel("1");
  ProtocolManager pm(&MakeFake);
  ASSERT_EQ(pm.Start(), 0);
  const long receive = ThreadNamed("qpm-receive");
  ASSERT_NE(receive, 0) << "no receive thread named qpm-receive";
  EXPECT_EQ(Eventually([&] { return getpriority(PRIO_PROCESS, static_cast<id_t>(receive)); }, -10), -10);
  // Written just after the thread takes its niceness: looked for until it is there.
  EXPECT_EQ(Eventually([] { return LinesStarting("4 10 QPM: the receive thread runs at niceness -10").size(); },
                       std::size_t{1}),
            1u);
}

// The thread that writes a reception's packets out and post-processes it is
// on the receive path as well: starved, its queue fills and then the socket.
// It runs ahead of ordinary work (niceness -5) and behind the receive thread,
// in bulk (it never takes the processor from the receive thread on waking).
TEST_F(Protocol, AReceptionsOwnThreadRunsAheadOfOrdinaryWorkAndBehindTheReceiveThread) {
  if (!MayRaisePriority()) GTEST_SKIP() << "this process may not raise a thread's priority";
  std::atomic<int> nice{1};
  std::atomic<int> policy{-1};
  gBehaviour.on_data = [&] {
    nice = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
    policy = sched_getscheduler(0);
  };
  const std::uint16_t port = Channel("1");
  ProtocolManager pm(&MakeFake);
  ASSERT_EQ(pm.Start(), 0);
  SendControl(port, {4, 1}, "r");
  SendData(port, {4, 1}, 0, "d");
  ASSERT_TRUE(gLog.WaitFor("data 0 d"));
  EXPECT_EQ(nice, -5);
  EXPECT_EQ(policy, SCHED_BATCH);
  Send(port, EndDatagram(2, {4, 1}));
  ASSERT_TRUE(gLog.WaitFor("gone 4"));
}

TEST_F(Protocol, UpdateOpensNewChannelsClosesRemovedOnesAndKeepsTheRest) {
  const std::uint16_t kept = Channel("1");
  const std::uint16_t removed = Channel("2");
  ProtocolManager pm(&MakeFake);
  ASSERT_EQ(pm.Start(), 0);
  EXPECT_FALSE(PortFree(removed));
  SendControl(kept, {4, 1}, "r");
  SendData(kept, {4, 1}, 0, "before");
  ASSERT_TRUE(gLog.WaitFor("data 0 before"));

  DeleteChannel("2");
  const std::uint16_t added = Channel("3");
  ASSERT_EQ(pm.Update(), 0);
  EXPECT_TRUE(PortFree(removed));
  ASSERT_EQ(pm.OpenChannels().size(), 2u);
  EXPECT_EQ(pm.OpenChannels()[1].port, added);
  // The kept channel's reception goes on; the new channel receives.
  SendData(kept, {4, 1}, 1, "after");
  Send(kept, EndDatagram(2, {4, 1}));
  ASSERT_TRUE(gLog.WaitFor("gone 4"));
  SendControl(added, {6, 1}, "on the new channel");
  Send(added, EndDatagram(2, {6, 1}));
  ASSERT_TRUE(gLog.WaitFor("gone 6"));
  EXPECT_EQ(gLog.Lines(), (std::vector<std::string>{"control 4 r", "data 0 before", "data 1 after", "post 4",
                                                    "close 4", "gone 4", "control 6 on the new channel", "post 6",
                                                    "close 6", "gone 6"}));
}

TEST_F(Protocol, AChannelThatCannotOpenFailsStartButNotTheOthers) {
  const std::uint16_t good = Channel("1");
  const std::uint16_t taken = Channel("2");
  const int holder = BoundSocket(taken, false);
  ASSERT_GE(holder, 0);
  ProtocolManager pm(&MakeFake);
  EXPECT_EQ(pm.Start(), -1);
  SendControl(good, {8, 1}, "r");
  Send(good, EndDatagram(2, {8, 1}));
  EXPECT_TRUE(gLog.WaitFor("gone 8"));
  close(holder);
  EXPECT_EQ(pm.Update(), 0);  // it opens now
  EXPECT_EQ(pm.OpenChannels().size(), 2u);
}

// A channel whose port another program held at start opens by itself once
// the port is free, without an Update, with one line when it does.
TEST_F(Protocol, AChannelThatCannotOpenAtStartIsTriedAgainUntilItOpens) {
  Channel("1");
  const std::uint16_t taken = Channel("2");
  const int holder = BoundSocket(taken, false);
  ASSERT_GE(holder, 0);
  ProtocolManager pm(&MakeFake);
  EXPECT_EQ(pm.Start(), -1);
  EXPECT_EQ(pm.OpenChannels().size(), 1u);
  // Tried again while still held: nothing more is told.
  std::this_thread::sleep_for(ProtocolManager::kRetryChannels + std::chrono::seconds(1));
  EXPECT_EQ(Errors().size(), 1u) << ::testing::PrintToString(Errors());
  close(holder);
  const auto until = std::chrono::steady_clock::now() + 5 * ProtocolManager::kRetryChannels;
  while (pm.OpenChannels().size() < 2 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(pm.OpenChannels().size(), 2u) << "the freed port was not taken";
  SendControl(taken, {8, 1}, "r");
  Send(taken, EndDatagram(2, {8, 1}));
  EXPECT_TRUE(gLog.WaitFor("gone 8"));
}

// Two stations configured on one unicast port: the second may not take the
// port over (it would get every datagram from then on), so it says which
// channel it could not open and the first goes on receiving.
TEST_F(Protocol, ASecondManagerOnAUnicastPortSaysSoAndTheFirstKeepsReceiving) {
  const std::uint16_t shared = Channel("1");
  ProtocolManager first(&MakeFake);
  ASSERT_EQ(first.Start(), 0);
  const std::uint16_t own = Channel("2");
  CallLog second_log;
  ProtocolManager second([&](std::uint16_t) -> IReceiver* {
    auto* r = new FakeReceiver(second_log, gBehaviour);
    r->AddRef();
    return r;
  });
  EXPECT_EQ(second.Start(), -1);
  ASSERT_EQ(second.OpenChannels().size(), 1u);  // it keeps its other channel
  EXPECT_EQ(second.OpenChannels()[0].port, own);
  const std::vector<std::string> errors = Errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("QPM: channel 1 127.0.0.1:" + std::to_string(shared) + ": "), std::string::npos)
      << errors[0];
  EXPECT_NE(errors[0].find("in use"), std::string::npos) << errors[0];

  for (std::uint32_t id = 1; id <= 3; ++id) {
    SendControl(shared, {id, 1}, "r");
    Send(shared, EndDatagram(2, {id, 1}));
    ASSERT_TRUE(gLog.WaitFor("gone " + std::to_string(id)));
  }
  EXPECT_EQ(gLog.Lines(), (std::vector<std::string>{"control 1 r", "post 1", "close 1", "gone 1", "control 2 r",
                                                    "post 2", "close 2", "gone 2", "control 3 r", "post 3",
                                                    "close 3", "gone 3"}));
  EXPECT_TRUE(second_log.Lines().empty());
}

// A file transmission's control record as far as the protocol manager reads
// it: the fixed part with the packets of one cycle, and the name.
std::string Head(const std::string& name, std::uint64_t cycle_packets) {
  Bytes record(40);
  record.insert(record.end(), name.begin(), name.end());
  record.push_back(0);
  StoreU32(record.data(), static_cast<std::uint32_t>(record.size()));
  StoreU64(record.data() + 28, cycle_packets);
  record.insert(record.begin(), {2, 0, 0, 0});  // the record type of a file transmission
  return std::string(record.begin(), record.end());
}

// A receiver that has all it needs before its sender's end (the data of
// files sent data first, their parity still to come) is post-processed at
// once, not after its time-out; what comes of the sending later goes to no
// receiver and starts no other reception.
TEST_F(Protocol, AReceptionWhoseReceiverHasAllItNeedsEndsBeforeItsSendersEnd) {
  gBehaviour.all_after = "d";
  const std::uint16_t port = Channel("1");
  ProtocolManager pm(&MakeFake);
  ASSERT_EQ(pm.Start(), 0);
  SendControl(port, {3, 9}, Head("news", 4));
  SendData(port, {3, 9}, 0, "d");
  ASSERT_TRUE(gLog.WaitFor("gone 3")) << "the reception waited for its sender's end";
  SendData(port, {3, 9}, 1, "parity");
  SendControl(port, {3, 9}, Head("news", 4));
  Send(port, EndDatagram(2, {3, 9}));
  SendControl(port, {4, 1}, "r");  // a datagram after those, to know they were routed
  ASSERT_TRUE(gLog.WaitFor("control 4 r"));
  EXPECT_EQ(gLog.Lines(), (std::vector<std::string>{"control 3 " + Head("news", 4), "data 0 d", "post 3", "close 3",
                                                    "gone 3", "control 4 r"}));
  // The end line comes once the receiver is gone, from the reception's own thread.
  const std::vector<std::string> end{"4 20 QPM: transmission 3 complete, ended once it had all it needed, 3 packets "
                                     "not waited for: \"news\", type 2, 1 of 4 packets"};
  EXPECT_EQ(Eventually([] { return LinesStarting("4 20 QPM: transmission 3 "); }, end), end);
}

// Each reception ends with one line that tells what became of it, at a
// level the default LoggingLevel (30) shows; a refusal that comes again is
// not repeated within the minute.
TEST_F(Protocol, EachReceptionEndsWithOneLineOfWhatBecameOfIt) {
  const std::uint16_t port = Channel("1");
  ProtocolManager pm(&MakeFake);
  ASSERT_EQ(pm.Start(), 0);
  const struct {
    std::uint32_t id;
    std::vector<std::uint64_t> packets;
    std::string line;
  } cases[] = {
      {101, {0, 1, 2, 3}, "4 20 QPM: transmission 101 complete: \"news\", type 2, 4 of 4 packets"},
      // A repeat of packet 1 in the next cycle (5) counts once.
      {102, {0, 1, 5}, "2 20 QPM: transmission 102 incomplete, 2 packets missing: \"news\", type 2, 2 of 4 packets"},
  };
  for (const auto& c : cases) {
    SendControl(port, {c.id, 1}, Head("news", 4));
    for (const std::uint64_t n : c.packets) SendData(port, {c.id, 1}, n, "d");
    Send(port, EndDatagram(2, {c.id, 1}));
    // The line comes once the receiver is gone.
    const std::string head = "QPM: transmission " + std::to_string(c.id) + " ";
    const auto ends = [&] { return LinesStarting("4 20 " + head).size() + LinesStarting("2 20 " + head).size(); };
    for (int i = 0; i < 500 && ends() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ends(), 1u);
    EXPECT_EQ(LinesStarting(c.line.substr(0, 5) + head), std::vector<std::string>{c.line});
  }
  gBehaviour.control_answer = -15;
  for (std::uint32_t sending = 1; sending <= 3; ++sending) {
    SendControl(port, {103, sending}, Head("bad", 8));
    Send(port, EndDatagram(2, {103, sending}));
  }
  ASSERT_TRUE(gLog.WaitFor("gone 103"));
  pm.Stop();  // every reception ended
  EXPECT_EQ(LinesStarting("1 10 QPM: transmission 103"),
            std::vector<std::string>{
                "1 10 QPM: transmission 103 refused by its receiver (-15 RCV_E_BADCONTROL): \"bad\", type 2, "
                "8 packets announced"});
}

// A station left with no open receive channel says so as an error.
TEST_F(Protocol, NoOpenChannelIsAnError) {
  {
    ProtocolManager pm(&MakeFake);
    EXPECT_EQ(pm.Start(), 0);
  }
  EXPECT_EQ(Errors(), std::vector<std::string>{"QPM: no receive channel is configured: the station receives nothing"});
  const std::uint16_t taken = Channel("1");
  const int holder = BoundSocket(taken, false);
  ASSERT_GE(holder, 0);
  {
    std::lock_guard<std::mutex> lock(gErrorsMu);
    gErrors.clear();
  }
  ProtocolManager pm(&MakeFake);
  EXPECT_EQ(pm.Start(), -1);
  close(holder);
  const std::vector<std::string> errors = Errors();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[1], "QPM: none of the 1 receive channels could be opened: the station receives nothing");
}

}  // namespace
