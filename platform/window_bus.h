// A small local message bus in place of window messages. Windows and thread
// queues register with it as Unix datagram sockets in $TOVRA_RUN/windows/;
// messages go only to what is registered there. Message names are registered
// machine-wide in one locked list beside them. Only those who reach the run
// folder (the station's user and the administrators' group, run_folder.h)
// reach the bus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/wait.h"

namespace tovra {

struct WindowMessage {
  std::uint32_t message = 0;
  std::uint32_t wparam = 0;
  std::uint32_t lparam = 0;
};

// The answer of a window to a sent message.
using WindowProc = std::function<std::uint32_t(const WindowMessage&)>;

// The number of a named message, the same in every process (names compare
// without letter case): 0xC000 and up, 0 when the name cannot be registered.
std::uint32_t RegisterWindowMessage(const std::string& name);

// A window's address on the bus.
struct WindowRef {
  std::string socket_path;
  std::string class_name;
  std::string title;
  pid_t pid = 0;
  pid_t owner_thread = 0;
};

// Live registered windows; an empty class or title matches any. Classes compare
// without letter case, titles exactly.
std::vector<WindowRef> FindWindows(const std::string& class_name, const std::string& title);

bool PostWindowMessage(const WindowRef& window, const WindowMessage& message);
// Posts to every live registered window, as to HWND_BROADCAST: how many took it.
std::size_t BroadcastWindowMessage(const WindowMessage& message);
// Sends and waits for the answer up to timeout_ms, also waking on the calling
// thread's kill flag; false when the window does not answer in time.
bool SendWindowMessage(const WindowRef& window, const WindowMessage& message, std::int64_t timeout_ms,
                       std::uint32_t& answer);
// Posts to the thread's queue: false when the thread has none.
bool PostThreadMessage(pid_t thread_id, const WindowMessage& message);

// The calling thread's id as the bus knows it.
pid_t CurrentThreadId();

// One queue: the window's or the thread's socket.
class MessagePort : public Waitable {
 public:
  ~MessagePort() override;
  MessagePort(const MessagePort&) = delete;
  MessagePort& operator=(const MessagePort&) = delete;

  int WaitFd() const override { return fd_; }
  bool TryAcquire() override { return true; }

 protected:
  MessagePort(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  // Takes the next message up to timeout_ms; sent ones are answered by proc
  // and not returned.
  bool Next(WindowMessage& out, std::int64_t timeout_ms, const WindowProc& proc);
  static int Bind(const std::string& path);

  int fd_;
  std::string path_;
};

// A top-level window registered under a class and a title; it lives on the
// thread that created it, which takes its messages.
class MessageWindow final : public MessagePort {
 public:
  static std::unique_ptr<MessageWindow> Create(const std::string& class_name, const std::string& title,
                                               WindowProc proc);
  ~MessageWindow() override;
  // The next posted message up to timeout_ms; sent messages that arrive
  // meanwhile are answered through the window's procedure.
  bool GetMessage(WindowMessage& out, std::int64_t timeout_ms);
  const std::string& SocketPath() const { return path_; }

 private:
  MessageWindow(int fd, std::string path, std::string info_path, WindowProc proc);
  std::string info_path_;
  WindowProc proc_;
};

// The message queue of the calling thread.
class ThreadMessageQueue final : public MessagePort {
 public:
  static std::unique_ptr<ThreadMessageQueue> Create();
  bool GetMessage(WindowMessage& out, std::int64_t timeout_ms);

 private:
  using MessagePort::MessagePort;
};

}  // namespace tovra
