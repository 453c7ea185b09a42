// The package functions as a script reaches them: the library is loaded as an
// extension library through a script scope, and each call goes through the
// function object that the scope registered.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "package/tests/test_util.h"
#include "script/run/extension_library.h"
#include "script/front/script_parser.h"
#include "script/run/script_scope.h"
#include "script/front/tokenizer.h"
#include "test_support/run_program.h"
#include "values/value_text.h"
#include "values/zqscript_data_version.h"

using namespace pkgtest;

namespace {

// A constant of the script language, such as {0,1} or ["32769"=>"x"].
DataValue V(const char* text) {
  DataValue* out = nullptr;
  EXPECT_EQ(QSEvalConstExpression(text, &out), 0) << text;
  // Takes ownership of the parsed value, so it is freed after the copy is returned; a text that
  // gave no value leaves null, and the test goes on with a default value.
  std::unique_ptr<DataValue> owned(out);
  return owned ? *owned : DataValue();
}

DataValue Map(std::initializer_list<std::pair<const char*, DataValue>> entries) {
  DataValue map;
  map.SetBasicType(bt_map);
  for (const auto& [key, value] : entries) map.SetAt(key, value);
  return map;
}

DataValue Array(const std::vector<std::string>& texts) {
  DataValue array;
  array.SetBasicType(bt_array);
  for (const auto& t : texts) array.Add(DataValue(t));
  return array;
}

// A missing key fails the test with the whole map shown but does not stop it: the caller gets a
// default value, which the comparison that follows then judges.
DataValue Get(const DataValue& map, const char* key) {
  DataValue v;
  EXPECT_TRUE(map.GetValueAt(key, v)) << key << " missing in " << DataValueToStringExpression(&map);
  return v;
}

// A value that is not a string turns into a marker text, so comparing it with the empty text fails
// and shows what came instead. Without the marker an int could pass for an empty message.
std::string Text(const DataValue& v) {
  std::string s;
  return v.RetrieveValue(s) ? s : "<not a string: " + DataValueToStringExpression(&v) + ">";
}

std::string Show(const DataValue& v) { return DataValueToStringExpression(&v); }

// The suite loads the library once and shares the scope, while each test gets its own folder `d`.
// Tests reach the functions through Call, which looks a name up in `root`, and put their packages
// at Pkg() below that folder, so packages do not carry over between tests.
class PackageScriptTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tovra::BuildTokenTables();
    library_path = tovra::FindExtensionLibrary("TovraPkg", "");
    root = new tovra::ScriptScope(nullptr);
    ASSERT_TRUE(root->LoadLibrary(library_path)) << "could not load " << library_path;
  }
  static void TearDownTestSuite() {
    delete root;
    root = nullptr;
  }

  // Calls the function with the arguments, as the engine does.
  static DataValue Call(const char* name, std::vector<DataValue> args) {
    const tovra::FunctionHandleRef handle = root->FindFunction(name);
    if (!handle || !handle->Extension()) {
      ADD_FAILURE() << name << " is not an extension function";
      return DataValue();
    }
    // The functions take an array of pointers. These point into `args`, the by-value parameter, so
    // it must not grow before the call returns, and a function that wrote to an argument would not
    // touch the test's own value.
    std::vector<DataValue*> pointers;
    for (auto& a : args) pointers.push_back(&a);
    std::unique_ptr<DataValue> result(handle->Extension()->Call(pointers.data(), static_cast<int>(args.size())));
    return result ? *result : DataValue();
  }
  static DataValue Call(const char* name, const DataValue& arg) { return Call(name, std::vector<DataValue>{arg}); }

  std::string Pkg(const char* name = "p.tpk") { return d / name; }
  // A new package of files below the folder "in", listed as a constant.
  DataValue CreateFromIn(const char* file_list) {
    // Leaves the remaining keys out, so the package gets the defaults: compressed entries, no
    // recursion and no wrapping.
    return Call("CreatePackage", Map({{"PackageFile", DataValue(Pkg())},
                                      {"BaseDirectory", DataValue(d / "in")},
                                      {"FileList", V(file_list)}}));
  }

  static std::string library_path;
  static tovra::ScriptScope* root;
  TempDir d;
};

std::string PackageScriptTest::library_path;
tovra::ScriptScope* PackageScriptTest::root = nullptr;

