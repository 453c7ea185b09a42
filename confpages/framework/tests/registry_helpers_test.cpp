/*
 * Runs the registry helpers on a station home that starts fresh for each test. The helpers answer
 * 1 for success and 0 for failure, not a Windows error code. The deletion tests plant keys with
 * Put and look for them afterwards with Exists. The read tests fill one key with values of several
 * types and try both the string and the DWORD read on each, checking the answer and the output
 * variable.
 */
#include <gtest/gtest.h>

#include "confpages/framework/registry_helpers.h"
#include "confpages/framework/tests/page_home.h"

namespace {

using namespace tovra;

class RegistryHelpers : public test::PageHome {
 protected:
  // Creating a nested path makes its parents too, so one call plants a whole branch. A failed
  // ASSERT here leaves only this helper, not the test that called it.
  static void Put(const std::string& path) {
    RegKey key;
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, path), ERROR_SUCCESS) << path;
    ASSERT_EQ(key.SetString("Name", path), ERROR_SUCCESS);
  }
  static bool Exists(const std::string& path) {
    RegKey key;
    return key.Open(HKEY_LOCAL_MACHINE, path) == ERROR_SUCCESS;
  }
};

// Several children at one level matter: a deletion that counted its index up while removing keys
// would skip siblings. "Soft\\Kept" shows that the deletion stays inside the named tree.
TEST_F(RegistryHelpers, DeleteKeyTreeRemovesEveryLevel) {
  for (const char* path : {"Soft\\Tree\\A\\A1\\x", "Soft\\Tree\\A\\A1\\y", "Soft\\Tree\\A\\A2\\x",
                           "Soft\\Tree\\B\\B1\\x", "Soft\\Tree\\B\\B2\\y", "Soft\\Tree\\C", "Soft\\Kept"}) {
    Put(path);
  }
  EXPECT_EQ(RegDeleteKeyTree(HKEY_LOCAL_MACHINE, "Soft\\Tree"), 1);
  EXPECT_FALSE(Exists("Soft\\Tree"));
  EXPECT_TRUE(Exists("Soft\\Kept"));
  EXPECT_TRUE(Exists("Soft"));
}

TEST_F(RegistryHelpers, DeleteKeyTreeOfAMissingKeyAnswersZero) {
  Put("Soft\\Kept");
  EXPECT_EQ(RegDeleteKeyTree(HKEY_LOCAL_MACHINE, "Soft\\Missing"), 0);
  EXPECT_TRUE(Exists("Soft\\Kept"));
}

// A path without a backslash has no parent part to split off.
TEST_F(RegistryHelpers, DeleteKeyTreeOfATopLevelKey) {
  Put("Top\\Sub\\Leaf");
  EXPECT_EQ(RegDeleteKeyTree(HKEY_LOCAL_MACHINE, "Top"), 1);
  EXPECT_FALSE(Exists("Top"));
}

struct ReadCase {
  const char* name;
  const char* value;  // the value read; the key holds the values below
  int string_answer;
  std::string string_out;
  int dword_answer;
  DWORD dword_out;
};

// The fixture already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class RegistryReads : public RegistryHelpers, public ::testing::WithParamInterface<ReadCase> {};

constexpr char kKey[] = "Software\\Vequor\\Tovra\\Conf";
// Start values that no entry of the key holds, so an output left alone can be told from one set to
// "" or 0.
const std::string kUntouched = "untouched";
constexpr DWORD kUntouchedDword = 0xDEADBEEF;

TEST_P(RegistryReads, AnswerAndOutput) {
  RegKey key;
  ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, kKey), ERROR_SUCCESS);
  key.SetString("Text", "C:/help/tovra.chm");
  key.SetString("Empty", "");
  key.SetString("Expand", "%HOME%/x", REG_EXPAND_SZ);
  key.SetDword("Number", 42);
  const std::uint8_t four[4] = {1, 2, 3, 4};
  // Binary4 has the size of a DWORD but the wrong type; ShortDword has the type but only two
  // bytes. Together they show that type and size must both fit.
  key.SetValue("Binary4", REG_BINARY, four, 4);
  key.SetValue("ShortDword", REG_DWORD, four, 2);

  const ReadCase& c = GetParam();
  std::string text = kUntouched;
  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, kKey, c.value, text), c.string_answer);
  EXPECT_EQ(text, c.string_out);
  DWORD number = kUntouchedDword;
  EXPECT_EQ(RegReadDword(HKEY_LOCAL_MACHINE, kKey, c.value, &number), c.dword_answer);
  EXPECT_EQ(number, c.dword_out);
}

// Each row gives the string answer and output, then the DWORD answer and output. "Empty" answers 1
// and replaces "untouched" with "", which sets an empty value apart from a missing one, where the
// answer is 0 and the text stays. The first field becomes part of the test's name, so it must be
// unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Table, RegistryReads, ::testing::Values(
    ReadCase{"String", "Text", 1, "C:/help/tovra.chm", 0, kUntouchedDword},
    ReadCase{"EmptyString", "Empty", 1, "", 0, kUntouchedDword},
    ReadCase{"ExpandStringIsAnotherType", "Expand", 0, kUntouched, 0, kUntouchedDword},
    ReadCase{"Dword", "Number", 0, kUntouched, 1, 42},
    ReadCase{"FourBinaryBytesAreNoDword", "Binary4", 0, kUntouched, 0, kUntouchedDword},
    ReadCase{"ShortDword", "ShortDword", 0, kUntouched, 0, kUntouchedDword},
    ReadCase{"Missing", "Nothing", 0, kUntouched, 0, kUntouchedDword}),
    [](const auto& info) { return std::string(info.param.name); });

// Here the key itself is missing, not just a value in it.
TEST_F(RegistryHelpers, ReadsOfAMissingKeyLeaveTheOutputAlone) {
  std::string text = kUntouched;
  DWORD number = kUntouchedDword;
  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, "No\\Such\\Key", "Text", text), 0);
  EXPECT_EQ(RegReadDword(HKEY_LOCAL_MACHINE, "No\\Such\\Key", "Number", &number), 0);
  EXPECT_EQ(text, kUntouched);
  EXPECT_EQ(number, kUntouchedDword);
}

}  // namespace
