/*
 * Exercises the listing and removal of add-ons against a registry of the test's own. The tests
 * store add-on keys with Put, take the record back through LoadAddOns and pass it to RemoveAddOn,
 * then look at the result, at whether the key still exists and at what the service was asked.
 * Script removals go to FakeScripts, except for one that runs the real runner against a socket
 * nobody answers. Command removals use real command lines, and the probe program writes down the
 * arguments it was given.
 */
#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "confpages/framework/tests/page_home.h"
#include "confpages/model/add_ons.h"
#include "confpages/model/service_scripts.h"
#include "platform/home.h"
#include "test_support/run_program.h"

namespace {

using namespace tovra;

// The service as a test sees it: records each script it is asked to run and
// takes it or not.
class FakeScripts final : public UninstallScriptRunner {
 public:
  explicit FakeScripts(ScriptHandOff answer = ScriptHandOff::Taken) : answer_(answer) {}
  ScriptHandOff RunUninstallScript(const std::string& script_file, const std::string& init) override {
    // Recorded before answering, so a script the service does not take shows up in asked as well.
    asked.emplace_back(script_file, init);
    return answer_;
  }
  std::vector<std::pair<std::string, std::string>> asked;

 private:
  ScriptHandOff answer_;
};

// One registry value to store: text makes it a REG_SZ, number a REG_DWORD. With neither set, Put
// writes nothing for it.
struct Value {
  const char* name;
  std::optional<std::string> text;  // REG_SZ
  std::optional<DWORD> number;      // REG_DWORD
};

class AddOns : public test::PageHome {
 protected:
  static std::string KeyOf(const std::string& name) { return std::string(kAddOnsKey) + "\\" + name; }
  // The ASSERT macros need a void function and leave only Put itself: after a failed write the
  // calling test carries on.
  static void Put(const std::string& name, const std::vector<Value>& values) {
    RegKey key;
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, KeyOf(name)), ERROR_SUCCESS);
    for (const Value& v : values) {
      if (v.text) {
        ASSERT_EQ(key.SetString(v.name, *v.text), ERROR_SUCCESS);
      }
      if (v.number) {
        ASSERT_EQ(key.SetDword(v.name, *v.number), ERROR_SUCCESS);
      }
    }
  }
  static bool Exists(const std::string& name) {
    RegKey key;
    // Any failure to open counts as gone, not just a missing key.
    return key.Open(HKEY_LOCAL_MACHINE, KeyOf(name)) == ERROR_SUCCESS;
  }
  // Takes the record from a fresh LoadAddOns, so the removal tests act on what the listing really
  // read. A name that is not listed fails the test without stopping it, and the caller goes on
  // with an empty record.
  static AddOnInfo Only(const std::string& name) {
    for (AddOnInfo& info : LoadAddOns())
      if (info.key_name == name) return info;
    ADD_FAILURE() << name << " is not listed";
    return {};
  }
};

TEST_F(AddOns, NoAddOnsKeyListsNothing) { EXPECT_TRUE(LoadAddOns().empty()); }

// A row of the table: the values stored under one key and the record they must give. When listed
// is false the test ends after the check of the names, so the later fields are not compared.
struct LoadCase {
  const char* name;
  std::vector<Value> values;
  bool listed;
  bool removable;
  DWORD delete_key;
  std::string script, init;  // what the record holds for a script removal
};

class AddOnLoad : public AddOns, public ::testing::WithParamInterface<LoadCase> {};

// Each case beside a neighbour that must come out untouched.
TEST_P(AddOnLoad, ReadsTheRecord) {
  const LoadCase& c = GetParam();
  Put("Neighbour", {{"DisplayName", "Neighbour", {}}, {"UninstallString", "/bin/true", {}}});
  Put("Case", c.values);
  const std::vector<AddOnInfo> all = LoadAddOns();
  std::vector<std::string> names;
  for (const AddOnInfo& info : all) names.push_back(info.key_name);
  // Case is expected first although Neighbour was stored first.
  const std::vector<std::string> expected =
      c.listed ? std::vector<std::string>{"Case", "Neighbour"} : std::vector<std::string>{"Neighbour"};
  EXPECT_EQ(names, expected);
  // An unlisted key has no record to compare, and Only would report a failure for it.
  if (!c.listed) return;
  const AddOnInfo info = Only("Case");
  EXPECT_EQ(info.removable, c.removable);
  EXPECT_EQ(info.delete_key, c.delete_key);
  EXPECT_EQ(info.uninstall_script, c.script);
  EXPECT_EQ(info.script_init, c.init);
}

