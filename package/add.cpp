// Add2Pkg and SetPackageInfo: create or append a package and set its name,
// comment, main file and autoscript.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "package/dir_list.h"
#include "package/entry_path.h"
#include "platform/little_endian.h"
#include "package/pkg_common.h"
#include "package/qpk.h"
#include "package/read_ahead.h"
#include "package/wildcard.h"
#include "platform/ascii_case.h"

using namespace tovra::pkg;
using tovra::LoadU16;
using tovra::LoadU32;

namespace {

// Carries the borrowed package and parameters through the helpers below, together with the naming
// rules: where a listed file lies on disk, and under which name it is stored.
struct AddJob {
  IPackageFile* pkg;
  PkgParams* params;
  std::string base;  // base directory of the file list

  // An empty base leaves the path as it is, so it is then resolved against the current directory.
  std::string Full(const std::string& rel) const { return base.empty() ? rel : MakeFilePath(base, rel); }
  // With rel "docs/a.txt" and name "a.txt", PKG_OPT_STRIP_PATH picks "a.txt", otherwise
  // "docs/a.txt" is taken; a prefix, when not empty, is then joined in front of either.
  std::string EntryName(const std::string& rel, const std::string& name) const {
    const std::string& e = (params->options & PKG_OPT_STRIP_PATH) ? name : rel;
    return params->prefix && *params->prefix ? MakeFilePath(params->prefix, e) : e;
  }
  void Error(const std::string& text) const { Send(params->error, text); }
};

// The top of a walk is the empty string, whose items must keep their bare names to match the
// list's relative patterns.
std::string Join(const std::string& dir, const std::string& name) {
  return dir.empty() ? name : MakeFilePath(dir, name);
}

// One file or folder to add, in the order it is added.
struct AddItem {
  std::string rel;
  std::string name;
  bool directory;
  bool regular;  // a regular file itself, which may be read ahead
  const PkgFileEntry* record;  // a file's record in the list; none for a folder
};

// The full paths of the regular files among the items, for the read-ahead.
std::vector<std::string> RegularFiles(const AddJob& job, const std::vector<AddItem>& items) {
  // There is one slot per item, left empty for folders and links, so that index i here is the same
  // item as At(i) in the adding loops.
  std::vector<std::string> paths(items.size());
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].regular) paths[i] = job.Full(items[i].rel);
  return paths;
}

