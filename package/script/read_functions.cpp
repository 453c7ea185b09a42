// The functions that read a package or take entries out of it: list, extract,
// unwrap, and the one that takes the autoscript mark away.
#include <new>

#include "platform/little_endian.h"
#include "package/pkg_common.h"
#include "package/script/script_functions.h"
#include "package/script/script_params.h"
#include "platform/ascii_case.h"

namespace tovra::pkg {

namespace {

DataValue NewOf(basic_type t) {
  DataValue v;
  v.SetBasicType(t);
  return v;
}

// Appends to the array held under the key.
void Append(DataValue& map, const char* key, const DataValue& value) {
  DataValue* array = nullptr;
  if (map.ElementAt(key, &array)) array->Add(value);
}

std::string CodeText(int code) {
  std::string text;
  PkgErrorText(code, text);
  return text;
}

// What ExtractFromPackage and UnwrapPackage read from their map.
struct ExtractParameters {
  std::string packageFile, destination;
  // Tells a missing "FileList" from an empty one: the first passes a null list to ExtractFromPkg,
  // the second a list that ends at its first record.
  bool hasFileList = false;
  std::vector<std::string> names;
  // The paths point into the strings in names, so names must not change, and this object must
  // live, until the extraction is done.
  std::vector<PkgFileEntry> records;
  PkgOverwriteMode mode = PKG_OVERWRITE_NEVER;
  uint32_t flags = 0;