// Checks what the scope knows after loading against the table, then opens the library directly to
// look at its exports.
TEST_F(PackageScriptTest, LibraryOffersTheNineFunctionsAndItsValueLayout) {
  EXPECT_EQ(library_path, tovra::test::BuiltFile("TovraPkg.so"));
  const struct {
    const char* name;
    basic_type result;
    const char* parameter_type;
  } cases[] = {
      {"CreatePackage", bt_map, "map"},      {"AppendPackage", bt_map, "map"},
      {"WrapInPackage", bt_map, "map"},      {"ListPackage", bt_map, "string"},
      {"RebuildPackage", bt_map, "map"},     {"DeleteFromPackage", bt_map, "map"},
      {"ExtractFromPackage", bt_string, "map"}, {"UnwrapPackage", bt_string, "map"},
      {"DisableAutoScript", bt_string, "string"},
  };
  for (const auto& c : cases) {
    const tovra::FunctionHandleRef h = root->FindFunction(c.name);
    ASSERT_TRUE(h) << c.name;
    EXPECT_EQ(h->Kind(), tovra::fh_extension) << c.name;
    EXPECT_EQ(h->ReturnType().GetBasicType(), c.result) << c.name;
    ASSERT_TRUE(h->Arguments()) << c.name;
    EXPECT_EQ(h->Arguments()->type.TypeName(), c.parameter_type) << c.name;
    EXPECT_FALSE(h->Arguments()->next) << c.name << " takes one argument";
  }
  // A second, direct handle gives access to two exports by name: the one that hands out the
  // functions by index and the one that tells the version of the value layout.
  auto lib = tovra::ExtensionLibrary::Open(library_path);
  ASSERT_TRUE(lib);
  auto get = lib->ExportAs<tovra::GetExtensionFunctionProc>("GetExtensionFunction");
  auto version = lib->ExportAs<tovra::DataVersionProc>("ZQScriptDataVersion");
  ASSERT_TRUE(get && version);
  // DataValue objects cross the library's boundary by pointer, so both sides must be built with
  // the same layout.
  EXPECT_EQ(version(), kValueLayoutVersion);
  // Pins the order of the table as well: index 3 is the fourth function, and the nine valid
  // indices run from 0 to 8. Just past either end the answer is null.
  EXPECT_STREQ(get(3)->Declaration(), "map ListPackage( string PackageFile)");
  EXPECT_EQ(get(9), nullptr);
  EXPECT_EQ(get(-1), nullptr);
}

// A folder of three files that a split size of 300k spreads over three parts.
class SplitPackage : public PackageScriptTest {
 protected:
  void SetUp() override {
    // a.bin and b.bin are stored uncompressed, 500,000 bytes together. Two parts of 307,200 hold
    // 614,400, so c.txt must keep more than about 114,400 bytes after compression for a third part
    // to appear; random bytes hardly shrink.
    WriteText(d / "in/a.bin", RandomBytes(250000, 1));
    WriteText(d / "in/b.bin", RandomBytes(250000, 2));
    WriteText(d / "in/sub/c.txt", RandomBytes(200000, 3));
    // The lists run in the order of "FileList": only c.txt is compressed, and the hole in
    // "EntriesExtraInfo" leaves b.bin without a script's entry. The result is kept unchecked, so
    // each test looks at its "ErrorMessage" first.
    created = Call("CreatePackage",
                   Map({{"PackageFile", DataValue(Pkg())},
                        {"BaseDirectory", DataValue(d / "in")},
                        {"FileList", V(R"({"a.bin","b.bin","sub\\c.txt"})")},
                        {"Compress", V("{0,0,1}")},
                        {"PackageSplitSize", DataValue("300k")},
                        {"PackageName", DataValue("Delivery")},
                        {"PackageComment", DataValue("three parts")},
                        {"MainFile", DataValue("a.bin")},
                        {"AutoScript", DataValue("sub\\c.txt")},
                        {"PackageExtraInfo", V(R"(["40000"=>"package note"])")},
                        {"EntriesExtraInfo", V(R"({["32769"=>"first"],,["65535"=>"third"]})")}}));
  }
  // The names PartFileNames gives for three parts: the first has no number.
  std::vector<std::string> Parts() { return {Pkg(), Pkg("p.1.tpk"), Pkg("p.2.tpk")}; }
  DataValue created;
};