// A list entry names its folders with either separator; a name without a
// wildcard must be found, and a folder that cannot be read is an error: no
// file the list names is left out without a word.
int AddByPattern(const AddJob& job, const PkgFileEntry& record) {
  // The folder part is taken literally, so a wildcard there is not expanded; the listing covers
  // this one folder and does not go below it.
  std::string dir(DirectoryPart(record.path));
  std::replace(dir.begin(), dir.end(), '\\', '/');
  bool listed = false;
  const std::vector<DirItem> listing = ListFolder(job.Full(dir), &listed);
  if (!listed) {
    job.Error(Format("Error appending package file %s: its folder cannot be read: %s", record.path,
                     std::strerror(errno)));
    return errno == ENOENT ? PKG_E_FILE_NOT_FOUND : PKG_E_FILE;
  }
  bool found = false;
  std::vector<AddItem> items;
  for (const DirItem& item : listing) {
    std::string rel = Join(dir, item.name);
    // The pattern is held against the folder and name together, as the record spells them, not
    // against the bare name.
    if (!WildcardMatch(rel.c_str(), record.path)) continue;
    // Set before the folder option is looked at, so a record that matches just an omitted folder
    // does not end as "not found".
    found = true;
    if (item.directory && (job.params->options & PKG_OPT_OMIT_DIRECTORIES)) continue;
    items.push_back({std::move(rel), item.name, item.directory, item.regular, &record});
  }
  // The whole list is settled before the first file is added, so the read-ahead knows what comes
  // next; At(i) tells it how far the loop has come.
  ReadAhead ahead(RegularFiles(job, items));
  for (size_t i = 0; i < items.size(); ++i) {
    ahead.At(i);
    const AddItem& item = items[i];
    const std::string full = job.Full(item.rel);
    // Files the package claims as its own parts are passed over without an error, so a pattern
    // such as "*" can cover the folder the package lies in.
    if (job.pkg->IsPartFileName(full.c_str())) continue;
    // The folder bit comes from the listing and not from the record; of the record's flags just
    // these three get through.
    const uint32_t flags = (item.directory ? uint32_t{PKG_ENTRY_DIRECTORY} : 0u) |
                           (record.flags & (PKG_ENTRY_COMPRESSED | PKG_ENTRY_MAINFILE | PKG_ENTRY_AUTOSCRIPT));
    const int r = job.pkg->AddFile(full.c_str(), job.EntryName(item.rel, item.name).c_str(), record.comment,
                                   record.extra, flags, record.options);
    if (r) {
      job.Error(Format("Error appending package file %s: %s", item.rel.c_str(), job.pkg->ErrorText(r)));
      return r;
    }
  }
  // Looks at the last part of the path alone: "docs/a?.txt" may match nothing and still return
  // PKG_OK, while "docs/a1.txt" must exist.
  const std::string_view name = FileNamePart(record.path);
  if (!found && name.find_first_of("*?[") == std::string_view::npos) {
    job.Error(Format("Error appending package file %s: not found", record.path));
    return PKG_E_FILE_NOT_FOUND;
  }
  return PKG_OK;
}

// The files and folders below rel_dir that the list takes, in the order of
// the walk: each folder's items by name, a folder's own entry before what it
// holds.
void CollectRecursive(const AddJob& job, const std::string& rel_dir, std::vector<AddItem>& items) {
  const uint32_t opts = job.params->options;
  for (const DirItem& item : ListFolder(job.Full(rel_dir))) {
    std::string rel = Join(rel_dir, item.name);
    if (!item.directory) {
      if (const PkgFileEntry* record = IsFileInList(rel.c_str(), job.params->files, 1)) {
        items.push_back({std::move(rel), item.name, false, item.regular, record});
      }
      continue;
    }
    // These options suppress the folder's own entry, not its contents: the descent below happens
    // either way, so a listed file is found even under a folder the list does not take.
    if (!(opts & (PKG_OPT_STRIP_PATH | PKG_OPT_OMIT_DIRECTORIES)) && IsFileInList(rel.c_str(), job.params->files, 1)) {
      // The name is copied here and not moved, because the recursive call still needs it.
      items.push_back({rel, item.name, true, false, nullptr});
    }
    CollectRecursive(job, rel, items);
  }
}

// Collects the complete walk first and adds afterwards, which gives the read-ahead the full order.
// The first failing AddFile ends the run and its code is returned.
int AddRecursive(const AddJob& job, const std::string& rel_dir) {
  std::vector<AddItem> items;
  CollectRecursive(job, rel_dir, items);
  ReadAhead ahead(RegularFiles(job, items));
  for (size_t i = 0; i < items.size(); ++i) {
    ahead.At(i);
    const AddItem& item = items[i];
    const std::string full = job.Full(item.rel);
    const std::string entry = job.EntryName(item.rel, item.name);
    // Folders must be handled before the code below, which reads item.record: it is null for them,
    // and set for files, which are collected only with a record.
    if (item.directory) {
      if (const int r = job.pkg->AddFile(full.c_str(), entry.c_str(), nullptr, nullptr, PKG_ENTRY_DIRECTORY, 0)) {
        job.Error(Format("Error appending %s", item.rel.c_str()));
        return r;
      }
      continue;
    }
    if (job.pkg->IsPartFileName(full.c_str())) continue;
    // Just the compression flag is taken from the record. Unlike in AddByPattern, main file and
    // autoscript marks in the list have no effect here; they come from the parameters in
    // FinishPackageInfo.
    if (const int r = job.pkg->AddFile(full.c_str(), entry.c_str(), item.record->comment, item.record->extra,
                                       item.record->flags & PKG_ENTRY_COMPRESSED, item.record->options)) {
      job.Error(Format("Error appending package file %s", item.rel.c_str()));
      return r;
    }
  }
  return PKG_OK;
}

