// The dispatcher over the registry list CtrlMsgHandlers: component handlers
// from the repository, script handlers in the engine, ProcessControlMessage
// reaching it, and Stop while a handler is at work.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "component/repository.h"
#include "platform/registry.h"
#include "script/engine/engine_interfaces.h"
#include "service/control_message_dispatcher.h"
#include "service/script_host.h"
#include "service/script_runner.h"
#include "service/tests/script_host_fixture.h"
#include "values/value_text.h"

namespace tovra {
namespace {

// The two ids differ in their last eight bytes alone. SetUp registers a factory for this one; the
// other stays unserved until a test registers it.
constexpr zqID kHandlerClass = {0x5A11C0DE, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr zqID kMissingClass = {0x5A11C0DE, 0x1111, 0x2222, {9, 9, 9, 9, 9, 9, 9, 9}};

// A handler component that records its calls, answers `result` after writing
// `reply`, and, while `hold` is set, waits inside ProcessMessage until let go.
struct HandlerComponent final : IControlMessageHandler {
  // Each successful query adds a reference, so refs shows how many the dispatcher still holds.
  int QueryInterface(const zqID& iid, void** out) override {
    if (iid != ISupport::IID && iid != IControlMessageHandler::IID) return REP_E_NOINTERFACE;
    *out = static_cast<IControlMessageHandler*>(this);
    AddRef();
    return REP_OK;
  }
  int AddRef() override { return ++refs; }
  // Counts without deleting: the handler is one static object, and the tests read refs after the
  // last release.
  int Release() override { return --refs; }
  int ProcessMessage(int type, int flags, const char* message, int length, char* reply, int reply_size) override {
    std::unique_lock lock(mutex);
    // Keeps the pointers themselves, not the texts, so a test can check that the dispatcher passes
    // on its caller's own buffers. They may be compared later but not read once the caller's
    // buffers are gone.
    calls.push_back({type, flags, message, length, reply, reply_size});
    // reply_size leaves out the terminating NUL, so the buffer has one byte more: Send passes 63
    // for an array of 64, and snprintf gets 64.
    std::snprintf(reply, static_cast<std::size_t>(reply_size) + 1, "%s", reply_text.c_str());
    inside = true;
    // Wakes a test that waits for inside to become true.
    changed.notify_all();
    // The wait gives up the mutex while it blocks. Without that the test could neither see inside
    // nor clear hold, and both threads would stand still.
    changed.wait(lock, [&] { return !hold; });
    inside = false;
    return result;
  }

  struct Call {
    int type, flags;
    const char* message;
    int length;
    char* reply;
    int reply_size;
  };
  // Atomic because tests read the counts without the mutex, in one case while another thread is
  // still inside ProcessMessage.
  std::atomic<int> refs = 0;
  std::atomic<int> made = 0;
  std::mutex mutex;
  std::condition_variable changed;
  bool hold = false, inside = false;
  std::vector<Call> calls;
  int result = 0;
  std::string reply_text;
} handler;

// Hands out the same static object every time; made therefore counts factory calls, not objects. A
// dispatcher that created its handler anew for each message would show up as made above 1.
int MakeHandler(ISupport*, const zqID&, const zqID& iid, void** out) {
  ++handler.made;
  return handler.QueryInterface(iid, out);
}

// Records the asynchronous runs asked for.
struct RecordingRunner final : IScriptRunner {
  int QueryInterface(const zqID&, void**) override { return REP_E_NOINTERFACE; }
  int AddRef() override { return 1; }
  int Release() override { return 0; }
  // Flattens a run to one comparable text: the path, a blank, then name=value; for each variable.
  // A path /scripts/announce.tvr with $Message set to m gives /scripts/announce.tvr $Message="m";
  // with the quotes coming from the value's expression form. The answer is accept, where 0 plays
  // an engine that takes no run.
  int RunScriptWithVariables(const char* path, ScriptVariable* list) override {
    std::string vars;
    for (ScriptVariable* v = list; v; v = v->next) vars += v->name + "=" + DataValueToStringExpression(&v->value) + ";";
    runs.push_back(std::string(path) + " " + vars);
    return accept;
  }
  int RunScript(const char*, const char*) override { return 0; }
  int RunScriptBlocking(const char*, const char*) override { return 0; }
  std::vector<std::string> runs;
  int accept = 1;
};

class DispatcherTest : public test::ScriptsHome {
 protected:
  // The handler outlives the single test, so its records and settings are reset here. refs is not
  // reset, because TearDown of the test before has already required it to be 0.
  void SetUp() override {
    Repository::Initialize();
    ASSERT_EQ(Repository::RegisterFactoryDirect(kHandlerClass, "test", &MakeHandler, true, true), REP_OK);
    handler.made = 0;
    handler.calls.clear();
    handler.result = 0;
    handler.reply_text.clear();
    handler.hold = false;
  }
  // Stop comes first so that the dispatcher lets go of its components while the repository is
  // still up. Tests that have already called Stop get a second one here, so Stop must bear being
  // repeated.
  void TearDown() override {
    dispatcher_.Stop();
    EXPECT_EQ(handler.refs, 0) << "every handler component is released by Stop";
    Repository::Uninitialize();
  }
  // The value's name is the message type in decimal; its data is either a class id text or a
  // script path, and the dispatcher tells them apart.
  void SetHandler(std::uint32_t type, const std::string& data) {
    RegKey key;
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, kCtrlMsgHandlersKey), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString(std::to_string(type), data), ERROR_SUCCESS);
  }
  static std::string Text(const zqID& id) {
    char text[kzqIDTextSize];
    zqIDToTextBuffer(id, text, sizeof text);
    return text;
  }
  int Send(int type, const char* message) {
    char reply[64] = {};
    // The length counts the terminating NUL, so "m" is sent with length 2. The zeroed buffer is
    // one byte longer than the reply size given.
    return dispatcher_.ProcessMessage(type, 0, message, static_cast<int>(std::strlen(message)) + 1, reply, 63);
  }

