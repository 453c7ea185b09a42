// The file, process, event and message built-ins as scripts call them: the
// engine casts and fills in defaults, and the exit value shows the result.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/file_info.h"
#include "platform/tests/probe.h"
#include "script/builtins/builtin_tables.h"
#include "script/run/tests/script_harness.h"
#include "test_support/station_home.h"
#include "test_support/temp_dir.h"
#include "test_support/text_files.h"

namespace tovra::test {
namespace {

// Registers the whole table of built-ins with the harness, so scripts reach them by name.
// GoogleTest builds a new fixture for each test, so files and script state do not carry over
// between tests, though they do between runs within one test.
class ScriptedBuiltins : public ::testing::Test {
 protected:
  ScriptedBuiltins() {
    for (int i = 0; i < kBuiltinCount; ++i) harness_.root.AddExtensionObject(GetBuiltinFunction(i));
  }
  // Runs the text with d holding the test folder and L(...) listing its arguments.
  RunResult Run(const std::string& text) {
    return harness_.Run("function array L(...) { return varargs; } d = \"" + dir_.path() + "\"; " + text);
  }

  // Members are built in this order and destroyed in reverse, so the station and the folder exist
  // before the harness and outlast it.
  StationHome station_;
  TempDir dir_;
  ScriptHarness harness_;
};

// The rows share one folder and depend on their order. The copy row creates c, which the delete
// row later removes with the file in it, and stamp becomes read-only only in the last row because
// earlier rows read and copy it. Within a row the calls in L(...) run from left to right, which is
// why deleting c gives 1 the first time and 0 the second.
TEST_F(ScriptedBuiltins, FileFunctions) {
  WriteText(dir_ / "stamp", "12");
  // The entries are access time and modification time. Setting a known one lets the FileStats row
  // compare mtime with an exact number, computed from the second entry.
  const timespec times[2] = {{1100000000, 0}, {1100000000, 0}};
  utimensat(AT_FDCWD, (dir_ / "stamp").c_str(), times, 0);
  const std::string mtime = std::to_string(FileTimeFromTimespec(times[1]));
  const struct {
    std::string script, expected;
  } cases[] = {
      {"AppendTextToFile(\"a\\r\\nb\\n\\nc\", d + \"\\\\new\\\\t.txt\"); exit ParseTextFile(d + \"/new/t.txt\");",
       "{\"a\",\"b\",\"\",\"c\"}"},
      {"exit L(FileExists(d), FileExists(d + \"/none\"), IsDirectory(d + \"/\"), FileSize(d + \"/stamp\"), FileSize(d));",
       "{1,0,1,2,0}"},
      {"s = FileStats(d + \"/st*\"); exit L(s[\"size\"], s[\"mtime\"] == " + mtime + ", s[\"attributes\"]);",
       "{2,1,\"a\"}"},
      {"exit L(CopyFile(d + \"/stamp\", d + \"/stamp\"), CopyFile(d + \"/stamp\", d + \"/c/copy\"), ReadFile(d + \"/c/copy\"));",
       "{0,1,\"12\"}"},
      {"WriteKeyValueFile(d + \"/k.ini\", [\"a\" => \"x=\\n\", \"n\" => 2]); m = ParseKeyValueFile(d + \"/k.ini\"); "
       "exit L(m[\"a\"], ReadFile(d + \"/k.ini\"));",
       "{\"x=\\n\",\"n=2\\r\\na=\\\"x=\\\\n\\\"\\r\\n\"}"},
      {"CreateDirectory(d + \"/t/u\"); AppendTextToFile(\"\", d + \"/t/u/f\"); exit EnumerateSubtree(d + \"/t\", 1);",
       "{\"t/u/\",\"t/u/f\"}"},
      {"f = CreateTemporaryFile(\"x*.tmp\", d); exit L(FileExists(f), FileSize(f), DirectoryFromPath(f) == d);",
       "{1,0,1}"},
      {"exit L(DeleteFile(d + \"/c\"), FileExists(d + \"/c\"), DeleteFile(d + \"/c\"));", "{1,0,0}"},
      {"exit L(SetFileAttributes(d + \"/stamp\", \"R\", \"\"), DeleteFile(d + \"/stamp\"), FileExists(d + \"/stamp\"));",
       "{1,0,1}"},
  };
  // The error is checked beside the value, so a script that stopped early shows its reason and not
  // just a wrong result.
  for (const auto& c : cases) {
    const RunResult result = Run(c.script);
    EXPECT_EQ(result.error, "") << c.script;
    EXPECT_EQ(result.exit_value, c.expected) << c.script;
  }
}

TEST_F(ScriptedBuiltins, AReadErrorAfterOpeningIsARuntimeError) {
  // The file opens, but reading its first page fails.
  const RunResult result = Run("x = ReadFile(\"/proc/self/mem\");\nexit 1;");
  // rfind with position 0 tests only whether the message starts with this text. The system's own
  // reason follows it and is left open.
  EXPECT_EQ(result.error.rfind(At(1) + "Caught exception during ReadFile (Unable to read /proc/self/mem: ", 0), 0u)
      << result.error;
}

// These calls leave out trailing arguments, so they also fix the defaults: ExecuteProcess and
// ShellExecuteEx wait for the child, since their exit codes and output are read at once. Failure
// values differ by function: PostMessage answers 0 to a map or an unknown class, while SendMessage
// answers -1 to an array.
TEST_F(ScriptedBuiltins, ProcessesEventsAndMessages) {
  // The command passes through C++, script and command-line quoting in turn. The probe receives
  // "$(x)" unchanged because no shell expands it.
  const std::string probe = ProbeProgram();
  const struct {
    std::string script, expected;
  } cases[] = {
      {"r = ExecuteProcess(\"\\\"" + probe + "\\\" lines \\\"\" + d + \"/out\\\" \\\"a b\\\" \\\"\\\\\\\"q\\\\\\\"\\\" $(x)\"); "
       "exit L(r[\"Error\"], r[\"ExitCode\"], ParseTextFile(d + \"/out\"));",
       "{\"\",0,{\"a b\",\"\\\"q\\\"\",\"$(x)\"}}"},
      {"r = ShellExecuteEx(\"sh\", \"-c \\\"exit 3\\\"\"); exit L(r[\"Error\"], r[\"ExitCode\"]);", "{\"\",3}"},
      {"exit L(System(\"exit 4\"), SetEvent(\"NoSuchEvent\"), Random(1), Random(0));", "{4,0,0,0}"},
      {"exit L(PostMessage(\"\", \"\", [\"a\" => 1]), SendMessage(\"\", \"\", {1}), PostMessage(\"NoClass\", \"\", 1024));",
       "{0,-1,0}"},
  };
  for (const auto& c : cases) {
    const RunResult result = Run(c.script);
    EXPECT_EQ(result.error, "") << c.script;
    EXPECT_EQ(result.exit_value, c.expected) << c.script;
  }
}

}  // namespace
}  // namespace tovra::test