// Goes from the answer of the creation to the listing. The arrays of the listing belong together
// by index, so names, sizes, flags and extra information are compared in one order: c.txt, b.bin,
// a.bin.
TEST_F(SplitPackage, CreateAnswersTheThreePartsAndListShowsEveryField) {
  EXPECT_EQ(Text(Get(created, "ErrorMessage")), "");
  EXPECT_TRUE(Get(created, "PackageFile") == Array(Parts())) << Show(created);
  EXPECT_FALSE(fs::exists(Pkg("p.3.tpk")));

  // Any part names the package.
  const DataValue list = Call("ListPackage", DataValue(Pkg("p.1.tpk")));
  EXPECT_EQ(Text(Get(list, "ErrorMessage")), "");
  EXPECT_EQ(Text(Get(list, "PackageName")), "Delivery");
  EXPECT_EQ(Text(Get(list, "PackageComment")), "three parts");
  // 300k means 300 * 1024 = 307,200 bytes.
  EXPECT_TRUE(Get(list, "PackageSplitSize") == DataValue(std::int64_t{307200}));
  EXPECT_TRUE(Get(list, "PackageExtraInfo") == V(R"(["40000"=>"package note"])")) << Show(list);
  EXPECT_TRUE(Get(list, "PackageFile") == Array(Parts()));
  // The listing starts with the entry added last, the reverse of "FileList".
  EXPECT_TRUE(Get(list, "FileNames") == V(R"({"sub\\c.txt","b.bin","a.bin"})")) << Show(list);
  EXPECT_TRUE(Get(list, "OriginalSizes") == V("{200000,250000,250000}"));
  EXPECT_TRUE(Get(list, "FlagsCompressed") == V("{1,0,0}"));
  EXPECT_TRUE(Get(list, "Comments") == V(R"({"","",""})"));
  // Every entry also carries the source path that the library records.
  const DataValue extra = Get(list, "EntriesExtraInfo");
  // A script's entries cannot collide with ID 1, as ExtraInfoFromMap accepts only 32769 to 65535.
  // The source path is the full one, below "in".
  DataValue expected;
  expected.SetBasicType(bt_array);
  expected.Add(Map({{"65535", DataValue("third")}, {"1", DataValue(d / "in/sub/c.txt")}}));
  expected.Add(Map({{"1", DataValue(d / "in/b.bin")}}));
  expected.Add(Map({{"32769", DataValue("first")}, {"1", DataValue(d / "in/a.bin")}}));
  EXPECT_TRUE(extra == expected) << Show(extra);
  EXPECT_EQ(Text(Get(list, "MainFile")), "a.bin");
  EXPECT_EQ(Text(Get(list, "AutoScript")), "sub\\c.txt");
  const DataValue times = Get(list, "DateTimes");
  ASSERT_EQ(times.GetSize(), 3);
  DataValue t;
  std::int64_t filetime = 0;
  times.GetValueAt(2, t);
  t.RetrieveValue(filetime);
  const auto written = fs::last_write_time(d / "in/a.bin");
  const std::int64_t unix_seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(written).time_since_epoch())
          .count();
  // The value counts 100-nanosecond steps from 1601: dividing by 10,000,000 gives seconds, and
  // 11,644,473,600 seconds lie between 1601 and 1970. Comparing whole seconds drops the fraction
  // on both sides.
  EXPECT_EQ(filetime / 10000000 - 11644473600, unix_seconds);
}

// One package goes through the operations in turn, and each step works on what the one before
// left, so the order matters. The first extraction to "out" also serves as the reference at the
// end, when "in" is gone.
TEST_F(SplitPackage, ExtractRebuildDeleteDisableAndUnwrap) {
  ASSERT_EQ(Text(Get(created, "ErrorMessage")), "");
  EXPECT_EQ(Text(Call("ExtractFromPackage", Map({{"PackageFile", DataValue(Pkg())},
                                                  {"BaseDirectory", DataValue(d / "out")}}))),
            "");
  for (const char* f : {"a.bin", "b.bin", "sub/c.txt"})
    EXPECT_EQ(ReadText(d / (std::string("out/") + f)), ReadText(d / (std::string("in/") + f))) << f;

  // A filtered extraction that drops the directories of the names.
  EXPECT_EQ(Text(Call("ExtractFromPackage", Map({{"PackageFile", DataValue(Pkg())},
                                                  {"BaseDirectory", DataValue(d / "flat")},
                                                  {"FileList", DataValue("sub\\*.txt")},
                                                  {"StripPath", DataValue(1)}}))),
            "");
  // Without StripPath the file would be at sub/c.txt; the pattern keeps the two .bin files out.
  EXPECT_EQ(FilesBelow(d / "flat"), (std::vector<std::string>{"c.txt"}));

  DataValue rebuilt = Call("RebuildPackage", Map({{"PackageFile", DataValue(Pkg())},
                                                  {"PackageSplitSize", DataValue("300k")}}));
  EXPECT_EQ(Text(Get(rebuilt, "ErrorMessage")), "");
  EXPECT_TRUE(Get(rebuilt, "PackageFile") == Array(Parts())) << Show(rebuilt);
  DataValue list = Call("ListPackage", DataValue(Pkg()));
  // The rebuild turns the order of the listing: c, b, a before, a, b, c now.
  EXPECT_TRUE(Get(list, "FileNames") == V(R"({"a.bin","b.bin","sub\\c.txt"})")) << Show(list);
  EXPECT_EQ(Text(Get(list, "PackageName")), "Delivery");

  DataValue deleted = Call("DeleteFromPackage", Map({{"PackageFile", DataValue(Pkg())},
                                                     {"FileList", DataValue("b.bin")}}));
  EXPECT_EQ(Text(Get(deleted, "ErrorMessage")), "");
  // An entry before the end is dropped by a rebuild, which turns the order.
  list = Call("ListPackage", DataValue(Pkg()));
  // From a, b, c without b, turned once more, comes c, a.
  EXPECT_TRUE(Get(list, "FileNames") == V(R"({"sub\\c.txt","a.bin"})")) << Show(list);
  // How many parts are left is not fixed here; the answer only has to name the same ones as a
  // fresh listing.
  EXPECT_TRUE(Get(deleted, "PackageFile") == Get(list, "PackageFile")) << Show(deleted);
  EXPECT_EQ(Text(Get(list, "AutoScript")), "sub\\c.txt");

  EXPECT_EQ(Text(Call("DisableAutoScript", DataValue(Pkg()))), "");
  list = Call("ListPackage", DataValue(Pkg()));
  EXPECT_EQ(Text(Get(list, "AutoScript")), "");
  EXPECT_EQ(Text(Get(list, "MainFile")), "a.bin") << "only the autoscript mark goes";
  EXPECT_TRUE(Get(list, "FileNames") == V(R"({"sub\\c.txt","a.bin"})"));

  fs::remove_all(d / "in");
  EXPECT_EQ(Text(Call("UnwrapPackage", Map({{"PackageFile", DataValue(Pkg())},
                                             {"BaseDirectory", DataValue(d / "back")},
                                             {"FileList", DataValue("a.bin")}}))),
            "");
  EXPECT_EQ(FilesBelow(d / "back"), (std::vector<std::string>{"a.bin", "sub", "sub/c.txt"}))
      << "unwrap takes every entry, whatever the file list";
  EXPECT_EQ(ReadText(d / "back/a.bin"), ReadText(d / "out/a.bin"));
  EXPECT_EQ(ReadText(d / "back/sub/c.txt"), ReadText(d / "out/sub/c.txt"));
  for (const auto& part : Parts()) EXPECT_FALSE(fs::exists(part)) << part;
}

