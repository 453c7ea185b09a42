// RebuildPkg, DeleteFromPkg, DeletePkg and RenamePkg: rewrite a package into a
// temporary one and put it in the place of the original.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "package/file_object.h"
#include "package/io.h"
#include "platform/little_endian.h"
#include "package/pkg_common.h"
#include "package/qpk.h"

using namespace tovra::pkg;
using tovra::LoadU16;
using tovra::LoadU32;
using tovra::LoadU64;

namespace {

// Part 0 carries no number: base "a" with extension ".x" gives "a.x", then "a.1.x" for part 1.
std::string PartPath(const std::string& base, const std::string& ext, unsigned n) {
  return n == 0 ? base + ext : Format("%s.%u%s", base.c_str(), n, ext.c_str());
}

// Name, comment, flags and extra information of a package's trailer.
struct KeptInfo {
  std::string name, comment;
  uint32_t flags = 0;
  ExtraInfoList extra;

  // Must run while the package is open. Name and comment become strings of their own, so they
  // outlast the iteration and the trailer write that follow in the callers.
  explicit KeptInfo(IPackageFile* pkg) : name(pkg->GetPackageName()), comment(pkg->GetPackageComment()) {
    uint8_t block[PKG_BLOCK_SIZE];
    pkg->CopyTrailerBlock(block, sizeof block);
    flags = LoadU32(block + 22);
    uint32_t len = 0;
    const uint8_t* raw = pkg->GetPackageExtraInfo(&len);
    extra.Parse(raw, len);
  }
};

// Carries the current entry of src over to dst, in one of three ways: dropped, added anew from its
// source file, or copied as packaged. An entry without a matching list record is copied. A drop
// returns PKG_OK as well, so the caller's loop goes on; another result makes RebuildPkg give up
// the temporary package.
int RebuildEntry(IPackageFile* src, IPackageFile* dst, PkgFileEntry* list, int whole, PkgMessageCallback cb) {
  uint32_t extra_len = 0;
  const uint8_t* extra = src->GetEntryExtraInfo(&extra_len);
  std::string source;
  uint32_t data_len = 0;
  const uint8_t* data = src->GetExtraRecordData(extra, extra_len, 0, &data_len);
  // The id is read at the start of the extra information, so a source path counts only when it is
  // the first record. strnlen stops at data_len in case the stored text has no terminating zero.
  if (data && LoadU16(extra) == PKG_EXTRA_SOURCE_PATH)
    source.assign(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), data_len));
  const std::string name = src->GetEntryName();
  const PkgFileEntry* record = list ? IsFileInList(name.c_str(), list, whole) : nullptr;
  uint8_t block[PKG_BLOCK_SIZE];
  src->CopyEntryBlock(block, sizeof block);
  bool replace = false;
  if (record && record->edit == PKG_EDIT_DROP) return PKG_OK;
  if (record && record->edit == PKG_EDIT_REFRESH && !source.empty()) {
    const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    const uint64_t t = fd >= 0 ? FileWriteTime(fd) : 0;
    if (fd >= 0) ::close(fd);
    if (fd < 0) {
      Send(cb, Format("%s not found. Using the packaged copy..\n", source.c_str()));
    } else if (t == 0) {
      Send(cb, Format("Error reading %s. Using the packaged copy..\n", source.c_str()));
    } else {
      // The 64-bit time is handed over in halves, low one first: 0x01D9000012345678 becomes
      // 0x12345678 and 0x01D90000.
      QpkFileTime file{static_cast<uint32_t>(t), static_cast<uint32_t>(t >> 32)};
      const uint64_t et = LoadU64(block + 26);
      QpkFileTime packaged{static_cast<uint32_t>(et), static_cast<uint32_t>(et >> 32)};
      // A result of 0 or less, equal times for instance, keeps the packaged copy.
      replace = QPK_CompFileTime(&file, &packaged) > 0;
    }
  }
  // Unlike a refresh, a replacement compares no times and does not fall back to the packaged copy:
  // an error from AddFile goes to the caller. An entry with no stored source path is still copied.
  if (record && record->edit == PKG_EDIT_REPLACE && !source.empty()) replace = true;
  int r;
  if (replace) {
    // The list record supplies the new flags, but whether the entry is a directory is taken over
    // from the packaged one. record is not null here, since replace is set only in branches that
    // tested it.
    const uint32_t flags = record->flags | (LoadU32(block + 6) & PKG_ENTRY_DIRECTORY);
    r = dst->AddFile(source.c_str(), name.c_str(), record->comment, nullptr, flags, record->options);
    if (r) Send(cb, Format("Error appending %s: %s\n", source.c_str(), dst->ErrorText(r)));
    return r;
  }
  r = dst->CopyEntryFrom(src, nullptr, nullptr, nullptr, nullptr);
  if (r) Send(cb, Format("Error coping %s: %s\n", name.c_str(), dst->ErrorText(r)));
  return r;
}
}  // namespace

