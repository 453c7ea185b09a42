/*
 * Exercises the window bus between threads of one process: names are registered, windows found,
 * and messages sent, posted or broadcast. A sent message brings the window procedure's answer back
 * to the caller, while a posted one is taken by the receiver's GetMessage. WindowThread supplies a
 * live receiver; the last two tests use a window that takes no messages and a bare thread queue.
 * Each test declares its StationHome first, so it outlives the windows made after it.
 */
#include "platform/window_bus.h"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <thread>

#include "test_support/station_home.h"

namespace {

using tovra::test::StationHome;
using tovra::WindowMessage;

TEST(WindowBus, MessageNamesAreMachineWideAndIgnoreCase) {
  StationHome station;
  const std::uint32_t a = tovra::RegisterWindowMessage("WM_TOVRA_SCRIPTFOLDERS_REFRESH");
  EXPECT_GE(a, 0xC000u);
  EXPECT_EQ(tovra::RegisterWindowMessage("wm_tovra_scriptfolders_refresh"), a);
  const std::uint32_t b = tovra::RegisterWindowMessage("Other");
  EXPECT_NE(b, a);
  EXPECT_GE(b, 0xC000u);
  EXPECT_EQ(tovra::RegisterWindowMessage(""), 0u);
  EXPECT_EQ(tovra::RegisterWindowMessage("two\nlines"), 0u);
  EXPECT_EQ(tovra::RegisterWindowMessage(std::string(256, 'n')), 0u);
  EXPECT_EQ(tovra::RegisterWindowMessage("Other"), b);
}

// A window on a thread of its own that answers sent messages with
// message + wParam and hands posted ones back through a promise.
class WindowThread {
 public:
  // Returns only once Create has run on the new thread, so a test can look for the window straight
  // away.
  WindowThread(const std::string& cls, const std::string& title) {
    std::promise<void> ready;
    thread_ = std::thread([this, cls, title, &ready] {
      auto window = tovra::MessageWindow::Create(cls, title, [](const WindowMessage& m) {
        return m.message + m.wparam;
      });
      // Set even when Create gave no window, or the constructor would wait for good; the loop
      // below then ends at once.
      ready.set_value();
      WindowMessage m;
      while (!stop_ && window) {
        // The short wait lets the loop notice stop_. A promise takes one value, so each
        // WindowThread can receive one posted message; a second would throw here.
        if (window->GetMessage(m, 20)) posted_.set_value(m);
      }
    });
    ready.get_future().wait();
  }
  ~WindowThread() {
    // The thread uses stop_ and posted_, so it is joined before the members go.
    stop_ = true;
    thread_.join();
  }
  std::future<WindowMessage> Posted() { return posted_.get_future(); }

 private:
  std::atomic<bool> stop_{false};
  std::promise<WindowMessage> posted_;
  std::thread thread_;
};

TEST(WindowBus, PostAndSendReachARegisteredWindowOfAnotherThread) {
  StationHome station;
  WindowThread w("TovraTestClass", "Test Window");
  auto posted = w.Posted();

  // The class is matched without regard to case, the title exactly.
  auto found = tovra::FindWindows("tovratestclass", "Test Window");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(tovra::FindWindows("TovraTestClass", "test window").empty());
  EXPECT_TRUE(tovra::FindWindows("Other", "").empty());
  EXPECT_EQ(tovra::FindWindows("", "").size(), 1u);

  std::uint32_t answer = 0;
  // The procedure adds message and wParam: 0x400 + 5 = 0x405.
  ASSERT_TRUE(tovra::SendWindowMessage(found[0], {0x400, 5, 0}, 5000, answer));
  EXPECT_EQ(answer, 0x405u);
  ASSERT_TRUE(tovra::PostWindowMessage(found[0], {0x401, 7, 0xFFFFFFFF}));
  const WindowMessage m = posted.get();
  EXPECT_EQ(m.message, 0x401u);
  EXPECT_EQ(m.wparam, 7u);
  EXPECT_EQ(m.lparam, 0xFFFFFFFFu);
}

TEST(WindowBus, ABroadcastReachesEveryRegisteredWindow) {
  StationHome station;
  EXPECT_EQ(tovra::BroadcastWindowMessage({0x402, 0, 0}), 0u);
  WindowThread first("TovraTestClass", "First");
  WindowThread second("OtherClass", "");
  auto a = first.Posted();
  auto b = second.Posted();
  EXPECT_EQ(tovra::BroadcastWindowMessage({0x402, 3, 4}), 2u);
  for (auto* posted : {&a, &b}) {
    const WindowMessage m = posted->get();
    EXPECT_EQ(m.message, 0x402u);
    EXPECT_EQ(m.wparam, 3u);
    EXPECT_EQ(m.lparam, 4u);
  }
}

TEST(WindowBus, SendingTimesOutOnAWindowThatDoesNotAnswer) {
  StationHome station;
  auto window = tovra::MessageWindow::Create("Hung", "", [](const WindowMessage&) { return 1u; });
  ASSERT_TRUE(window);
  auto found = tovra::FindWindows("Hung", "");
  ASSERT_EQ(found.size(), 1u);
  // From its own thread a send calls the procedure directly ...
  std::uint32_t answer = 0;
  EXPECT_TRUE(tovra::SendWindowMessage(found[0], {1, 0, 0}, 0, answer));
  EXPECT_EQ(answer, 1u);
  // ... from another thread it waits for a thread that never takes messages.
  bool sent = true;
  // The join comes before the check, so sent holds the call's own result; it starts as true so
  // that only a failed call can turn it false.
  std::thread([&] { sent = tovra::SendWindowMessage(found[0], {1, 0, 0}, 50, answer); }).join();
  EXPECT_FALSE(sent);
  window.reset();
  EXPECT_TRUE(tovra::FindWindows("Hung", "").empty());
}

TEST(WindowBus, ThreadMessagesNeedAQueue) {
  StationHome station;
  std::promise<pid_t> id;
  std::promise<WindowMessage> got;
  std::promise<void> queue_ready;
  std::thread receiver([&] {
    // The queue is made before the id is handed out, so the test cannot post to this thread too
    // early.
    auto queue = tovra::ThreadMessageQueue::Create();
    id.set_value(tovra::CurrentThreadId());
    queue_ready.set_value();
    WindowMessage m;
    // Without a message an empty one is handed over, so the test's wait on got still ends.
    if (queue && queue->GetMessage(m, 10000)) got.set_value(m);
    else got.set_value({});
  });
  const pid_t tid = id.get_future().get();
  queue_ready.get_future().wait();
  EXPECT_FALSE(tovra::PostThreadMessage(tovra::CurrentThreadId(), {9, 0, 0}));  // this thread has none
  EXPECT_TRUE(tovra::PostThreadMessage(tid, {9, 1, 2}));
  const WindowMessage m = got.get_future().get();
  receiver.join();
  EXPECT_EQ(m.message, 9u);
  EXPECT_EQ(m.lparam, 2u);
  EXPECT_FALSE(tovra::PostThreadMessage(tid, {9, 0, 0}));  // the queue went with its thread
  EXPECT_FALSE(tovra::PostThreadMessage(0, {9, 0, 0}));
}

}  // namespace