// Each bad call answers its text and touches no file.
TEST_F(PackageScriptTest, BadParametersAnswerTheirTexts) {
  const DataValue pkg(Pkg());
  const DataValue two_maps[] = {Map({}), Map({})};
  // Texts are compared whole, blanks and stops included. The ID cases sit just outside the
  // accepted range at 32768 and 65536, and "id" reads as 0. In the extra information case with two
  // files, the first map's error must survive the good second map, while the third and fourth
  // elements are past the count: if the 5 were read, the text would be "Bad extra info, map
  // expected".
  const struct {
    const char* function;
    std::vector<DataValue> args;
    const char* error;
  } cases[] = {
      {"CreatePackage", {Map({})}, "\"PackageFile\" \"FileList\"  is required."},
      {"CreatePackage", {Map({{"FileList", DataValue("a")}})}, "\"PackageFile\"  is required."},
      {"AppendPackage", {Map({{"PackageFile", pkg}})}, "\"FileList\"  is required."},
      {"CreatePackage", {two_maps[0], two_maps[1]}, "One argument expected"},
      {"AppendPackage", {two_maps[0], two_maps[1]}, "One argument expected."},
      {"WrapInPackage", {}, "One argument expected"},
      {"CreatePackage", {Map({{"PackageFile", DataValue(1)}})}, "Ivalid \"PackageFile\" "},
      {"CreatePackage", {Map({{"PackageFile", pkg}, {"FileList", DataValue(5)}})},
       "Invalid \"FileList\": string or array of string expected"},
      {"CreatePackage", {Map({{"PackageFile", pkg}, {"FileList", V(R"({"a",1})")}})},
       "Error reading the \"FileList\""},
      {"CreatePackage", {Map({{"PackageFile", pkg}, {"FileList", V(R"({"a",,"b"})")}})},
       "Error reading the \"FileList\""},
      {"CreatePackage", {Map({{"PackageFile", pkg}, {"FileList", DataValue("a")}, {"EntriesExtraInfo", DataValue("x")}})},
       "Invalid \"EntriesExtraInfo\": map or array of maps of size \"FileList\" expected"},
      {"CreatePackage", {Map({{"PackageFile", pkg}, {"FileList", DataValue("a")}, {"EntriesExtraInfo", V("{5}")}})},
       "Bad extra info, map expected"},
      {"CreatePackage",
       {Map({{"PackageFile", pkg}, {"FileList", DataValue("a")}, {"EntriesExtraInfo", V(R"(["32768"=>"x"])")}})},
       "Extra Info IDs from 0 to 32768 reserved fo internal use"},
      {"CreatePackage",
       {Map({{"PackageFile", pkg}, {"FileList", DataValue("a")}, {"EntriesExtraInfo", V(R"(["65536"=>"x"])")}})},
       "Extra Info IDs from 0 to 32768 reserved fo internal use"},
      {"CreatePackage",
       {Map({{"PackageFile", pkg}, {"FileList", DataValue("a")}, {"EntriesExtraInfo", V(R"(["id"=>"x"])")}})},
       "Extra Info IDs from 0 to 32768 reserved fo internal use"},
      {"CreatePackage",
       {Map({{"PackageFile", pkg}, {"FileList", DataValue("a")}, {"EntriesExtraInfo", V(R"(["32769"=>1])")}})},
       "Bad extra info content, string expected"},
      {"CreatePackage",
       {Map({{"PackageFile", pkg},
             {"FileList", V(R"({"a","b"})")},
             {"EntriesExtraInfo", V(R"({["32769"=>1],["32769"=>"ok"],[],5})")}})},
       "Bad extra info content, string expected"},
      {"RebuildPackage", {Map({{"FileList", DataValue("a")}})}, "\"PackageFile\"  is required."},
      {"DeleteFromPackage", {Map({})}, "\"PackageFile\"  is required."},
      {"DeleteFromPackage", {}, "One argument expected"},
  };
  for (const auto& c : cases) {
    const DataValue result = Call(c.function, c.args);
    EXPECT_EQ(Text(Get(result, "ErrorMessage")), c.error) << c.function << " " << Show(result);
    // A call refused for its parameters answers an empty array, while a failed operation answers
    // {""}; a script can tell the two apart by it.
    EXPECT_TRUE(Get(result, "PackageFile") == V("{}")) << c.function << " " << Show(result);
  }

  // These functions answer plain text and word some errors differently from the map functions: a
  // nested array in "FileList" gives "Error retrieving the "FileList" key". The constant [] is an
  // empty map, neither string nor array.
  const struct {
    const char* function;
    std::vector<DataValue> args;
    const char* error;
  } text_cases[] = {
      {"ExtractFromPackage", {two_maps[0], two_maps[1]}, "Invalid number of arguments"},
      {"UnwrapPackage", {}, "Invalid number of arguments"},
      {"ExtractFromPackage", {Map({})}, "\"PackageFile\"  is required."},
      {"UnwrapPackage", {Map({{"BaseDirectory", DataValue("x")}})}, "\"PackageFile\"  is required."},
      {"ExtractFromPackage", {Map({{"PackageFile", DataValue(1)}})}, "Ivalid \"PackageFile\" or internal error"},
      {"ExtractFromPackage", {Map({{"PackageFile", pkg}, {"FileList", V(R"({"a",{}})")}})},
       "Error retrieving the \"FileList\" key"},
      {"ExtractFromPackage", {Map({{"PackageFile", pkg}, {"FileList", V("[]")}})},
       "Invalid \"FileList\": string or array of string expected"},
      {"DisableAutoScript", {DataValue(1)}, "Invalid PackageName or Internal Error"},
      {"DisableAutoScript", {}, "Invalid PackageName or Internal Error"},
  };
  for (const auto& c : text_cases)
    EXPECT_EQ(Text(Call(c.function, c.args)), c.error) << c.function;

  EXPECT_EQ(Text(Get(Call("ListPackage", DataValue(5)), "ErrorMessage")), "Invalid package name");
  EXPECT_EQ(FilesBelow(d.path()), std::vector<std::string>{}) << "no bad call touches a file";
}

