// The functions that write a package: create, append, wrap, rebuild, delete.

#include "package/script/script_functions.h"
#include "package/script/script_params.h"
#include "platform/ascii_case.h"

namespace tovra::pkg {

namespace {

DataValue NewResult() {
  DataValue result, files;
  result.SetBasicType(bt_map);
  files.SetBasicType(bt_array);
  result.SetAt("PackageFile", files);
  return result;
}

void SetError(DataValue& result, const std::string& text) { result.SetAt("ErrorMessage", DataValue(text)); }

// Reads the single parameter map; false, with the error in the result, when
// the call cannot go on.
bool ReadMap(DataValue** args, int argc, DataValue& result, const char* count_error, PkgScriptParams& p) {
  if (argc != 1) {
    SetError(result, count_error);
    return false;
  }
  const std::string error = ParseParameters(*args[0], p);
  if (!error.empty()) {
    SetError(result, error);
    return false;
  }
  return true;
}

bool Required(DataValue& result, const PkgScriptParams& p, bool file_list_required) {
  std::string missing;
  if (p.packageFile.empty()) missing += "\"PackageFile\" ";
  if (file_list_required && !p.hasFileList) missing += "\"FileList\" ";
  if (missing.empty()) return true;
  SetError(result, missing + " is required.");
  return false;
}

// The first error line of the call on this thread: it names what failed
// (the file of the list that is missing, say), which the code alone does not.
thread_local std::string* first_error = nullptr;
void KeepFirstError(const char* text) {
  if (first_error && first_error->empty() && text) *first_error = text;
}

DataValue AddToPackage(DataValue** args, int argc, int create, int wrap, const char* count_error,
                       const char* prefix) {
  DataValue result = NewResult();
  PkgScriptParams p;
  p.wrap = wrap;
  if (!ReadMap(args, argc, result, count_error, p) || !Required(result, p, true)) return result;
  p.params.create = create;
  std::string error;
  first_error = &error;
  p.params.error = KeepFirstError;
  const int code = Add2Pkg(&p.params);
  first_error = nullptr;
  FillResult(result, code, prefix, p.outFileName, p.params.partCount, error);
  return result;
}

uint32_t EditOption(const DataValue& map) {
  std::string text;
  if (!MapString(map, "EditOption", text) || text.empty()) return PKG_EDIT_COPY;
  switch (AsciiUpperByte(text[0])) {
    case 'D': return PKG_EDIT_DROP;
    case 'U': return PKG_EDIT_REFRESH;
    case 'R': return PKG_EDIT_REPLACE;
    default: return PKG_EDIT_COPY;
  }
}

}  // namespace

DataValue CreatePackage(DataValue** args, int argc) {
  return AddToPackage(args, argc, 1, 0, "One argument expected", "Error on CreatePackage: ");
}

DataValue AppendPackage(DataValue** args, int argc) {
  return AddToPackage(args, argc, 0, 0, "One argument expected.", "Error on AppendPackage: ");
}

DataValue WrapInPackage(DataValue** args, int argc) {
  return AddToPackage(args, argc, 0, 1, "One argument expected", "Error on WrapPackage: ");
}

DataValue RebuildPackage(DataValue** args, int argc) {
  DataValue result = NewResult();
  PkgScriptParams p;
  if (!ReadMap(args, argc, result, "One argument expected", p) || !Required(result, p, false)) return result;
  const uint32_t edit = EditOption(*args[0]);
  for (PkgFileEntry* r = p.Records(); r && r->path; ++r) r->edit = edit;
  unsigned parts = 0;
  // An empty size text means none: an empty split-on-entry text read as the
  // size 0 would store every file uncompressed in a part of its own.
  const int code = RebuildPkg(p.packageFile.c_str(), p.Records(), p.wholeName, NoneWhenEmpty(p.splitSize),
                              NoneWhenEmpty(p.splitOnEntrySize), &parts, p.outFileName, nullptr);
  FillResult(result, code, "Error on RebuildPackage: ", p.outFileName, parts);
  return result;
}

DataValue DeleteFromPackage(DataValue** args, int argc) {
  DataValue result = NewResult();
  PkgScriptParams p;
  if (!ReadMap(args, argc, result, "One argument expected", p) || !Required(result, p, false)) return result;
  unsigned parts = 0;
  const int code = DeleteFromPkg(p.packageFile.c_str(), p.Records(), p.wholeName, &parts, p.outFileName, nullptr);
  FillResult(result, code, "Error on DeletePackage: ", p.outFileName, parts);
  return result;
}

}  // namespace tovra::pkg
