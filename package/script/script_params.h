// How a script's parameter map becomes the blocks of the exported package
// functions, how extra information travels between maps and ExtraInfoLists,
// and how a writing function's outcome goes back to the script as a map.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "package/pkg_functions.h"
#include "values/data_value.h"

namespace tovra::pkg {

// Everything one call of a parameter-map function reads from its map. The
// PkgParams block and the file-list records point into the fields, so the
// object is neither copied nor moved.
struct PkgScriptParams {
  PkgScriptParams() = default;
  PkgScriptParams(const PkgScriptParams&) = delete;
  PkgScriptParams& operator=(const PkgScriptParams&) = delete;

  std::string packageFile, baseDirectory, prefixPath, packageName, packageComment, mainFile, autoScript,
      splitSize, splitOnEntrySize;
  char outFileName[PKG_MAX_PATH] = {};
  int wholeName = 0;
  // The single "WrapFile" value; WrapInPackage sets 1 before the map is read.
  int wrap = 0;
  PkgParams params{};
  bool hasFileList = false;
  std::vector<std::string> fileNames;
  std::vector<PkgFileEntry> records;  // one per file name, then a zero record
  std::vector<std::unique_ptr<ExtraInfoList>> entryExtra;
  ExtraInfoList packageExtra;

  // The file-list records, or none when the map gave no "FileList".
  PkgFileEntry* Records() { return hasFileList ? records.data() : nullptr; }
};

// Reads the map into the block; the error text, empty on success.
std::string ParseParameters(const DataValue& map, PkgScriptParams& p);

std::string ExtraInfoFromMap(const DataValue& map, ExtraInfoList& list);
std::string ExtraInfoFromArray(const DataValue& array, std::vector<std::unique_ptr<ExtraInfoList>>& lists,
                               size_t count);
DataValue ExtraInfoToMap(const ExtraInfoList& list);
// The same for extra information as a package stores it.
DataValue ExtraInfoToMap(const uint8_t* raw, uint32_t length);

// "ErrorMessage" and "PackageFile" of a writing function's result.
void FillResult(DataValue& result, int code, const char* prefix, const char* out_file_name, unsigned part_count,
                const std::string& detail = {});

// The text of a package result code (at most 255 characters), or none when
// no package object can be made to give it.
bool PkgErrorText(int code, std::string& text);
// The names of a package's parts: base and extension, then base.1 to
// base.(count - 1), each with the extension.
DataValue PartFileNames(const std::string& base, const std::string& extension, unsigned count);

inline const char* NoneWhenEmpty(const std::string& s) { return s.empty() ? nullptr : s.c_str(); }

// A map's string entry; false when the key is absent or holds another type.
bool MapString(const DataValue& map, const char* key, std::string& out);
bool MapInt(const DataValue& map, const char* key, std::int64_t& out);

}  // namespace tovra::pkg