// FileList entries with backslashes at any depth are found; one that is not
// there fails the call with the library's code and its own name.
TEST_F(PackageScriptTest, CreatePackageFindsNestedEntriesAndNamesTheOneMissing) {
  WriteText(d / "in/t/sub/x.dat", "x");
  WriteText(d / "in/t/y.dat", "y");
  // The raw literal keeps both backslashes and the script's parser makes one of them, so the entry
  // is named t\sub\x.dat.
  const DataValue created = CreateFromIn(R"({"t\\sub\\x.dat","t\\y.dat"})");
  ASSERT_EQ(Text(Get(created, "ErrorMessage")), "") << Show(created);
  const DataValue list = Call("ListPackage", DataValue(Pkg()));
  EXPECT_TRUE(Get(list, "FileNames") == V(R"({"t\\y.dat","t\\sub\\x.dat"})")) << Show(list);
  const DataValue failed = CreateFromIn(R"({"t\\sub\\x.dat","t\\sub\\gone.dat"})");
  const std::string error = Text(Get(failed, "ErrorMessage"));
  EXPECT_EQ(error.rfind("Error on CreatePackage: ", 0), 0u) << error;
  EXPECT_NE(error.find("File not found"), std::string::npos) << error;
  EXPECT_NE(error.find("t\\sub\\gone.dat"), std::string::npos) << error;
  EXPECT_TRUE(Get(failed, "PackageFile") == V(R"({""})"));
}

