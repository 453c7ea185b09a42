// Small helpers for the package tests: the test support library's temporary
// folder and whole-file reads and writes, random bytes, callbacks that collect
// the texts they are sent, and packages built and listed in one call.
#pragma once

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "test_support/temp_dir.h"
#include "test_support/text_files.h"

namespace pkgtest {

namespace fs = std::filesystem;

using tovra::test::ReadText;
using tovra::test::TempDir;
using tovra::test::WriteText;

// Bytes that deflate cannot shrink.
inline std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

inline std::vector<std::string>& Texts() {
  static std::vector<std::string> texts;
  return texts;
}
inline void Collect(const char* text) { Texts().push_back(text); }
inline std::string AllTexts() {
  std::string all;
  for (const auto& t : Texts()) all += t + "\n";
  return all;
}

// Files below a folder, as relative paths.
inline std::vector<std::string> FilesBelow(const fs::path& dir) {
  std::vector<std::string> out;
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) out.push_back(fs::relative(e.path(), dir).string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace pkgtest

#include "package/package_file.h"
#include "package/pkg_functions.h"

namespace pkgtest {

// A package of the given files below base, added in the order given.
inline int BuildPackage(const std::string& pkg, const std::string& base, const std::vector<std::string>& names,
                        uint32_t flags = PKG_ENTRY_COMPRESSED, const char* split = nullptr, const char* name = nullptr,
                        const char* comment = nullptr) {
  std::vector<PkgFileEntry> files;
  for (const auto& n : names) files.push_back({n.c_str(), nullptr, flags, 0, 0, nullptr, nullptr});
  files.push_back({});
  PkgParams p{};
  p.create = 1;
  p.path = pkg.c_str();
  p.files = files.data();
  p.baseDir = base.c_str();
  p.splitSize = split;
  p.name = name;
  p.comment = comment;
  p.error = Collect;
  return Add2Pkg(&p);
}

// Names of the entries, newest first, each once.
inline std::vector<std::string> EntryNames(const std::string& pkg) {
  CQpkFactory factory;
  void* out = nullptr;
  factory.GetQpkInterface(&out, nullptr);
  auto* pf = static_cast<IPackageFile*>(out);
  std::vector<std::string> names;
  const int r = pf->Open(pkg.c_str(), PKG_ACCESS_READ, PKG_OPEN_EXISTING, PKG_PARTS_ALL);
  if (r != 0 && r != PKG_E_NO_PACKAGE_INFO) return {"open failed " + std::to_string(r)};
  pf->InitIteration(0xFFFF, 0);
  int n;
  while ((n = pf->NextEntry(PKG_ENTRY_CONTINUED)) == 0) names.push_back(pf->GetEntryName());
  if (n != PKG_E_NO_MORE_ENTRIES) names.push_back("error " + std::to_string(n));
  return names;
}

}  // namespace pkgtest
