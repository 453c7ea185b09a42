// The script classes of the running station, reached over its socket: the
// tool tovra-script runs scripts queued and waited for, a peer of another
// user is refused, and a malformed frame ends only its own connection.
#include <gtest/gtest.h>

#include <chrono>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/registry.h"
#include "remote/script_client.h"
#include "tests/e2e/station_process.h"
#include "test_support/run_program.h"
#include "test_support/station_home.h"
#include "test_support/text_files.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using tovra::test::ReadText;
using tovra::test::RunBuilt;
using tovra::test::WriteText;

// Each test runs against a station of its own: SetUp starts TovraSrv in the fixture's home, the
// test writes scripts with Script and runs them through tovra-script or speaks to the socket
// itself, and TearDown stops the station. Results come back as exit codes, as output, or as a
// marker file that the script appends to. Since TearDown expects exit code 0 from the stop, a
// station that died on the way fails the test even where the test's own checks held.
class ScriptClassesRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(station_.Start({tovra::test::BuiltFile("TovraSrv")}, home_.folder() / "output.log", &error)) << error;
  }
  void TearDown() override {
    EXPECT_EQ(station_.Stop(), 0);
    if (HasFailure()) std::cerr << "output:\n" << ReadText(home_.folder() / "output.log");
  }
  std::string Script(const std::string& name, const std::string& text) {
    const std::string path = home_.folder() / name;
    WriteText(path, text);
    return path;
  }

  // Members are destroyed in reverse order, so station_ goes before the home it runs in.
  tovra::test::StationHome home_;
  Station station_;
};

TEST_F(ScriptClassesRunTest, TheToolRunsScriptsWaitedForAndQueued) {
  // 4294967297 is 2^32 + 1, so its low 32 bits leave the 1 that the second case expects.
  struct Case {
    const char* name;
    std::string text;
    std::string init;
    int exit;
    std::string out;  // its beginning
  } cases[] = {
      {"a string exit value", "exit \"done \" + Word;", "string Word = \"here\";", 0, "exit value: done here\n"},
      {"an int's low 32 bits", "exit 4294967297;", "", 0, "exit value: 1\n"},
      {"no exit value", "int i = 0;", "", 0, ""},
      {"an error", "throw \"bad\";", "", 1, "error: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const tovra::test::ProgramRun run = RunBuilt("tovra-script", {Script("wait.tvr", c.text), c.init, "--wait"});
    EXPECT_EQ(run.exit, c.exit) << run.err;
    // An empty prefix would match whatever was printed, so a case without output needs the exact
    // comparison.
    if (c.out.empty()) {
      EXPECT_EQ(run.out, "");
    } else {
      EXPECT_EQ(run.out.rfind(c.out, 0), 0u) << run.out;
    }
  }
  const std::string marker = home_.folder() / "queued.txt";
  const std::string queued = Script("queued.tvr", "AppendTextToFile(Word, \"" + marker + "\");");
  const tovra::test::ProgramRun run = RunBuilt("tovra-script", {queued, "string Word = \"ran\";"});
  EXPECT_EQ(run.exit, 0) << run.err;
  EXPECT_EQ(run.out, "");
  // Without "--wait" the tool may return before the script has run, so the marker is polled for up
  // to 1000 * 10 ms, about 10 seconds.
  for (int i = 0; i < 1000 && ReadText(marker).empty(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(ReadText(marker), "ran");
}

TEST_F(ScriptClassesRunTest, APeerOfAnotherUserIsRefusedBeforeAnyObject) {
  if (geteuid() != 0) GTEST_SKIP() << "taking another user's credentials needs root";
  // The socket is open to all; the folders on the way must be too.
  const std::string run = home_.home() + "/run";
  // Connecting needs search permission on each folder of the path; without it the connect would
  // fail there and never reach the station's own refusal.
  for (const std::string& folder : {home_.folder().path(), home_.home(), run}) chmod(folder.c_str(), 0755);
  const std::string marker = home_.folder() / "root.txt";
  const std::string script = Script("root.tvr", "AppendTextToFile(\"ran\", \"" + marker + "\");");
  // The credentials are given up in a child, so that the test stays root for the second half. A
  // gtest failure in the child would not reach the parent, so the exit status carries the result.
  const pid_t child = fork();
  if (child == 0) {
    const gid_t none[] = {65534};
    // The groups go first: after setuid the process may no longer change them. The low four bits
    // of 255 are 15, which the sum below, ending in 0 or 1, cannot give.
    if (setgroups(1, none) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(255);
    tovra::ScriptClient client;
    const tovra::RemoteStatus connected = client.Connect(run + "/TovraSrv.sock");
    tovra::ScriptObject object;
    const tovra::RemoteStatus created = client.Create(tovra::kTovraScriptProgId, object);
    // Connect's status stands in the upper bits, and 1 is added if Create returned anything but
    // BrokenConnection. Refused * 16 therefore proves both results at once.
    _exit(static_cast<int>(connected) * 16 + (created == tovra::RemoteStatus::BrokenConnection ? 0 : 1));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(tovra::RemoteStatus::Refused) * 16);
  // Root still gets in.
  const tovra::test::ProgramRun ok = RunBuilt("tovra-script", {script, "", "--wait"});
  EXPECT_EQ(ok.exit, 0) << ok.err;
  EXPECT_EQ(ReadText(marker), "ran");
}

TEST_F(ScriptClassesRunTest, AMalformedFrameEndsOnlyItsConnection) {
  const std::string socket = home_.home() + "/run/TovraSrv.sock";
  for (const std::vector<std::uint8_t>& bytes :
       {std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0x7F}, std::vector<std::uint8_t>{2, 0, 0, 0, 9, 9}}) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket.c_str());
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::vector<std::uint8_t> greeting;
    // The station speaks first; a greeting left unread would be what recv gets below, in place of
    // the end of the stream.
    ASSERT_TRUE(tovra::ReadFrame(fd, greeting));
    ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    timeval limit{10, 0};
    // A connection left open makes recv return -1 after 10 seconds instead of hanging the test;
    // only an orderly close gives 0.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char byte;
    EXPECT_EQ(recv(fd, &byte, 1, 0), 0);
    close(fd);
  }
  // The same station, after both bad frames, must still serve a new connection.
  const tovra::test::ProgramRun run = RunBuilt("tovra-script", {Script("after.tvr", "exit 7;"), "--wait"});
  EXPECT_EQ(run.exit, 0) << run.err;
  EXPECT_EQ(run.out, "exit value: 7\n");
}

}  // namespace
}  // namespace e2e