TEST_F(PackageScriptTest, FailuresOfTheOperationsCarryTheirPrefixes) {
  // The folder "none" does not exist, so even AppendPackage, which can start a new package, has
  // nowhere to put one.
  const std::string missing = d / "none/p.tpk";
  const DataValue appended =
      Call("AppendPackage", Map({{"PackageFile", DataValue(missing)}, {"FileList", DataValue("a")}}));
  // Two blanks: one belongs to the prefix and one is put in by FillResult. Only the start is
  // compared, so the reason may vary.
  EXPECT_EQ(Text(Get(appended, "ErrorMessage")).rfind("Error on AppendPackage:  ", 0), 0u) << Show(appended);
  EXPECT_TRUE(Get(appended, "PackageFile") == V(R"({""})"));

  const DataValue rebuilt = Call("RebuildPackage", Map({{"PackageFile", DataValue(missing)}}));
  EXPECT_EQ(Text(Get(rebuilt, "ErrorMessage")), "Error on RebuildPackage:  Package not found");
  EXPECT_TRUE(Get(rebuilt, "PackageFile") == V(R"({""})"));
  const DataValue deleted = Call("DeleteFromPackage", Map({{"PackageFile", DataValue(missing)}}));
  EXPECT_EQ(Text(Get(deleted, "ErrorMessage")), "Error on DeletePackage:  Package not found");

  const DataValue list = Call("ListPackage", DataValue(missing));
  EXPECT_EQ(Text(Get(list, "ErrorMessage")), "Failed to open the package " + missing + ": Package not found");
  // With no package open the extra information is the int 0, not an empty map, while "FileNames"
  // is an empty array.
  EXPECT_TRUE(Get(list, "PackageExtraInfo") == DataValue(0));
  EXPECT_TRUE(Get(list, "FileNames") == V("{}"));

  EXPECT_EQ(Text(Call("ExtractFromPackage", Map({{"PackageFile", DataValue(missing)}}))),
            "Error extracting from the package: Package not found");
  EXPECT_EQ(Text(Call("UnwrapPackage", Map({{"PackageFile", DataValue(missing)}}))),
            "Error unwraping the package: Package not found");
  EXPECT_EQ(Text(Call("DisableAutoScript", DataValue(missing))), "Error on DisableAutoscript: Package not found");
}


// Turns an array of strings into a vector that can be sorted; an element of another type shows up
// as the marker from Text.
std::vector<std::string> Texts(const DataValue& array) {
  std::vector<std::string> out;
  for (int i = 0; i < array.GetSize(); ++i) {
    DataValue v;
    array.GetValueAt(i, v);
    out.push_back(Text(v));
  }
  return out;
}

TEST_F(PackageScriptTest, ValueFormsOfTheParameters) {
  WriteText(d / "in/x", std::string(5000, 'x'));
  WriteText(d / "in/y", std::string(5000, 'y'));
  // `flags` is in listing order, y before x, the reverse of the file list. For {0}, x takes the 0
  // and y has no element, so y defaults to 1 and the listing shows {1,0}. The text "0" as second
  // element is no int and defaults the same way.
  const struct {
    const char* compress;  // constant text, or none to leave the key out
    const char* flags;     // FlagsCompressed of y, then x
  } cases[] = {
      {"{0,1}", "{1,0}"},   // one value per file
      {"0", "{0,0}"},       // one value for every file
      {"{0}", "{1,0}"},     // a missing element counts as compressed
      {"{0,\"0\"}", "{1,0}"},  // so does an element that is not an int
      {"\"no\"", "{1,1}"},  // another type leaves the default
      {nullptr, "{1,1}"},
  };
  for (const auto& c : cases) {
    DataValue params = Map({{"PackageFile", DataValue(Pkg())},
                            {"BaseDirectory", DataValue(d / "in")},
                            {"FileList", V(R"({"x","y"})")},
                            {"EntriesExtraInfo", V(R"(["32769"=>"only x"])")},
                            {"PackageSplitSize", DataValue(5)}});
    if (c.compress) params.SetAt("Compress", V(c.compress));
    const DataValue created = Call("CreatePackage", params);
    ASSERT_EQ(Text(Get(created, "ErrorMessage")), "") << c.compress;
    const DataValue list = Call("ListPackage", DataValue(Pkg()));
    EXPECT_TRUE(Get(list, "FlagsCompressed") == V(c.flags)) << (c.compress ? c.compress : "none") << Show(list);
    // The 5 is an int, and ParseParameters takes a size of another type than text as "1G": 1 << 30
    // is 1,073,741,824 bytes.
    EXPECT_TRUE(Get(list, "PackageSplitSize") == DataValue(std::int64_t{1} << 30)) << "an int size reads as 1G";
    // y comes first and has just the recorded path under ID 1; the map's entry went to x, the
    // first name in "FileList".
    EXPECT_TRUE(Get(list, "EntriesExtraInfo") ==
                V(("{[\"1\"=>\"" + d / "in/y" + "\"],[\"32769\"=>\"only x\",\"1\"=>\"" + d / "in/x" + "\"]}").c_str()))
        << "a single map is the first file's" << Show(list);
  }
}

