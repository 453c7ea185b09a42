// The script classes through the socket server and the client, over a real
// engine: blocking runs with their outcome, queued runs, the members'
// answers, the peer check, and frames that end a connection.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "remote/script_client.h"
#include "service/peer_access.h"
#include "service/script_class_server.h"
#include "service/tests/script_host_fixture.h"
#include "test_support/temp_dir.h"

namespace {

using namespace tovra;
using namespace std::chrono_literals;
using Kind = RemoteValue::Kind;
using test::ReadText;
using test::WriteText;

class ScriptClassesTest : public test::ScriptsHome {
 protected:
  // The engine exists before the socket opens, so a client's first run already finds one.
  void SetUp() override {
    ASSERT_EQ(host_.CreateEngine(), 1);
    // A peer of another user must reach the socket to be refused.
    chmod(socket_dir_.path().c_str(), 0755);
    ASSERT_TRUE(server_.Start(socket_));
  }
  // The service's own shut-down order. Some tests have already made these calls themselves, so
  // each of the three must bear being repeated.
  void TearDown() override {
    server_.Revoke();
    host_.ReleaseEngine();
    server_.Stop();
  }

  // Returns the full path, as the script classes take it. A name may be used again: the blocking
  // runs write run.tvr anew for each case and count on the former text being replaced.
  std::string Script(const std::string& name, const std::string& text) {
    WriteText(scripts_ + "/" + name, text);
    return scripts_ + "/" + name;
  }
  // A fatal failure in here leaves only this helper, not the calling test.
  void Connect(ScriptClient& client) { ASSERT_EQ(client.Connect(socket_), RemoteStatus::Ok); }

  // The order of the members is the order of construction: the host takes its parts from parts_,
  // the socket path needs the temporary folder, and the server refers to the host's engine and the
  // logger. Destruction runs the other way, so the server goes before what it refers to.
  test::HostParts parts_;
  ScriptHost host_{parts_.Parts()};
  test::TempDir socket_dir_;
  const std::string socket_ = socket_dir_ / "TovraSrv.sock";
  ScriptClassServer server_{host_.Engine(), parts_.logger};
};

TEST_F(ScriptClassesTest, BlockingRunsHandBackTheirExitValueAndErrorText) {
  ScriptClient client;
  Connect(client);
  ScriptObject script;
  ASSERT_EQ(client.Create(kTovraScript2ProgId, script), RemoteStatus::Ok);
  RemoteValue value;
  // Before any run.
  ASSERT_EQ(client.Invoke(script, kDispGetExitValue, {}, value), RemoteStatus::Ok);
  // With no run yet the exit value is the empty value, but the error message is already a string,
  // if an empty one.
  EXPECT_EQ(value, RemoteValue{});
  ASSERT_EQ(client.Invoke(script, kDispGetErrorMessage, {}, value), RemoteStatus::Ok);
  EXPECT_EQ(value, RemoteValue::String(""));

  // Answer 1 means that the script ran through, 0 that it failed. 4294967297 is 2^32 + 1, so its
  // low 32 bits give 1. Arrays and maps are not handed back: such a run succeeds with the empty
  // value, just like one without an exit statement.
  struct Case {
    const char* name;
    std::string text;
    int answer;
    RemoteValue exit_value;
    const char* error;  // the beginning of the error text
  } cases[] = {
      {"a string", "exit \"done\";", 1, RemoteValue::String("done"), ""},
      {"an int, its low 32 bits", "exit 4294967297;", 1, RemoteValue::Int(1), ""},
      {"a negative int", "exit -2;", 1, RemoteValue::Int(-2), ""},
      {"an array", "exit {1, 2};", 1, {}, ""},
      {"a map", "exit [\"code\" => 1];", 1, {}, ""},
      {"no exit value", "int x = 1;", 1, {}, ""},
      {"the initialization text", "exit Given + 1;", 1, RemoteValue::Int(6), ""},
      {"a runtime error", "exit NoSuchFunction();", 0, {}, "Runtime Error: "},
      {"a parse error", "x = ;", 0, {}, ""},
  };
  // One script object serves all cases, so each also shows that a run replaces the outcome before
  // it: the runtime error must clear the 6 that the previous case left.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The second argument is the initialization text. Each script gets Given, but only one reads
    // it: 5 + 1 makes the expected 6.
    const RemoteValue arguments[] = {RemoteValue::String(Script("run.tvr", c.text)),
                                     RemoteValue::String("int Given = 5;")};
    // The status tells only whether the call went through. A script that fails still gives Ok
    // here, and its failure shows in the answer and the error message.
    ASSERT_EQ(client.Invoke(script, kDispRunScriptBlocking, arguments, value), RemoteStatus::Ok);
    EXPECT_EQ(value, RemoteValue::Int(c.answer));
    ASSERT_EQ(client.Invoke(script, kDispGetExitValue, {}, value), RemoteStatus::Ok);
    EXPECT_EQ(value, c.exit_value);
    ASSERT_EQ(client.Invoke(script, kDispGetErrorMessage, {}, value), RemoteStatus::Ok);
    ASSERT_EQ(value.kind, Kind::String);
    // rfind from position 0 tests for a beginning. For the parse error the expected beginning is
    // empty and matches anything, so the next check is what demands some text there.
    EXPECT_EQ(value.text.rfind(c.error, 0), 0u) << value.text;
    EXPECT_EQ(value.text.empty(), c.answer == 1) << value.text;
  }
}

