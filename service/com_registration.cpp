#include "service/com_registration.h"

#include "platform/registry.h"

namespace tovra {
namespace {

// A default value ("" as name) or a named value under a key of
// HKEY_CLASSES_ROOT; "%MODULE%" stands for the program's path.
struct RegValue {
  const char* key;
  const char* name;
  const char* text;
};

constexpr RegValue kAppIdValues[] = {
    {"AppID\\{1B342C02-D725-11D2-AAA7-7A3D90E4C218}", "", "Tovra"},
    {"AppID\\TovraSrv.EXE", "AppID", kServiceAppId},
};

constexpr RegValue kClassValues[] = {
    {"TovraScript.TovraScript.1", "", "TovraScript Class"},
    {"TovraScript.TovraScript.1\\CLSID", "", "{1B342C0F-D725-11D2-AAA7-7A3D90E4C218}"},
    {"TovraScript.TovraScript", "", "TovraScript Class"},
    {"TovraScript.TovraScript\\CurVer", "", "TovraScript.TovraScript.1"},
    {"CLSID\\{1B342C0F-D725-11D2-AAA7-7A3D90E4C218}", "", "TovraScript Class"},
    {"CLSID\\{1B342C0F-D725-11D2-AAA7-7A3D90E4C218}", "AppID", kServiceAppId},
    {"CLSID\\{1B342C0F-D725-11D2-AAA7-7A3D90E4C218}\\ProgID", "", "TovraScript.TovraScript.1"},
    {"CLSID\\{1B342C0F-D725-11D2-AAA7-7A3D90E4C218}\\VersionIndependentProgID", "", "TovraScript.TovraScript"},
    {"CLSID\\{1B342C0F-D725-11D2-AAA7-7A3D90E4C218}\\Programmable", nullptr, nullptr},
    {"CLSID\\{1B342C0F-D725-11D2-AAA7-7A3D90E4C218}\\LocalServer32", "", "%MODULE%"},
    {"TovraScriptService.TovraScript2.1", "", "TovraScript2 Class"},
    {"TovraScriptService.TovraScript2.1\\CLSID", "", "{65C67AD2-848C-11D3-B4BA-2C58E9F7A164}"},
    {"TovraScriptService.TovraScript2", "", "TovraScript2 Class"},
    {"TovraScriptService.TovraScript2\\CLSID", "", "{65C67AD2-848C-11D3-B4BA-2C58E9F7A164}"},
    {"CLSID\\{65C67AD2-848C-11D3-B4BA-2C58E9F7A164}", "", "TovraScript2 Class"},
    {"CLSID\\{65C67AD2-848C-11D3-B4BA-2C58E9F7A164}", "AppID", kServiceAppId},
    {"CLSID\\{65C67AD2-848C-11D3-B4BA-2C58E9F7A164}\\ProgID", "", "TovraScriptService.TovraScript2.1"},
    {"CLSID\\{65C67AD2-848C-11D3-B4BA-2C58E9F7A164}\\VersionIndependentProgID", "", "TovraScriptService.TovraScript2"},
    {"CLSID\\{65C67AD2-848C-11D3-B4BA-2C58E9F7A164}\\LocalServer32", "", "%MODULE%"},
};

// The keys the class registration owns, each removed whole.
constexpr const char* kClassKeys[] = {
    "TovraScript.TovraScript.1",
    "TovraScript.TovraScript",
    "CLSID\\{1B342C0F-D725-11D2-AAA7-7A3D90E4C218}",
    "TovraScriptService.TovraScript2.1",
    "TovraScriptService.TovraScript2",
    "CLSID\\{65C67AD2-848C-11D3-B4BA-2C58E9F7A164}",
};

long Apply(const RegValue* begin, const RegValue* end, const std::string& modulePath) {
  for (const RegValue* v = begin; v != end; ++v) {
    RegKey key;
    if (const LONG r = key.Create(HKEY_CLASSES_ROOT, v->key); r != ERROR_SUCCESS) return r;
    if (!v->name) continue;
    const std::string text = std::string(v->text) == "%MODULE%" ? modulePath : std::string(v->text);
    if (const LONG r = key.SetString(v->name, text); r != ERROR_SUCCESS) return r;
  }
  return ERROR_SUCCESS;
}

void DeleteTree(const char* path) {
  RegKey root;
  if (root.Open(HKEY_CLASSES_ROOT, "") == ERROR_SUCCESS) root.DeleteTree(path);
}

}  // namespace

long RegisterAppId() { return Apply(std::begin(kAppIdValues), std::end(kAppIdValues), {}); }

void UnregisterAppId() {
  DeleteTree("AppID\\{1B342C02-D725-11D2-AAA7-7A3D90E4C218}");
  DeleteTree("AppID\\TovraSrv.EXE");
}

long RegisterScriptClasses(const std::string& modulePath) {
  // ForceRemove: what an older registration left under a CLSID key goes.
  for (const char* key : kClassKeys)
    if (std::string(key).rfind("CLSID\\", 0) == 0) DeleteTree(key);
  return Apply(std::begin(kClassValues), std::end(kClassValues), modulePath);
}

void UnregisterScriptClasses() {
  for (const char* key : kClassKeys) DeleteTree(key);
}

}  // namespace tovra