TEST_F(PackageScriptTest, RecursionPrefixAndOmittedDirectories) {
  WriteText(d / "in/a.txt", "a");
  WriteText(d / "in/sub/c.txt", "c");
  // Matches neither "*.txt" nor the name "sub", so it must stay out although its folder is named.
  WriteText(d / "in/sub/d.bin", "d");
  // With directories kept, "sub" is an entry of its own, marked by the closing backslash; with
  // OmitDirectories just the files are left. The prefix goes before each name with one backslash.
  // c.txt comes in by recursion, since the pattern has no folder.
  const struct {
    int omit;
    std::vector<std::string> names;
  } cases[] = {
      {1, {"pre\\a.txt", "pre\\sub\\c.txt"}},
      {0, {"pre\\a.txt", "pre\\sub\\", "pre\\sub\\c.txt"}},
  };
  for (const auto& c : cases) {
    const DataValue created = Call("CreatePackage", Map({{"PackageFile", DataValue(Pkg())},
                                                         {"BaseDirectory", DataValue(d / "in")},
                                                         {"FileList", V(R"({"*.txt","sub"})")},
                                                         {"RecurseSubDir", DataValue(1)},
                                                         {"OmitDirectories", DataValue(c.omit)},
                                                         {"PrefixPath", DataValue("pre")}}));
    ASSERT_EQ(Text(Get(created, "ErrorMessage")), "");
    std::vector<std::string> names = Texts(Get(Call("ListPackage", DataValue(Pkg())), "FileNames"));
    // The order in which a folder is read is not fixed, so the names are compared sorted; the
    // folder's entry sorts before the longer name of the file in it.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.names) << "omit " << c.omit;
  }
}

TEST_F(PackageScriptTest, WrapMovesTheFileIntoThePackage) {
  const std::string data = RandomBytes(300000, 7);
  // WrapInPackage presets `wrap` to 1 before the map is read, so with no key the file moves, and 0
  // or another type takes the preset back. AppendPackage starts from 0 and moves the file when the
  // array holds 1 for it.
  const struct {
    const char* function;
    const char* wrap;  // constant text of "WrapFile", or none
    bool moved;
  } cases[] = {
      {"WrapInPackage", nullptr, true},
      {"WrapInPackage", "0", false},
      {"WrapInPackage", "\"yes\"", false},  // another type counts as 0
      {"AppendPackage", nullptr, false},
      {"AppendPackage", "{1}", true},
  };
  for (const auto& c : cases) {
    // An earlier case may have moved or kept the source, so each one starts without source, output
    // and package. AppendPackage thus has to create the package itself.
    fs::remove_all(d / "in");
    fs::remove_all(d / "out");
    fs::remove(Pkg());
    WriteText(d / "in/big.bin", data);
    DataValue params = Map({{"PackageFile", DataValue(Pkg())},
                            {"BaseDirectory", DataValue(d / "in")},
                            {"FileList", DataValue("big.bin")},
                            {"Compress", DataValue(0)}});
    if (c.wrap) params.SetAt("WrapFile", V(c.wrap));
    const DataValue result = Call(c.function, params);
    ASSERT_EQ(Text(Get(result, "ErrorMessage")), "") << c.function;
    EXPECT_EQ(fs::exists(d / "in/big.bin"), !c.moved) << c.function << " " << (c.wrap ? c.wrap : "none");
    EXPECT_EQ(Text(Call("ExtractFromPackage", Map({{"PackageFile", DataValue(Pkg())},
                                                    {"BaseDirectory", DataValue(d / "out")}}))),
              "");
    EXPECT_EQ(ReadText(d / "out/big.bin"), data) << c.function;
  }
}

