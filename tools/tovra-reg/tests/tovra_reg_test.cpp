/*
 * Runs the built tovra-reg as a process of its own and checks its exit code, its output and the
 * store it leaves, which the tests read in their own process through RegKey. The TovraReg fixture
 * supplies the homes: home_.Use picks the one whose stores both the test and the tool then work
 * on, so a test can export from one home and import into an empty one. Stores are compared as
 * lists of lines made by DumpStore. The RegOptions and RegText tests call the two parsers directly
 * and need neither a process nor a store.
 */
#include "platform/home.h"
#include "platform/registry.h"
#include "test_support/run_program.h"
#include "test_support/station_test.h"
#include "tools/tovra-reg/reg_options.h"
#include "tools/tovra-reg/reg_text.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace tovra;

namespace {

using tovra::test::ProgramRun;

// args leave out the program name. The tool works on the home chosen last, so home_.Use has to
// come before this call.
ProgramRun RunTool(const std::vector<std::string>& args) { return tovra::test::RunBuilt("tovra-reg", args); }

// Everything a store holds, read through the registry itself, in the order
// enumeration gives it: one line per key and per value.
void Dump(const RegKey& key, const std::string& path, std::vector<std::string>& out) {
  // A key's own line comes first, then its values, then its subkeys, so a parent stands before its
  // children in the list.
  out.push_back("key " + path);
  std::string name;
  DWORD type;
  std::vector<std::uint8_t> data;
  for (DWORD i = 0; key.EnumValue(i, name, &type, &data) == ERROR_SUCCESS; ++i) {
    // The data is copied by its length, so zero bytes stay in the line: "abc" stored with three
    // bytes differs from "abc" stored with its terminator.
    out.push_back("  " + name + " type " + std::to_string(type) + " " + std::string(data.begin(), data.end()));
  }
  for (DWORD i = 0; key.EnumKey(i, name) == ERROR_SUCCESS; ++i) {
    RegKey child;
    EXPECT_EQ(child.Open(key, name), ERROR_SUCCESS);
    // One call per key level. The top has an empty path, so its child Software is listed as
    // "\Software".
    Dump(child, path + "\\" + name, out);
  }
}

// The result keeps enumeration order, so two stores compare equal only when keys and values also
// come in the same order.
std::vector<std::string> DumpStore(RegRoot root) {
  std::vector<std::string> out;
  RegKey top;
  EXPECT_EQ(top.Open(root, ""), ERROR_SUCCESS);
  Dump(top, "", out);
  return out;
}

class TovraReg : public tovra::test::StationTest {
 protected:
  // Each test of this fixture starts in home "a"; those that need a second, empty store switch to
  // another name.
  TovraReg() { home_.Use("a"); }
  // The test's own files, beside the homes.
  std::string File(const std::string& name) const { return home_.folder() / name; }
};

TEST_F(TovraReg, ExportThenImportIntoEmptyStoreGivesIdenticalStore) {
  {
    // The inner block ends the lifetime of these handles before the store is dumped and the tool
    // runs.
    RegKey k, sub, odd, empty;
    ASSERT_EQ(k.Create(HKEY_LOCAL_MACHINE, "Software\\Vequor\\Tovra\\TovraSrv"), ERROR_SUCCESS);
    // A quote, a backslash and a newline in one string: each has to be escaped to fit on a single
    // quoted line.
    ASSERT_EQ(k.SetString("LogFile", "/var/log/t\"o\\v\nra.log"), ERROR_SUCCESS);
    ASSERT_EQ(k.SetDword("LoggingLevel", 30), ERROR_SUCCESS);
    // The item "b,c" holds the character that also separates items, so only the quotes keep it
    // whole; the last item has bytes above 0x7f.
    ASSERT_EQ(k.SetMultiString("ScriptPaths", {"/a", "b,c", "\xc3\xa9t\xc3\xa9"}), ERROR_SUCCESS);
    ASSERT_EQ(k.SetString("", "unnamed"), ERROR_SUCCESS);
    ASSERT_EQ(k.SetString("Path", "%HOME%\\x", REG_EXPAND_SZ), ERROR_SUCCESS);
    const std::uint8_t bin[] = {0, 1, 0x7f, 0xff};
    ASSERT_EQ(k.SetValue("Blob", REG_BINARY, bin, 4), ERROR_SUCCESS);
    ASSERT_EQ(k.SetValue("NoBytes", REG_BINARY, nullptr, 0), ERROR_SUCCESS);
    // Bytes that the short forms cannot say.
    ASSERT_EQ(k.SetValue("Unterminated", REG_SZ, "abc", 3), ERROR_SUCCESS);
    // Four bytes, a 0 b 0: the zero in the middle is part of the data. The tab in the name makes
    // the name need an escape as well.
    ASSERT_EQ(k.SetValue("Inner\tNul", REG_SZ, "a\0b", 4), ERROR_SUCCESS);
    // Six bytes, a 0 0 b 0 0: the first double zero would already end a list, yet b follows it.
    ASSERT_EQ(k.SetValue("OddMulti", REG_MULTI_SZ, "a\0\0b\0\0", 6), ERROR_SUCCESS);
    // Five bytes, one more than a dword has, so dword: would lose the last one.
    ASSERT_EQ(k.SetValue("LongDword", REG_DWORD, "\1\0\0\0\0", 5), ERROR_SUCCESS);
    // Type 11 has no short form. The escape \10 is octal, so the data is the bytes 1 to 8.
    ASSERT_EQ(k.SetValue("Qword", 11, "\1\2\3\4\5\6\7\10", 8), ERROR_SUCCESS);
    ASSERT_EQ(k.SetMultiString("NoItems", {}), ERROR_SUCCESS);
    ASSERT_EQ(sub.Create(HKEY_LOCAL_MACHINE, "Software\\Vequor\\Tovra\\RTTCID"), ERROR_SUCCESS);
    ASSERT_EQ(sub.SetString("2", "{6a0e4f30-c78d-11d2-978d-4e21b7c05d93}"), ERROR_SUCCESS);
    // '[', ']', '%' and the byte 1 all have to be written as %HH in the section line, for example
    // '%' as %25 and the byte 1 as %01. The C++ escape \x01 ends at the N, which is no hexadecimal
    // digit.
    ASSERT_EQ(odd.Create(HKEY_LOCAL_MACHINE, "Software\\We[ir]d 100% \x01Name"), ERROR_SUCCESS);
    ASSERT_EQ(odd.SetDword("x", 1), ERROR_SUCCESS);
    ASSERT_EQ(empty.Create(HKEY_CLASSES_ROOT, "AppID\\Empty"), ERROR_SUCCESS);
  }
  std::vector<std::string> before = DumpStore(HKEY_LOCAL_MACHINE);
  const std::string file = File("all.reg");
  // The empty key path names the top, so the whole store is exported.
  ProgramRun ex = RunTool({"export", "", file});
  ASSERT_EQ(ex.exit, 0) << ex.out << ex.err;

  home_.Use("b");
  ProgramRun im = RunTool({"import", file});
  ASSERT_EQ(im.exit, 0) << im.out << im.err;
  EXPECT_EQ(DumpStore(HKEY_LOCAL_MACHINE), before);

  // A part of the store, into the user store, reads back the same way.
  home_.Use("a");
  const std::string part = File("part.reg");
  // The path is typed in another case than the keys were created with, so the lookup has to ignore
  // case.
  ASSERT_EQ(RunTool({"export", "software\\VEQUOR\\tovra", part}).exit, 0);
  home_.Use("c");
  // Section paths name no root, which is why a file exported from the machine store can go into
  // the user store.
  ASSERT_EQ(RunTool({"--user", "import", part}).exit, 0);
  RegKey got;
  ASSERT_EQ(got.Open(HKEY_CURRENT_USER, "Software\\Vequor\\Tovra\\RTTCID"), ERROR_SUCCESS);
  std::string s;
  ASSERT_EQ(got.QueryString("2", s), ERROR_SUCCESS);
  EXPECT_EQ(s, "{6a0e4f30-c78d-11d2-978d-4e21b7c05d93}");
  // Entry 0 is the top itself, so entry 1 is the first key. It has to read "Software" as stored,
  // not "software" as typed for the export.
  EXPECT_EQ(DumpStore(HKEY_CURRENT_USER)[1], "key \\Software");
}

// One run of the tool. An empty output means that the tool must print nothing at all.
struct CliCase {
  std::vector<std::string> args;
  int exit;
  std::string output;  // a part of what the tool prints
};

TEST_F(TovraReg, CommandsAndTheirErrors) {
  const std::string never_written = File("never-written.reg");
  // The rows share one store and run in order, so later ones rely on what earlier ones wrote or
  // deleted. Deleting Software\T must take its subkey Sub along, which the next query checks.
  // 4294967296 is 2^32, one more than a dword holds, and "0f0" has an odd number of digits. Exit
  // code 2 goes with arguments the tool cannot use, 1 with a command that failed on the store or a
  // file.
  const std::vector<CliCase> cases = {
      {{"set", "Software\\T", "Level", "REG_DWORD", "0x2a"}, 0, ""},
      {{"query", "software\\t", "LEVEL"}, 0, "\"Level\"=dword:0000002a\n"},
      {{"set", "Software\\T", "Paths", "REG_MULTI_SZ", "a", "b"}, 0, ""},
      {{"set", "Software\\T", "Bin", "REG_BINARY", "00,ff"}, 0, ""},
      {{"set", "Software\\T\\Sub", "S", "REG_SZ", "text"}, 0, ""},
      {{"query", "Software\\T"},
       0,
       "[Software\\T]\n\"Level\"=dword:0000002a\n\"Paths\"=multi_sz:\"a\",\"b\"\n\"Bin\"=binary:00,ff\nSub\\\n"},
      {{"--user", "query", "Software\\T"}, 1, "cannot open key"},
      {{"set", "Software\\T", "X", "REG_QWORD", "1"}, 2, "unknown type"},
      {{"set", "Software\\T", "X", "REG_DWORD", "4294967296"}, 2, "REG_DWORD"},
      {{"set", "Software\\T", "X", "REG_DWORD", "-1"}, 2, "REG_DWORD"},
      {{"set", "Software\\T", "X", "REG_BINARY", "0f0"}, 2, "REG_BINARY"},
      {{"set", "Software\\T", "X", "REG_SZ"}, 2, "one DATA"},
      {{"set", "Software\\\\T", "X", "REG_SZ", "v"}, 1, "empty name in key path"},
      {{"query", "Software\\T", "Missing"}, 1, "cannot read value \"Missing\": not found"},
      {{"delete", "Software\\T", "Bin"}, 0, ""},
      {{"query", "Software\\T", "Bin"}, 1, "not found"},
      {{"delete", "Software\\T"}, 0, ""},
      {{"query", "Software\\T\\Sub"}, 1, "cannot open key"},
      {{"delete", ""}, 2, "top key"},
      {{"frobnicate"}, 2, "unknown command"},
      {{"--frobnicate", "query", "Software"}, 2, "tovra-reg: unknown option --frobnicate\nusage: tovra-reg"},
      {{}, 2, "tovra-reg: no command given\nusage: tovra-reg"},
      {{"import", "/nonexistent/file.reg"}, 1, "cannot read /nonexistent/file.reg"},
      {{"export", "Software", "/nonexistent/dir/out.reg"}, 1, "cannot write /nonexistent/dir/out.reg"},
      {{"export", "Software\\Missing", never_written}, 1, "cannot open key"},
  };
  for (const CliCase& c : cases) {
    std::string shown;
    // The brackets keep an empty argument visible as [] in a failure message.
    for (const std::string& a : c.args) shown += "[" + a + "] ";
    ProgramRun r = RunTool(c.args);
    // Both streams are joined, so the table does not say which of them carries the text.
    const std::string output = r.out + r.err;
    EXPECT_EQ(r.exit, c.exit) << shown << output;
    if (c.output.empty()) {
      EXPECT_EQ(output, "") << shown;
    } else {
      EXPECT_NE(output.find(c.output), std::string::npos) << shown << output;
    }
  }
  // The last row fails on its missing key, and that must not leave an empty file behind.
  EXPECT_FALSE(fs::exists(never_written));
}

TEST_F(TovraReg, ImportOfABadFileWritesNothing) {
  const std::string file = File("bad.reg");
  std::ofstream(file) << regtext::kHeader << "\n[Software\\New]\n\"a\"=dword:00000001\n[Software\\New\\Two]\n"
                      << "\"b\"=sz:\"unterminated\n";
  ProgramRun r = RunTool({"import", file});
  EXPECT_EQ(r.exit, 1);
  EXPECT_NE(r.err.find("line 5: the string has no closing quote"), std::string::npos) << r.out << r.err;
  RegKey k;
  EXPECT_EQ(k.Open(HKEY_LOCAL_MACHINE, "Software\\New"), ERROR_FILE_NOT_FOUND);

  // A corrupt store, or an empty one, is named, not crashed on nor taken as new.
  fs::create_directories(fs::path(MachineRegistryPath()).parent_path());
  // This file is valid, so a failing import below can only be due to the store.
  const std::string good = File("good.reg");
  std::ofstream(good) << regtext::kHeader << "\n[Software\\New]\n";
  // SQLite by itself takes a file of zero length for a new database, so the empty store is a case
  // apart from the one filled with junk.
  for (const std::string& bytes : {std::string(8192, 'j'), std::string()}) {
    // The temporary stream truncates the store file and closes at the end of the statement, so the
    // bytes are in place before the tool starts.
    std::ofstream(MachineRegistryPath()) << bytes;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"query", "Software"}, std::vector<std::string>{"import", good}}) {
      r = RunTool(args);
      EXPECT_EQ(r.exit, 1) << args[0] << " " << bytes.size();
      EXPECT_NE(r.err.find("corrupt"), std::string::npos) << r.out << r.err;
      EXPECT_NE(r.err.find(MachineRegistryPath()), std::string::npos) << r.err;
    }
    // An unchanged size shows that the tool did not put a fresh store in place of the damaged one.
    EXPECT_EQ(fs::file_size(MachineRegistryPath()), bytes.size());
  }
}

