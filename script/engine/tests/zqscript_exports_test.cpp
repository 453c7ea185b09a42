// The script library as a host or an extension library meets it: loaded by
// path, its exports found by name.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <string>

#include "script/engine/engine_interfaces.h"
#include "test_support/run_program.h"
#include "values/zqscript_data_version.h"

namespace {

// Symbols are found by string at run time, so a renamed or hidden export fails here instead of at
// link time. Pointers obtained through Find must not be used after TearDown closes the handle.
class ZQScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string path = tovra::test::BuiltFile("libZQScript.so");
    // RTLD_NOW resolves undefined functions at load, so a missing dependency fails here and not at
    // a first call. RTLD_LOCAL keeps the symbols out of the global scope, so lookups go through
    // library_.
    library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
  }
  void TearDown() override {
    // GoogleTest runs TearDown even after a fatal failure in SetUp, when the handle is still null.
    if (library_) dlclose(library_);
  }
  // The cast is unchecked: F has to match the exported signature exactly. An absent name gives
  // null, so callers assert before calling.
  template <class F>
  F Find(const char* name) {
    return reinterpret_cast<F>(dlsym(library_, name));
  }
  void* library_ = nullptr;
};

TEST_F(ZQScriptTest, ExportsByName) {
  // The last two names are C++ functions in Itanium mangling, so a change of namespace or
  // parameter type changes them.
  for (const char* name : {"CreateTovraScriptEngine", "ZQScriptDataVersion", "QSDataValueToString",
                           "GetExtensionFunctionDeclaration", "_ZN5tovra26InstantiateScriptingEngineEv",
                           "_ZN5tovra22ReleaseScriptingEngineEPNS_16IScriptingEngineE"})
    EXPECT_NE(dlsym(library_, name), nullptr) << name;
  auto version = Find<int (*)()>("ZQScriptDataVersion");
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version(), kValueLayoutVersion);
  auto declaration = Find<const char* (*)(int)>("GetExtensionFunctionDeclaration");
  ASSERT_NE(declaration, nullptr);
  EXPECT_STREQ(declaration(0), "int StringLength( string Str )");
}

TEST_F(ZQScriptTest, EngineMadeThroughTheExportRunsAScript) {
  auto create = Find<int (*)(int, void**)>("CreateTovraScriptEngine");
  ASSERT_NE(create, nullptr);
  void* out = nullptr;
  ASSERT_EQ(create(tovra::IID_IScriptingEngineEx, &out), 0);
  auto* engine = static_cast<tovra::IScriptingEngineEx*>(out);
  engine->Initialize();
  char* error = nullptr;
  // The division lacks its right operand, so the parse fails. The call still returns 0, and the
  // failure is seen through the error text.
  EXPECT_EQ(engine->RunScriptBlockingEx("", "int x = 1; x = x / ;", nullptr, &error), 0);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(std::string(error).rfind("Syntax Error: ", 0), 0u) << error;
  std::free(error);
  engine->Shutdown();
  engine->Release();
}

}  // namespace
