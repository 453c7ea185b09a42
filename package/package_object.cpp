#include "package/package_object.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "package/entry_path.h"
#include "package/extract_target.h"
#include "package/io.h"
#include "package/qpk.h"
#include "platform/ascii_case.h"

namespace tovra::pkg {

namespace {

constexpr uint64_t kCutDistance = 1073741824ull;

// Errors of walking the parts in the terms of a split package.
int PartError(int r) {
  if (r == PKG_E_FILE && errno == ENOENT) return PKG_E_MISSING_PART;
  if (r == PKG_E_CORRUPT) return PKG_E_CORRUPT_PART;
  return r;
}

// A new file beside the target, in the target's folder, so that the target
// is replaced only by a complete copy. `temp` is its name in that folder.
int CreateTempBeside(const ExtractTarget& target, std::string* temp) {
  for (int tries = 0; tries < 100; ++tries) {
    char id[16];
    std::snprintf(id, sizeof id, "%08x", DrawId());
    *temp = LeftoverName(target.Leaf(), id);
    errno = 0;
    const int fd = ::openat(target.Dir(), temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
      // Held while it is written: the next extraction into this folder
      // removes such a file only when no writer holds it.
      ::flock(fd, LOCK_EX);
      return fd;
    }
    if (errno != EEXIST) return fd;
  }
  return -1;
}

void SetOutPath(char* out, const std::string& path) {
  if (!out) return;
  const size_t n = std::min<size_t>(path.size(), PKG_MAX_PATH - 1);
  std::memcpy(out, path.data(), n);
  out[n] = '\0';
}

}  // namespace

int PackageObject::Open(const char* path, uint32_t access, uint32_t creation, int mode) {
  if (mode < PKG_PARTS_NAMED || mode > PKG_PARTS_LAST) return PKG_E_INVALID_PARAMETER;
  f_.CloseFile();
  folders_.Clear();
  int r = f_.Open(path, access, creation);
  // A file without a trailer is a new package: open, with nothing to walk.
  if (r == PKG_E_NO_PACKAGE_INFO) f_.InitIteration(0, 0);
  if (r) return r;
  if (mode == PKG_PARTS_ALL) {
    // Every part is opened once, so each has been checked to belong here.
    if ((r = f_.OpenPart(0, access)) != 0) return PartError(r);
    while (trailer_.MoreParts()) {
      if (trailer_.Part() >= 0xFFFE) return PKG_E_CORRUPT_PART;
      if ((r = f_.OpenPart(static_cast<uint16_t>(trailer_.Part() + 1), access)) != 0) return PartError(r);
    }
  } else if (mode == PKG_PARTS_LAST && trailer_.MoreParts()) {
    const uint16_t named = trailer_.Part();
    int highest = named, best = -1;
    std::string dir(DirectoryPart(f_.base));
    const std::string stem = std::string(FileNamePart(f_.base)) + ".";
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    while (d && trailer_.MoreParts()) {
      const dirent* e = ::readdir(d);
      if (!e) break;
      const std::string file = e->d_name;
      if (file.compare(0, stem.size(), stem) != 0) continue;
      const char* dot = std::strrchr(file.c_str(), '.');
      if (!EqualNoCase(dot ? dot : "", f_.ext)) continue;
      const unsigned n = PkgNoFromFilename(file);
      if (static_cast<int>(n) <= highest || n > 0xFFFE) continue;
      if (f_.OpenPart(static_cast<uint16_t>(n), access) == 0) {
        highest = best = static_cast<int>(n);
      }
    }
    if (d) ::closedir(d);
    r = f_.OpenPart(static_cast<uint16_t>(best >= 0 ? best : named), access);
    if (r) return r;
  }
  f_.InitIteration(0, 0);
  return PKG_OK;
}

int PackageObject::CopyEntryBlock(void* destination, uint32_t length) {
  std::memcpy(destination, entry_.block, std::min<uint32_t>(length, PKG_BLOCK_SIZE));
  return PKG_OK;
}

const uint8_t* PackageObject::GetEntryExtraInfo(uint32_t* length) {
  *length = entry_.RawExtraLength();
  return entry_.RawExtra();
}

int PackageObject::CopyTrailerBlock(void* destination, uint32_t length) {
  std::memcpy(destination, trailer_.block, std::min<uint32_t>(length, PKG_BLOCK_SIZE));
  return PKG_OK;
}

const uint8_t* PackageObject::GetPackageExtraInfo(uint32_t* length) {
  *length = trailer_.RawExtraLength();
  return trailer_.RawExtra();
}

int PackageObject::SetEntryFlags(uint32_t flags, int a, int b, int c) {
  if (a || b || c) return PKG_E_NOT_SUPPORTED;
  if (flags == entry_.Flags()) return PKG_OK;
  if (!f_.IsOpen() || f_.current.pos < PKG_BLOCK_SIZE) return PKG_E_NO_OPEN_PACKAGE;
  entry_.SetFlags(flags);
  return f_.RewriteEntryBlock();
}

unsigned PackageObject::GetPartCount() {
  if (f_.partCount == 0) {
    if (f_.GoToLastPart() != 0) return 0;
    if (f_.partCount == 0) f_.partCount = static_cast<uint16_t>(trailer_.Part() + 1);
  }
  return f_.partCount;
}

const uint8_t* PackageObject::GetExtraRecordData(const uint8_t* record, uint32_t available, int,
                                                 uint32_t* length) {
  *length = 0;
  if (!record || available < 4) return nullptr;
  const uint32_t len = LoadU16(record + 2);
  if (len > available - 4) return nullptr;
  *length = len;
  return record + 4;
}

const uint8_t* PackageObject::NextExtraRecord(uint32_t* id, uint32_t* length) {
  *id = 0;
  *length = 0;
  // A record that does not fit into what is left ends the walk.
  if (!iter_ || iter_end_ - iter_ < 4 || LoadU16(iter_ + 2) > iter_end_ - iter_ - 4) {
    iter_ = iter_end_ = nullptr;
    return nullptr;
  }
  const uint8_t* data = iter_ + 4;
  *id = LoadU16(iter_);
  *length = LoadU16(iter_ + 2);
  iter_ += *length + 4;
  return data;
}

int PackageObject::GetInterface(void** out, const char* name) {
  if (name && std::strcmp(name, "IFileRWex 1.0") == 0) {
    *out = static_cast<IFileRWex*>(&f_);
    return PKG_OK;
  }
  if (name && std::strcmp(name, "IPackageExtractAt 1.0") == 0) {
    *out = static_cast<IPackageExtractAt*>(this);
    return PKG_OK;
  }
  *out = nullptr;
  return PKG_E_NOT_SUPPORTED;
}

int PackageObject::WritePackageInfo(const char* name, const char* comment, uint32_t flags, ExtraInfoNode* extra) {
  // Open the part first: opening it reads its trailer over the texts set here.
  int r = f_.OpenPart(f_.current.part, f_.access);
  if (r) return r;
  package_name_ = name ? name : "";
  package_comment_ = comment ? comment : "";
  trailer_.name = package_name_.c_str();
  trailer_.comment = package_comment_.c_str();
  trailer_.SetFlags(flags);
  trailer_.SetExtraList(extra);
  return f_.Finish();
}

int PackageObject::SplitWithExtraInfo(ExtraInfoNode* extra) {
  int r = f_.GoToLastPart();
  if (r) return r;
  if (!Seek(f_.fd, f_.append)) return FileError();
  trailer_.SetExtraList(extra);
  return f_.NewPart();
}

int PackageObject::StartNewPart() {
  const PkgPosition end{trailer_.Part(), f_.append};
  if (!Seek(f_.fd, f_.append)) return FileError();
  const int r = f_.NewPart();
  if (r) {
    // The package ends where it did.
    const int err = errno;
    f_.RollBackTo(end);
    errno = err;
  }
  return r;
}

int PackageObject::AddFile(const char* source, const char* entry_name, const char* comment, ExtraInfoNode* extra,
                           uint32_t flags, uint32_t options) {
  if (*f_.abort) return PKG_E_TERMINATED;
  if (!entry_name) return PKG_E_INVALID_PARAMETER;
  int r = f_.GoToLastPart();
  if (r) return r;
  if (!f_.IsOpen()) return PKG_E_NO_OPEN_PACKAGE;
  entry_name_ = StoredEntryName(entry_name);
  entry_comment_ = comment ? comment : "";
  entry_.name = entry_name_.c_str();
  entry_.comment = entry_comment_.c_str();
  entry_.SetFlags(flags);
  entry_.SetExtraList(nullptr);
  f_.progress = 0;
  int copy;
  if (flags & PKG_ENTRY_DIRECTORY) {
    entry_.SetSize(0);
    entry_.SetTime(0);
    copy = f_.BeginWrite();
  } else {
    errno = 0;
    const int src = source ? ::open(source, O_RDONLY | O_CLOEXEC) : -1;
    if (src < 0) return FileError();
    PkgFileStream in(src, &f_.progress);
    struct stat st;
    if (::fstat(src, &st) != 0) return FileError();
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      return FileError();
    }
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    // Read once, front to back; a file of one chunk is a single read anyway.
    if (size > PKG_CHUNK) ::posix_fadvise(src, 0, 0, POSIX_FADV_SEQUENTIAL);
    entry_.SetSize(size);
    entry_.SetTime(FileWriteTime(st));
    const uint64_t split = trailer_.SplitSize();
    if ((options & 1) && !(flags & PKG_ENTRY_COMPRESSED) && (split < PKG_CHUNK || size + PKG_CHUNK < split)) {
      ::close(in.Release());
      return WrapFile(source);
    }
    if (size >= split_on_entry_) {
      entry_.SetFlags(entry_.Flags() & ~PKG_ENTRY_COMPRESSED);
      if (f_.append > 0 && (r = StartNewPart()) != 0) return r;
    }
    copy = f_.BeginWrite();
    if (copy == PKG_OK) {
      copy = (entry_.Flags() & PKG_ENTRY_COMPRESSED) ? CompressCopy(in, f_, 2, f_.abort, copy_state_)
                                                      : PlainCopy(in, f_, f_.abort, copy_state_);
    }
    // The record states the bytes really taken in, should the file have changed.
    if (copy == PKG_OK) entry_.SetSize(in.BytesRead());
  }
  ExtraInfoNode source_node{extra, reinterpret_cast<uint8_t*>(const_cast<char*>(source)), PKG_EXTRA_SOURCE_PATH,
                            source ? static_cast<uint32_t>(std::strlen(source) + 1) : 0};
  entry_.SetExtraList(source ? &source_node : extra);
  r = f_.EndWrite(copy != PKG_OK);
  return copy != PKG_OK ? copy : r;
}