// The machine store is its owner's to write and everyone's to read, whether
// or not a process has it open.
TEST_F(TovraReg, OtherUsersReadTheMachineStoreButCannotWriteIt) {
  // Only root may switch to another user id, and setpriv does the switching; without either the
  // test is skipped.
  if (geteuid() != 0 || tovra::test::RunProgram({"setpriv", "--version"}).exit != 0) {
    GTEST_SKIP() << "needs root and setpriv to act as another user";
  }
  // Others need to pass through the folder to reach the store; otherwise the folder's mode, not
  // the store's, would decide the result.
  fs::permissions(home_.folder().path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                             fs::perms::others_read | fs::perms::others_exec);
  // Runs the tool as user and group 65534. Clearing the supplementary groups keeps root's own
  // groups from granting access.
  auto nobody = [](std::vector<std::string> args) {
    std::vector<std::string> argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                     tovra::test::BuiltFile("tovra-reg")};
    argv.insert(argv.end(), args.begin(), args.end());
    return tovra::test::RunProgram(argv);
  };
  for (bool held : {false, true}) {
    SCOPED_TRACE(held ? "held open" : "open in no process");
    home_.Use(held ? "held" : "closed");
    // Lives until the end of the round, so in the held case the store is still open while the
    // other user reads and writes.
    RegKey key;
    if (held) {
      // Held open with a write in its log, as a running service holds it.
      ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, "Software\\Vequor"), ERROR_SUCCESS);
      ASSERT_EQ(key.SetDword("Level", 7), ERROR_SUCCESS);
    } else {
      // Written by a process that has ended; this one never opens it.
      ASSERT_EQ(RunTool({"set", "Software\\Vequor", "Level", "REG_DWORD", "7"}).exit, 0);
    }
    ProgramRun read = nobody({"query", "Software\\Vequor", "Level"});
    EXPECT_EQ(read.exit, 0) << read.err;
    EXPECT_EQ(read.out, "\"Level\"=dword:00000007\n");
    EXPECT_EQ(read.err, "");
    ProgramRun write = nobody({"set", "Software\\Vequor", "Level", "REG_DWORD", "8"});
    EXPECT_EQ(write.exit, 1);
    EXPECT_NE(write.err.find("access denied"), std::string::npos) << write.out << write.err;
  }
}