  ControlMessageDispatcher dispatcher_;
};

TEST_F(DispatcherTest, InterfacesOfTheComponent) {
  // The dispatcher has two interface bases, whose pointers may differ. ISupport has to give the
  // IServiceControl one, since callers compare ISupport pointers to tell whether two interfaces
  // belong to the same object.
  struct Case {
    zqID iid;
    void* table;
    int result;
  } cases[] = {
      {ISupport::IID, static_cast<IServiceControl*>(&dispatcher_), REP_OK},
      {IServiceControl::IID, static_cast<IServiceControl*>(&dispatcher_), REP_OK},
      {IControlMessageHandler::IID, static_cast<IControlMessageHandler*>(&dispatcher_), REP_OK},
      {IScriptRunner::IID, nullptr, REP_E_NOINTERFACE},
  };
  for (const Case& c : cases) {
    void* out = &out;
    EXPECT_EQ(dispatcher_.QueryInterface(c.iid, &out), c.result);
    EXPECT_EQ(out, c.table);
  }
  EXPECT_EQ(dispatcher_.QueryInterface(ISupport::IID, nullptr), REP_E_POINTER);
  EXPECT_EQ(dispatcher_.Update(), 0);
}

TEST_F(DispatcherTest, ComponentHandlerGetsTheSixArgumentsAndStaysLoadedUntilStop) {
  SetHandler(7, Text(kHandlerClass));
  IControlMessageHandler* through = nullptr;
  ASSERT_EQ(dispatcher_.QueryInterface(IControlMessageHandler::IID, reinterpret_cast<void**>(&through)), REP_OK);
  // Before Start the message is refused without creating the component, although its registry
  // value is already in place; made stays 0.
  EXPECT_EQ(through->ProcessMessage(7, 0, "x", 2, nullptr, 0), -1) << "not started";
  EXPECT_EQ(handler.made, 0);

  dispatcher_.Start();
  // A handler's own refusal must come back unchanged together with its reply text, so the test can
  // tell it from a dispatcher that found no handler.
  handler.result = -1;
  handler.reply_text = "no";
  const char message[] = "hello";
  char reply[16] = {};
  EXPECT_EQ(through->ProcessMessage(7, 9, message, 6, reply, 15), -1);
  // The second call shows that an answer of -1 does not make the dispatcher drop the component:
  // made stays 1, and so does refs.
  EXPECT_EQ(through->ProcessMessage(7, 9, message, 6, reply, 15), -1);
  ASSERT_EQ(handler.calls.size(), 2u);
  const HandlerComponent::Call& c = handler.calls[0];
  EXPECT_EQ(c.type, 7);
  EXPECT_EQ(c.flags, 9);
  // Compares addresses, not texts: the message is handed on without a copy, and the reply buffer
  // below likewise.
  EXPECT_EQ(c.message, message);
  EXPECT_EQ(c.length, 6);
  EXPECT_EQ(c.reply, reply);
  EXPECT_EQ(c.reply_size, 15);
  EXPECT_STREQ(reply, "no");
  EXPECT_EQ(handler.made, 1) << "the component is created once and kept";
  EXPECT_EQ(handler.refs, 1);

  dispatcher_.Stop();
  EXPECT_EQ(handler.refs, 0);
  // After Stop the type is refused as before Start, and the count of calls shows that the handler
  // was not reached.
  EXPECT_EQ(Send(7, "x"), -1);
  EXPECT_EQ(handler.calls.size(), 2u);
}

TEST_F(DispatcherTest, HandlerLookupFromTheRegistry) {
  RecordingRunner runner;
  dispatcher_.SetScriptRunner(&runner);
  SetHandler(1, "/scripts/announce.tvr");
  SetHandler(4, Text(kMissingClass));
  // 4294967295 is 2^32 - 1, the unsigned reading of type -1, which the table below sends.
  SetHandler(4294967295u, "/scripts/top.tvr");
  {
    RegKey key;
    ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, kCtrlMsgHandlersKey), ERROR_SUCCESS);
    // Stores a number under a valid type name, so the lookup finds a value but of the wrong
    // registry type.
    ASSERT_EQ(key.SetDword("5", 1), ERROR_SUCCESS);
  }
  dispatcher_.Start();
  struct Case {
    int type;
    int answer;
    const char* run;  // "": nothing queued
  } cases[] = {
      {1, 0, "/scripts/announce.tvr $Message=\"m\";"},
      {-1, 0, "/scripts/top.tvr $Message=\"m\";"},  // named by the type unsigned
      {2, -1, ""},                                   // no value
      {4, -1, ""},                                   // a class nobody serves
      {5, -1, ""},                                   // not a REG_SZ
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    runner.runs.clear();
    // For a script the answer 0 says that the run was accepted, not that the script has finished
    // or succeeded.
    EXPECT_EQ(Send(c.type, "m"), c.answer);
    // An empty run text stands for an empty list, so the refused types must not ask for a run at
    // all.
    EXPECT_EQ(runner.runs, c.run[0] ? std::vector<std::string>{c.run} : std::vector<std::string>{});
  }
  // A class that failed is tried again; a changed script is seen after a
  // Stop and Start only.
  ASSERT_EQ(Repository::RegisterFactoryDirect(kMissingClass, "test", &MakeHandler, true, true), REP_OK);
  // The same type 4 was refused in the table above. It succeeds now without a Stop and Start, so a
  // failed creation is not remembered.
  EXPECT_EQ(Send(4, "m"), 0);
  EXPECT_EQ(handler.calls.size(), 1u);
  // The dispatcher has already used type 1, so the next message still runs announce.tvr. Stop
  // forgets the handler it found, and the message after Start runs changed.tvr.
  SetHandler(1, "/scripts/changed.tvr");
  runner.runs.clear();
  Send(1, "m");
  dispatcher_.Stop();
  dispatcher_.Start();
  Send(1, "m");
  EXPECT_EQ(runner.runs, (std::vector<std::string>{"/scripts/announce.tvr $Message=\"m\";",
                                                   "/scripts/changed.tvr $Message=\"m\";"}));
}