// A part that cannot be deleted does not stop the loop, and the result is 1 only if every unlink
// succeeded. A count of 0 works like 1, because the loop condition lets n == 0 through.
extern "C" int DeletePkg(const char* base, const char* extension, unsigned count, PkgMessageCallback callback) {
  int ok = 1;
  for (unsigned n = 0; n == 0 || n < count; ++n) {
    const std::string name = PartPath(base, extension ? extension : "", n);
    if (::unlink(name.c_str()) != 0) {
      Send(callback, Format("Error deleting %s\n", name.c_str()));
      ok = 0;
    }
  }
  return ok;
}

// Like DeletePkg, goes on after a failure and handles part 0 even for a count of 0. A result of 0
// can therefore mean that some parts have the new name and others still the old one.
extern "C" int RenamePkg(const char* old_base, const char* old_extension, const char* new_base,
                         const char* new_extension, unsigned count, PkgMessageCallback callback) {
  int ok = 1;
  for (unsigned n = 0; n == 0 || n < count; ++n) {
    const std::string from = PartPath(old_base, old_extension ? old_extension : "", n);
    const std::string to = PartPath(new_base, new_extension ? new_extension : "", n);
    // rename replaces the old file in one step, so the name never goes missing.
    if (::rename(from.c_str(), to.c_str()) != 0) {
      Send(callback, Format("Error renaming %s\n", from.c_str()));
      ok = 0;
    }
  }
  return ok;
}

extern "C" int RebuildPkg(const char* path, PkgFileEntry* list, int whole, const char* split_size,
                          const char* split_on_entry_size, unsigned* out_parts, char* out_name,
                          PkgMessageCallback callback) {
  PkgSession src, tmp;
  if (!src.Made() || !tmp.Made()) {
    Send(callback, "Failed to create package instance");
    return PKG_E_NO_INSTANCE;
  }
  int r = src->Open(path, PKG_ACCESS_READ | PKG_ACCESS_WRITE, PKG_OPEN_EXISTING, PKG_PARTS_ALL);
  if (r) return Fail(src, callback, Format("Error opening the package %s:\r\n %s", path, src->ErrorText(r)), r);
  const std::string src_base = src->GetBasePath(), src_ext = src->GetExtension();
  // Starting from the original's own path puts the temporary package beside it; rename cannot move
  // a file to another file system.
  std::string prefix = src_base + ".tmp";
  if (!UniqueFilePrefix(prefix)) {
    src->Close();
    return PKG_E_UNSPECIFIED;
  }
  const std::string tmp_path = prefix + src_ext;
  r = tmp->Open(tmp_path.c_str(), PKG_ACCESS_READ | PKG_ACCESS_WRITE, PKG_CREATE_NEW, PKG_PARTS_ALL);
  // PKG_E_NO_PACKAGE_INFO is the expected answer for a newly created file: TrailerRecord::Read
  // gives it for a size of 0.
  if (r && r != PKG_E_NO_PACKAGE_INFO) {
    const std::string text = Format("Error creating temporary package %s:\n%s", tmp_path.c_str(), tmp->ErrorText(r));
    tmp->Close();
    return Fail(src, callback, text, r);
  }
  // Fetched while tmp is open, because drop_temp and the final rename use these names after
  // closing it.
  const std::string tmp_base = tmp->GetBasePath(), tmp_ext = tmp->GetExtension();
  auto drop_temp = [&](const std::string& text, int code) {
    // The larger of the two counts, so that a part known to only one of them is deleted too:
    // partCount 2 with trailer part number 2 gives 3, which covers parts 0 to 2.
    const unsigned parts = std::max<unsigned>(FileOf(tmp.pkg).partCount, FileOf(tmp.pkg).trailer.Part() + 1u);
    // Worked out before the closes and deletes, whose own system calls can change errno.
    const int result = SystemResult(code);
    tmp->Close();
    src->Close();
    DeletePkg(tmp_base.c_str(), tmp_ext.c_str(), parts, nullptr);
    Send(callback, text);
    return result;
  };
  if (split_size) {
    const uint64_t v = StringToU64(split_size);
    if (v == ~0ull) return drop_temp("Error converting the package split size\n", PKG_E_INVALID_PARAMETER);
    tmp->SetSplitSize(v);
  }
  if (split_on_entry_size) tmp->SetSplitOnEntrySize(StringToU64(split_on_entry_size));
  KeptInfo kept(src.pkg);
  // Needed after src is closed, to find the parts that the new package no longer has.
  const unsigned old_parts = src->GetPartCount();
  src->InitIteration(0xFFFF, 0);
  while ((r = src->NextEntry(PKG_ENTRY_CONTINUED)) == PKG_OK) {
    if ((r = RebuildEntry(src.pkg, tmp.pkg, list, whole, callback)) != 0)
      return drop_temp(Format("Error copying an entry: %s\n", tmp->ErrorText(r)), r);
  }
  // The loop ends on any result but PKG_OK, and running out of entries is the one that means the
  // whole package was copied.
  if (r != PKG_E_NO_MORE_ENTRIES) return drop_temp(Format("Error reading the package: %s\n", src->ErrorText(r)), r);
  r = tmp->WritePackageInfo(kept.name.c_str(), kept.comment.c_str(), kept.flags, kept.extra.GetHead());
  // The original stays as it is unless its replacement is complete.
  if (r) return drop_temp(Format("Error setting the package trailer: %s\n", tmp->ErrorText(r)), r);
  const unsigned parts = tmp->GetPartCount();
  src->Close();
  tmp->Close();
  if (!RenamePkg(tmp_base.c_str(), tmp_ext.c_str(), src_base.c_str(), src_ext.c_str(), parts, callback))
    return SystemResult(FileError());
  // The renames replaced parts 0 to parts - 1. If the package shrank from 5 parts to 3, the old
  // parts 3 and 4 are left over and go here.
  for (unsigned n = parts; n < old_parts; ++n) ::unlink(PartPath(src_base, src_ext, n).c_str());
  if (out_parts) *out_parts = parts;
  SetName(out_name, src_base + src_ext);
  return PKG_OK;
}

