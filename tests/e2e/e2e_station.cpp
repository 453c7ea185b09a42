/*
 * Runs end-to-end tests against a real station process and checks what it left on disk, in its log
 * and in its receive database. Setup writes the registry values and registers the modules first; a
 * test then adds channels, starts the station and sends files with tovra-send. The transmission id
 * printed by the sender ties the steps together, since it names the chain probe's report. Station
 * and sender work asynchronously, so results are polled for with a time limit.
 */
#include "tests/e2e/e2e_station.h"

#include "outside/qpm/tests/channel_settings.h"
#include "platform/registry.h"
#include "receiver/core/tests/receive_folders.h"
#include "test_support/run_program.h"
#include "test_support/text_files.h"

#include <arpa/inet.h>
#include <chrono>
#include <iostream>
#include <sys/socket.h>
#include <fcntl.h>
#include <sstream>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace e2e {

std::vector<std::string> StationCommand() { return {tovra::test::BuiltFile("TovraSrv")}; }

StationTest::StationTest() = default;

void StationTest::SetUp() {
  using namespace tovra;
  receivertest::UseReceiveFolders(Folder());
  RegKey receive;
  ASSERT_EQ(receive.Create(HKEY_LOCAL_MACHINE, "Software\\Vequor\\Tovra\\Receive"), ERROR_SUCCESS);
  ASSERT_EQ(receive.SetString("TransmissionInfoTempDir", Folder() + "/resume"), ERROR_SUCCESS);
  // A failed ASSERT returns from SetUp at once, so the modules after the failing one stay
  // unregistered.
  for (const char* module : {"Receiver.so", "Qpm.so", "ChainProbe.so"}) {
    const test::ProgramRun r = test::RunBuilt("zqreg", {test::BuiltFile(module)});
    ASSERT_EQ(r.exit, 0) << module << ": " << r.err;
  }
}

void StationTest::TearDown() {
  if (HasFailure()) std::cerr << "station log:\n" << tovra::test::ReadText(StationLog());
}

// Only writes the channel's settings. A station that is already running takes them up when the
// test signals ZQ_EVENT_UpdatePermanentChannels.
void StationTest::AddChannel(const std::string& n, const std::string& address, unsigned port) {
  // A buffer to hold every datagram of a test's sending, whatever the load.
  qpmtest::WriteChannel({n, tovra::qpm::kIpMulticastReceiveType, address, port, "", 8u << 20});
}

void StationTest::RemoveChannel(const std::string& n) { qpmtest::DeleteChannel(n); }

void StationTest::StartStation() {
  std::string error;
  ASSERT_TRUE(station_.Start(StationCommand(), StationLog(), &error)) << error;
}

std::string StationTest::SourceFile(const std::string& name, std::size_t size) {
  std::string bytes(size, '\0');
  // Seeding from the name gives each name its own byte stream, while the same name and size give
  // the same bytes again within a run of the test program.
  std::uint64_t x = std::hash<std::string>()(name);
  for (char& c : bytes) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    // The top byte is used because the low bits of such a generator repeat after short periods;
    // the unsigned multiplication wraps by design.
    c = static_cast<char>(x >> 56);
  }
  const std::string path = Folder() + "/send/" + name;
  tovra::test::WriteText(path, bytes);
  return path;
}

std::vector<std::string> StationTest::SendCommand(const std::string& to, const std::vector<std::string>& options,
                                                  const std::vector<std::string>& files) {
  std::vector<std::string> args = {tovra::test::BuiltFile("tovra-send"), "--to", to, "--steps", "9100=all",
                                   "--file-steps", "9100=file", "--rate", "1000000"};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), files.begin(), files.end());
  return args;
}

std::uint32_t StationTest::Send(const std::string& to, const std::vector<std::string>& options,
                                const std::vector<std::string>& files) {
  return RunSend(SendCommand(to, options, files));
}

std::uint32_t StationTest::RunSend(const std::vector<std::string>& args) {
  const tovra::test::ProgramRun r = tovra::test::RunProgram(args);
  EXPECT_EQ(r.exit, 0) << r.err;
  // Zero means that no id was found: output starting "transmission 42:" yields 42, anything else
  // leaves 0 and fails the check below. EXPECT is used because ASSERT cannot return from a
  // function with a result.
  std::uint32_t id = 0;
  std::sscanf(r.out.c_str(), "transmission %u:", &id);
  EXPECT_NE(id, 0u) << r.out;
  return id;
}