TEST_F(PackageScriptTest, OverwriteModesOfExtraction) {
  WriteText(d / "in/old", "packaged old");
  WriteText(d / "in/new", "packaged new");
  const DataValue created = CreateFromIn(R"({"old","new"})");
  ASSERT_EQ(Text(Get(created, "ErrorMessage")), "");
  // Blanks before the word and its case do not matter, and "a" is enough for "All". The word
  // "keep", an int or no key at all leaves existing files alone. "older" replaces just the file
  // that is older than the packaged one.
  const struct {
    const char* overwrite;  // constant text, or none
    const char* old_after;
    const char* new_after;
  } cases[] = {
      {nullptr, "existing old", "existing new"},
      {"\"keep\"", "existing old", "existing new"},
      {"1", "existing old", "existing new"},
      {"\" older\"", "packaged old", "existing new"},
      {"\"All\"", "packaged old", "packaged new"},
      {"\"  a\"", "packaged old", "packaged new"},
  };
  // The packaged files were written a moment ago, so one day back and one day ahead put them
  // clearly between the two existing files.
  const auto now = fs::file_time_type::clock::now();
  for (const auto& c : cases) {
    // Both files are written again for each case, as the one before may have replaced them; the
    // time is set after the write, which would reset it.
    WriteText(d / "out/old", "existing old");
    fs::last_write_time(d / "out/old", now - std::chrono::hours(24));
    WriteText(d / "out/new", "existing new");
    fs::last_write_time(d / "out/new", now + std::chrono::hours(24));
    DataValue params = Map({{"PackageFile", DataValue(Pkg())}, {"BaseDirectory", DataValue(d / "out")}});
    if (c.overwrite) params.SetAt("Overwrite", V(c.overwrite));
    Call("ExtractFromPackage", params);
    const char* label = c.overwrite ? c.overwrite : "none";
    EXPECT_EQ(ReadText(d / "out/old"), c.old_after) << label;
    EXPECT_EQ(ReadText(d / "out/new"), c.new_after) << label;
  }
}

TEST_F(PackageScriptTest, RebuildEditOptionsApplyToTheListedEntries) {
  for (const char* n : {"A", "B", "C"}) WriteText(d / (std::string("in/") + n), std::string(100, n[0]));
  const DataValue created = CreateFromIn(R"({"A","B","C"})");
  ASSERT_EQ(Text(Get(created, "ErrorMessage")), "");
  // Written after the package was made, so the new text shows up in the extraction only if a
  // rebuild took it from disk.
  WriteText(d / "in/C", "replacement");
  // The package lists C, B, A. Dropping A and turning the order gives B, C.
  const DataValue rebuilt = Call("RebuildPackage", Map({{"PackageFile", DataValue(Pkg())},
                                                        {"FileList", V(R"({"A"})")},
                                                        {"EditOption", DataValue("drop")}}));
  ASSERT_EQ(Text(Get(rebuilt, "ErrorMessage")), "");
  EXPECT_TRUE(Get(Call("ListPackage", DataValue(Pkg())), "FileNames") == V(R"({"B","C"})"));
  // The lower-case "c" still finds the entry C. B is not listed, so it must come through the
  // rebuild unchanged.
  const DataValue replaced = Call("RebuildPackage", Map({{"PackageFile", DataValue(Pkg())},
                                                         {"FileList", DataValue("c")},
                                                         {"EditOption", DataValue("Replace")}}));
  ASSERT_EQ(Text(Get(replaced, "ErrorMessage")), "");
  EXPECT_EQ(Text(Call("ExtractFromPackage", Map({{"PackageFile", DataValue(Pkg())},
                                                  {"BaseDirectory", DataValue(d / "out")}}))),
            "");
  EXPECT_EQ(ReadText(d / "out/C"), "replacement");
  EXPECT_EQ(ReadText(d / "out/B"), std::string(100, 'B'));
}

TEST_F(PackageScriptTest, PackageWithoutTrailerListsItsEntries) {
  WriteText(d / "in/a", "a");
  WriteText(d / "in/b", "b");
  const DataValue created = CreateFromIn(R"({"a","b"})");
  ASSERT_EQ(Text(Get(created, "ErrorMessage")), "");
  // Cut the trailer off: its length is in its last block.
  const std::string bytes = ReadText(Pkg());
  // The length is a 16-bit number, low byte first, 6 and 5 bytes before the end: bytes 0x34 and
  // 0x01 mean 0x134, or 308. The casts to uint8_t keep a byte above 0x7F from turning negative.
  const size_t trailer = static_cast<uint8_t>(bytes[bytes.size() - 6]) | static_cast<uint8_t>(bytes[bytes.size() - 5]) << 8;
  fs::resize_file(Pkg(), bytes.size() - trailer);
  const DataValue list = Call("ListPackage", DataValue(Pkg()));
  EXPECT_EQ(Text(Get(list, "ErrorMessage")), "");
  EXPECT_EQ(Text(Get(list, "PackageName")), "");
  EXPECT_EQ(Text(Get(list, "PackageComment")), "");
  // The entries are found without the trailer and keep their order, the one added last first.
  EXPECT_TRUE(Get(list, "FileNames") == V(R"({"b","a"})")) << Show(list);
  EXPECT_TRUE(Get(list, "PackageFile") == Array({Pkg()}));
}

}  // namespace