// Export writes its file beside the target and renames it into place; in a
// folder that others may write, nothing they plant there is written through:
// neither a link at the target nor one at the name a writer that picks its
// temporary name from its process number would use.
TEST_F(TovraReg, ExportWritesNothingThroughLinksPlantedInASharedFolder) {
  const std::string shared = File("shared");
  const std::string victim = File("victim");
  fs::create_directory(shared);
  // Mode 01777, as /tmp has it: everyone may create files here, but the sticky bit limits removing
  // and renaming to the owners.
  fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
  std::ofstream(victim) << "precious";
  {
    RegKey m, u;
    ASSERT_EQ(m.Create(HKEY_LOCAL_MACHINE, "Software\\T"), ERROR_SUCCESS);
    ASSERT_EQ(m.SetDword("Level", 1), ERROR_SUCCESS);
    ASSERT_EQ(u.Create(HKEY_CURRENT_USER, "Software\\T"), ERROR_SUCCESS);
    ASSERT_EQ(u.SetString("Secret", "mine"), ERROR_SUCCESS);
  }
  // umask can only be read by setting it, so it is set to 0 and put back at once.
  const mode_t mask = umask(0);
  umask(mask);
  const struct {
    const char* root;
    const char* name;
    mode_t mode;
  } cases[] = {{"", "machine.reg", 0644 & ~mask}, {"--user", "user.reg", 0600 & ~mask}};
  // The expected modes follow the umask: with 077 the machine export's 0644 becomes 0600, while
  // the user export stays at 0600.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = shared + "/" + c.name;
    // Planted as another user would, then the tool run with the shell's
    // process number.
    const std::string plant =
        "ln -s \"$1\" \"$2\" && ln -s \"$1\" \"$2.tmp$$\" && "
        "{ chown -h 65534:65534 \"$2\" \"$2.tmp$$\" 2>/dev/null || true; } && "
        "exec \"$3\" $4 export Software \"$2\"";
    // After -c and the script, "sh" fills $0, so $1 is the victim, $2 the target, $3 the tool and
    // $4 the root option. $4 stands unquoted in the script, so the empty one vanishes instead of
    // becoming an empty argument. exec keeps the process number, so the tool runs under the very
    // number that $$ put into the planted name.
    ProgramRun r =
        tovra::test::RunProgram({"sh", "-c", plant, "sh", victim, file, tovra::test::BuiltFile("tovra-reg"), c.root});
    EXPECT_EQ(r.exit, 0) << r.err;
    std::ifstream in(victim);
    // Writing through either link would have replaced this text.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious");
    // symlink_status does not follow links, so a regular file here means that the planted link
    // itself was replaced. The checks below do follow links and need this to hold.
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
    std::ifstream out(file);
    std::string first;
    std::getline(out, first);
    EXPECT_EQ(first, regtext::kHeader);
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // The mask drops the file type and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, c.mode);
  }
  // Nothing is left beside the targets but the planted links.
  for (const auto& e : fs::directory_iterator(shared)) {
    const std::string name = e.path().filename().string();
    // The two exports are expected; a forgotten temporary file would be a regular file and fail
    // the check below.
    if (name == "machine.reg" || name == "user.reg") continue;
    EXPECT_TRUE(fs::is_symlink(e.symlink_status())) << name;
  }
}

