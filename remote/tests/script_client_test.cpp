// The client against services of the test's own on a socket in a temporary
// folder: one that takes the connection and never says a word, and one that
// greets and then stays silent.
#include "remote/script_client.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "test_support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using namespace tovra;

// Listens at path; with greet, every connection it accepts gets the greeting
// and then nothing more. Connections stay open until the service goes.
class SilentService {
 public:
  SilentService(const std::string& path, bool greet) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener_, 4), 0);
    if (greet) {
      greeter_ = std::thread([this] {
        const int peer = ::accept(listener_, nullptr, nullptr);
        if (peer < 0) return;
        WriteFrame(peer, EncodeReply({RemoteStatus::Ok, {}}));
        accepted_ = peer;
      });
    }
  }
  ~SilentService() {
    ::shutdown(listener_, SHUT_RDWR);
    if (greeter_.joinable()) greeter_.join();
    if (accepted_ >= 0) ::close(accepted_);
    ::close(listener_);
  }

 private:
  int listener_ = -1;
  int accepted_ = -1;
  std::thread greeter_;
};

TEST(ScriptClientTest, AServiceThatDoesNotAnswerGivesNoAnswerWithinTheTimeOut) {
  test::TempDir dir;
  const std::string path = dir / "TovraSrv.sock";
  {
    SilentService service(path, false);
    ScriptClient client;
    client.SetTimeout(100ms);
    EXPECT_EQ(client.Connect(path), RemoteStatus::NoAnswer) << "no greeting";
  }
  {
    SilentService service(path + "2", true);
    ScriptClient client;
    client.SetTimeout(100ms);
    ASSERT_EQ(client.Connect(path + "2"), RemoteStatus::Ok);
    ScriptObject script;
    EXPECT_EQ(client.Create(kTovraScriptProgId, script), RemoteStatus::NoAnswer) << "no reply";
    EXPECT_EQ(client.Create(kTovraScriptProgId, script), RemoteStatus::BrokenConnection) << "closed after it";
  }
  SilentService service(path + "3", true);
  EXPECT_EQ(RunScriptInService("a.tvr", "", path + "3", 100ms), RemoteStatus::NoAnswer);
}

}  // namespace