TEST_F(DispatcherTest, ScriptHandlerRefusesMessagesThatAreNotTexts) {
  RecordingRunner runner;
  SetHandler(3, "/scripts/config.tvr");
  dispatcher_.Start();
  // Length 2 makes 'b' the last byte, where a text would have its NUL. Handing this to the script
  // as a text would read beyond the array.
  const char unterminated[] = {'a', 'b'};
  struct Case {
    const char* name;
    const char* message;
    int length;
    bool runner, accepts;
    int answer;
    const char* queued;  // the run asked for; "": none
  } cases[] = {
      {"a text", "ab", 3, true, true, 0, "/scripts/config.tvr $Message=\"ab\";"},
      {"empty text", "", 1, true, true, 0, "/scripts/config.tvr $Message=\"\";"},
      {"null message", nullptr, 3, true, true, -1, ""},
      {"length 0", "ab", 0, true, true, -1, ""},
      {"negative length", "ab", -2, true, true, -1, ""},
      {"no NUL at the end", unterminated, 2, true, true, -1, ""},
      {"no runner", "ab", 3, false, true, -1, ""},
      {"no engine", "ab", 3, true, false, -1, "/scripts/config.tvr $Message=\"ab\";"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    runner.runs.clear();
    // With accept 0 the run is still asked for and recorded, but the sender gets -1. With no
    // runner set there is nothing to record.
    runner.accept = c.accepts ? 1 : 0;
    dispatcher_.SetScriptRunner(c.runner ? &runner : nullptr);
    // Prefilled so that any write shows, even one that merely empties the reply.
    char reply[8] = "keep";
    EXPECT_EQ(dispatcher_.ProcessMessage(3, 0, c.message, c.length, reply, 7), c.answer);
    EXPECT_STREQ(reply, "keep") << "a script handler never writes the reply";
    EXPECT_EQ(runner.runs, c.queued[0] ? std::vector<std::string>{c.queued} : std::vector<std::string>{});
  }
}

TEST_F(DispatcherTest, StopWhileAHandlerIsAtWorkReleasesItOnlyAfterwards) {
  SetHandler(7, Text(kHandlerClass));
  dispatcher_.Start();
  // Set without the mutex, which is fine here because the sender thread does not exist yet.
  handler.hold = true;
  handler.result = 0;
  int answer = 1;
  std::thread sender([&] { answer = Send(7, "busy"); });
  {
    std::unique_lock lock(handler.mutex);
    // Waits until the message is inside the handler. Without this, Stop could come before the
    // message, which would then be refused instead of being at work.
    handler.changed.wait(lock, [] { return handler.inside; });
  }
  // Has to return while the handler is still blocked. If Stop waited for it, the test would hang,
  // since hold is cleared only further down.
  dispatcher_.Stop();
  EXPECT_EQ(handler.refs, 1) << "the handler at work is still held";
  // The new message must be turned away before it reaches the handler; with hold still set it
  // would block this thread.
  EXPECT_EQ(Send(7, "after"), -1);
  {
    std::lock_guard lock(handler.mutex);
    handler.hold = false;
  }
  handler.changed.notify_all();
  // Joining also makes the sender's write to the plain int answer visible here, so it must come
  // before the check.
  sender.join();
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(handler.refs, 0) << "released by the message that held it";
  EXPECT_EQ(handler.made, 1);
}

// ProcessControlMessage in a script reaches the dispatcher, and a script
// handler runs with $Message.
class DispatcherThroughScriptsTest : public DispatcherTest {
 protected:
  // Closes a circle: the host is given the dispatcher for ProcessControlMessage, the runner is
  // built on the host, and the dispatcher gets the runner for script handlers. The engine must
  // have been created before scripts can run.
  void SetUp() override {
    DispatcherTest::SetUp();
    host_ = std::make_unique<ScriptHost>(ScriptHostParts{&logger_, nullptr, &dispatcher_});
    ASSERT_EQ(host_->CreateEngine(), 1);
    runner_ = std::make_unique<ScriptRunner>(*host_);
    dispatcher_.SetScriptRunner(runner_.get());
    dispatcher_.Start();
  }
  void TearDown() override {
    // The engine goes before the base class stops the dispatcher, which the host was given a
    // pointer to.
    host_->ReleaseEngine();
    DispatcherTest::TearDown();
  }
  std::string Run(const std::string& text) {
    // The engine use is held until the outcome has been copied out, and given back on return.
    EngineUse engine = host_->Engine().Acquire();
    // The exit value comes as an expression, so a text keeps its quotes: an empty text is the two
    // characters "" and not an empty string.
    const test::Outcome out = test::RunText(*engine.operator->(), scripts_, text);
    EXPECT_EQ(out.error, "") << text;
    return out.exit_value;
  }

  test::RecordingLogger logger_;
  std::unique_ptr<ScriptHost> host_;
  // Declared after host_, so it is destroyed before the host it was built on.
  std::unique_ptr<ScriptRunner> runner_;
};

TEST_F(DispatcherThroughScriptsTest, RepliesOfEveryHandler) {
  const std::string handled = scripts_ + "/handled.txt";
  const std::string script = scripts_ + "/config.tvr";
  // Appending instead of overwriting means that a second run of the script would double the text
  // and fail the comparison below.
  test::WriteText(script, "AppendTextToFile($Message, \"" + handled + "\");");
  SetHandler(3, script);
  SetHandler(5, Text(kHandlerClass));
  SetHandler(6, Text(kMissingClass));
  struct Case {
    const char* params;
    // The expected answers follow from result and reply together. Result 0 gives an empty text
    // even when the handler wrote "a reply"; -1 gives the handler's text, or the general message
    // if that is empty. The name TovraConfig ends up at the handler stored under 3.
    int handler_result;
    const char* handler_reply;
    const char* answer;
  } cases[] = {
      {"[\"Type\" => \"TovraConfig\", \"Message\" => \"some text\"]", 0, "", "\"\""},
      {"[\"Type\" => 2, \"Message\" => \"m\"]", 0, "", "\"Unable to process control message.\""},
      {"[\"Type\" => 5, \"Message\" => \"m\"]", -1, "handler says no", "\"handler says no\""},
      {"[\"Type\" => 5, \"Message\" => \"m\"]", -1, "", "\"Unable to process control message.\""},
      {"[\"Type\" => 5, \"Message\" => \"m\"]", 0, "a reply", "\"\""},
      {"[\"Type\" => 6, \"Message\" => \"m\"]", 0, "", "\"Unable to process control message.\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    handler.result = c.handler_result;
    handler.reply_text = c.handler_reply;
    EXPECT_EQ(Run(std::string("exit ProcessControlMessage(") + c.params + ");"), c.answer);
  }
  // The script was queued; it runs on a thread of its own.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Polls because the answer to the script arrives before its run is done. The deadline turns a
  // run that does not happen into a failed comparison instead of an endless loop.
  while (!std::filesystem::exists(handled) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(test::ReadText(handled), "some text");
  dispatcher_.Stop();
  // Type 5 worked above; once the dispatcher is stopped the script gets the general message, even
  // though the engine itself still runs.
  EXPECT_EQ(Run("exit ProcessControlMessage([\"Type\" => 5, \"Message\" => \"m\"]);"),
            "\"Unable to process control message.\"");
}

}  // namespace
}  // namespace tovra