// A key path of n levels, each named L.
std::string Levels(std::size_t n) {
  // The path starts with one level and the loop adds n - 1 more, so 3 gives L\L\L; 0 would still
  // give one level.
  std::string path = "L";
  for (std::size_t i = 1; i < n; ++i) path += "\\L";
  return path;
}

TEST_F(TovraReg, KeyPathsDeeperThanTheStoreAllowsAreRefused) {
  const std::string h = std::string(regtext::kHeader) + "\n";
  const std::string deepest = File("deepest.reg"), deeper = File("deeper.reg");
  std::ofstream(deepest) << h << "[" << Levels(kRegMaxDepth) << "]\n\"v\"=dword:00000001\n";
  std::ofstream(deeper) << h << "[A]\n[" << Levels(kRegMaxDepth + 1) << "]\n";

  ProgramRun r = RunTool({"import", deeper});
  EXPECT_EQ(r.exit, 1);
  // The limit is spelled out in the message, so a change of kRegMaxDepth has to be made here and
  // in the last check too.
  EXPECT_NE(r.err.find("line 3: the key path is deeper than 512 levels"), std::string::npos) << r.err;
  RegKey k;
  EXPECT_EQ(k.Open(HKEY_LOCAL_MACHINE, "A"), ERROR_FILE_NOT_FOUND);

  // The deepest allowed tree goes out and back in whole.
  ASSERT_EQ(RunTool({"import", deepest}).exit, 0);
  const std::string again = File("again.reg");
  r = RunTool({"export", "", again});
  ASSERT_EQ(r.exit, 0) << r.err;
  std::vector<std::string> before = DumpStore(HKEY_LOCAL_MACHINE);
  home_.Use("b");
  ASSERT_EQ(RunTool({"import", again}).exit, 0);
  EXPECT_EQ(DumpStore(HKEY_LOCAL_MACHINE), before);

  // A store that holds a deeper chain, made before paths were bounded, is
  // refused with the reason, not walked until the walk runs out of stack.
  home_.Use("c");
  // Creates the store file with its tables, which the SQL below needs.
  ASSERT_EQ(RunTool({"set", "", "x", "REG_DWORD", "1"}).exit, 0);
  // The query counts n from 1 to 50000 and adds key n + 1 below key n, which makes one chain of
  // 50000 keys. It writes to the table directly because a path this deep is refused by the tool.
  const std::string chain =
      "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 50000) "
      "INSERT INTO keys(id, parent, name, fold) SELECT n + 1, n, 'D', 'D' FROM c;";
  ASSERT_EQ(tovra::test::RunProgram({"sqlite3", MachineRegistryPath(), chain}).exit, 0);
  r = RunTool({"export", "", File("chain.reg")});
  // A tool that ran out of stack would die by a signal instead of ending with 1.
  EXPECT_EQ(r.exit, 1) << r.err;
  EXPECT_NE(r.err.find("deeper than 512 levels"), std::string::npos) << r.err;
}

