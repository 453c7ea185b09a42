/*
 * Writes and removes registry entries from constant tables. Apply walks a table row by row,
 * creating each key and setting its value, and both registrations go through it. Removal works on
 * whole keys instead, so the subkeys in the tables need no list of their own. The program's AppID
 * and the script classes are registered apart, tied together by kServiceAppId.
 */
#include "service/com_registration.h"

#include <iterator>
#include <string>

#include "platform/registry.h"
#include "remote/script_protocol.h"

namespace tovra {
namespace {

// A default value ("" as name) or a named value under a key of
// HKEY_CLASSES_ROOT; no name makes the key only. "%MODULE%" stands for the
// program's path.
struct RegValue {
  std::string key;
  const char* name;
  std::string text;
};

// The key strings are built at start-up in the order they are written here, and the tables copy
// them, so each must stay above the table that uses it.
const std::string kAppIdKey = std::string("AppID\\") + kServiceAppId;

const RegValue kAppIdValues[] = {
    {kAppIdKey, "", "Tovra"},
    {"AppID\\TovraSrv.EXE", "AppID", kServiceAppId},
};

const std::string kScriptClassKey = std::string("CLSID\\") + kTovraScriptClassId;
const std::string kScript2ClassKey = std::string("CLSID\\") + kTovraScript2ClassId;

const RegValue kClassValues[] = {
    {kTovraScriptProgId, "", "TovraScript Class"},
    {std::string(kTovraScriptProgId) + "\\CLSID", "", kTovraScriptClassId},
    {kTovraScriptIndependentProgId, "", "TovraScript Class"},
    {std::string(kTovraScriptIndependentProgId) + "\\CurVer", "", kTovraScriptProgId},
    {kScriptClassKey, "", "TovraScript Class"},
    {kScriptClassKey, "AppID", kServiceAppId},
    {kScriptClassKey + "\\ProgID", "", kTovraScriptProgId},
    {kScriptClassKey + "\\VersionIndependentProgID", "", kTovraScriptIndependentProgId},
    {kScriptClassKey + "\\Programmable", nullptr, {}},
    {kScriptClassKey + "\\LocalServer32", "", "%MODULE%"},
    {kTovraScript2ProgId, "", "TovraScript2 Class"},
    {std::string(kTovraScript2ProgId) + "\\CLSID", "", kTovraScript2ClassId},
    {kTovraScript2IndependentProgId, "", "TovraScript2 Class"},
    {std::string(kTovraScript2IndependentProgId) + "\\CLSID", "", kTovraScript2ClassId},
    {kScript2ClassKey, "", "TovraScript2 Class"},
    {kScript2ClassKey, "AppID", kServiceAppId},
    {kScript2ClassKey + "\\ProgID", "", kTovraScript2ProgId},
    {kScript2ClassKey + "\\VersionIndependentProgID", "", kTovraScript2IndependentProgId},
    {kScript2ClassKey + "\\LocalServer32", "", "%MODULE%"},
};

// The keys the class registration owns, each removed whole.
const std::string kClassKeys[] = {
    kTovraScriptProgId, kTovraScriptIndependentProgId, kScriptClassKey,
    kTovraScript2ProgId, kTovraScript2IndependentProgId, kScript2ClassKey,
};

// Stops at the first failure and answers its code. Rows written before it stay, so a failed
// registration can be partial.
long Apply(const RegValue* begin, const RegValue* end, const std::string& module_path) {
  for (const RegValue* v = begin; v != end; ++v) {
    RegKey key;
    if (const LONG r = key.Create(HKEY_CLASSES_ROOT, v->key.c_str()); r != ERROR_SUCCESS) return r;
    // A null name is done once the key exists, as for "Programmable"; an empty name goes on and
    // sets the key's default value.
    if (!v->name) continue;
    // The placeholder is replaced only when it is the whole text, not inside a longer one.
    const std::string& text = v->text == "%MODULE%" ? module_path : v->text;
    if (const LONG r = key.SetString(v->name, text); r != ERROR_SUCCESS) return r;
  }
  return ERROR_SUCCESS;
}

void DeleteTree(const char* path) {
  RegKey root;
  if (root.Open(HKEY_CLASSES_ROOT, "") == ERROR_SUCCESS) root.DeleteTree(path);
}

}  // namespace

// No row of this table holds "%MODULE%", so an empty module path is enough.
long RegisterAppId() { return Apply(std::begin(kAppIdValues), std::end(kAppIdValues), {}); }

void UnregisterAppId() {
  DeleteTree(kAppIdKey.c_str());
  DeleteTree("AppID\\TovraSrv.EXE");
}

long RegisterScriptClasses(const std::string& module_path) {
  // ForceRemove: what an older registration left under a CLSID key goes.
  for (const std::string& key : kClassKeys)
    if (key.rfind("CLSID\\", 0) == 0) DeleteTree(key.c_str());
  return Apply(std::begin(kClassValues), std::end(kClassValues), module_path);
}

// The AppID keys are not in kClassKeys; UnregisterAppId removes those.
void UnregisterScriptClasses() {
  for (const std::string& key : kClassKeys) DeleteTree(key.c_str());
}

}  // namespace tovra