// The predicate is tested before the clock, so it runs at least once even with a limit of zero.
// The steady clock keeps the limit unaffected by changes of the system time.
bool StationTest::WaitUntil(const std::function<bool()>& holds, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!holds()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

ChainReport StationTest::WaitForChain(std::uint32_t id, int run, std::chrono::seconds limit) {
  const std::string path = home_.home() + "/probe/" + std::to_string(id) + ".txt";
  const auto runs = [&] {
    const std::string text = tovra::test::ReadText(path);
    int n = 0;
    // The newline is part of the match, so a last line still being written does not count as a
    // finished run.
    for (std::size_t at = text.find("end\n"); at != std::string::npos; at = text.find("end\n", at + 1)) ++n;
    return n;
  };
  EXPECT_TRUE(WaitUntil([&] { return runs() >= run; }, limit)) << "the chain did not run on transmission " << id;
  ChainReport report;
  std::istringstream in(tovra::test::ReadText(path));
  std::string line;
  for (int seen = 0; seen < run && std::getline(in, line);) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word == "end") {
      // Drops the values of earlier runs. With run = 2, the first "end" makes seen 1 and clears
      // the report; the second makes it 2 and ends the loop with that run's values kept.
      if (++seen < run) report = {};
    } else if (word == "file-step") {
      unsigned index;
      int status;
      std::string label;
      words >> index >> label >> status;
      report.file_step_statuses.push_back(status);
    } else if (word == "transmission") {
      unsigned tid;
      std::string label;
      words >> tid >> label >> report.status;
    } else if (word == "file") {
      unsigned index;
      int status;
      std::string label, temp;
      unsigned long long received, missing;
      // The label variable swallows the words between the values; received and missing are read
      // only to get to the path.
      words >> index >> label >> status >> label >> received >> label >> missing >> label >> temp;
      report.file_statuses.push_back(status);
      report.temp_paths.push_back(temp);
    }
  }
  return report;
}

unsigned StationTest::FreeUdpPort() {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  // The port is still zero here, which asks the kernel to pick a free one; getsockname then reads
  // it back. The socket is closed before returning so that the station can bind the port.
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  close(fd);
  return ntohs(a.sin_port);
}

bool StationTest::Held(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // A shared lock is refused while another open of the file holds an exclusive one. A file that
  // cannot be opened counts as not held, so callers also check that it exists. Closing the
  // descriptor gives up a lock obtained here.
  const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0;
  close(fd);
  return held;
}

void LoggingStationTest::SetUp() {
  StationTest::SetUp();
  // An ASSERT failing in the base SetUp returns only from that function, so it has to be checked
  // for here.
  if (HasFatalFailure()) return;
  for (const char* module : {"ReceptionLog.so", "DiagnosticLog.so"}) {
    const tovra::test::ProgramRun r = tovra::test::RunBuilt("zqreg", {tovra::test::BuiltFile(module)});
    ASSERT_EQ(r.exit, 0) << module << ": " << r.err;
  }
  const unsigned port = FreeUdpPort();
  AddChannel("1", "127.0.0.1", port);
  to_ = "127.0.0.1:" + std::to_string(port);
}

namespace {

tovra::test::ProgramRun RunQuery(const std::string& home, const std::string& sql) {
  // The station may be writing: wait for its lock rather than fail.
  return tovra::test::RunProgram({"sqlite3", "-cmd", ".timeout 10000", home + "/db/TovraReceive.db", sql});
}

std::string WithoutTrailingLines(std::string out) {
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace

std::string LoggingStationTest::PollQuery(const std::string& sql) const {
  const tovra::test::ProgramRun r = RunQuery(home_.home(), sql);
  // A failed query gives an empty string, so a wait can simply try again, whereas Query reports
  // the failure to the test.
  return r.exit == 0 ? WithoutTrailingLines(r.out) : std::string();
}

std::string LoggingStationTest::Query(const std::string& sql) const {
  const tovra::test::ProgramRun r = RunQuery(home_.home(), sql);
  EXPECT_EQ(r.exit, 0) << r.err;
  return WithoutTrailingLines(r.out);
}

}  // namespace e2e