// Writes the trailer, then marks the main file and the autoscript.
int FinishPackageInfo(IPackageFile* pkg, PkgParams* p) {
  int r = pkg->WritePackageInfo(p->name, p->comment, 0, p->extra);
  if (r) {
    Send(p->error, Format("Error writting the package trailer: %s", pkg->ErrorText(r)));
    return r;
  }
  uint8_t trailer[PKG_BLOCK_SIZE];
  pkg->CopyTrailerBlock(trailer, sizeof trailer);
  // The trailer holds the number of the last part, counted from 0. A value of 2 means three parts,
  // and the message then names the last one with ".2" before the extension; 0 means a package in
  // one file.
  const unsigned last = LoadU16(trailer + 34);
  p->partCount = last + 1;
  if (last > 0) {
    const char* base = pkg->GetBasePath();
    const char* ext = pkg->GetExtension();
    Send(p->message, Format("The package is split in %u files:\n first file %s%s\n last file  %s.%u%s\n", last + 1,
                            base, ext, base, last, ext));
  }
  // A null name leaves the existing marks of that kind alone. A name that is given but matches no
  // entry clears the mark from the entries that carry it.
  const bool want_main = p->mainFile != nullptr, want_auto = p->autoScript != nullptr;
  if (!want_main && !want_auto) return PKG_OK;
  // Entry names are compared in their stored form, so "docs/run" given by the caller finds the
  // entry "docs\run".
  const std::string main_name = want_main ? StoredEntryName(p->mainFile) : std::string();
  const std::string auto_name = want_auto ? StoredEntryName(p->autoScript) : std::string();
  bool main_found = false, auto_found = false;
  pkg->InitIteration(0xFFFF, 0);
  while ((r = pkg->NextEntry(0)) == PKG_OK) {
    uint8_t block[PKG_BLOCK_SIZE];
    pkg->CopyEntryBlock(block, sizeof block);
    const uint32_t flags = LoadU32(block + 6);
    // Starts from the present flags, so bits other than the two marks are written back unchanged.
    uint32_t wanted = flags;
    const char* name = pkg->GetEntryName();
    // Sets the bit on an entry whose name matches, ignoring case, and clears it on the others, so
    // a mark moves from the old entry to the new one in a single pass.
    auto mark = [&](bool want, const std::string& target, uint32_t bit, bool& found) {
      if (!want) return;
      if (tovra::EqualNoCase(name, target)) {
        wanted |= bit;
        found = true;
      } else {
        wanted &= ~bit;
      }
    };
    mark(want_main, main_name, PKG_ENTRY_MAINFILE, main_found);
    mark(want_auto, auto_name, PKG_ENTRY_AUTOSCRIPT, auto_found);
    // Entries whose marks are already right are not rewritten. On failure r keeps the error code,
    // which the test after the loop reports.
    if (wanted != flags && (r = pkg->SetEntryFlags(wanted, 0, 0, 0)) != 0) break;
  }
  // Running out of entries is the normal end of the loop; another code comes from a failed
  // NextEntry or SetEntryFlags.
  if (r != PKG_E_NO_MORE_ENTRIES) {
    Send(p->error, Format("Error setting the Autoscript and the Mainfile: %s", pkg->ErrorText(r)));
    return r;
  }
  // A name that is not found is reported, the main file as an error and the autoscript as a
  // message, but the call still succeeds.
  if (want_main && !main_found) Send(p->error, Format("%s not found. No mainfile is set.\n", p->mainFile));
  if (want_auto && !auto_found) Send(p->message, Format("%s not found. No autoscript file is set.\n", p->autoScript));
  return PKG_OK;
}
}  // namespace

