/*
 * Loads real shared libraries into script scopes and checks which functions each load offers and
 * when the library leaves the process. Two views of one path are compared throughout: what a scope
 * answers, and what the dynamic loader answers through IsLoaded. A library stays in memory while a
 * scope's load or a function handle into it is held, so the order in which scopes end and handles
 * are reset decides each result. The last test needs no scope and checks only how a library's name
 * becomes a path.
 */
#include "script/run/extension_library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "script/run/script_scope.h"
#include "script/front/tokenizer.h"
#include "test_support/run_program.h"
#include "test_support/temp_dir.h"

namespace tovra {
namespace {

std::string Fixture(const char* name) { return test::BuiltFile(std::string(name) + ".so"); }

// Whether the system still has the library loaded, without loading it.
bool IsLoaded(const std::string& path) {
  // RTLD_NOLOAD finds a library only if it is already in memory, but a hit still adds a reference.
  // Without the dlclose the probe itself would keep the library loaded and spoil every later
  // check.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

// The arguments stay owned by this frame, while the result belongs to the caller and is freed
// here. A missing result, or one that cannot be read as an integer, leaves -1, which no caller
// expects as a sum.
std::int64_t CallAdd(const FunctionHandle& handle, std::int64_t a, std::int64_t b) {
  DataValue x(a), y(b);
  DataValue* args[] = {&x, &y};
  std::unique_ptr<DataValue> result(handle.Extension()->Call(args, 2));
  std::int64_t sum = -1;
  if (result) result->RetrieveValue(sum);
  return sum;
}

class ExtensionLibraryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { BuildTokenTables(); }
  // Runs after the test's locals are gone but while root still exists, so a test that leaves a
  // library or a handle into one in root fails here.
  void TearDown() override {
    for (const char* name : {"ScopeFixtureObjects", "ScopeFixtureStrings"})
      EXPECT_FALSE(IsLoaded(Fixture(name))) << name << " was left loaded";
  }
  ScriptScope root{nullptr};
};

TEST_F(ExtensionLibraryTest, RefusedLibrariesAreUnloadedAndLeaveNothing) {
  const struct {
    const char* library;
    const char* function;  // what it would have offered
  } cases[] = {
      {"ScopeFixtureOldLayout", "FixtureOld"},  // another value layout
      {"ScopeFixtureNeither", "FixtureHalf"},   // no protocol complete
      {"ScopeFixtureAbsent", "Anything"},       // no such file
  };
  for (const auto& c : cases) {
    ScriptScope scope(&root);
    const std::string path = Fixture(c.library);
    EXPECT_FALSE(scope.LoadLibrary(path)) << c.library;
    // Asked while the scope is still alive: the failed load itself has to unload the library, not
    // the scope's end.
    EXPECT_FALSE(IsLoaded(path)) << c.library;
    EXPECT_FALSE(scope.IsLibraryLoaded(path)) << c.library;
    EXPECT_FALSE(scope.IsFunction(c.function)) << c.library;
  }
}

TEST_F(ExtensionLibraryTest, StringProtocolTakesOnlyStringFunctionsTheLibraryDefines) {
  const std::string path = Fixture("ScopeFixtureStrings");
  ScriptScope scope(&root);
  ASSERT_TRUE(scope.LoadLibrary(path));
  EXPECT_TRUE(scope.IsLibraryLoaded(path));
  // A lookup through a library's handle also searches its dependencies, so getenv can be found
  // that way although the library does not define it. It must still be skipped.
  for (const char* skipped : {"FixtureCount", "FixtureTyped", "FixtureAbsent", "getenv", "FixtureBroken"})
    EXPECT_FALSE(scope.IsFunction(skipped)) << skipped;

  FunctionHandleRef join = scope.FindFunction("FixtureJoin");
  ASSERT_TRUE(join);
  ASSERT_EQ(join->Kind(), fh_string);
  const char* argv[] = {"a", "b", "c"};
  char* result = nullptr;
  ASSERT_EQ(join->String()->procedure(argv, 3, &result), 0);
  EXPECT_STREQ(result, "a+b+c");
  // The text was made inside the library, so it goes back through the release function that came
  // with the procedure.
  join->String()->release(result);

  join.reset();
  EXPECT_TRUE(scope.FreeLibrary(path));
  EXPECT_FALSE(scope.IsFunction("FixtureJoin"));
  EXPECT_FALSE(scope.IsLibraryLoaded(path));
}

TEST_F(ExtensionLibraryTest, ObjectProtocolAddsExtensionAndContextFunctions) {
  const std::string path = Fixture("ScopeFixtureObjects");
  ScriptScope scope(&root);
  ASSERT_TRUE(scope.LoadLibrary(path));
  EXPECT_TRUE(IsLoaded(path));
  FunctionHandleRef add = scope.FindFunction("FixtureAdd");
  ASSERT_TRUE(add);
  EXPECT_EQ(add->Kind(), fh_extension);
  EXPECT_EQ(CallAdd(*add, 2, 3), 5);
  FunctionHandleRef where = scope.FindFunction("FixtureWhere");
  ASSERT_TRUE(where);
  EXPECT_EQ(where->Kind(), fh_context);
  EXPECT_FALSE(scope.IsFunction("FixtureShadow")) << "half a string protocol is not used";
  // Either handle alone would keep the library in memory and fail the IsLoaded check after
  // FreeLibrary.
  add.reset();
  where.reset();

  // Loading a name the scope holds registers again without a second load, so
  // one FreeLibrary unloads it.
  ASSERT_TRUE(scope.LoadLibrary(path));
  EXPECT_TRUE(scope.FreeLibrary(path));
  EXPECT_FALSE(IsLoaded(path));
  EXPECT_FALSE(scope.IsFunction("FixtureAdd"));
  EXPECT_FALSE(scope.IsFunction("FixtureWhere"));
  EXPECT_TRUE(scope.FreeLibrary(path)) << "freeing what is not held answers 1";
}

TEST_F(ExtensionLibraryTest, AScopeThatEndsUnloadsItsLibraries) {
  const std::string path = Fixture("ScopeFixtureObjects");
  {
    ScriptScope scope(&root);
    ASSERT_TRUE(scope.LoadLibrary(path));
    ScriptScope inner(&scope);
    // The inner scope loaded nothing itself; the answer comes from its parent.
    EXPECT_TRUE(inner.IsLibraryLoaded(path));
  }
  EXPECT_FALSE(IsLoaded(path));
}

TEST_F(ExtensionLibraryTest, AGlobalCopyStillWorksAfterItsScopeFreedTheLibrary) {
  const std::string path = Fixture("ScopeFixtureObjects");
  {
    ScriptScope scope(&root);
    ASSERT_TRUE(scope.LoadLibrary(path));
    // Root now shares the handle found in the inner scope, and this reference is what keeps the
    // library in memory once that scope has freed it.
    ASSERT_TRUE(root.AddFunction("FixtureAdd", scope.FindFunction("FixtureAdd")));
    ASSERT_TRUE(scope.FreeLibrary(path));
    EXPECT_FALSE(scope.IsLibraryLoaded(path));
  }
  ASSERT_TRUE(IsLoaded(path));
  FunctionHandleRef add = root.FindFunction("FixtureAdd");
  ASSERT_TRUE(add);
  EXPECT_EQ(CallAdd(*add, 40, 2), 42);
  add.reset();
  // A script function of the same name replaces root's entry and so drops root's handle. It is
  // never called, so it needs no body.
  root.AddFunction("FixtureAdd", FunctionHandle::MakeScript(nullptr, {}));
  EXPECT_FALSE(IsLoaded(path)) << "the last handle into the library let go";
}

TEST_F(ExtensionLibraryTest, FreeLibraryTakesEveryFunctionOfTheScopeThatLivesInTheLibrary) {
  const std::string path = Fixture("ScopeFixtureObjects");
  ASSERT_TRUE(root.LoadLibrary(path));
  {
    ScriptScope scope(&root);
    ASSERT_TRUE(scope.LoadLibrary(path));
    // This handle stems from the inner scope's load and has another name in root. Root's
    // FreeLibrary must still remove it, because it is matched by the library it lives in.
    ASSERT_TRUE(root.AddFunction("Copied", scope.FindFunction("FixtureAdd")));
    ASSERT_TRUE(root.FreeLibrary(path));
    EXPECT_FALSE(root.IsFunction("Copied"));
    EXPECT_TRUE(scope.IsFunction("FixtureAdd")) << "the scope's own load is untouched";
    EXPECT_TRUE(IsLoaded(path));
  }
  EXPECT_FALSE(IsLoaded(path));
}

// The hook is a plain function pointer without captures, so the scope it ends and the answer it
// records have to be globals.
std::unique_ptr<ScriptScope> loading_scope;
bool loaded_during_call = false;

// Runs in the middle of FixtureAdd: it destroys the scope that loaded the library, then records
// whether the code being executed is still in memory.
void EndLoadingScope() {
  loading_scope.reset();
  loaded_during_call = IsLoaded(Fixture("ScopeFixtureObjects"));
}

TEST_F(ExtensionLibraryTest, ARunningCallKeepsItsLibraryLoaded) {
  const std::string path = Fixture("ScopeFixtureObjects");
  loading_scope = std::make_unique<ScriptScope>(&root);
  ASSERT_TRUE(loading_scope->LoadLibrary(path));
  // The call's own reference, as the interpreter holds it for the call.
  FunctionHandleRef add = loading_scope->FindFunction("FixtureAdd");
  ASSERT_TRUE(add);
  {
    // Reaches the copy already in memory, so the hook is set in the instance that FixtureAdd will
    // run. The extra reference is closed before the call; otherwise it would keep the library
    // loaded by itself.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_TRUE(library);
    auto set_hook = reinterpret_cast<void (*)(void (*)())>(dlsym(library, "FixtureSetCallHook"));
    ASSERT_TRUE(set_hook);
    set_hook(EndLoadingScope);
    dlclose(library);
  }
  EXPECT_EQ(CallAdd(*add, 1, 1), 2);
  EXPECT_FALSE(loading_scope);
  EXPECT_TRUE(loaded_during_call);
  add.reset();
  EXPECT_FALSE(IsLoaded(path));
}

TEST_F(ExtensionLibraryTest, ADetachedScopeKeepsTheLibrariesOfTheScopesItLeft) {
  const std::string path = Fixture("ScopeFixtureObjects");
  auto loader = std::make_unique<ScriptScope>(&root);
  ASSERT_TRUE(loader->LoadLibrary(path));
  ScriptScope detached(loader.get());
  detached.Detach();
  // Once the loading scope is gone, only what Detach carried over can keep the library in memory.
  loader.reset();
  ASSERT_TRUE(IsLoaded(path));
  EXPECT_TRUE(detached.IsLibraryLoaded(path));
  FunctionHandleRef add = detached.FindFunction("FixtureAdd");
  ASSERT_TRUE(add);
  EXPECT_EQ(CallAdd(*add, 3, 4), 7);
  add.reset();
  EXPECT_TRUE(detached.FreeLibrary(path));
  EXPECT_FALSE(detached.IsFunction("FixtureAdd"));
  EXPECT_FALSE(IsLoaded(path));
}

TEST_F(ExtensionLibraryTest, TheRootServesManyThreadsWhileItsLibrariesComeAndGo) {
  const std::string path = Fixture("ScopeFixtureObjects");
  std::atomic<bool> done{false};
  std::atomic<bool> wrong{false};
  std::thread loader([&] {
    for (int i = 0; i < 200; ++i) {
      root.LoadLibrary(path);
      root.FreeLibrary(path);
    }
    done = true;
  });
  std::vector<std::thread> scripts;
  for (int t = 0; t < 4; ++t) {
    scripts.emplace_back([&, t] {
      ScriptScope own(&root);
      // Each thread writes a variable of its own in root, so reading back anything but its latest
      // i, through the child scope, is an error.
      const std::string name = std::string("g").append(std::to_string(t));
      for (std::int64_t i = 0; !done; ++i) {
        const DataValue value(i);
        root.SetVariable(name, &value);
        DataValue back;
        std::int64_t read = -1;
        if (!own.GetVariable(name, back) || !back.RetrieveValue(read) || read != i) wrong = true;
        // An empty handle is a normal answer between two loads. A handle that was found must keep
        // the library in memory for the call, even if the loader thread frees it meanwhile: i = 7
        // has to give 8.
        if (FunctionHandleRef add = own.FindFunction("FixtureAdd"))
          if (CallAdd(*add, i, 1) != i + 1) wrong = true;
      }
    });
  }
  loader.join();
  for (auto& script : scripts) script.join();
  EXPECT_FALSE(wrong);
}

TEST(FindExtensionLibrary, ProgramFolderFirstThenTheLibraryPath) {
  const test::TempDir folder;
  // The files hold no library code, as the search returns a path without loading it. The copy of
  // ScopeFixtureObjects.so is there to show that the program folder wins over the library path.
  for (const char* file : {"Elsewhere.so", "Upper.SO", "ScopeFixtureObjects.so"}) std::ofstream(folder / file) << "x";
  const std::string dir = folder.path();
  const std::string in_bin = Fixture("ScopeFixtureObjects");

  // The library path is split at commas, blanks around an entry are dropped and a folder that does
  // not exist is passed over: "Elsewhere" along " /nonexistent , dir" gives dir/Elsewhere.so. An
  // ending of .so in either case is kept, so "Upper.SO" does not gain a second one.
  const struct {
    std::string name;
    std::string library_path;
    std::string found;
  } cases[] = {
      {"ScopeFixtureObjects", "", in_bin},
      {"ScopeFixtureObjects.so", dir, in_bin},
      {"Elsewhere", " /nonexistent , " + dir, dir + "/Elsewhere.so"},
      {"Upper.SO", dir, dir + "/Upper.SO"},
      {dir + "/Elsewhere.so", "", dir + "/Elsewhere.so"},
      {"Missing", dir, ""},
      {"Elsewhere", "", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FindExtensionLibrary(c.name, c.library_path), c.found) << c.name << " along " << c.library_path;
}

}  // namespace
}  // namespace tovra