// Tries the cheap way first. With entries A, B, C, D and a list naming B and D, the walk from the
// end passes D, stops at C and writes the trailer, which cuts off D; the second walk then meets B
// and hands the rest to RebuildPkg. With D alone in the list no rebuild is needed.
extern "C" int DeleteFromPkg(const char* path, PkgFileEntry* list, int whole, unsigned* out_parts, char* out_name,
                             PkgMessageCallback callback) {
  PkgSession s;
  if (!s.Made()) {
    Send(callback, "Failed to create package instance");
    return PKG_E_NO_INSTANCE;
  }
  int r = s->Open(path, PKG_ACCESS_READ | PKG_ACCESS_WRITE, PKG_OPEN_EXISTING, PKG_PARTS_ALL);
  if (r) return Fail(s, callback, Format("Error opening the package: %s", s->ErrorText(r)), r);
  KeptInfo kept(s.pkg);
  if ((r = s->InitIteration(0xFFFF, 0)) != 0)
    return Fail(s, callback, Format("Error initilizing entry iteration: %s", s->ErrorText(r)), r);
  // Entries that match at the end are cut off without a rebuild.
  while ((r = s->NextEntry(0)) == PKG_OK && IsFileInList(s->GetEntryName(), list, whole)) {
  }
  if (r != PKG_OK && r != PKG_E_NO_MORE_ENTRIES)
    return Fail(s, callback, Format("Error reading package entry: %s\n", s->ErrorText(r)), r);
  // Kept in w, because r still tells whether the walk stopped at an entry to keep or ran out of
  // entries.
  const int w = s->WritePackageInfo(kept.name.c_str(), kept.comment.c_str(), kept.flags, kept.extra.GetHead());
  if (w) return Fail(s, callback, Format("Error setting package end: %s\n", s->ErrorText(w)), w);
  if (r == PKG_OK) {
    while ((r = s->NextEntry(PKG_ENTRY_CONTINUED)) == PKG_OK) {
      if (!IsFileInList(s->GetEntryName(), list, whole)) continue;
      // RebuildPkg opens the package by path itself, so this session lets go of it first.
      s->Close();
      // RebuildEntry removes an entry only if its record says PKG_EDIT_DROP. The marks are set in
      // the caller's own list and stay there; a record with a null path ends it.
      for (PkgFileEntry* e = list; e && e->path; ++e) e->edit = PKG_EDIT_DROP;
      return RebuildPkg(path, list, whole, nullptr, nullptr, out_parts, out_name, callback);
    }
    if (r != PKG_E_NO_MORE_ENTRIES)
      return Fail(s, callback, Format("Error reading package entry: %s\n", s->ErrorText(r)), r);
  }
  if (out_parts) *out_parts = s->GetPartCount();
  SetName(out_name, PackageFileName(s.pkg));
  s->Close();
  return PKG_OK;
}

extern "C" int GetPkgErrorMsg(int code, char* buffer, unsigned size) {
  PkgSession s;
  if (!s.Made()) return PKG_E_NO_INSTANCE;
  if (buffer && size > 0) {
    const std::string text = s->ErrorText(code);
    // One byte is left for the terminating zero: size 8 and a text of 20 characters copy 7 bytes.
    // The test for size > 0 keeps size - 1 from wrapping around.
    const size_t n = std::min<size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
  }
  return PKG_OK;
}

extern "C" void GetPkgLibraryVersion(char* buffer) {
  PkgSession s;
  if (!buffer) return;
  if (!s.Made()) {
    buffer[0] = '\0';
    return;
  }
  int minor = 0;
  const int major = s->GetVersion(&minor);
  // Writes up to 16 bytes including the zero, so the caller's buffer must have that much room.
  std::snprintf(buffer, 16, "%u.%u", static_cast<unsigned>(major), static_cast<unsigned>(minor));
}