// One text for the parser. error is only the start of the expected message, so a row may leave off
// the rest.
struct ParseCase {
  std::string text;
  std::string error;  // "" when the text is good
};

TEST(RegOptions, TheCommandEndsTheOptions) {
  const struct {
    std::vector<std::string> args;
    const char* shape;  // user|command|args, "help", or the error
  } cases[] = {
      {{"query", "Software"}, "0|query|Software"},
      {{"--user", "query", "Software"}, "1|query|Software"},
      // A value's data may begin with "-", and "--user" after the command is an argument.
      {{"set", "K", "V", "REG_SZ", "-x"}, "0|set|K V REG_SZ -x"},
      {{"query", "--user"}, "0|query|--user"},
      {{"--", "query"}, "0|query|"},
      {{"--help"}, "help"},
      {{"-h", "query"}, "help"},
      {{}, "no command given"},
      {{"--user"}, "no command given"},
      {{"--usr", "query"}, "unknown option --usr"},
  };
  for (const auto& c : cases) {
    tovra::RegOptions o;
    std::string error;
    std::string shape;
    // The error is looked at first, then help; command and arguments count only when neither
    // applies.
    if (!tovra::ParseRegOptions(c.args, o, error)) {
      shape = error;
    } else if (o.help) {
      shape = "help";
    } else {
      // The bool prints as 0 or 1 and the arguments are joined by spaces, so a command without
      // arguments ends in a bare '|'.
      shape = std::to_string(o.user) + "|" + o.command + "|";
      for (std::size_t i = 0; i < o.args.size(); ++i) shape += (i ? " " : "") + o.args[i];
    }
    EXPECT_EQ(shape, c.shape);
  }
}