// A value of the wrong type counts as missing: DisplayName stored as the number 1 hides the
// add-on, and DeleteAddOnKey stored as the text "1" leaves delete_key at 0. An initialization text
// alone makes an add-on removable, even beside an empty UninstallString.
INSTANTIATE_TEST_SUITE_P(Table, AddOnLoad, ::testing::Values(
    LoadCase{"OnlyDisplayName", {{"DisplayName", "Viewer", {}}}, true, false, 0, "", ""},
    LoadCase{"OnlyScriptInit", {{"DisplayName", "Feeds", {}}, {"UninstallString", "", {}},
                                {"UninstallScriptInit", "$Mode = 1;", {}}}, true, true, 0, "", "$Mode = 1;"},
    LoadCase{"ScriptAndInit", {{"DisplayName", "Feeds", {}}, {"UninstallScript", "/opt/x/remove.tvr", {}},
                               {"UninstallScriptInit", "$A = 2;", {}}, {"DeleteAddOnKey", {}, 7}},
             true, true, 7, "/opt/x/remove.tvr", "$A = 2;"},
    // A command wins: the script values are not read at all.
    LoadCase{"CommandBeforeScript", {{"DisplayName", "Both", {}}, {"UninstallString", "/bin/true", {}},
                                     {"UninstallScript", "/opt/x/remove.tvr", {}}}, true, true, 0, "", ""},
    LoadCase{"DeleteKeyAsText", {{"DisplayName", "Text", {}}, {"UninstallString", "/bin/true", {}},
                                 {"DeleteAddOnKey", "1", {}}}, true, true, 0, "", ""},
    LoadCase{"DisplayNameAsNumber", {{"DisplayName", {}, 1}, {"UninstallString", "/bin/true", {}}}, false, false, 0, "", ""},
    LoadCase{"NoDisplayName", {{"UninstallString", "/bin/true", {}}, {"DeleteAddOnKey", {}, 1}}, false, false, 0, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AddOns, ListsInRegistryOrder) {
  // Stored as zeta, Alpha, beta, so the expected order cannot come from the order of writing.
  for (const char* name : {"zeta", "Alpha", "beta"}) Put(name, {{"DisplayName", std::string("Name of ") + name, {}}});
  std::vector<std::string> shown;
  for (const AddOnInfo& info : LoadAddOns()) shown.push_back(info.display_name);
  EXPECT_EQ(shown, (std::vector<std::string>{"Name of Alpha", "Name of beta", "Name of zeta"}));
}

struct ScriptCase {
  const char* name;
  ScriptHandOff service;
  DWORD delete_key;
  RemovalResult result;
  bool key_stays;
};

class ScriptRemoval : public AddOns, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(ScriptRemoval, KeyGoesOnlyWhenTheServiceTookTheScript) {
  const ScriptCase& c = GetParam();
  Put("Feeds", {{"DisplayName", "Feeds", {}}, {"UninstallScriptInit", "$Mode = 1;", {}}, {"DeleteAddOnKey", {}, c.delete_key}});
  // Gives the add-on's key nested subkeys, so deleting it has to take the whole tree; a delete
  // that handles only keys without subkeys would leave Feeds behind.
  RegKey sub;
  ASSERT_EQ(sub.Create(HKEY_LOCAL_MACHINE, KeyOf("Feeds\\Files\\Deep")), ERROR_SUCCESS);
  sub.Close();
  FakeScripts scripts(c.service);
  EXPECT_EQ(RemoveAddOn(Only("Feeds"), scripts), c.result);
  // An empty script file name goes with the initialization text.
  EXPECT_EQ(scripts.asked, (std::vector<std::pair<std::string, std::string>>{{"", "$Mode = 1;"}}));
  EXPECT_EQ(Exists("Feeds"), c.key_stays);
}

// Only the first case loses its key. The two failures run with delete_key 1, so it is the
// service's answer that keeps the key there and not the setting.
INSTANTIATE_TEST_SUITE_P(Table, ScriptRemoval, ::testing::Values(
    ScriptCase{"TakenAndDeleted", ScriptHandOff::Taken, 1, RemovalResult::Started, false},
    ScriptCase{"TakenAndKept", ScriptHandOff::Taken, 0, RemovalResult::Started, true},
    ScriptCase{"NotTaken", ScriptHandOff::NotTaken, 1, RemovalResult::ScriptNotTaken, true},
    ScriptCase{"NoAnswer", ScriptHandOff::NoAnswer, 1, RemovalResult::ScriptNoAnswer, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AddOns, TheServiceTimeOutIsASettingWithADefault) {
  // Checked before the Conf key is made by this test, as the cases below all store something.
  EXPECT_EQ(ServiceScriptTimeout(), kDefaultServiceScriptTimeout) << "missing";
  RegKey conf;
  ASSERT_EQ(conf.Create(HKEY_LOCAL_MACHINE, "Software\\Vequor\\Tovra\\Conf"), ERROR_SUCCESS);
  // Each case overwrites the value the one before it stored. The last one puts the text "250"
  // where a number belongs, which must give the default and not 250 ms.
  const struct {
    std::function<void()> store;
    std::chrono::milliseconds want;
  } cases[] = {
      {[&] { conf.SetDword("ServiceScriptTimeout", 250); }, std::chrono::milliseconds(250)},
      {[&] { conf.SetDword("ServiceScriptTimeout", 0); }, kDefaultServiceScriptTimeout},
      {[&] { conf.SetString("ServiceScriptTimeout", "250"); }, kDefaultServiceScriptTimeout},
  };
  for (const auto& c : cases) {
    c.store();
    EXPECT_EQ(ServiceScriptTimeout(), c.want);
  }
}

// A service that takes the connection and never answers: the removal ends
// after the time-out, says so, and the add-on stays listed.
TEST_F(AddOns, AServiceThatDoesNotAnswerEndsTheRemovalAfterTheTimeOut) {
  std::filesystem::create_directories(RunDir());
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Zeroed first, and the copy of the path stops one byte short of sun_path, so the path stays
  // NUL-terminated: copy itself adds no terminator.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  (RunDir() + "/TovraSrv.sock").copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);  // connections wait in the backlog, unanswered
  RegKey conf;
  ASSERT_EQ(conf.Create(HKEY_LOCAL_MACHINE, "Software\\Vequor\\Tovra\\Conf"), ERROR_SUCCESS);
  // Without this the removal would wait for the default of 10000 ms.
  ASSERT_EQ(conf.SetDword("ServiceScriptTimeout", 100), ERROR_SUCCESS);
  Put("Feeds", {{"DisplayName", "Feeds", {}}, {"UninstallScript", "remove.tvr", {}}, {"DeleteAddOnKey", {}, 1}});
  // The runner is the real one here, so the whole way is covered: the client's time-out becomes
  // ScriptHandOff::NoAnswer, and RemoveAddOn turns that into ScriptNoAnswer and leaves the key
  // alone despite DeleteAddOnKey being 1.
  const RemovalResult result = RemoveAddOn(Only("Feeds"), *StationUninstallScripts());
  ::close(listener);
  EXPECT_EQ(result, RemovalResult::ScriptNoAnswer);
  EXPECT_STREQ(RemovalMessage(result), "The service did not answer: the uninstall script may not have run.");
  EXPECT_TRUE(Exists("Feeds"));
}

TEST_F(AddOns, NotRemovableDoesNothing) {
  // DeleteAddOnKey is 1, yet the key must stay: with neither a command nor a script value there is
  // nothing to run, and the key goes only after something was started.
  Put("Viewer", {{"DisplayName", "Viewer", {}}, {"DeleteAddOnKey", {}, 1}});
  FakeScripts scripts;
  EXPECT_EQ(RemoveAddOn(Only("Viewer"), scripts), RemovalResult::NotRemovable);
  EXPECT_TRUE(scripts.asked.empty());
  EXPECT_TRUE(Exists("Viewer"));
}

// Waits for a started uninstaller to have written what it was given.
std::string WaitForText(const std::string& path, size_t size) {
  // Polls every 20 ms for at most 20 seconds, since the program may still be running when
  // RemoveAddOn has returned. At the deadline the text read last is returned, so the caller's
  // comparison fails and shows how far the program got.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::string text;
  while (std::chrono::steady_clock::now() < deadline) {
    text = test::ReadText(path);
    // Longer output ends the wait too, and then shows up in the caller's comparison.
    if (text.size() >= size) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return text;
}

// The probe's command line with its argument words, padded by a last
// argument to exactly length characters.
std::string CommandOf(const std::string& out, const std::vector<std::string>& words, size_t length,
                      std::string* pad) {
  // The program and the output path are put in quotes, so blanks in them do not split them. The
  // words go in as given, each bringing its own quoting.
  std::string line(1, '"');
  line += test::BuiltFile("tovra-platform-probe");
  line += "\" args \"";
  line += out;
  line += '"';
  for (const std::string& w : words) line += " " + w;
  // The pad fills what is left after this blank: a line of 200 characters and a length of 1023
  // give 823 times "p". The line must not be longer than length, because the difference is
  // unsigned and would wrap around.
  line += " ";
  *pad = std::string(length - line.size(), 'p');
  return line + *pad;
}

TEST_F(AddOns, CommandOf1023CharactersRunsWithTheArgumentsItsQuotesGive) {
  const std::string out = dir_ / "argv";
  std::string pad;
  // Each word tries one quoting rule. Quotes keep a blank inside one argument; three backslashes
  // before a quote give one backslash and a literal quote; a doubled quote inside quotes gives one
  // quote; a backslash before another character stays. The last word arrives unchanged, as it
  // would not if a shell read the line.
  const std::string command =
      CommandOf(out, {"\"two words\"", "a\\\\\\\"b", "\"say \"\"hi\"\"\"", "x\\y", "$HOME;|&"}, 1023, &pad);
  ASSERT_EQ(command.size(), 1023u);
  Put("Tool", {{"DisplayName", "Tool", {}}, {"UninstallString", command, {}}, {"DeleteAddOnKey", {}, 1}});
  FakeScripts scripts;
  EXPECT_EQ(RemoveAddOn(Only("Tool"), scripts), RemovalResult::Started);
  EXPECT_FALSE(Exists("Tool"));
  EXPECT_TRUE(scripts.asked.empty());
  // The probe ends each argument with a NUL. These are added as characters, because a string
  // literal "\0" would add nothing. The pad comes last and shows that the end of the line was not
  // cut off.
  const std::string expected = std::string("two words") + '\0' + "a\\\"b" + '\0' + "say \"hi\"" + '\0' + "x\\y" +
                               '\0' + "$HOME;|&" + '\0' + pad + '\0';
  EXPECT_EQ(WaitForText(out, expected.size()), expected);
}

struct NotStartedCase {
  const char* name;
  // The long command cannot stand in the table itself: its output path belongs to the fixture,
  // which does not exist yet when the table is built.
  std::string command;  // "LONG": the probe padded to 1024 characters
};

class CommandNotStarted : public AddOns, public ::testing::WithParamInterface<NotStartedCase> {};

TEST_P(CommandNotStarted, KeepsTheKey) {
  const std::string out = dir_ / "argv";
  std::string pad;
  const std::string command = GetParam().command == "LONG" ? CommandOf(out, {}, 1024, &pad) : GetParam().command;
  Put("Tool", {{"DisplayName", "Tool", {}}, {"UninstallString", command, {}}, {"DeleteAddOnKey", {}, 1}});
  FakeScripts scripts;
  EXPECT_EQ(RemoveAddOn(Only("Tool"), scripts), RemovalResult::CommandNotStarted);
  EXPECT_TRUE(Exists("Tool"));
  EXPECT_TRUE(scripts.asked.empty());
  EXPECT_STREQ(RemovalMessage(RemovalResult::CommandNotStarted), "The uninstall command could not be started.");
  // Gives a program that was started after all the time to write its file, so that the next check
  // does not pass merely by looking too early.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(std::filesystem::exists(out));
}

// 1024 characters is one more than the longest command the test above sees started. Blanks alone
// still count as a command, so the result is CommandNotStarted and not NotRemovable.
INSTANTIATE_TEST_SUITE_P(Table, CommandNotStarted, ::testing::Values(
    NotStartedCase{"Of1024Characters", "LONG"},
    NotStartedCase{"MissingProgram", "/nonexistent/tovra/uninstall --all"},
    NotStartedCase{"OnlyBlanks", " \t "}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