int PackageObject::WrapFile(const char* source) {
  const PkgPosition before{trailer_.Part(), f_.append};
  const bool had_data = f_.append > 0;
  int r;
  if (had_data) {
    if (trailer_.Part() >= 0xFFFE) return PKG_E_INVALID_PARAMETER;
    trailer_.SetFlags(trailer_.Flags() | PKG_TRAILER_MORE_PARTS);
    if (!Seek(f_.fd, f_.append)) return FileError();
    f_.ForgetEnd();
    if ((r = trailer_.Write(f_.fd)) != 0) return r;
    trailer_.SetPart(static_cast<uint16_t>(before.part + 1));
  }
  // An empty last part is simply replaced by the wrapped file.
  f_.CloseFile();
  const std::string part = f_.PartName(trailer_.Part());
  bool renamed = false;
  errno = 0;
  if (::rename(source, part.c_str()) == 0) {
    renamed = true;
    const int fd = ::open(part.c_str(), O_RDWR | O_CLOEXEC);
    uint64_t size = 0;
    if (fd >= 0) {
      f_.fd = fd;
      f_.access = PKG_ACCESS_READ | PKG_ACCESS_WRITE;
      entry_.SetTime(FileWriteTime(fd));
      if (FileSize(fd, &size) && Seek(fd, size)) {
        entry_.SetSize(size);
        entry_.SetStoredSize(size);
        entry_.SetFlags(0);
        entry_.SetEntryId(0);
        entry_.SetPiece(0);
        entry_.SetExtraList(nullptr);
        if (entry_.Write(fd) == PKG_OK) {
          f_.append = size + entry_.RecordLength();
          f_.current = PkgPosition{trailer_.Part(), f_.append};
          f_.partCount = static_cast<uint16_t>(trailer_.Part() + 1);
          return PKG_OK;
        }
        if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
          // the record stays behind; the file is still given back below
        }
      }
    }
  }
  // Give the file back and end the package as it was.
  const int err = errno ? errno : EIO;
  f_.CloseFile();
  if (renamed) ::rename(part.c_str(), source);
  trailer_.SetPart(before.part);
  if (had_data) f_.RollBackTo(before);
  else f_.OpenPart(before.part, PKG_ACCESS_READ | PKG_ACCESS_WRITE);
  errno = err;
  return PKG_E_FILE;
}