TEST_F(TovraReg, HelpGoesToStdout) {
  for (const char* help : {"--help", "-h"}) {
    const ProgramRun r = RunTool({help});
    EXPECT_EQ(r.exit, 0) << help;
    // rfind with position 0 matches only at the start, so the usage must be the very first output.
    EXPECT_EQ(r.out.rfind("usage: tovra-reg [--user] COMMAND", 0), 0u) << r.out;
    EXPECT_EQ(r.err, "");
  }
}

TEST(RegText, ParseErrorsNameTheLine) {
  const std::string h = std::string(regtext::kHeader) + "\n";
  const std::vector<ParseCase> cases = {
      {h + "[A]\n\"v\"=sz:\"x\"\r\n; note\n\n", ""},
      {"", "the file is empty"},
      {"[A]\n", "line 1: the file does not begin with"},
      {h + "\"v\"=dword:1\n", "line 2: a value line comes before the first section"},
      {h + "[A\n", "line 2: a section must end with ']'"},
      {h + "[A\\\\B]\n", "line 2: the key path has an empty name"},
      {h + "[A%4]\n", "line 2: '%' in a key path needs two hexadecimal digits"},
      {h + "[" + std::string(256, 'k') + "]\n", "line 2: a key name is longer than 255 bytes"},
      {h + "[A]\nv=sz:\"x\"\n", "line 3: a quoted string was expected"},
      {h + "[A]\n\"v\"sz:\"x\"\n", "line 3: '=' was expected"},
      {h + "[A]\n\"v\"=qword:1\n", "line 3: unknown type 'qword'"},
      {h + "[A]\n\"v\"=dword:123456789\n", "line 3: a dword is one to eight hexadecimal digits"},
      {h + "[A]\n\"v\"=dword:\n", "line 3: a dword is"},
      {h + "[A]\n\"v\"=binary:0,1\n", "line 3: bytes are two hexadecimal digits"},
      {h + "[A]\n\"v\"=hex(x):00\n", "line 3: hex(TYPE) needs a decimal type number"},
      {h + "[A]\n\"v\"=hex(4294967296):00\n", "line 3: hex(TYPE)"},
      {h + "[A]\n\"v\"=sz:\"a\\q\"\n", "line 3: unknown escape \\q"},
      {h + "[A]\n\"v\"=sz:\"a\\x4\"\n", "line 3: \\x needs two hexadecimal digits"},
      {h + "[A]\n\"v\"=sz:\"a\" b\n", "line 3: unexpected text after the string"},
      {h + "[A]\n\"v\"=multi_sz:\"a\",\"\"\n", "line 3: a multi_sz item may be neither empty"},
      {h + "[A]\n\"v\"=multi_sz:\"a\" \"b\"\n", "line 3: ',' or the end of the line"},
  };
  for (const ParseCase& c : cases) {
    std::vector<regtext::Key> keys;
    std::string error;
    bool ok = regtext::Parse(c.text, keys, error);
    if (c.error.empty()) {
      EXPECT_TRUE(ok) << c.text << error;
    } else {
      EXPECT_FALSE(ok) << c.text;
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << " gave: " << error;
    }
  }
}

}  // namespace