TEST_F(ScriptClassesTest, RunQueuesTheScriptFileWithItsInitializationString) {
  // Each run appends to a file of its own: the two may run at once, and a
  // file that another run holds open for writing refuses a second writer.
  const std::string marker = scripts_ + "/marker-";
  // Word comes from the initialization text alone. With "one" the script writes "one|" into
  // marker-one, so the file's name and its contents both show that the text reached the run.
  const std::string file = Script("queued.tvr", "AppendTextToFile(Word + \"|\", \"" + marker + "\" + Word);");
  ScriptClient client;
  Connect(client);
  ScriptObject script;
  // A ProgId written all in lower case must find the class too.
  ASSERT_EQ(client.Create("tovrascript.tovrascript", script), RemoteStatus::Ok);
  RemoteValue value;
  // A property that was never set reads as a null string, which differs from both an empty string
  // and the empty value.
  for (std::uint32_t property : {kDispScriptFile, kDispInitializationString}) {
    ASSERT_EQ(client.Get(script, property, value), RemoteStatus::Ok);
    EXPECT_EQ(value, RemoteValue::NullString());
  }
  ASSERT_EQ(client.Put(script, kDispScriptFile, RemoteValue::String(file)), RemoteStatus::Ok);
  ASSERT_EQ(client.Put(script, kDispInitializationString, RemoteValue::String("string Word = \"one\";")),
            RemoteStatus::Ok);
  ASSERT_EQ(client.Get(script, kDispScriptFile, value), RemoteStatus::Ok);
  EXPECT_EQ(value, RemoteValue::String(file));
  // Run only queues the script and has no result. Its success says nothing about whether the
  // script has finished, so the test has to watch for the files.
  ASSERT_EQ(client.Invoke(script, kDispRun, {}, value), RemoteStatus::Ok);
  EXPECT_EQ(value, RemoteValue{});
  // The same sequence as one call, on a connection of its own.
  ASSERT_EQ(RunScriptInService(file, "string Word = \"two\";", socket_), RemoteStatus::Ok);
  // Waits up to 3000 times 10 ms, about 30 seconds, for both files to have contents. Running out
  // of time is not reported here but by the comparisons that follow.
  for (int i = 0; i < 3000 && (ReadText(marker + "one").empty() || ReadText(marker + "two").empty()); ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(ReadText(marker + "one"), "one|");
  EXPECT_EQ(ReadText(marker + "two"), "two|");

  // No script: Run succeeds, and its error is the engine's for a file that
  // cannot be opened; the initialization text does not run alone.
  const std::string alone = scripts_ + "/alone";
  // Reads the log afresh at each call, so comparing the count before and after a run picks out the
  // record that this run caused.
  const auto engine_errors = [&] {
    std::vector<std::string> texts;
    for (const test::LogEntry& e : parts_.logger.Entries())
      if (e.event_id == EVMSG_SCRIPT_ENGINE_ERROR) texts.push_back(e.text);
    return texts;
  };
  // Inside the loop, file is the property's value and hides the script path of the same name. A
  // text of blanks has to count as no script, just as null does.
  for (const RemoteValue& file : {RemoteValue::NullString(), RemoteValue::String(" \t")}) {
    SCOPED_TRACE(file.kind == Kind::Null ? "never set" : "blank");
    const std::size_t before = engine_errors().size();
    ScriptObject unset;
    ASSERT_EQ(client.Create(kTovraScriptProgId, unset), RemoteStatus::Ok);
    ASSERT_EQ(client.Put(unset, kDispScriptFile, file), RemoteStatus::Ok);
    ASSERT_EQ(client.Put(unset, kDispInitializationString,
                         RemoteValue::String("AppendTextToFile(\"ran\", \"" + alone + "\");")),
              RemoteStatus::Ok);
    EXPECT_EQ(client.Invoke(unset, kDispRun, {}, value), RemoteStatus::Ok);
    const std::vector<std::string> errors = engine_errors();
    // Checked without waiting: the record must be there by the time Invoke returns. Exactly one is
    // allowed, so the initialization text may not cause an error of its own.
    ASSERT_EQ(errors.size(), before + 1);
    EXPECT_EQ(errors.back().rfind("Unable to open file: ", 0), 0u) << errors.back();
  }
  // That something does not happen cannot be waited for. The pause gives a run queued by mistake
  // the time to leave its file.
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(std::filesystem::exists(alone));

  // Null takes a property back to none.
  ASSERT_EQ(client.Put(script, kDispScriptFile, RemoteValue::NullString()), RemoteStatus::Ok);
  ASSERT_EQ(client.Get(script, kDispScriptFile, value), RemoteStatus::Ok);
  EXPECT_EQ(value, RemoteValue::NullString());
}

TEST_F(ScriptClassesTest, MembersThatDoNotExistOrGetTheWrongArgumentsAreRefused) {
  ScriptClient client;
  Connect(client);
  ScriptObject first, second, gone;
  // The same two classes can be asked for in several ways: by class id, by a class id written out
  // in lower case with braces, and by a ProgId without a version.
  ASSERT_EQ(client.Create(kTovraScriptClassId, first), RemoteStatus::Ok);
  ASSERT_EQ(client.Create("{65c67ad2-848c-11d3-b4ba-2c58e9f7a164}", second), RemoteStatus::Ok);
  ASSERT_EQ(client.Create(kTovraScript2IndependentProgId, gone), RemoteStatus::Ok);
  // Objects of different classes share one row of ids within a connection, so no two live objects
  // may have the same one.
  EXPECT_NE(first.id, second.id);
  ASSERT_EQ(client.Release(gone), RemoteStatus::Ok);
  ScriptObject none;
  EXPECT_EQ(client.Create("TovraScript.Other", none), RemoteStatus::NoSuchClass);
  // A failed Create leaves the id at 0, which lets the table below use this object as one that was
  // never made.
  EXPECT_EQ(none.id, 0u);

  const RemoteValue text = RemoteValue::String("x");
  const RemoteValue one[] = {text};
  const RemoteValue two[] = {text, text};
  const RemoteValue int_and_text[] = {RemoteValue::Int(1), text};
  // The refusals have an order: an object that is gone or was never made gives NoSuchObject, a
  // dispid that does not fit the class or the kind of access gives NoSuchMember, and BadArguments
  // comes only for a member that exists. Run with Get is therefore NoSuchMember, but Run with an
  // argument is BadArguments.
  struct Case {
    const char* name;
    RemoteOp op;
    ScriptObject object;
    std::uint32_t dispid;
    std::span<const RemoteValue> arguments;
    RemoteStatus status;
  } cases[] = {
      {"a property of TovraScript2", RemoteOp::Get, second, kDispScriptFile, {}, RemoteStatus::NoSuchMember},
      {"Run as a property", RemoteOp::Get, first, kDispRun, {}, RemoteStatus::NoSuchMember},
      {"Put on Run", RemoteOp::Put, first, kDispRun, one, RemoteStatus::NoSuchMember},
      {"an unknown method", RemoteOp::Invoke, first, 4, {}, RemoteStatus::NoSuchMember},
      {"a property invoked", RemoteOp::Invoke, first, kDispScriptFile, {}, RemoteStatus::NoSuchMember},
      {"Run with an argument", RemoteOp::Invoke, first, kDispRun, one, RemoteStatus::BadArguments},
      {"an int for a string property", RemoteOp::Put, first, kDispScriptFile, int_and_text, RemoteStatus::BadArguments},
      {"a blocking run with one argument", RemoteOp::Invoke, second, kDispRunScriptBlocking, one,
       RemoteStatus::BadArguments},
      {"a blocking run with an int", RemoteOp::Invoke, second, kDispRunScriptBlocking, int_and_text,
       RemoteStatus::BadArguments},
      {"GetErrorMessage with an argument", RemoteOp::Invoke, second, kDispGetErrorMessage, one,
       RemoteStatus::BadArguments},
      {"a released object", RemoteOp::Invoke, gone, kDispGetErrorMessage, {}, RemoteStatus::NoSuchObject},
      {"released again", RemoteOp::Release, gone, 0, {}, RemoteStatus::NoSuchObject},
      {"no object", RemoteOp::Get, none, kDispScriptFile, {}, RemoteStatus::NoSuchObject},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoteValue result = RemoteValue::String("untouched");
    RemoteStatus status = RemoteStatus::Ok;
    switch (c.op) {
      case RemoteOp::Get: status = client.Get(c.object, c.dispid, result); break;
      // A property takes one value, so only the first argument is sent and each Put row must have
      // at least one. For int_and_text that is the int, which is what the row is about.
      case RemoteOp::Put: status = client.Put(c.object, c.dispid, c.arguments[0]); break;
      case RemoteOp::Invoke: status = client.Invoke(c.object, c.dispid, c.arguments, result); break;
      case RemoteOp::Release: status = client.Release(c.object); break;
      // No row uses Create; the label only completes the switch.
      case RemoteOp::Create: break;
    }
    EXPECT_EQ(status, c.status);
  }
  // The connection still serves.
  RemoteValue value;
  // A refused call is an ordinary answer, unlike a malformed frame, which costs the client its
  // connection.
  EXPECT_EQ(client.Get(first, kDispScriptFile, value), RemoteStatus::Ok);
}

TEST_F(ScriptClassesTest, AConnectionHoldsABoundedNumberOfObjectsThatGoWithIt) {
  {
    ScriptClient client;
    Connect(client);
    ScriptObject last, object;
    // Fills the connection to its limit. last ends up with the newest object, which is then
    // released to show that a place given back can be used again.
    for (std::size_t i = 0; i < kMaxObjects; ++i) ASSERT_EQ(client.Create(kTovraScriptProgId, last), RemoteStatus::Ok);
    EXPECT_EQ(client.Create(kTovraScriptProgId, object), RemoteStatus::TooManyObjects);
    ASSERT_EQ(client.Release(last), RemoteStatus::Ok);
    EXPECT_EQ(client.Create(kTovraScriptProgId, object), RemoteStatus::Ok);
  }
  // Another connection starts with none, and ids are the connection's own.
  ScriptClient client;
  // The first client was destroyed at the end of its block, still holding kMaxObjects objects.
  // Were the limit counted over all connections, this Create could fail.
  Connect(client);
  ScriptObject object;
  EXPECT_EQ(client.Create(kTovraScriptProgId, object), RemoteStatus::Ok);
  // Numbering starts at 1 on each connection, so 0 stays free to mean no object.
  EXPECT_EQ(object.id, 1u);
}

// Connects as the given user and groups in a child; the greeting's status,
// or -1 when the child could not take the credentials.
int ConnectAs(const std::string& socket, uid_t uid, gid_t gid, std::vector<gid_t> groups) {
  // Credentials belong to the process, and giving up root cannot be undone, so a child does it.
  // The server's threads are not copied by fork; they go on in the parent and answer the child
  // from there.
  const pid_t child = fork();
  if (child == 0) {
    // The order is needed: once setuid has given up root, the process may no longer change its
    // groups. The supplementary groups are always set, even to none, or the child would keep those
    // of the test process.
    if (setgroups(groups.size(), groups.data()) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(255);
    ScriptClient client;
    const RemoteStatus status = client.Connect(socket);
    ScriptObject object;
    // A refused peer never gets to make an object.
    if (status == RemoteStatus::Ok && client.Create(kTovraScriptProgId, object) != RemoteStatus::Ok) _exit(254);
    // _exit and not exit or return: the child must not run the parent's exit handlers, nor go on
    // with the tests. Only the low 8 bits get through, so a status has to stay below 254 to be
    // told apart.
    _exit(static_cast<int>(status));
  }
  int status = 0;
  // A child that was killed by a signal has no exit code and counts as one that could not take the
  // credentials.
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status) == 255 ? -1 : WEXITSTATUS(status);
}

TEST_F(ScriptClassesTest, OnlyRootAndTheAdministratorsGroupAreAdmitted) {
  if (geteuid() != 0) GTEST_SKIP() << "taking another user's credentials needs root";
  const group* admins = getgrgid(1);
  if (!admins) GTEST_SKIP() << "the test needs a group 1";
  // Copied at once, because getgrgid returns storage that a later group lookup may overwrite. The
  // name is looked up because group 1 is called differently from system to system.
  const std::string admin_name = admins->gr_name;
  const uid_t nobody = 65534;
  // Root is admitted by its user id, although its group 0 is not the administrators group. The row
  // with the unknown group uses a peer in group 1, which the rows above admit, so its refusal can
  // only come from the setting.
  struct Case {
    const char* name;
    const char* setting;  // null: the default group
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups;
    RemoteStatus status;
  } cases[] = {
      {"root", admin_name.c_str(), 0, 0, {}, RemoteStatus::Ok},
      {"another user", admin_name.c_str(), nobody, 2, {}, RemoteStatus::Refused},
      {"another user in other groups", admin_name.c_str(), nobody, 2, {2, 3}, RemoteStatus::Refused},
      {"a member by its group", admin_name.c_str(), nobody, 1, {}, RemoteStatus::Ok},
      {"a member by a supplementary group", admin_name.c_str(), nobody, 2, {3, 1}, RemoteStatus::Ok},
      {"a group that does not exist", "tovra-no-such-group", nobody, 1, {1}, RemoteStatus::Refused},
      {"the default group, root", nullptr, 0, 0, {}, RemoteStatus::Ok},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The server is already running and is not restarted between the cases, so it has to look the
    // setting up again for each connection.
    RegKey key = ServiceKey();
    if (c.setting)
      key.SetString(kAdministratorsGroupValue, c.setting);
    else
      key.DeleteValue(kAdministratorsGroupValue);
    EXPECT_EQ(ConnectAs(socket_, c.uid, c.gid, c.groups), static_cast<int>(c.status));
  }
}

// Sends raw bytes on a connection of its own after the greeting; true when
// the service then closed it.
bool ClosedAfter(const std::string& socket, const std::vector<std::uint8_t>& bytes) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket.c_str());
  std::vector<std::uint8_t> greeting;
  bool closed = false;
  // The greeting is read first, or the recv below would take its first byte for an answer.
  // MSG_NOSIGNAL turns a connection that is already closed into an error, where a plain send would
  // end the test program with SIGPIPE.
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ReadFrame(fd, greeting) &&
      send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size())) {
    // recv gives 0 only for an orderly close. An answer gives 1, and ten seconds of silence give
    // -1, so a service that just keeps waiting counts as not having closed.
    timeval limit{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char byte;
    closed = recv(fd, &byte, 1, 0) == 0;
  }
  close(fd);
  return closed;
}

