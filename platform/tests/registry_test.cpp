/*
 * Checks a registry kept in SQLite files, through its own calls and through the sqlite3 shell
 * acting as another process. RegKey handles lead to keys in a machine store and a user store, and
 * several handles on one key share its state through the store, across threads and processes.
 * Listings go by index from 0 and end with ERROR_NO_MORE_ITEMS; the later tests check that they
 * stay right when something is written between two steps. RegTransaction groups writes, which are
 * undone unless Commit is called before it leaves scope.
 */
#include "platform/registry.h"

#include "platform/ascii_case.h"
#include "platform/home.h"
#include "test_support/run_program.h"
#include "test_support/station_test.h"
#include "test_support/text_files.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <functional>
#include <set>
#include <thread>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace tovra;

namespace {

using Registry = tovra::test::StationTest;
using tovra::test::WriteText;

std::vector<std::string> ValueNames(const RegKey& k) {
  std::vector<std::string> names;
  std::string n;
  // Stops at the first result that is not success, whatever it is. The names come in creation
  // order, unlike those of subkeys.
  for (DWORD i = 0; k.EnumValue(i, n) == ERROR_SUCCESS; ++i) names.push_back(n);
  return names;
}

std::vector<std::string> KeyNames(const RegKey& k) {
  std::vector<std::string> names;
  std::string n;
  for (DWORD i = 0; k.EnumKey(i, n) == ERROR_SUCCESS; ++i) names.push_back(n);
  return names;
}

TEST_F(Registry, NamesCompareWithoutCaseAndKeepFirstSpelling) {
  RegKey a;
  bool created = false;
  // Creates the missing parents in the same call; Vequor is opened by itself further down.
  ASSERT_EQ(a.Create(HKEY_LOCAL_MACHINE, "Software\\Vequor\\Tovra", &created), ERROR_SUCCESS);
  EXPECT_TRUE(created);
  ASSERT_EQ(a.SetString("LogFile", "/var/log/one.log"), ERROR_SUCCESS);

  RegKey b;
  // Other case and one trailing backslash still lead to the same key, so nothing is created.
  ASSERT_EQ(b.Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\vequor\\TOVRA\\", &created), ERROR_SUCCESS);
  EXPECT_FALSE(created);
  ASSERT_EQ(b.SetString("LOGFILE", "/var/log/two.log"), ERROR_SUCCESS);
  std::string s;
  ASSERT_EQ(a.QueryString("logfile", s), ERROR_SUCCESS);
  EXPECT_EQ(s, "/var/log/two.log");
  // Setting LOGFILE replaced the data of the existing value: there is one value, with the spelling
  // it was first given.
  EXPECT_EQ(ValueNames(a), std::vector<std::string>{"LogFile"});

  RegKey vequor;
  ASSERT_EQ(vequor.Open(HKEY_LOCAL_MACHINE, "software\\VEQUOR"), ERROR_SUCCESS);
  EXPECT_EQ(KeyNames(vequor), std::vector<std::string>{"Tovra"});
  ASSERT_EQ(a.DeleteValue("LOGfile"), ERROR_SUCCESS);
  // The value was deleted through a, and b sees that at once.
  EXPECT_EQ(b.QueryString("LogFile", s), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, BadPathsAndMissingKeys) {
  RegKey k;
  // Reading does not create the store.
  EXPECT_EQ(k.Open(HKEY_LOCAL_MACHINE, "Software"), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(fs::exists(MachineRegistryPath()));
  ASSERT_EQ(k.Create(HKEY_LOCAL_MACHINE, "Software"), ERROR_SUCCESS);
  RegKey other;
  EXPECT_EQ(other.Open(HKEY_LOCAL_MACHINE, "Software\\Missing"), ERROR_FILE_NOT_FOUND);
  // A leading backslash or an empty level in the middle makes a path bad, while a single trailing
  // backslash is accepted.
  EXPECT_EQ(other.Create(HKEY_LOCAL_MACHINE, "\\Software"), ERROR_BAD_PATHNAME);
  EXPECT_EQ(other.Create(HKEY_LOCAL_MACHINE, "Software\\\\X"), ERROR_BAD_PATHNAME);
  // The limit is inclusive: kRegMaxKeyName characters pass in the next line, one more fails.
  EXPECT_EQ(other.Create(k, std::string(kRegMaxKeyName + 1, 'k')), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(other.Create(k, std::string(kRegMaxKeyName, 'k')), ERROR_SUCCESS);
  EXPECT_EQ(k.SetDword(std::string(kRegMaxValueName + 1, 'v'), 1), ERROR_INVALID_PARAMETER);
  RegKey closed;
  DWORD size = 0;
  // A handle that was never opened answers with an error code.
  EXPECT_EQ(closed.QueryValue("x", nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
}

// Each type's bytes and which typed read accepts them.
struct TypeCase {
  const char* name;
  DWORD type;
  // The bytes exactly as stored, terminators included. A multi-string ends with an empty string,
  // so 'a' and 'bc' take 2 + 3 + 1 = 6 bytes, and a DWORD has its low byte first.
  std::vector<std::uint8_t> bytes;
};

// GoogleTest finds this function through the argument's type and shows the name in messages
// instead of a byte dump.
void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.name; }

// Adds a parameter to the store fixture, so that the rules below run as one separate test for each
// type.
class ReadRules : public Registry, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(ReadRules, BufferAndTypeRules) {
  const TypeCase& c = GetParam();
  RegKey k;
  ASSERT_EQ(k.Create(HKEY_LOCAL_MACHINE, "Software\\Types"), ERROR_SUCCESS);
  ASSERT_EQ(k.SetValue("V", c.type, c.bytes.data(), static_cast<DWORD>(c.bytes.size())), ERROR_SUCCESS);
  const DWORD len = static_cast<DWORD>(c.bytes.size());

  // Size query alone.
  DWORD type = 99, size = 0;
  // A null buffer asks for type and length alone. The starting values 99 and 0 fit no case, so the
  // call must have set both.
  ASSERT_EQ(k.QueryValue("V", &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, c.type);
  EXPECT_EQ(size, len);

  // One byte short: fails, tells the size, copies nothing.
  std::vector<std::uint8_t> buf(len + 4, 0xEE);
  // The size goes in as the room available and comes back as the room needed, so a caller can
  // enlarge its buffer and try again. For the DWORD 3 goes in and 4 comes back.
  size = len - 1;
  EXPECT_EQ(k.QueryValue("V", &type, buf.data(), &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, len);
  // None of the cases starts with the filler byte 0xEE, so its presence shows that no partial copy
  // was made.
  EXPECT_EQ(buf[0], 0xEE);

  // Large enough.
  size = static_cast<DWORD>(buf.size());
  ASSERT_EQ(k.QueryValue("V", &type, buf.data(), &size), ERROR_SUCCESS);
  // The buffer has four bytes to spare; the size must come back as the value's length, not the
  // buffer's.
  EXPECT_EQ(size, len);
  EXPECT_EQ(std::vector<std::uint8_t>(buf.begin(), buf.begin() + len), c.bytes);

  // Typed reads accept their own type only.
  std::string s;
  DWORD d = 0;
  std::vector<std::string> m;
  // Each line compares two truths, so it checks both that the matching read succeeds and that the
  // read fails for the other types. A REG_EXPAND_SZ is thus not readable as a plain string.
  EXPECT_EQ(k.QueryString("V", s) == ERROR_SUCCESS, c.type == REG_SZ);
  EXPECT_EQ(k.QueryExpandString("V", s) == ERROR_SUCCESS, c.type == REG_EXPAND_SZ);
  EXPECT_EQ(k.QueryDword("V", d) == ERROR_SUCCESS, c.type == REG_DWORD);
  EXPECT_EQ(k.QueryMultiString("V", m) == ERROR_SUCCESS, c.type == REG_MULTI_SZ);
  if (c.type != REG_SZ) {
    EXPECT_EQ(k.QueryString("V", s), ERROR_UNSUPPORTED_TYPE);
  }
  std::vector<std::uint8_t> any;
  // The binary read is the exception: it gives the raw bytes of a value of any type here.
  ASSERT_EQ(k.QueryBinary("V", any), ERROR_SUCCESS);
  EXPECT_EQ(any, c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    AllTypes, ReadRules,
    ::testing::Values(TypeCase{"sz", REG_SZ, {'a', 'b', 0}},
                      TypeCase{"expand", REG_EXPAND_SZ, {'%', 'H', '%', 0}},
                      TypeCase{"multi", REG_MULTI_SZ, {'a', 0, 'b', 'c', 0, 0}},
                      TypeCase{"dword", REG_DWORD, {0x2a, 0, 0, 0}},
                      TypeCase{"binary", REG_BINARY, {0, 1, 0xff}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Registry, TypedReadsAndWrites) {
  RegKey k;
  ASSERT_EQ(k.Create(HKEY_CURRENT_USER, "Software\\Vequor\\Tovra\\Veskal"), ERROR_SUCCESS);
  // The four bytes all differ and the top bit is set, so a wrong byte order or a sign extension
  // would show.
  ASSERT_EQ(k.SetDword("Poll", 0xA1B2C3D4u), ERROR_SUCCESS);
  DWORD d = 0, size = 0, type = 0;
  ASSERT_EQ(k.QueryDword("Poll", d), ERROR_SUCCESS);
  EXPECT_EQ(d, 0xA1B2C3D4u);
  ASSERT_EQ(k.QueryValue("Poll", &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 4u);

  ASSERT_EQ(k.SetMultiString("Paths", {"a", "bc"}), ERROR_SUCCESS);
  std::vector<std::string> m;
  ASSERT_EQ(k.QueryMultiString("Paths", m), ERROR_SUCCESS);
  EXPECT_EQ(m, (std::vector<std::string>{"a", "bc"}));
  // An empty string marks the end of a stored list, so one inside the list could not be read back
  // and is refused.
  EXPECT_EQ(k.SetMultiString("Paths", {"a", ""}), ERROR_INVALID_PARAMETER);

  // A REG_DWORD of another length is no DWORD; a string stops at its NUL.
  const char eight[8] = {1, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(k.SetValue("Wide", REG_DWORD, eight, 8), ERROR_SUCCESS);
  EXPECT_EQ(k.QueryDword("Wide", d), ERROR_UNSUPPORTED_TYPE);
  // The length of 5 takes in the inner NUL but no terminator; the bytes are stored in full and it
  // is the string read that stops early.
  ASSERT_EQ(k.SetValue("Cut", REG_SZ, "ab\0cd", 5), ERROR_SUCCESS);
  std::string s;
  ASSERT_EQ(k.QueryString("Cut", s), ERROR_SUCCESS);
  EXPECT_EQ(s, "ab");
  // The empty name is valid and stands for the key's default value. The read must stop at the
  // stored length, since no NUL ends these four bytes.
  ASSERT_EQ(k.SetValue("", REG_SZ, "dflt", 4), ERROR_SUCCESS);  // no NUL stored
  ASSERT_EQ(k.QueryString("", s), ERROR_SUCCESS);
  EXPECT_EQ(s, "dflt");
  EXPECT_EQ(k.QueryString("Missing", s), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, EnumerationOrders) {
  RegKey k;
  ASSERT_EQ(k.Create(HKEY_LOCAL_MACHINE, "Software\\Order"), ERROR_SUCCESS);
  for (const char* n : {"zeta", "Alpha", "mid", "beta"}) ASSERT_EQ(k.SetDword(n, 1), ERROR_SUCCESS);
  ASSERT_EQ(k.SetDword("ALPHA", 2), ERROR_SUCCESS);  // overwrite keeps the place
  ASSERT_EQ(k.DeleteValue("mid"), ERROR_SUCCESS);
  ASSERT_EQ(k.SetDword("mid", 3), ERROR_SUCCESS);    // re-created goes last
  // Values keep the order of their creation. "Alpha" also keeps its first spelling, although the
  // overwrite wrote it as "ALPHA".
  EXPECT_EQ(ValueNames(k), (std::vector<std::string>{"zeta", "Alpha", "beta", "mid"}));

  // Sorted as upper case: '_' comes after the letters.
  for (const char* n : {"b", "A_", "Ab", "a1", "C"}) {
    RegKey sub;
    ASSERT_EQ(sub.Create(k, n), ERROR_SUCCESS);
  }
  // 'A_' follows 'Ab' because '_' is 0x5F and 'B' is 0x42. Compared in lower case it would come
  // first, as 'b' is 0x62. Digits precede letters, which puts 'a1' at the front.
  EXPECT_EQ(KeyNames(k), (std::vector<std::string>{"a1", "Ab", "A_", "b", "C"}));

  std::string n;
  EXPECT_EQ(k.EnumKey(5, n), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(k.EnumValue(4, n), ERROR_NO_MORE_ITEMS);

  // Bounded forms: a name that does not fit with its NUL fails.
  char buf[8];
  DWORD len = 4;
  // "zeta" needs five places with its NUL, so room for four is too little.
  EXPECT_EQ(k.EnumValue(0, buf, &len, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  len = 5;
  DWORD type = 0, dataLen = 4;
  std::uint8_t data[4];
  ASSERT_EQ(k.EnumValue(0, buf, &len, &type, data, &dataLen), ERROR_SUCCESS);
  EXPECT_STREQ(buf, "zeta");
  // On success the length comes back without the NUL: 5 went in, 4 comes out. A caller that loops
  // must therefore set it again before each call.
  EXPECT_EQ(len, 4u);
  EXPECT_EQ(type, REG_DWORD);
  len = 2;
  // Index 1 is "Ab", which needs three places; two fail here and three succeed below.
  EXPECT_EQ(k.EnumKey(1, buf, &len), ERROR_MORE_DATA);
  len = 3;
  ASSERT_EQ(k.EnumKey(1, buf, &len), ERROR_SUCCESS);
  EXPECT_STREQ(buf, "Ab");

  RegKeyInfo info;
  ASSERT_EQ(k.QueryInfo(info), ERROR_SUCCESS);
  // The lengths are maxima without the NUL: two characters for "Ab" or "A_", five for "Alpha".
  // Each value holds a DWORD, so the longest data is four bytes.
  EXPECT_EQ(info.subKeys, 5u);
  EXPECT_EQ(info.maxSubKeyLen, 2u);
  EXPECT_EQ(info.values, 4u);
  EXPECT_EQ(info.maxValueNameLen, 5u);
  EXPECT_EQ(info.maxValueLen, 4u);
}

TEST_F(Registry, DeleteKeyAndTree) {
  RegKey top, leaf;
  ASSERT_EQ(top.Create(HKEY_LOCAL_MACHINE, "Software\\Del"), ERROR_SUCCESS);
  // Also creates A and A\B, which the calls below rely on.
  ASSERT_EQ(leaf.Create(top, "A\\B\\C"), ERROR_SUCCESS);
  ASSERT_EQ(leaf.SetDword("x", 1), ERROR_SUCCESS);
  RegKey b;
  ASSERT_EQ(b.Open(top, "a\\b"), ERROR_SUCCESS);
  ASSERT_EQ(b.SetDword("y", 1), ERROR_SUCCESS);

  // DeleteKey refuses a key that still has subkeys; DeleteTree is the call that takes them along.
  EXPECT_EQ(top.DeleteKey("A"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(top.DeleteKey("Nope"), ERROR_FILE_NOT_FOUND);
  // An empty path would mean the open key itself, which cannot be deleted this way.
  EXPECT_EQ(top.DeleteKey(""), ERROR_INVALID_PARAMETER);
  ASSERT_EQ(top.DeleteKey("A\\B\\C"), ERROR_SUCCESS);
  // The handle outlives its key and reports the deletion. It does not bring the key back.
  EXPECT_EQ(leaf.SetDword("x", 2), ERROR_KEY_DELETED);
  // Creating the same path again makes a new, empty key, and the handle becomes usable again.
  ASSERT_EQ(leaf.Create(top, "A\\B\\C"), ERROR_SUCCESS);
  DWORD d;
  EXPECT_EQ(leaf.QueryDword("x", d), ERROR_FILE_NOT_FOUND);  // values went with the key

  ASSERT_EQ(top.DeleteTree("a"), ERROR_SUCCESS);
  // b was opened on a key inside the deleted tree, so it too now reports a deleted key.
  EXPECT_EQ(b.QueryDword("y", d), ERROR_KEY_DELETED);
  EXPECT_TRUE(KeyNames(top).empty());
  RegKey gone;
  EXPECT_EQ(gone.Open(HKEY_LOCAL_MACHINE, "Software\\Del\\A\\B\\C"), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, RootsAndStoreFiles) {
  RegKey cr, lm, cu;
  ASSERT_EQ(cr.Create(HKEY_CLASSES_ROOT, "AppID"), ERROR_SUCCESS);
  ASSERT_EQ(cr.SetString("Name", "classes"), ERROR_SUCCESS);
  // The classes root is another way into Software\Classes of the machine store, so both paths
  // reach one key.
  ASSERT_EQ(lm.Open(HKEY_LOCAL_MACHINE, "Software\\Classes\\AppID"), ERROR_SUCCESS);
  std::string s;
  ASSERT_EQ(lm.QueryString("Name", s), ERROR_SUCCESS);
  EXPECT_EQ(s, "classes");
  // The user store has its own Software\Classes, which does not show through the classes root or
  // take values from it.
  EXPECT_EQ(cu.Open(HKEY_CURRENT_USER, "Software\\Classes\\AppID"), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(cu.Create(HKEY_CURRENT_USER, "Software\\Classes\\AppID"), ERROR_SUCCESS);
  EXPECT_EQ(cu.QueryString("Name", s), ERROR_FILE_NOT_FOUND);

  struct stat st;
  ASSERT_EQ(stat(MachineRegistryPath().c_str(), &st), 0);
  // The mask drops the file type bits. Everyone may read the machine store, its owner alone may
  // write it.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ASSERT_EQ(stat(fs::path(MachineRegistryPath()).parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_TRUE(fs::exists(UserRegistryPath()));
}

TEST_F(Registry, TransactionLandsWholeOrNotAtAll) {
  RegKey k;
  ASSERT_EQ(k.Create(HKEY_LOCAL_MACHINE, "Software\\Tx"), ERROR_SUCCESS);
  {
    // Covers writes to the machine store through k, although k was opened before the transaction
    // began.
    RegTransaction tx(HKEY_LOCAL_MACHINE);
    ASSERT_EQ(tx.Status(), ERROR_SUCCESS);
    ASSERT_EQ(k.SetDword("a", 1), ERROR_SUCCESS);
    RegKey sub;
    ASSERT_EQ(sub.Create(k, "Sub"), ERROR_SUCCESS);
  }  // no commit
  DWORD d;
  // Leaving the block without Commit undid both the value and the new subkey, and k itself stays
  // usable.
  EXPECT_EQ(k.QueryDword("a", d), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(KeyNames(k).empty());
  {
    RegTransaction tx(HKEY_LOCAL_MACHINE);
    ASSERT_EQ(k.SetDword("a", 1), ERROR_SUCCESS);
    ASSERT_EQ(k.SetDword("b", 2), ERROR_SUCCESS);
    EXPECT_EQ(tx.Commit(), ERROR_SUCCESS);
  }
  EXPECT_EQ(ValueNames(k), (std::vector<std::string>{"a", "b"}));
}

// The value that writer process p sets in its round i. Appended, not "p" +
// std::to_string(p): g++ 12 gives a false -Wrestrict warning for that form.
std::string WriterValue(int p, int i) {
  std::string name = "p";
  name += std::to_string(p);
  name += '-';
  name += std::to_string(i);
  return name;
}

TEST_F(Registry, TwoProcessesWritingOneKeyLoseNothing) {
  // The store is first opened after the fork: no connection crosses it.
  constexpr int kPerProcess = 200;
  pid_t kids[2];
  for (int p = 0; p < 2; ++p) {
    kids[p] = fork();
    ASSERT_GE(kids[p], 0);
    if (kids[p] == 0) {
      int failures = 0;
      for (int i = 0; i < kPerProcess; ++i) {
        // Opened anew in each round, so that both processes also compete in creating the same key
        // and not just in setting values.
        RegKey k;
        if (k.Create(HKEY_LOCAL_MACHINE, "Software\\Shared") != ERROR_SUCCESS ||
            k.SetDword(WriterValue(p, i), static_cast<DWORD>(i)) != ERROR_SUCCESS ||
            k.SetDword("Both", static_cast<DWORD>(p)) != ERROR_SUCCESS)
          ++failures;
      }
      // _exit leaves at once: the child must not run on into the rest of the test or the parent's
      // exit handlers. Its status carries the result, because a failed expectation in the child
      // would not reach the parent.
      _exit(failures == 0 ? 0 : 1);
    }
  }
  for (pid_t kid : kids) {
    int status = 0;
    ASSERT_EQ(waitpid(kid, &status, 0), kid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  RegKey k;
  ASSERT_EQ(k.Open(HKEY_LOCAL_MACHINE, "Software\\Shared"), ERROR_SUCCESS);
  std::vector<std::string> names = ValueNames(k);
  std::set<std::string> unique(names.begin(), names.end());
  // A set drops repeats, so equal sizes mean that no name is listed twice, not even "Both", which
  // the two processes kept overwriting.
  EXPECT_EQ(unique.size(), names.size());
  for (int p = 0; p < 2; ++p) {
    for (int i = 0; i < kPerProcess; ++i) {
      DWORD d = 0;
      const std::string n = WriterValue(p, i);
      ASSERT_EQ(k.QueryDword(n, d), ERROR_SUCCESS) << n;
      EXPECT_EQ(d, static_cast<DWORD>(i));
    }
  }
  // 2 times 200 names of their own and the shared "Both" make 401.
  EXPECT_EQ(names.size(), 2u * kPerProcess + 1);

  // Now that this process has the store open, a forked child is refused.
  pid_t kid = fork();
  ASSERT_GE(kid, 0);
  if (kid == 0) {
    RegKey c;
    // The refusal must also be explained: the error text has to mention the fork.
    _exit(c.Open(HKEY_LOCAL_MACHINE, "Software\\Shared") == ERROR_INVALID_HANDLE &&
                  RegLastErrorText().find("forked") != std::string::npos
              ? 0
              : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(kid, &status, 0), kid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The refused child must not have disturbed the connection of its parent.
  EXPECT_EQ(k.SetDword("After", 1), ERROR_SUCCESS);
}

TEST_F(Registry, ThreadsShareOneStore) {
  RegKey shared;
  ASSERT_EQ(shared.Create(HKEY_LOCAL_MACHINE, "Software\\Threads"), ERROR_SUCCESS);
  // Failures are counted, since an ASSERT inside a thread would leave just that thread's function
  // and not end the test.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 40; ++i) {
        std::string name = std::to_string(t) + "-" + std::to_string(i);
        DWORD d = 0;
        // Threads 1, 3 and 5 write below subkeys of their own; 0, 2 and 4 write straight into the
        // shared key through one common handle.
        if (t % 2) {  // own keys, opened per write
          RegKey k;
          if (k.Create(shared, std::to_string(t)) != ERROR_SUCCESS || k.SetDword(name, 1) != ERROR_SUCCESS) ++failures;
        } else if (i % 4 == 0) {  // a transaction of two writes through the shared key
          // Open while the other threads write. Neither side may fail because the store is busy,
          // so each write has to wait its turn.
          RegTransaction tx(HKEY_LOCAL_MACHINE);
          if (shared.SetDword(name, 1) != ERROR_SUCCESS || shared.SetDword(name + "b", 1) != ERROR_SUCCESS ||
              tx.Commit() != ERROR_SUCCESS)
            ++failures;
        } else if (shared.SetDword(name, 1) != ERROR_SUCCESS || shared.QueryDword(name, d) != ERROR_SUCCESS || d != 1) {
          ++failures;
        }
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  RegKeyInfo info;
  ASSERT_EQ(shared.QueryInfo(info), ERROR_SUCCESS);
  // One subkey for each odd thread.
  EXPECT_EQ(info.subKeys, 3u);
  // Each of the three even threads sets 40 names, and in the 10 rounds that i % 4 == 0 selects a
  // second one ending in "b": 120 + 30 = 150. The odd threads' values lie in their subkeys and do
  // not count here.
  EXPECT_EQ(info.values, 3u * 40 + 3u * 10);
}

// Runs the sqlite3 shell on the machine store.
int Sqlite(const std::string& sql) {
  // The statement is passed as one argument, so its quotes need no escaping.
  const tovra::test::ProgramRun run = tovra::test::RunProgram({"sqlite3", MachineRegistryPath(), sql});
  // Messages on the error stream fail the test, whatever the exit status says.
  EXPECT_EQ(run.err, "") << sql;
  return run.exit;
}

TEST_F(Registry, CorruptOrUnreadableStoreIsAClearError) {
  RegKey k;
  // Not a database at all; and empty, which a store is never left.
  for (const std::string& bytes : {std::string(4096, 'x'), std::string()}) {
    WriteText(MachineRegistryPath(), bytes);
    EXPECT_EQ(k.Open(HKEY_LOCAL_MACHINE, "Software"), ERROR_BADDB) << bytes.size();
    // The text must name the file, so that whoever reads the error knows which store is meant.
    EXPECT_NE(RegLastErrorText().find(MachineRegistryPath()), std::string::npos) << RegLastErrorText();
    EXPECT_EQ(k.Create(HKEY_LOCAL_MACHINE, "Software"), ERROR_BADDB) << bytes.size();
    EXPECT_FALSE(k.IsOpen());
    // Neither call may repair, fill or replace the file; it keeps its 4096 or 0 bytes.
    EXPECT_EQ(fs::file_size(MachineRegistryPath()), bytes.size());
  }

  // A folder where the file should be.
  fs::remove(MachineRegistryPath());
  fs::create_directories(MachineRegistryPath());
  // A path that cannot be opened has another code than a file with the wrong content.
  EXPECT_EQ(k.Create(HKEY_LOCAL_MACHINE, "Software"), ERROR_CANTOPEN);
  EXPECT_FALSE(RegLastErrorText().empty());

  // Another program's SQLite database.
  fs::remove_all(MachineRegistryPath());
  // A sound database, yet without the registry's own contents. Create must refuse it instead of
  // adding its tables to it.
  ASSERT_EQ(Sqlite("CREATE TABLE t(x)"), 0);
  EXPECT_EQ(k.Create(HKEY_LOCAL_MACHINE, "Software"), ERROR_BADDB);
  EXPECT_NE(RegLastErrorText().find("another program"), std::string::npos) << RegLastErrorText();

  // A store whose pages were overwritten after its header.
  fs::remove(MachineRegistryPath());
  {
    RegKey w;
    ASSERT_EQ(w.Create(HKEY_LOCAL_MACHINE, "Software\\Big"), ERROR_SUCCESS);
    // Fifty strings of 500 characters make at least 25000 bytes, enough for the file to reach past
    // the stretch overwritten below.
    for (int i = 0; i < 50; ++i) {
      ASSERT_EQ(w.SetString(std::to_string(i), std::string(500, 'd')), ERROR_SUCCESS);
    }
  }
  // In write-ahead mode recent changes can still lie in a separate log file. The checkpoint moves
  // them into the main file and empties the log, so that the copy read below is complete.
  ASSERT_EQ(Sqlite("PRAGMA wal_checkpoint(TRUNCATE)"), 0);
  {
    // A damaged copy put in the store's place, as a restore of a bad backup would.
    std::ifstream in(MachineRegistryPath(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 12288u);
    // Overwrites bytes 4096 to 12287. The SQLite header in the first 100 bytes stays intact, so
    // the file still passes for a database when it is opened.
    bytes.replace(4096, 8192, std::string(8192, '\x5a'));
    WriteText(MachineRegistryPath() + ".new", bytes);
    // The rename puts a different file under the same name instead of changing the old one in
    // place.
    fs::rename(MachineRegistryPath() + ".new", MachineRegistryPath());
  }
  // Opening need not touch a damaged page. If it succeeds, the read that follows has to meet the
  // damage; one of the two must report it.
  LONG r = k.Open(HKEY_LOCAL_MACHINE, "Software\\Big");
  if (r == ERROR_SUCCESS) {
    std::string s;
    r = k.QueryString("1", s);
  }
  EXPECT_EQ(r, ERROR_BADDB);
  EXPECT_FALSE(RegLastErrorText().empty());
  // Nor does the damaged store take writes where no read would meet the damage.
  RegKey w;
  EXPECT_EQ(w.Create(HKEY_LOCAL_MACHINE, "Software\\Elsewhere"), ERROR_BADDB);
  EXPECT_NE(RegLastErrorText().find(MachineRegistryPath()), std::string::npos) << RegLastErrorText();
}

// head followed by the number. Appended, not head + std::to_string(n): g++ 12
// gives a false -Wrestrict warning for that form.
std::string Numbered(const char* head, long n) {
  std::string name = head;
  name += std::to_string(n);
  return name;
}

// A name for each of n entries, created in an order that is not their sorted one.
std::string Scrambled(int i, int n) { return Numbered("N", static_cast<long>(i) * 7919 % n); }

TEST_F(Registry, LongListingsComeWholeAndInOrder) {
  // 7919 shares no factor with 100000, so i * 7919 % 100000 takes each number once and no name
  // repeats. The first names are N0, N7919 and N15838, and i = 13 wraps round to N2947.
  constexpr int kCount = 100000;
  RegKey k;
  ASSERT_EQ(k.Create(HKEY_LOCAL_MACHINE, "Software\\Many"), ERROR_SUCCESS);
  {
    // One transaction for all 200000 entries, so they are committed once and not one by one.
    RegTransaction tx(HKEY_LOCAL_MACHINE);
    for (int i = 0; i < kCount; ++i) {
      RegKey sub;
      ASSERT_EQ(k.SetDword(Scrambled(i, kCount), static_cast<DWORD>(i)), ERROR_SUCCESS);
      ASSERT_EQ(sub.Create(k, Scrambled(i, kCount)), ERROR_SUCCESS);
    }
    ASSERT_EQ(tx.Commit(), ERROR_SUCCESS);
  }
  // Values in creation order, each with its own data.
  std::string name;
  DWORD type = 0;
  std::vector<std::uint8_t> data;
  for (int i = 0; i < kCount; ++i) {
    // Steps must not count from the first entry each time: over 100000 values that would come to
    // about 5 billion rows.
    ASSERT_EQ(k.EnumValue(static_cast<DWORD>(i), name, &type, &data), ERROR_SUCCESS) << i;
    ASSERT_EQ(name, Scrambled(i, kCount)) << i;
    // The DWORD's bytes from low to high. The last is 0 because 99999 fits in 17 bits. Comparing
    // the whole vector also shows that each call replaces the data of the one before it.
    ASSERT_EQ(data, (std::vector<std::uint8_t>{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8),
                                               static_cast<std::uint8_t>(i >> 16), 0}))
        << i;
  }
  EXPECT_EQ(k.EnumValue(kCount, name), ERROR_NO_MORE_ITEMS);
  // Subkeys sorted by their upper-cased names.
  std::vector<std::string> sorted;
  for (int i = 0; i < kCount; ++i) sorted.push_back(Scrambled(i, kCount));
  // The names are compared as text, not as numbers, so N10 comes before N2.
  std::sort(sorted.begin(), sorted.end(),
            [](const std::string& a, const std::string& b) { return AsciiUpper(a) < AsciiUpper(b); });
  EXPECT_EQ(KeyNames(k), sorted);
}

// A reader that lists step by step while others write gets, at every step,
// what a key opened afresh answers for that index.
TEST_F(Registry, ListingStepsAfterAWriteAnswerAsCountingFromTheFirst) {
  struct Case {
    const char* what;
    // Gets a second handle on the key being listed. The case that runs the shell has no use for
    // it.
    std::function<void(RegKey& other)> write;
  };
  const std::vector<Case> cases = {
      {"an earlier value deleted", [](RegKey& o) { EXPECT_EQ(o.DeleteValue("v1"), ERROR_SUCCESS); }},
      {"a value added", [](RegKey& o) { EXPECT_EQ(o.SetDword("late", 1), ERROR_SUCCESS); }},
      {"a value overwritten", [](RegKey& o) { EXPECT_EQ(o.SetDword("v5", 9), ERROR_SUCCESS); }},
      {"an earlier subkey deleted", [](RegKey& o) { EXPECT_EQ(o.DeleteKey("k1"), ERROR_SUCCESS); }},
      {"a subkey added before the others",
       [](RegKey& o) {
         RegKey a;
         EXPECT_EQ(a.Create(o, "a0"), ERROR_SUCCESS);
       }},
      {"another process deletes a value and a subkey",
       [](RegKey&) { EXPECT_EQ(Sqlite("DELETE FROM vals WHERE fold='V2'; DELETE FROM keys WHERE fold='K2'"), 0); }},
      {"a write rolled back", [](RegKey& o) {
         // Never committed, so v0 is back when the function returns and the reader must find it in
         // its old place.
         RegTransaction tx(HKEY_LOCAL_MACHINE);
         EXPECT_EQ(o.DeleteValue("v0"), ERROR_SUCCESS);
       }},
  };
  for (std::size_t c = 0; c < cases.size(); ++c) {
    SCOPED_TRACE(cases[c].what);
    // A key for each case, so that earlier writes cannot shift its entries. The shell's DELETE
    // names no key, but by then it can reach just this case's key and those already finished.
    const std::string path = Numbered("Software\\Case", c);
    RegKey reader, other;
    ASSERT_EQ(other.Create(HKEY_LOCAL_MACHINE, path), ERROR_SUCCESS);
    for (int i = 0; i < 8; ++i) {
      RegKey sub;
      ASSERT_EQ(other.SetDword(Numbered("v", i), 1), ERROR_SUCCESS);
      ASSERT_EQ(sub.Create(other, Numbered("k", i)), ERROR_SUCCESS);
    }
    ASSERT_EQ(reader.Open(HKEY_LOCAL_MACHINE, path), ERROR_SUCCESS);
    std::string name;
    // Four steps bring the reader to the middle of both listings before the write, so whatever it
    // remembers of its place is put to the test.
    for (DWORD i = 0; i < 4; ++i) {
      ASSERT_EQ(reader.EnumValue(i, name), ERROR_SUCCESS);
      ASSERT_EQ(reader.EnumKey(i, name), ERROR_SUCCESS);
    }
    cases[c].write(other);
    // Onwards, back and past the end.
    for (DWORD i : {4u, 5u, 6u, 2u, 3u, 7u, 8u, 9u}) {
      // Opened after the write, with no earlier steps behind it, so its answers serve as the
      // reference.
      RegKey fresh;
      ASSERT_EQ(fresh.Open(HKEY_LOCAL_MACHINE, path), ERROR_SUCCESS);
      std::string got, want;
      // With v1 deleted, for example, the later values move up by one: index 4 gives v5 and index
      // 7 is already past the end.
      LONG r = reader.EnumValue(i, got);
      EXPECT_EQ(r, fresh.EnumValue(i, want)) << "value " << i;
      // After a failed step there is no name to compare; the equal results are enough.
      if (r == ERROR_SUCCESS) {
        EXPECT_EQ(got, want) << "value " << i;
      }
      r = reader.EnumKey(i, got);
      EXPECT_EQ(r, fresh.EnumKey(i, want)) << "subkey " << i;
      if (r == ERROR_SUCCESS) {
        EXPECT_EQ(got, want) << "subkey " << i;
      }
    }
  }
}

// A listing read once and kept with the key still shows every write made
// after its first step, by this process or another, and ends where the key
// now ends.
TEST_F(Registry, ListingSeesWritesMadeAfterItsFirstStep) {
  struct Case {
    const char* what;
    // key: the key's id in the shell's SQL.
    std::function<void(RegKey& reader, RegKey& other, const std::string& key)> write;
    std::vector<std::string> values;  // the reader's listing afterwards
  };
  const std::vector<Case> cases = {
      {"a value added through another key",
       [](RegKey&, RegKey& o, const std::string&) { EXPECT_EQ(o.SetDword("late", 1), ERROR_SUCCESS); },
       {"v0", "v1", "v2", "late"}},
      {"a value added through the listed key",
       [](RegKey& r, RegKey&, const std::string&) { EXPECT_EQ(r.SetDword("late", 1), ERROR_SUCCESS); },
       {"v0", "v1", "v2", "late"}},
      {"a value added by another process",
       [](RegKey&, RegKey&, const std::string& key) {
         // Writes the row in the form the library reads: the next seq puts it last, fold holds the
         // upper-case name, type 4 is REG_DWORD, and the data is 1 with its low byte first.
         EXPECT_EQ(Sqlite("INSERT INTO vals(key, seq, name, fold, type, data) SELECT " + key +
                          ", max(seq) + 1, 'late', 'LATE', 4, x'01000000' FROM vals WHERE key=" + key),
                   0);
       },
       {"v0", "v1", "v2", "late"}},
      {"a value deleted through another key",
       [](RegKey&, RegKey& o, const std::string&) { EXPECT_EQ(o.DeleteValue("v1"), ERROR_SUCCESS); },
       {"v0", "v2"}},
      {"a value deleted by another process",
       [](RegKey&, RegKey&, const std::string& key) {
         EXPECT_EQ(Sqlite("DELETE FROM vals WHERE fold='V2' AND key=" + key), 0);
       },
       {"v0", "v1"}},
      {"a write seen by the listing, then rolled back",
       [](RegKey& r, RegKey& o, const std::string&) {
         RegTransaction tx(HKEY_LOCAL_MACHINE);
         EXPECT_EQ(o.SetDword("late", 1), ERROR_SUCCESS);
         EXPECT_EQ(o.DeleteValue("v0"), ERROR_SUCCESS);
         std::string n;
         // Inside the transaction the listing already shows the uncommitted writes: v1, v2, late.
         // Index 2 is therefore "late", and after the rollback the reader must forget that again.
         EXPECT_EQ(r.EnumValue(2, n), ERROR_SUCCESS);
         EXPECT_EQ(n, "late");
       },
       {"v0", "v1", "v2"}},
  };
  for (std::size_t c = 0; c < cases.size(); ++c) {
    SCOPED_TRACE(cases[c].what);
    const std::string path = Numbered("Software\\Seen", c);
    RegKey reader, other;
    ASSERT_EQ(other.Create(HKEY_LOCAL_MACHINE, path), ERROR_SUCCESS);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(other.SetDword(Numbered("v", i), 1), ERROR_SUCCESS);
    ASSERT_EQ(reader.Open(HKEY_LOCAL_MACHINE, path), ERROR_SUCCESS);
    std::string name;
    // This first step gives the reader a listing to keep; without it the write below would come
    // before anything was read.
    ASSERT_EQ(reader.EnumValue(0, name), ERROR_SUCCESS);
    EXPECT_EQ(name, "v0");
    // Only this case's key has that name.
    cases[c].write(reader, other, "(SELECT id FROM keys WHERE fold='" + AsciiUpper(Numbered("Seen", c)) + "')");
    std::vector<std::string> got;
    DWORD i = 0;
    LONG r;
    // Starts again from 0 with the same handle. The result is kept, since the loop must end
    // because the items ran out and not because of another error.
    while ((r = reader.EnumValue(i, name)) == ERROR_SUCCESS) {
      got.push_back(name);
      ++i;
    }
    EXPECT_EQ(r, ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(got, cases[c].values);
    // An index far past the end gets the same answer as the first one past it.
    EXPECT_EQ(reader.EnumValue(i + 1000, name), ERROR_NO_MORE_ITEMS);
  }
}

// Each listing of a key kept open shows what another process wrote since the
// one before it, also a write that leaves every name and the count as they
// were, and one made after switching the store to the write-ahead log.
TEST_F(Registry, ListingsAfterAnotherProcessWroteShowItsWrite) {
  struct Case {
    const char* what;
    const char* sql;  // run by another process; ?K stands for the key's id
    std::vector<std::string> names;
    std::uint8_t v1;  // the first byte of v1's data afterwards
  };
  const std::vector<Case> cases = {
      {"data overwritten in place", "UPDATE vals SET data=x'09000000' WHERE fold='V1' AND key=?K", {"v0", "v1", "v2"}, 9},
      {"a value added",
       "INSERT INTO vals(key, seq, name, fold, type, data) SELECT ?K, max(seq) + 1, 'late', 'LATE', 4, "
       "x'01000000' FROM vals WHERE key=?K",
       {"v0", "v1", "v2", "late"}, 1},
      {"a value added in the write-ahead log",
       "PRAGMA journal_mode=wal; INSERT INTO vals(key, seq, name, fold, type, data) SELECT ?K, max(seq) + 1, "
       "'late', 'LATE', 4, x'01000000' FROM vals WHERE key=?K",
       {"v0", "v1", "v2", "late"}, 1},
  };
  for (std::size_t c = 0; c < cases.size(); ++c) {
    SCOPED_TRACE(cases[c].what);
    const std::string path = Numbered("Software\\Twice", c);
    RegKey k;
    ASSERT_EQ(k.Create(HKEY_LOCAL_MACHINE, path), ERROR_SUCCESS);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(k.SetDword(Numbered("v", i), 1), ERROR_SUCCESS);
    // Goes through k each time, so the second listing uses the handle that already made the first.
    // v1 is written when a value of that name turns up with data.
    auto listing = [&k](std::uint8_t* v1) {
      std::vector<std::string> names;
      std::string name;
      std::vector<std::uint8_t> data;
      for (DWORD i = 0; k.EnumValue(i, name, nullptr, &data) == ERROR_SUCCESS; ++i) {
        names.push_back(name);
        if (name == "v1" && !data.empty()) *v1 = data[0];
      }
      return names;
    };
    std::uint8_t v1 = 0;
    // v0 to v2 with data 1. In the overwriting case names and count stay the same, and just the
    // change of v1 from 1 to 9 can reveal the write.
    ASSERT_EQ(listing(&v1), (std::vector<std::string>{"v0", "v1", "v2"}));
    std::string sql = cases[c].sql;
    const std::string key = "(SELECT id FROM keys WHERE fold='" + AsciiUpper(Numbered("Twice", c)) + "')";
    // Replaces each ?K in turn. The inserted text holds no ?K of its own, so the loop ends.
    for (std::size_t at; (at = sql.find("?K")) != std::string::npos;) sql.replace(at, 2, key);
    ASSERT_EQ(Sqlite(sql), 0);
    EXPECT_EQ(listing(&v1), cases[c].names);
    EXPECT_EQ(v1, cases[c].v1);
  }
}

// Builds a key path of that many levels.
std::string Levels(std::size_t n, const std::string& name = "L") {
  // Levels(3) gives L\L\L. One level is the least it builds.
  std::string path = name;
  for (std::size_t i = 1; i < n; ++i) path += "\\" + name;
  return path;
}

TEST_F(Registry, KeyPathsReachAtMost512LevelsBelowTheStoreTop) {
  RegKey deep, more;
  // The limit is inclusive: a path of exactly kRegMaxDepth levels is created, and a single level
  // below it is refused.
  ASSERT_EQ(deep.Create(HKEY_LOCAL_MACHINE, Levels(kRegMaxDepth)), ERROR_SUCCESS);
  EXPECT_EQ(more.Create(deep, "X"), ERROR_BADKEY);
  EXPECT_EQ(more.Create(HKEY_LOCAL_MACHINE, Levels(kRegMaxDepth + 1)), ERROR_BADKEY);
  EXPECT_EQ(more.Create(HKEY_LOCAL_MACHINE, Levels(50000)), ERROR_BADKEY);
  // Too deep a path is told apart from a missing key, also when it is just opened.
  EXPECT_EQ(more.Open(HKEY_LOCAL_MACHINE, Levels(kRegMaxDepth + 1)), ERROR_BADKEY);
  EXPECT_FALSE(more.IsOpen());
  // Levels below an opened key count from the store's top.
  RegKey mid;
  ASSERT_EQ(mid.Open(HKEY_LOCAL_MACHINE, Levels(500)), ERROR_SUCCESS);
  // 500 levels and 13 more make 513, one too many. Twelve, further down, reach exactly 512.
  EXPECT_EQ(more.Create(mid, Levels(13, "M")), ERROR_BADKEY);
  // No such key exists, so this answer shows that the depth is checked before the key is looked
  // for.
  EXPECT_EQ(mid.DeleteKey(Levels(13, "M")), ERROR_BADKEY);
  EXPECT_EQ(more.Create(mid, Levels(12, "M")), ERROR_SUCCESS);
  // The classes root lies two levels down.
  EXPECT_EQ(more.Create(HKEY_CLASSES_ROOT, Levels(kRegMaxDepth - 1)), ERROR_BADKEY);
  // Software\Classes uses up two of the 512 levels, which leaves 510 for the path.
  EXPECT_EQ(more.Create(HKEY_CLASSES_ROOT, Levels(kRegMaxDepth - 2)), ERROR_SUCCESS);
  EXPECT_STREQ(RegResultText(ERROR_BADKEY), "the key path is deeper than 512 levels");
  // The whole tree still goes in one delete.
  RegKey top;
  // An empty path opens the top of the store, from where DeleteTree can take the whole chain.
  ASSERT_EQ(top.Open(HKEY_LOCAL_MACHINE, ""), ERROR_SUCCESS);
  EXPECT_EQ(top.DeleteTree("L"), ERROR_SUCCESS);
  // mid stood at level 500 of the deleted chain, so its handle now reports a deleted key.
  EXPECT_EQ(mid.SetDword("x", 1), ERROR_KEY_DELETED);
}

}  // namespace