  // The error text, empty on success.
  std::string Read(const DataValue& map, bool with_file_list) try {
    if (!MapString(map, "PackageFile", packageFile)) {
      // A key that is absent passes here and is reported by Extract as required. This error is for
      // a key that is present but does not yield a string.
      DataValue given;
      if (map.GetValueAt("PackageFile", given)) return "Ivalid \"PackageFile\" or internal error";
    }
    MapString(map, "BaseDirectory", destination);
    DataValue list;
    if (with_file_list && map.GetValueAt("FileList", list)) {
      hasFileList = true;
      std::string name;
      // A single string is taken as a list of one name.
      if (list.RetrieveValue(name)) {
        names.push_back(name);
      } else if (list.GetBasicType() == bt_array) {
        for (int i = 0; i < list.GetSize(); ++i) {
          DataValue element;
          if (!list.GetValueAt(i, element) || !element.RetrieveValue(name))
            return "Error retrieving the \"FileList\" key";
          names.push_back(name);
        }
      } else {
        return "Invalid \"FileList\": string or array of string expected";
      }
      // Done after the last push_back, since a growing vector moves its strings and the c_str()
      // pointers would go stale. The additional zeroed record has a null path and ends the list:
      // two names give three records.
      records.assign(names.size() + 1, PkgFileEntry{});
      for (size_t i = 0; i < names.size(); ++i) records[i].path = names[i].c_str();
    }
    std::int64_t v = 0;
    // These switches are on for the value 1 alone; 2 or -1 leaves them off just like a missing
    // key.
    if (MapInt(map, "RecurseSubDir", v) && v == 1) flags |= PKG_MATCH_WHOLE_NAME;
    if (MapInt(map, "StripPath", v) && v == 1) flags |= PKG_EXTRACT_STRIP_PATH;
    if (MapInt(map, "Salvage", v) && v == 1) flags |= PKG_SALVAGE;
    std::string overwrite;
    if (MapString(map, "Overwrite", overwrite)) {
      // The first character that is not white space decides, in either case: " always" gives
      // PKG_OVERWRITE_ALWAYS and "older" PKG_OVERWRITE_OLDER. Other words and blank text give
      // PKG_OVERWRITE_NEVER.
      const size_t first = overwrite.find_first_not_of(" \t\r\n\v\f");
      const char c = first == std::string::npos ? '\0' : AsciiUpperByte(overwrite[first]);
      mode = c == 'A' ? PKG_OVERWRITE_ALWAYS : c == 'O' ? PKG_OVERWRITE_OLDER : PKG_OVERWRITE_NEVER;
    }
    return {};
  } catch (const std::bad_alloc&) {
    return "Error memory";
  }
};

// Does the work for both script functions. Unwrapping differs in two points: a "FileList" in the
// map is not read, so the list passed on is null, and PKG_EXTRACT_TAKE_OUT is added to the flags.
// Failures come back as text, not as exceptions or codes.
DataValue Extract(DataValue** args, int argc, bool unwrap) {
  if (argc != 1) return DataValue("Invalid number of arguments");
  ExtractParameters p;
  const std::string error = p.Read(*args[0], !unwrap);
  if (!error.empty()) return DataValue(error);
  if (p.packageFile.empty()) return DataValue("\"PackageFile\"  is required.");
  if (unwrap) p.flags |= PKG_EXTRACT_TAKE_OUT;
  const int code = ExtractFromPkg(p.packageFile.c_str(), p.hasFileList ? p.records.data() : nullptr,
                                  p.destination.c_str(), p.mode, p.flags, nullptr);
  if (code == 0) return DataValue("");
  return DataValue(
      Format("Error %s the package: %s", unwrap ? "unwraping" : "extracting from", CodeText(code).c_str()));
}

// Fills the entry arrays of a listing, newest entry first; false after a
// read error, with the error in "ErrorMessage".
bool ListEntries(IPackageFile* pkg, const std::string& path, DataValue& result) {
  // The arrays run in parallel: index i stands for the same entry in each of them. A pass must
  // therefore append to all six or, as for a skipped piece, to none.
  while (pkg->HasMoreEntries()) {
    const int r = pkg->NextEntry(0);
    if (r == PKG_E_NO_MORE_ENTRIES) break;
    if (r != 0) {
      result.SetAt("ErrorMessage",
                   DataValue(Format("Error reading the package %s: %s", path.c_str(), pkg->ErrorText(r))));
      // Entries appended before the error stay in the result.
      return false;
    }
    uint8_t block[PKG_BLOCK_SIZE];
    pkg->CopyEntryBlock(block, sizeof block);
    const uint32_t flags = LoadU32(block + 6);
    // An entry split over parts has several records, and those flagged as continued are passed
    // over. One stored in three pieces is thus listed once, from its last piece, the one whose
    // record holds the comment.
    if (flags & PKG_ENTRY_CONTINUED) continue;
    std::string name = pkg->GetEntryName();
    if ((flags & PKG_ENTRY_DIRECTORY) && (name.empty() || name.back() != '\\')) name += '\\';
    uint32_t extra_length = 0;
    const uint8_t* extra = pkg->GetEntryExtraInfo(&extra_length);
    Append(result, "Comments", DataValue(pkg->GetEntryComment()));
    Append(result, "OriginalSizes", DataValue(static_cast<std::int64_t>(LoadU64(block + 10))));
    Append(result, "DateTimes", DataValue(static_cast<std::int64_t>(LoadU64(block + 26))));
    Append(result, "FlagsCompressed", DataValue((flags & PKG_ENTRY_COMPRESSED) ? 1 : 0));
    Append(result, "FileNames", DataValue(name));
    Append(result, "EntriesExtraInfo", ExtraInfoToMap(extra, extra_length));
    // Set at each hit, so if several entries carry the flag, the one met last in the walk, which
    // is the oldest, remains.
    if (flags & PKG_ENTRY_MAINFILE) result.SetAt("MainFile", DataValue(name));
    if (flags & PKG_ENTRY_AUTOSCRIPT) result.SetAt("AutoScript", DataValue(name));
  }
  return true;
}

}  // namespace

DataValue ExtractFromPackage(DataValue** args, int argc) { return Extract(args, argc, false); }

DataValue UnwrapPackage(DataValue** args, int argc) { return Extract(args, argc, true); }

DataValue ListPackage(DataValue** args, int argc) {
  // The keys are all created before the first possible failure, so a script finds the same map
  // layout whether or not the package could be read.
  DataValue result = NewOf(bt_map);
  for (const char* key : {"ErrorMessage", "PackageName", "PackageComment", "MainFile", "AutoScript"})
    result.SetAt(key, DataValue(""));
  result.SetAt("PackageTime", DataValue(0));
  result.SetAt("PackageSplitSize", DataValue(0));
  result.SetAt("PackageExtraInfo", DataValue(0));
  for (const char* key :
       {"PackageFile", "FileNames", "Comments", "DateTimes", "OriginalSizes", "FlagsCompressed", "EntriesExtraInfo"})
    result.SetAt(key, NewOf(bt_array));

  std::string path;
  if (argc != 1 || !args[0]->RetrieveValue(path)) {
    result.SetAt("ErrorMessage", DataValue("Invalid package name"));
    return result;
  }
  PkgSession s;
  if (!s.Made()) {
    result.SetAt("ErrorMessage", DataValue("Failed to create packager instance"));
    return result;
  }
  int r = s->Open(path.c_str(), PKG_ACCESS_READ, PKG_OPEN_EXISTING, PKG_PARTS_ALL);
  // A package without trailer still lists its entries.
  if (r != 0 && r != PKG_E_NO_PACKAGE_INFO) {
    result.SetAt("ErrorMessage",
                 DataValue(Format("Failed to open the package %s: %s", path.c_str(), s->ErrorText(r))));
    return result;
  }
  // The offsets used below are those of TrailerRecord: 14 for the split size, 26 for the time and
  // 34 for the part number.
  uint8_t trailer[PKG_BLOCK_SIZE];
  s->CopyTrailerBlock(trailer, sizeof trailer);
  result.SetAt("PackageName", DataValue(s->GetPackageName()));
  result.SetAt("PackageComment", DataValue(s->GetPackageComment()));
  result.SetAt("PackageTime", DataValue(static_cast<std::int64_t>(LoadU64(trailer + 26))));
  result.SetAt("PackageSplitSize", DataValue(static_cast<std::int64_t>(LoadU64(trailer + 14))));
  uint32_t extra_length = 0;
  const uint8_t* extra = s->GetPackageExtraInfo(&extra_length);
  result.SetAt("PackageExtraInfo", ExtraInfoToMap(extra, extra_length));
  if ((r = s->InitIteration(0xFFFF, 0)) != 0) {
    result.SetAt("ErrorMessage", DataValue(Format("Error reading the package %s: %s", path.c_str(), s->ErrorText(r))));
    return result;
  }
  // Part numbers start at 0, so a trailer with part number 2 stands for 3 files.
  result.SetAt("PackageFile", PartFileNames(s->GetBasePath(), s->GetExtension(), LoadU16(trailer + 34) + 1u));
  result.SetAt("ErrorMessage", DataValue(""));
  // The return value can be ignored: on failure the message is already in the result, next to the
  // entries read so far.
  ListEntries(s.pkg, path, result);
  s->Close();
  return result;
}

DataValue DisableAutoScript(DataValue** args, int argc) {
  std::string path;
  if (argc != 1 || !args[0]->RetrieveValue(path)) return DataValue("Invalid PackageName or Internal Error");
  // Fields other than path and autoScript stay zero. path is borrowed from the local string, which
  // lives until the call is over.
  PkgParams p{};
  p.path = path.c_str();
  p.autoScript = "";
  const int code = SetPackageInfo(&p);
  if (code == 0) return DataValue("");
  return DataValue(Format("Error on DisableAutoscript: %s", CodeText(code).c_str()));
}

}  // namespace tovra::pkg