// Opens or creates the package, sets the split sizes, adds the listed files, and has
// FinishPackageInfo write the trailer and the marks. The split sizes must be set before the first
// file is added.
extern "C" int Add2Pkg(PkgParams* p) {
  PkgSession s;
  if (!s.Made()) {
    Send(p->error, "Failed to create package instance");
    return PKG_E_NO_INSTANCE;
  }
  int r = s->Open(p->path, PKG_ACCESS_READ | PKG_ACCESS_WRITE, p->create ? PKG_CREATE_ALWAYS : PKG_OPEN_ALWAYS,
                  PKG_PARTS_ALL);
  // A package without package info is accepted here, since FinishPackageInfo writes it at the end;
  // SetPackageInfo treats the same code as a failure.
  if (r && r != PKG_E_NO_PACKAGE_INFO)
    return Fail(s, p->error, Format("Error opening package %s: %s\n", p->path, s->ErrorText(r)), r);
  // A missing or empty size counts as 0; the all-ones value is how a failed conversion shows.
  const uint64_t split = p->splitSize && *p->splitSize ? StringToU64(p->splitSize) : 0;
  if (split == ~0ull) return Fail(s, p->error, "Error converting the package split size", PKG_E_INVALID_PARAMETER);
  if ((r = s->InitIteration(0xFFFF, 0)) != 0)
    return Fail(s, p->error, Format("Unable to initilize entry iteration: %s", s->ErrorText(r)), r);
  s->SetSplitSize(split);
  if (p->splitOnEntrySize && *p->splitOnEntrySize) s->SetSplitOnEntrySize(StringToU64(p->splitOnEntrySize));
  const AddJob job{s.pkg, p, p->baseDir ? p->baseDir : ""};
  // The recursive walk tests the files it meets against the whole list. The other branch takes the
  // records in turn by moving p->files itself, up to a record with a null path, so the caller's
  // pointer is changed afterwards. With no records r is still 0 from InitIteration, and the
  // trailer is written all the same.
  if (p->options & PKG_OPT_RECURSE) {
    r = AddRecursive(job, "");
  } else {
    while (p->files && p->files->path && (r = AddByPattern(job, *p->files)) == PKG_OK) ++p->files;
  }
  if (r) return Fail(s, p->error, Format("Error writing to the open package %s: %s", p->path, s->ErrorText(r)), r);
  // A failure here does not return early: the file name and part count are still filled in for the
  // caller, and the session is closed below.
  r = FinishPackageInfo(s.pkg, p);
  SetName(p->fileName, PackageFileName(s.pkg));
  // Replaces the count FinishPackageInfo derived from the trailer.
  p->partCount = s->GetPartCount();
  const int result = SystemResult(r);
  s->Close();
  return result;
}

// Changes the trailer and the marks of a package that must already exist; no files are added.
// FinishPackageInfo does the work, as it does at the end of Add2Pkg.
extern "C" int SetPackageInfo(PkgParams* p) {
  PkgSession s;
  if (!s.Made()) {
    Send(p->error, "Failed to create package instance");
    return PKG_E_NO_INSTANCE;
  }
  int r = s->Open(p->path, PKG_ACCESS_READ | PKG_ACCESS_WRITE, PKG_OPEN_EXISTING, PKG_PARTS_ALL);
  if (r) return Fail(s, p->error, Format("Error opening package %s: %s", p->path, s->ErrorText(r)), r);
  if ((r = s->InitIteration(0xFFFF, 0)) != 0)
    return Fail(s, p->error, Format("Error reaching the end of the package: %s", s->ErrorText(r)), r);
  r = SystemResult(FinishPackageInfo(s.pkg, p));
  s->Close();
  return r;
}