int PackageObject::ExtractCurrentAt(int folder, const char* destination, char* out_path, int mode,
                                    uint32_t flags) {
  if (*f_.abort) return PKG_E_TERMINATED;
  if (entry_.Continued()) return PKG_E_NOT_LAST_ENTRY;
  SetOutPath(out_path, "");
  const bool take_out = (flags & 1) != 0;
  std::string_view name = entry_.name;
  if (flags & 2) name = FileNamePart(name);
  // Nothing is created before the name is known to stay inside the destination.
  const auto rel = SafeRelativePath(name);
  if (!rel) return FailExtraction(PKG_E_CORRUPT, take_out);
  ExtractTarget target;
  errno = 0;
  if (!target.Open(folders_, folder, destination, *rel)) return FailExtraction(FileError(), take_out);

  const bool directory = (entry_.Flags() & PKG_ENTRY_DIRECTORY) != 0;
  // An entry that may be unwrapped needs no copy: its part file becomes the
  // target. Any other is written beside its target and renamed into place
  // whole, so that nothing under the entry's name is ever half of it.
  const bool may_unwrap = take_out && !(entry_.Flags() & PKG_ENTRY_COMPRESSED);
  struct stat st;
  errno = 0;
  const bool exists = ::fstatat(target.Dir(), target.Leaf(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (!exists && errno != ENOENT) return FailExtraction(FileError(), take_out);
  if (directory) {
    if (exists && !S_ISDIR(st.st_mode)) {
      if (mode == PKG_OVERWRITE_NEVER) return FailExtraction(PKG_E_FILE_EXISTS, take_out);
      errno = 0;
      if (::unlinkat(target.Dir(), target.Leaf(), 0) != 0) return FailExtraction(FileError(), take_out);
    }
    errno = 0;
    if (::mkdirat(target.Dir(), target.Leaf(), 0755) != 0 && errno != EEXIST)
      return FailExtraction(FileError(), take_out);
    if (take_out && f_.cursor.pos == 0) {
      const uint16_t part = f_.cursor.part;
      f_.CloseFile();
      ::unlink(f_.PartName(part).c_str());
      f_.partCount = part;
    }
    SetOutPath(out_path, target.Path());
    return PKG_OK;
  }

  // An existing file is kept, replaced, or replaced only by a newer entry.
  if (exists) {
    if (mode == PKG_OVERWRITE_NEVER) return FailExtraction(PKG_E_FILE_EXISTS, take_out);
    if (mode == PKG_OVERWRITE_OLDER) {
      QpkFileTime existing{}, packaged{};
      const int64_t secs = static_cast<int64_t>(st.st_mtim.tv_sec) + 11644473600;
      const uint64_t ft = static_cast<uint64_t>(secs) * 10000000ull + static_cast<uint64_t>(st.st_mtim.tv_nsec) / 100;
      existing = {static_cast<uint32_t>(ft), static_cast<uint32_t>(ft >> 32)};
      packaged = {static_cast<uint32_t>(entry_.Time()), static_cast<uint32_t>(entry_.Time() >> 32)};
      // A file with the entry's own time but another size is this entry
      // that did not land whole (a power cut after its rename): replaced.
      const int newer = QPK_CompFileTime(&existing, &packaged);
      const bool damaged_copy = newer == 0 && static_cast<uint64_t>(st.st_size) != entry_.Size();
      if (newer >= 0 && !damaged_copy) return FailExtraction(PKG_E_FILE_NEWER, take_out);
    } else if (mode != PKG_OVERWRITE_ALWAYS) {
      return FailExtraction(PKG_E_INVALID_PARAMETER, take_out);
    }
  }
  int r = f_.BeginRead();
  if (r) return FailExtraction(r, take_out);
  if (may_unwrap && f_.DataAtPartStart()) {
    r = UnwrapEntry(target);
    if (r == PKG_OK) SetOutPath(out_path, target.Path());
    return r;
  }
  r = ExtractFile(target, take_out);
  if (r == PKG_OK) SetOutPath(out_path, target.Path());
  return r;
}

int PackageObject::ExtractFile(const ExtractTarget& target, bool take_out) {
  std::string temp;
  const int fd = CreateTempBeside(target, &temp);
  if (fd < 0) return FailExtraction(FileError(), take_out);
  const char* written = temp.c_str();
  int r;
  {
    PkgFileStream out(fd, nullptr);
    r = (entry_.Flags() & PKG_ENTRY_COMPRESSED) ? DecompressCopy(f_, out, entry_.Size(), f_.abort, copy_state_)
                                                 : PlainCopy(f_, out, f_.abort, copy_state_);
    if (r == PKG_OK && entry_.Time() != 0 && !SetWriteTimeFd(fd, entry_.Time())) r = FileError();
    // Renamed while still held. Not synced to the disk first (a sync per
    // entry costs a package of small files fifty times its unpack): a power
    // cut may leave the name with the entry's time but not all of its data,
    // which the next unpack replaces (see "only when newer").
    if (r == PKG_OK && ::renameat(target.Dir(), temp.c_str(), target.Dir(), target.Leaf()) != 0) r = FileError();
  }
  if (r != PKG_OK) {
    const int err = errno;
    ::unlinkat(target.Dir(), written, 0);
    errno = err;
    return FailExtraction(r, take_out);
  }
  return take_out ? TakeOutAfterCopy() : PKG_OK;
}

int PackageObject::FailExtraction(int result, bool take_out) {
  const int err = errno;
  if (take_out) {
    // The entries after this one were taken out before it.
    if (f_.SetPosition(f_.current) == PKG_OK) WritePackageInfo(nullptr, nullptr, 0, nullptr);
  }
  errno = err;
  return result;
}

int PackageObject::TakeOutAfterCopy() {
  // The whole entry has been read, so the cursor is at its first data byte.
  const PkgPosition start = f_.cursor;
  const unsigned parts = std::max<unsigned>(f_.partCount, f_.current.part + 1u);
  f_.CloseFile();
  for (unsigned p = start.part + 1u; p < parts; ++p) ::unlink(f_.PartName(static_cast<uint16_t>(p)).c_str());
  if (start.pos == 0) {
    ::unlink(f_.PartName(start.part).c_str());
    f_.partCount = start.part;
    return PKG_OK;
  }
  f_.partCount = static_cast<uint16_t>(start.part + 1);
  int r = f_.OpenPart(start.part, f_.access);
  if (r) return r;
  if (f_.append - start.pos > kCutDistance) {
    // Give the space back now: the package ends where the entry began.
    f_.current = start;
    r = WritePackageInfo(nullptr, nullptr, 0, nullptr);
  }
  f_.cursor = start;
  return r;
}

int PackageObject::UnwrapEntry(const ExtractTarget& target) {
  // The entry's first piece fills its part from position 0: the part file
  // itself becomes the target.
  const uint16_t part = f_.dataStart.part;
  const uint64_t first = entry_.StoredSize();
  const uint32_t record_length = entry_.RecordLength();
  const std::string part_name = f_.PartName(part);
  uint64_t size = 0;
  if (!FileSize(f_.fd, &size) || size < first + record_length) return FailExtraction(FileError(), true);
  const uint32_t trailer_length = trailer_.RecordLength();
  std::vector<uint8_t> record(record_length), tail(trailer_length);
  if (!ReadAt(f_.fd, record.data(), record.size(), first) ||
      !ReadAt(f_.fd, tail.data(), tail.size(), size - trailer_length))
    return FailExtraction(FileError(), true);
  const bool continued = entry_.Continued();
  const unsigned parts = std::max<unsigned>(f_.partCount, f_.current.part + 1u);
  const int fd = f_.TakeHandle();
  PkgFileStream out(fd, nullptr);
  // Puts the removed record and trailer back, so the package reads as before.
  auto restore = [&](int result) {
    const int err = errno;
    if (::ftruncate(fd, static_cast<off_t>(first)) == 0 && Seek(fd, first)) {
      if (WriteAll(fd, record.data(), record.size())) WriteAll(fd, tail.data(), tail.size());
    }
    f_.CloseFile();
    errno = err;
    return result;
  };
  errno = 0;
  if (::ftruncate(fd, static_cast<off_t>(first)) != 0 || !Seek(fd, first)) return restore(FileError());
  if (continued) {
    const int r = PlainCopy(f_, out, f_.abort, copy_state_);
    if (r) return restore(r);
  }
  f_.CloseFile();
  if (part > 0) {
    const int r = f_.OpenPart(static_cast<uint16_t>(part - 1), f_.access);
    if (r) return restore(r);
    f_.cursor = PkgPosition{static_cast<uint16_t>(part - 1), f_.append};
  } else {
    f_.cursor = PkgPosition{0, 0};
  }
  if (entry_.Time() != 0) SetWriteTime(part_name.c_str(), entry_.Time());
  errno = 0;
  if (::renameat(AT_FDCWD, part_name.c_str(), target.Dir(), target.Leaf()) != 0) return restore(FileError());
  for (unsigned p = part + 1u; p < parts; ++p) ::unlink(f_.PartName(static_cast<uint16_t>(p)).c_str());
  f_.partCount = part;
  return PKG_OK;
}

int PackageObject::CopyEntryFrom(IPackageFile* source, const char* name, const char* comment, ExtraInfoNode* extra,
                                 const uint32_t* flags) {
  auto* src = static_cast<PackageObject*>(source);
  if (src->entry_.Continued()) return PKG_E_NOT_LAST_ENTRY;
  if (*f_.abort) return PKG_E_TERMINATED;
  int r = f_.GoToLastPart();
  if (r) return r;
  // Copies of what the caller does not replace: reading the source moves
  // its record to other pieces.
  entry_name_ = name ? name : src->entry_.name;
  entry_comment_ = comment ? comment : src->entry_.comment;
  std::vector<uint8_t> raw;
  if (!extra) raw.assign(src->entry_.RawExtra(), src->entry_.RawExtra() + src->entry_.RawExtraLength());
  entry_.name = entry_name_.c_str();
  entry_.comment = entry_comment_.c_str();
  std::memcpy(entry_.block, src->entry_.block, PKG_BLOCK_SIZE);
  entry_.SetExtraList(nullptr);
  const bool source_compressed = (src->entry_.Flags() & PKG_ENTRY_COMPRESSED) != 0;
  if (entry_.Size() >= split_on_entry_ && f_.append > 0 && (r = StartNewPart()) != 0) return r;
  if (flags) {
    const uint32_t fl = entry_.Flags();
    entry_.SetFlags((*flags & PKG_ENTRY_COMPRESSED) ? fl | PKG_ENTRY_COMPRESSED : fl & ~PKG_ENTRY_COMPRESSED);
  }
  const bool compressed = (entry_.Flags() & PKG_ENTRY_COMPRESSED) != 0;
  void* rw = nullptr;
  if ((r = source->GetInterface(&rw, "IFileRWex 1.0")) != 0) return r;
  IFileRWex& in = *static_cast<IFileRWex*>(rw);
  if ((r = in.BeginRead()) != 0) return r;
  const uint64_t size = src->entry_.Size();
  int copy = f_.BeginWrite();
  if (copy == PKG_OK) {
    if (compressed && !source_compressed) copy = CompressCopy(in, f_, 2, f_.abort, copy_state_);
    else if (!compressed && source_compressed) copy = DecompressCopy(in, f_, size, f_.abort, copy_state_);
    else copy = PlainCopy(in, f_, f_.abort, copy_state_);
  }
  if (extra) entry_.SetExtraList(extra);
  else entry_.SetExtraRaw(raw.empty() ? nullptr : raw.data(), static_cast<uint32_t>(raw.size()));
  r = f_.EndWrite(copy != PKG_OK);
  return copy != PKG_OK ? copy : r;
}

}  // namespace tovra::pkg
