/*
 * Loads the test plug-in module with dlopen and drives it through its exported C entry points. The
 * fixture opens the module and resolves the symbols before each test and closes it afterwards.
 * Tests create objects and watch zqCanUnload follow the number of live ones, or register the
 * module and read the written values back through two helpers that answer "-" for a missing entry.
 * Objects have to be released before TearDown, because their code lives in the module.
 */
#include "plugin/module.h"

#include "platform/registry.h"
#include "plugin/tests/module_file.h"
#include "plugin/tests/test_module.h"
#include "test_support/station_test.h"

#include <dlfcn.h>

using namespace tovra;
using namespace testmodule;

namespace {

// The test module loaded by hand, with its six entry points.
class ModuleEntryPoints : public tovra::test::StationTest {
 protected:
  void SetUp() override {
    // RTLD_NOW makes an unresolved function fail here rather than at its first call, and
    // RTLD_LOCAL keeps the module's symbols out of the global scope, so the tests reach them by
    // dlsym.
    handle_ = dlopen(ModuleFile().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    create_ = Sym<zqFactory>("zqDllCreateInstance");
    can_unload_ = Sym<int (*)()>("zqCanUnload");
    register_ = Sym<int (*)(const char*)>("zqRegisterSelf");
    unregister_ = Sym<int (*)(const char*)>("zqUnregisterSelf");
    dll_register_ = Sym<int (*)()>("DllRegisterServer");
    dll_unregister_ = Sym<int (*)()>("DllUnregisterServer");
  }
  // GoogleTest runs this even when SetUp stopped at a failed dlopen, so the handle can still be
  // null.
  void TearDown() override {
    if (handle_) dlclose(handle_);
  }
  template <class F>
  F Sym(const char* name) {
    // The ASSERT macros need a function returning void, so a missing symbol is reported with
    // EXPECT and null is returned.
    auto f = reinterpret_cast<F>(dlsym(handle_, name));
    EXPECT_NE(f, nullptr) << name;
    return f;
  }

  void* handle_ = nullptr;
  zqFactory create_ = nullptr;
  int (*can_unload_)() = nullptr;
  int (*register_)(const char*) = nullptr;
  int (*unregister_)(const char*) = nullptr;
  int (*dll_register_)() = nullptr;
  int (*dll_unregister_)() = nullptr;
};

struct CreateCase {
  const char* what;
  bool outer;
  zqID clsid;
  zqID iid;
  bool nullOut;
  int result;
};

TEST_F(ModuleEntryPoints, CreateInstanceResults) {
  const zqID kOtherModuleClass = {0x6A0E4F30, 0xC78D, 0x11D2, {0x97, 0x8D, 0x4E, 0x21, 0xB7, 0xC0, 0x5D, 0x93}};
  // An outer object is refused when the asked interface is IAlpha but accepted with ISupport. A
  // class that the module does not list gives REP_E_CREATEFAILED, whereas a listed class without
  // the asked interface gives REP_E_NOINTERFACE.
  const CreateCase cases[] = {
      {"null out", false, kAlphaClass, IAlpha::IID, true, REP_E_POINTER},
      {"outer with an interface id", true, kAlphaClass, IAlpha::IID, false, REP_E_NOAGGREGATION},
      {"outer with ISupport", true, kAlphaClass, ISupport::IID, false, REP_OK},
      {"class of another module", false, kOtherModuleClass, ISupport::IID, false, REP_E_CREATEFAILED},
      {"interface of the other class", false, kAlphaClass, IBeta::IID, false, REP_E_NOINTERFACE},
      {"alpha", false, kAlphaClass, IAlpha::IID, false, REP_OK},
      {"beta as ISupport", false, kBetaClass, ISupport::IID, false, REP_OK},
  };
  ISupport* outer_object = nullptr;
  // This Beta serves as the outer object and stays alive through the loop, which is why the module
  // may not be unloaded after any case.
  ASSERT_EQ(create_(nullptr, kBetaClass, ISupport::IID, reinterpret_cast<void**>(&outer_object)), REP_OK);
  for (const CreateCase& c : cases) {
    // out starts as a non-null address, so the null expected after a failure must have been
    // written by the call.
    void* out = &outer_object;
    int r = create_(c.outer ? outer_object : nullptr, c.clsid, c.iid, c.nullOut ? nullptr : &out);
    EXPECT_EQ(r, c.result) << c.what;
    if (r == REP_OK) {
      ASSERT_NE(out, nullptr) << c.what;
      // A Release that answers 0 shows that creation handed out exactly one reference: the count
      // starts at 0 and QueryInterface adds the one.
      EXPECT_EQ(static_cast<ISupport*>(out)->Release(), 0) << c.what;
    } else if (!c.nullOut) {
      EXPECT_EQ(out, nullptr) << c.what;
    }
    EXPECT_EQ(can_unload_(), 0) << c.what;  // only the outer object lives
  }
  EXPECT_EQ(outer_object->Release(), 0);
  EXPECT_EQ(can_unload_(), 1);
}

TEST_F(ModuleEntryPoints, LiveObjectCountDecidesUnload) {
  EXPECT_EQ(can_unload_(), 1);
  IAlpha* a = nullptr;
  IBeta* b = nullptr;
  ASSERT_EQ(create_(nullptr, kAlphaClass, IAlpha::IID, reinterpret_cast<void**>(&a)), REP_OK);
  ASSERT_EQ(create_(nullptr, kBetaClass, IBeta::IID, reinterpret_cast<void**>(&b)), REP_OK);
  // Alpha starts with kind 1 and keeps it unless its constructor reads another value from the
  // registry.
  EXPECT_EQ(a->Kind(), 1);
  EXPECT_EQ(b->Twice(21), 42);
  EXPECT_EQ(can_unload_(), 0);

  // A failed QueryInterface of a new object leaves the count as it was.
  void* out = &out;
  EXPECT_EQ(create_(nullptr, kBetaClass, IAlpha::IID, &out), REP_E_NOINTERFACE);

  // References of an object and QueryInterface across its interfaces.
  EXPECT_EQ(a->AddRef(), 2);
  // The count of a is 1 after creation, 2 after AddRef and 3 after this QueryInterface. The two
  // refused queries add nothing, so the three Releases answer 2, 1 and 0.
  ISupport* s = nullptr;
  ASSERT_EQ(a->QueryInterface(ISupport::IID, reinterpret_cast<void**>(&s)), REP_OK);
  EXPECT_EQ(s, static_cast<ISupport*>(a));
  EXPECT_EQ(a->QueryInterface(IBeta::IID, &out), REP_E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(a->QueryInterface(IAlpha::IID, nullptr), REP_E_POINTER);
  EXPECT_EQ(a->Release(), 2);
  EXPECT_EQ(s->Release(), 1);
  EXPECT_EQ(a->Release(), 0);
  EXPECT_EQ(can_unload_(), 0);  // b still lives
  EXPECT_EQ(b->Release(), 0);
  EXPECT_EQ(can_unload_(), 1);

  // The earlier failed creation ran while a and b kept the module busy. Now nothing else lives, so
  // the Alpha that is built and refused has to bring the count back to exactly zero.
  out = &out;
  EXPECT_EQ(create_(nullptr, kAlphaClass, IBeta::IID, &out), REP_E_NOINTERFACE);
  EXPECT_EQ(can_unload_(), 1);
}

// Gives the stored bytes as they are, with any NUL. The query without a buffer finds out whether
// the value exists and what type it has; the bytes are fetched afterwards.
std::string ListValue(const char* list, int id, DWORD* type = nullptr) {
  RegKey key;
  if (key.Open(HKEY_LOCAL_MACHINE, std::string("Software\\Vequor\\Tovra\\") + list) != ERROR_SUCCESS) return "-";
  std::vector<std::uint8_t> data;
  DWORD t = 0;
  if (key.QueryValue(std::to_string(id), &t, nullptr, nullptr) != ERROR_SUCCESS) return "-";
  if (type) *type = t;
  key.QueryBinary(std::to_string(id), data);
  return std::string(data.begin(), data.end());
}

// The class key is named by the text form of the id. A missing key and a missing ModulePath both
// give "-", so the tests cannot tell these two apart.
std::string RegisteredModule(const zqID& clsid) {
  char text[kzqIDTextSize];
  zqIDToTextBuffer(clsid, text, sizeof text);
  RegKey key;
  std::string path;
  if (key.Open(HKEY_LOCAL_MACHINE, std::string("Software\\Vequor\\ZQRep\\Classes\\") + text) != ERROR_SUCCESS ||
      key.QueryString("ModulePath", path) != ERROR_SUCCESS)
    return "-";
  return path;
}

TEST_F(ModuleEntryPoints, RegistrationWritesClassesAndLists) {
  // The path is recorded exactly as passed, without being compared to the file that was loaded.
  ASSERT_EQ(register_("/opt/tovra/ZqTestModule.so"), 0);
  EXPECT_EQ(RegisteredModule(kAlphaClass), "/opt/tovra/ZqTestModule.so");
  EXPECT_EQ(RegisteredModule(kBetaClass), "/opt/tovra/ZqTestModule.so");
  // The length 39 includes the NUL, which ListValue returns as part of the stored data.
  const std::string alpha("{a0a0a0a0-c78d-11d2-978d-4e21b7c05d93}\0", 39);
  const std::string beta("{b0b0b0b0-c78d-11d2-978d-4e21b7c05d93}\0", 39);
  DWORD type = 0;
  EXPECT_EQ(ListValue("RTTCID", kAlphaType, &type), alpha);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(ListValue("RSPPCID", kAlphaStep), alpha);
  EXPECT_EQ(ListValue("RSLPPCID", kBetaPosition), beta);

  // Unregistering a path that is not the registered one leaves the classes.
  ASSERT_EQ(unregister_("/elsewhere/ZqTestModule.so"), 0);
  EXPECT_EQ(RegisteredModule(kAlphaClass), "/opt/tovra/ZqTestModule.so");
  ASSERT_EQ(unregister_("/opt/tovra/ZqTestModule.so"), 0);
  EXPECT_EQ(RegisteredModule(kAlphaClass), "-");
  EXPECT_EQ(RegisteredModule(kBetaClass), "-");
  EXPECT_EQ(ListValue("RTTCID", kAlphaType), "-");
  EXPECT_EQ(ListValue("RSPPCID", kAlphaStep), "-");
  EXPECT_EQ(ListValue("RSLPPCID", kBetaPosition), beta);  // closing steps stay

  // The self-registration entry points name the module's own file.
  ASSERT_EQ(dll_register_(), 0);
  // This compares exact text, so ModuleFile has to yield the same spelling of the path as the
  // module finds for itself.
  EXPECT_EQ(RegisteredModule(kBetaClass), ModuleFile());
  ASSERT_EQ(dll_unregister_(), 0);
  EXPECT_EQ(RegisteredModule(kBetaClass), "-");
}

}  // namespace
