/*
 * Turns a script's parameter map into the PkgParams block of the exported functions and turns
 * their outcome back into a map. ParseParameters copies the keys into the strings of one
 * PkgScriptParams, has ParseFiles build the per-file records, and last fills the block with
 * pointers into that same object, so its strings and vectors must stay unchanged while the block
 * is in use. Errors travel as returned text, empty on success, and running out of memory there
 * becomes such a text too.
 */
#include "package/script/script_params.h"

#include <cctype>
#include <cstring>
#include <new>

#include "package/pkg_common.h"
#include "package/qpk.h"

namespace tovra::pkg {

namespace {

constexpr const char* kNoMemory = "Not Enough Memory";

// A decimal number as _atoi64 reads it: blanks, a sign, digits, and nothing
// after them looked at. Saturates instead of overflowing.
std::int64_t Atoi64(const char* s) {
  while (std::isspace(static_cast<unsigned char>(*s))) ++s;
  const bool negative = *s == '-';
  if (*s == '-' || *s == '+') ++s;
  std::int64_t v = 0;
  for (; std::isdigit(static_cast<unsigned char>(*s)); ++s) {
    // Up to this bound, 922337203685477579, another digit fits even when it is a 9, so the
    // multiplication below cannot overflow.
    if (v > (INT64_MAX - 9) / 10) return negative ? INT64_MIN : INT64_MAX;
    v = v * 10 + (*s - '0');
  }
  return negative ? -v : v;
}

// Any other type of a text key gives the empty text.
std::string TextOrEmpty(const DataValue& map, const char* key) {
  std::string text;
  MapString(map, key, text);
  return text;
}

bool IntFlag(const DataValue& map, const char* key) {
  std::int64_t v = 0;
  return MapInt(map, key, v) && v != 0;
}

// One value per file from an int or an array of ints; `missing` stands in
// for an element that is absent or not an int.
std::vector<int> PerFile(const DataValue& value, size_t count, int missing) {
  std::vector<int> out(count, missing);
  for (size_t i = 0; i < count; ++i) {
    DataValue element;
    std::int64_t v;
    // An element past the array's end or of another type keeps `missing`: with {0}, two files and
    // missing 1 the result is {0,1}. Elements beyond `count` are not read.
    if (value.GetValueAt(static_cast<int>(i), element) && element.RetrieveValue(v)) out[i] = v != 0;
  }
  return out;
}

std::string ParseFileList(const DataValue& list, PkgScriptParams& p) {
  std::string path;
  if (list.RetrieveValue(path)) {
    p.fileNames.push_back(path);
    return {};
  }
  if (list.GetBasicType() != bt_array) return "Invalid \"FileList\": string or array of string expected";
  for (int i = 0; i < list.GetSize(); ++i) {
    DataValue element;
    // A hole fails the whole call, as in {"a",,"b"}: skipping it would shift the later names
    // against their compress, wrap and extra values.
    if (!list.GetValueAt(i, element) || !element.RetrieveValue(path)) return "Error reading the \"FileList\"";
    p.fileNames.push_back(path);
  }
  return {};
}

std::string ParseFiles(const DataValue& map, PkgScriptParams& p) {
  DataValue list;
  if (!map.GetValueAt("FileList", list)) return {};
  p.hasFileList = true;
  const basic_type t = list.GetBasicType();
  const size_t count = t == bt_string ? 1 : t == bt_array ? static_cast<size_t>(list.GetSize()) : 0;
  for (size_t i = 0; i < count; ++i) p.entryExtra.push_back(std::make_unique<ExtraInfoList>());

  DataValue extra;
  std::string error;
  if (map.GetValueAt("EntriesExtraInfo", extra)) {
    if (extra.GetBasicType() == bt_map) {
      if (count > 0) error = ExtraInfoFromMap(extra, *p.entryExtra[0]);
    } else if (extra.GetBasicType() == bt_array) {
      error = ExtraInfoFromArray(extra, p.entryExtra, count);
    } else {
      error = "Invalid \"EntriesExtraInfo\": map or array of maps of size \"FileList\" expected";
    }
    if (!error.empty()) return error;
  }
  // Runs after the extra information, so when both keys are bad the script sees the error of
  // "EntriesExtraInfo".
  if (!(error = ParseFileList(list, p)).empty()) return error;

  std::vector<int> compress(count, 1), wrap(count, 0);
  DataValue v;
  std::int64_t single;
  if (map.GetValueAt("Compress", v)) {
    if (v.RetrieveValue(single))
      compress.assign(count, single != 0);
    else if (v.GetBasicType() == bt_array)
      compress = PerFile(v, count, 1);
  }
  bool wrap_per_file = false;
  if (map.GetValueAt("WrapFile", v)) {
    if (v.RetrieveValue(single)) {
      p.wrap = single != 0;
    } else if (v.GetBasicType() == bt_array) {
      // An array overrides the 1 that WrapInPackage sets beforehand: files without an int in it
      // are not wrapped.
      wrap = PerFile(v, count, 0);
      wrap_per_file = true;
    } else {
      p.wrap = 0;
    }
  }
  // A single value is the first file's only.
  if (!wrap_per_file && count > 0) wrap[0] = p.wrap;

  // The additional record stays zero and ends the list, as the block is given no count. The
  // records keep c_str() pointers, so fileNames must not grow after this.
  p.records.assign(count + 1, PkgFileEntry{});
  for (size_t i = 0; i < count; ++i) {
    PkgFileEntry& r = p.records[i];
    r.path = p.fileNames[i].c_str();
    r.flags = compress[i] ? uint32_t{PKG_ENTRY_COMPRESSED} : 0u;
    r.options = wrap[i] ? 1u : 0u;
    r.extra = p.entryExtra[i]->GetHead();
  }
  return {};
}

}  // namespace

bool MapString(const DataValue& map, const char* key, std::string& out) {
  DataValue v;
  return map.GetValueAt(key, v) && v.RetrieveValue(out);
}

bool MapInt(const DataValue& map, const char* key, std::int64_t& out) {
  DataValue v;
  return map.GetValueAt(key, v) && v.RetrieveValue(out);
}

// Adds entries as it walks the map and stops at the first bad one, so the list keeps what was
// added before the error.
std::string ExtraInfoFromMap(const DataValue& map, ExtraInfoList& list) {
  if (map.GetBasicType() != bt_map) return "Bad extra info, map expected";
  POSITION pos = map.GetStartPosition();
  while (pos) {
    std::string key, text;
    DataValue value;
    map.GetNextAssoc(pos, key, value);
    // A key that is not a number reads as 0 and falls to the range check, while "40000x" passes as
    // 40000.
    const std::int64_t id = Atoi64(key.c_str());
    if (id < 32769 || id > 65535) return "Extra Info IDs from 0 to 32768 reserved fo internal use";
    if (!value.RetrieveValue(text)) return "Bad extra info content, string expected";
    // The stored length counts the closing NUL: "x" takes two bytes.
    if (!list.Add(static_cast<uint32_t>(id), text.c_str(), static_cast<uint32_t>(text.size() + 1))) return kNoMemory;
  }
  return {};
}

// Goes on after a bad element, so later files still get their extra information, and answers the
// last error met. An absent element leaves its file's list empty and is no error.
std::string ExtraInfoFromArray(const DataValue& array, std::vector<std::unique_ptr<ExtraInfoList>>& lists,
                               size_t count) {
  if (array.GetBasicType() != bt_array) return "Wrong extra info argument: array of maps expected";
  std::string last;
  for (size_t i = 0; i < count && i < lists.size(); ++i) {
    DataValue element;
    if (!array.GetValueAt(static_cast<int>(i), element)) continue;
    std::string error = ExtraInfoFromMap(element, *lists[i]);
    if (!error.empty()) last = std::move(error);
  }
  return last;
}

DataValue ExtraInfoToMap(const ExtraInfoList& list) {
  DataValue map;
  map.SetBasicType(bt_map);
  for (const ExtraInfoNode* n = list.GetHead(); n; n = n->next) {
    // The data is a script's text with its NUL, but a package from elsewhere
    // may hold any bytes: the text ends at the first NUL or at the data's end.
    const char* data = reinterpret_cast<const char*>(n->data);
    map.SetAt(Format("%u", n->id).c_str(), DataValue(std::string(data, strnlen(data, n->length))));
  }
  return map;
}

DataValue ExtraInfoToMap(const uint8_t* raw, uint32_t length) {
  ExtraInfoList list;
  if (raw) list.Parse(raw, length);
  return ExtraInfoToMap(list);
}

// The try covers the whole body, so an allocation failure in ParseFiles or in a string copy also
// ends as text. `p` has to be fresh, because fileNames and entryExtra are appended to.
std::string ParseParameters(const DataValue& map, PkgScriptParams& p) try {
  DataValue file;
  if (map.GetValueAt("PackageFile", file) && !file.RetrieveValue(p.packageFile)) return "Ivalid \"PackageFile\" ";
  p.baseDirectory = TextOrEmpty(map, "BaseDirectory");
  p.prefixPath = TextOrEmpty(map, "PrefixPath");
  uint32_t options = 0;
  if (IntFlag(map, "RecurseSubDir")) options |= PKG_OPT_RECURSE;
  if (IntFlag(map, "StripPath")) {
    options |= PKG_OPT_STRIP_PATH;
    p.wholeName = 1;
  }
  if (IntFlag(map, "OmitDirectories")) options |= PKG_OPT_OMIT_DIRECTORIES;
  p.packageName = TextOrEmpty(map, "PackageName");
  p.packageComment = TextOrEmpty(map, "PackageComment");
  p.mainFile = TextOrEmpty(map, "MainFile");
  p.autoScript = TextOrEmpty(map, "AutoScript");
  DataValue split;
  // A size must come as text such as "300k": an absent key leaves it empty, and a value of another
  // type, such as the int 5, becomes "1G".
  if (map.GetValueAt("PackageSplitSize", split) && !split.RetrieveValue(p.splitSize)) p.splitSize = "1G";
  p.splitOnEntrySize = TextOrEmpty(map, "SplitOnEntrySize");
  DataValue extra;
  if (map.GetValueAt("PackageExtraInfo", extra)) ExtraInfoFromMap(extra, p.packageExtra);

  // Has to run before the block is filled: Records() hands out the address of the records it
  // builds.
  const std::string error = ParseFiles(map, p);
  if (!error.empty()) return error;

  PkgParams& b = p.params;
  b = PkgParams{};
  b.path = p.packageFile.c_str();
  b.splitSize = p.splitSize.c_str();
  b.splitOnEntrySize = p.splitOnEntrySize.c_str();
  b.files = p.Records();
  b.options = options;
  b.baseDir = p.baseDirectory.c_str();
  b.prefix = p.prefixPath.c_str();
  b.name = p.packageName.c_str();
  b.comment = p.packageComment.c_str();
  b.extra = p.packageExtra.GetHead();
  b.mainFile = NoneWhenEmpty(p.mainFile);
  b.autoScript = NoneWhenEmpty(p.autoScript);
  b.fileName = p.outFileName;
  return {};
} catch (const std::bad_alloc&) {
  return kNoMemory;
}

// `text` is written only on success, so FillResult can fall back to the bare number.
bool PkgErrorText(int code, std::string& text) {
  char buffer[256];
  if (GetPkgErrorMsg(code, buffer, sizeof buffer) != PKG_OK) return false;
  text = buffer;
  return true;
}

// With base "p", extension ".tpk" and count 3 this gives p.tpk, p.1.tpk and p.2.tpk; a count of 0
// gives an empty array.
DataValue PartFileNames(const std::string& base, const std::string& extension, unsigned count) {
  DataValue names;
  names.SetBasicType(bt_array);
  for (unsigned n = 0; n < count; ++n)
    names.Add(DataValue(n == 0 ? base + extension : Format("%s.%u%s", base.c_str(), n, extension.c_str())));
  return names;
}

void FillResult(DataValue& result, int code, const char* prefix, const char* out_file_name, unsigned part_count,
                const std::string& detail) {
  if (code != 0) {
    std::string text;
    std::string message = PkgErrorText(code, text) ? Format("%s %s", prefix, text.c_str())
                                                   : Format("%s Error number <%d>", prefix, code);
    if (!detail.empty()) message += " (" + detail + ")";
    result.SetAt("ErrorMessage", DataValue(message));
    DataValue one;
    one.SetBasicType(bt_array);
    one.Add(DataValue(""));
    result.SetAt("PackageFile", one);
    return;
  }
  const std::string name = out_file_name;
  // `ext` points into `name`, so the subtraction gives the length before the extension: 1 for
  // "p.tpk". A name without one is all base.
  const char* ext = QPK_FileExtFromPath(name.c_str());
  const size_t base_length = ext ? static_cast<size_t>(ext - name.c_str()) : name.size();
  result.SetAt("PackageFile", PartFileNames(name.substr(0, base_length), name.substr(base_length), part_count));
  result.SetAt("ErrorMessage", DataValue(""));
}

}  // namespace tovra::pkg