TEST_F(ScriptClassesTest, AMalformedOrOversizedFrameEndsItsConnectionOnly) {
  // Connected before the bad frames and used again after them, to show that other connections do
  // not suffer.
  ScriptClient bystander;
  Connect(bystander);
  ScriptObject kept;
  ASSERT_EQ(bystander.Create(kTovraScriptProgId, kept), RemoteStatus::Ok);
  // Puts the payload's length in front as four bytes, lowest first: 15 bytes give 0F 00 00 00.
  // Shifting makes this independent of the machine's byte order.
  auto frame = [](std::vector<std::uint8_t> payload) {
    const auto n = static_cast<std::uint32_t>(payload.size());
    payload.insert(payload.begin(), {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                                     static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)});
    return payload;
  };
  // A well-formed request in which only the first byte, the op, is changed, so nothing else in it
  // can be the reason for the close.
  std::vector<std::uint8_t> unknown_op = EncodeRequest({RemoteOp::Get, 1, 1, {}});
  unknown_op[0] = 0x7F;
  // The smallest length that is too large. The first two cases send a length and no payload, so
  // the service has to close on the length alone and may not wait for the bytes announced.
  const std::uint32_t over = kMaxFramePayload + 1;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"an oversized length", {static_cast<std::uint8_t>(over), static_cast<std::uint8_t>(over >> 8),
                               static_cast<std::uint8_t>(over >> 16), static_cast<std::uint8_t>(over >> 24)}},
      {"a length of 4 GiB", {0xFF, 0xFF, 0xFF, 0xFF}},
      {"an unknown op", frame(unknown_op)},
      {"an empty payload", frame({})},
      {"a string past its frame", frame({3, 1, 0, 0, 0, 1, 0, 0, 0, 1, 2, 0xFF, 0xFF, 0, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(ClosedAfter(socket_, c.bytes));
  }
  RemoteValue value;
  EXPECT_EQ(bystander.Get(kept, kDispScriptFile, value), RemoteStatus::Ok);
  // A new client shows that the service also still accepts connections, beyond serving those it
  // has.
  ScriptClient late;
  Connect(late);
  EXPECT_EQ(late.Create(kTovraScriptProgId, kept), RemoteStatus::Ok);
}

TEST_F(ScriptClassesTest, RevokedClassesMakeNoObjectWhileMadeOnesStillAnswer) {
  ScriptClient client;
  Connect(client);
  ScriptObject kept, late;
  ASSERT_EQ(client.Create(kTovraScriptProgId, kept), RemoteStatus::Ok);
  // Revoke takes away the socket file and the classes but leaves open connections alone: Create on
  // the old connection now finds no class, while the object made before still takes a property.
  server_.Revoke();
  EXPECT_FALSE(std::filesystem::exists(socket_));
  EXPECT_EQ(client.Create(kTovraScriptProgId, late), RemoteStatus::NoSuchClass);
  EXPECT_EQ(client.Put(kept, kDispScriptFile, RemoteValue::String("a.tvr")), RemoteStatus::Ok);
  ScriptClient refused;
  EXPECT_EQ(refused.Connect(socket_), RemoteStatus::Unreachable);
  // Once the engine is gone the objects do nothing and still succeed.
  host_.ReleaseEngine();
  RemoteValue value;
  // A script file is set, so this Run would have something to queue; with the engine gone it is
  // dropped without an error.
  EXPECT_EQ(client.Invoke(kept, kDispRun, {}, value), RemoteStatus::Ok);
  // Stop ends the connection.
  server_.Stop();
  // The client notices the end of its connection only at its next call.
  EXPECT_EQ(client.Get(kept, kDispScriptFile, value), RemoteStatus::BrokenConnection);
}

TEST_F(ScriptClassesTest, TheShutDownOrderEndsABlockingRunUnderWay) {
  ScriptClient client;
  Connect(client);
  ScriptObject script;
  ASSERT_EQ(client.Create(kTovraScript2ProgId, script), RemoteStatus::Ok);
  // The script creates this file before it enters its loop, so the file's existence proves that
  // the run is under way and not merely queued.
  const std::string started = scripts_ + "/started";
  const RemoteValue arguments[] = {
      RemoteValue::String(Script("endless.tvr", "AppendTextToFile(\"x\", \"" + started + "\"); while (1) { }")),
      RemoteValue::NullString()};
  // Starts as a status that neither branch at the end accepts, so the test cannot pass on a value
  // that Invoke never set.
  RemoteStatus status = RemoteStatus::BadArguments;
  RemoteValue answer;
  // Invoke returns only when the run is over, which this script never reaches by itself, so it
  // needs a thread of its own.
  std::thread run([&] { status = client.Invoke(script, kDispRunScriptBlocking, arguments, answer); });
  for (int i = 0; i < 500 && !std::filesystem::exists(started); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(std::filesystem::exists(started));
  // As the watcher does it: off the socket, the engine down, then the
  // connections.
  server_.Revoke();
  // This is the step that has to break the endless loop, as nothing in the script does.
  host_.ReleaseEngine();
  server_.Stop();
  // status and answer are written by the thread without a lock, so they may be read only after the
  // join.
  run.join();
  // The answer 0 comes back unless the connection ended first.
  if (status == RemoteStatus::Ok) {
    EXPECT_EQ(answer, RemoteValue::Int(0));
  } else {
    EXPECT_EQ(status, RemoteStatus::BrokenConnection);
  }
}

TEST_F(ScriptClassesTest, WithoutAnEngineABlockingRunAnswersZeroAndKeepsTheLastOutcome) {
  ScriptClient client;
  Connect(client);
  ScriptObject script;
  ASSERT_EQ(client.Create(kTovraScript2ProgId, script), RemoteStatus::Ok);
  RemoteValue value;
  // A null string is accepted for the initialization text and means that there is none.
  const RemoteValue arguments[] = {RemoteValue::String(Script("ok.tvr", "exit \"kept\";")), RemoteValue::NullString()};
  ASSERT_EQ(client.Invoke(script, kDispRunScriptBlocking, arguments, value), RemoteStatus::Ok);
  EXPECT_EQ(value, RemoteValue::Int(1));
  host_.ReleaseEngine();
  ASSERT_EQ(client.Invoke(script, kDispRunScriptBlocking, arguments, value), RemoteStatus::Ok);
  // Without an engine the script is not run, and the answer is 0 as for a failed one. The outcome
  // of the earlier run stays, whereas a script that really fails clears the exit value.
  EXPECT_EQ(value, RemoteValue::Int(0));
  ASSERT_EQ(client.Invoke(script, kDispGetExitValue, {}, value), RemoteStatus::Ok);
  EXPECT_EQ(value, RemoteValue::String("kept"));
}

TEST_F(ScriptClassesTest, AServiceThatIsNotThereIsUnreachable) {
  ScriptClient client;
  EXPECT_EQ(client.Connect(socket_dir_ / "absent.sock"), RemoteStatus::Unreachable);
  EXPECT_EQ(RunScriptInService("a.tvr", "", socket_dir_ / "absent.sock"), RemoteStatus::Unreachable);
  // 200 characters do not fit into the path field of a Unix socket address, 108 bytes on Linux.
  // The client must report that and not connect to a shortened path.
  EXPECT_EQ(client.Connect(std::string(200, 'x')), RemoteStatus::Unreachable);
  ScriptObject object;
  // A client that never got a connection answers calls as if it had lost one; Unreachable is for
  // Connect alone.
  EXPECT_EQ(client.Create(kTovraScriptProgId, object), RemoteStatus::BrokenConnection);
}

}  // namespace
