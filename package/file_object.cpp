/*
 * Walks, reads and writes a package that may be split over several part files, where an entry's
 * data comes first and its record after it, and a trailer ends the part. Reading therefore goes
 * backwards: NextEntry loads the record ending at cursor, BeginRead finds the entry's first piece,
 * and Read follows the pieces forward through the parts. Writing runs BeginWrite, Write and
 * EndWrite, then Finish puts a trailer back at the end. Both directions share the open part, its
 * trailer and append, the offset where entries end and the trailer starts.
 */
#include "package/file_object.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

#include "package/io.h"
#include "package/qpk.h"
#include "platform/ascii_case.h"

namespace tovra::pkg {

namespace {

// A null result means the code has no fixed text, and ErrorText then tries it as a system error
// number.
const char* CodeText(int code) {
  switch (code) {
    case PKG_OK: return "Success";
    case PKG_E_NO_OPEN_PACKAGE: return "No open package file";
    case PKG_E_VERSION: return "Package file version not supported";
    case PKG_E_CORRUPT: return "File is corrupt or not a Tovra Package";
    case PKG_E_FILE_NOT_FOUND: return "File not found";
    case PKG_E_FILE_EXISTS: return "File already exists";
    case PKG_E_FILE_NEWER: return "Existing file is newer";
    case PKG_E_MEMORY: return "Memory error";
    case PKG_E_NO_MORE_ENTRIES: return "No entries left";
    case PKG_E_NO_MATCH: return "Search failed: no match";
    case PKG_E_NO_PACKAGE_INFO: return "The package information is not available";
    case PKG_E_INVALID_PARAMETER: return "Invalid Parameter";
    case PKG_E_NOT_LAST_ENTRY: return "Not last entry";
    case PKG_E_MISSING_PART: return "Missing file from a split package";
    case PKG_E_CORRUPT_PART: return "Corrupt file in a split package";
    case PKG_E_PACKAGE_NOT_FOUND: return "Package not found";
    case PKG_E_TERMINATED: return "External termination";
    case PKG_E_COMPRESSION: return "Compression/decompression error";
    case PKG_E_STREAM_MEMORY: return "Memory error";
    case PKG_E_STREAM_TERMINATED: return "External termination";
    case PKG_E_UNSPECIFIED: return "Unspecified error";
    default: return nullptr;
  }
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && EqualNoCase(s.substr(0, prefix.size()), prefix);
}

// Gives "/" for a file directly under the root and "." for a bare name, so that both can be
// resolved. If resolving fails, the unresolved text is returned and the comparison in
// IsPartFileName falls back to plain spelling.
std::string ResolvedDir(std::string_view path) {
  std::string_view d = DirectoryPart(path);
  if (d.empty()) d = (!path.empty() && path.front() == '/') ? std::string_view("/") : std::string_view(".");
  const std::string dir(d);
  std::error_code ec;
  const auto p = std::filesystem::weakly_canonical(dir, ec);
  return ec ? dir : p.string();
}

}  // namespace

// Write access also opens for reading, because the trailer is read back through the same
// descriptor. O_TRUNC is added just for writers, as POSIX leaves its effect with O_RDONLY
// undefined.
int OpenFlags(uint32_t access, uint32_t creation) {
  const bool write = (access & PKG_ACCESS_WRITE) != 0;
  int flags = (write ? O_RDWR : O_RDONLY) | O_CLOEXEC;
  switch (creation) {
    case PKG_CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case PKG_CREATE_ALWAYS: flags |= O_CREAT | (write ? O_TRUNC : 0); break;
    case PKG_OPEN_ALWAYS: flags |= O_CREAT; break;
    default: break;
  }
  return flags;
}

PackageFileObject::~PackageFileObject() { CloseFile(); }

// With base "dir/pkg" and ext ".qpk", part 0 is "dir/pkg.qpk" and part 2 is "dir/pkg.2.qpk".
std::string PackageFileObject::PartName(uint16_t number) const {
  if (number == 0) return base + ext;
  std::string name = base;
  name += '.';
  name += std::to_string(number);
  name += ext;
  return name;
}

// The trailer, access and append keep their values, since OpenPart and CreateNextPart still need
// them after a close. The window is dropped because its bytes belong to the part just closed.
int PackageFileObject::CloseFile() {
  if (fd >= 0) ::close(fd);
  fd = -1;
  ends_at_append_ = false;
  window_.Drop();
  return 1;
}

// On PKG_E_NO_PACKAGE_INFO the file normally stays open and can be appended to; after other errors
// from the trailer on, it is closed again. Current and cursor end up at the end of the opened
// part, which need not be the last one.
int PackageFileObject::Open(const char* path, uint32_t acc, uint32_t creation) {
  if (fd >= 0) return PKG_E_FILE_EXISTS;
  if (!path || !*path) return PKG_E_INVALID_PARAMETER;
  const std::string p = path;
  const std::string_view file = FileNamePart(p);
  const size_t dot = file.rfind('.');
  // The extension keeps its dot, and without a dot it is empty, so base + ext gives the path back
  // unchanged.
  const size_t ext_len = dot == std::string_view::npos ? 0 : file.size() - dot;
  base = p.substr(0, p.size() - ext_len);
  ext = p.substr(p.size() - ext_len);
  errno = 0;
  const int f = ::open(path, OpenFlags(acc, creation), 0644);
  if (f < 0) return errno == ENOENT ? PKG_E_PACKAGE_NOT_FOUND : FileError();
  fd = f;
  access = acc;
  partCount = 0;
  uint64_t size;
  if (!FileSize(fd, &size)) {
    const int r = FileError();
    CloseFile();
    return r;
  }
  append = size;
  int r = trailer.Read(fd);
  if (r == PKG_E_NO_PACKAGE_INFO) {
    // A new package, or one whose entries are appended to at its end: it
    // stays open and the caller hears that it has no trailer.
    partCount = 1;
    if (!Seek(fd, append)) r = FileError();
    current = cursor = PkgPosition{0, append};
    if (r == PKG_E_NO_PACKAGE_INFO) return r;
  } else if (r == PKG_OK) {
    // Entries end where the trailer begins: in a file of 1000 bytes with a trailer of 64, append
    // is 936.
    append = size - trailer.RecordLength();
    const uint16_t n = trailer.Part();
    if (!Seek(fd, append)) {
      r = FileError();
    } else if (n != 0) {
      // Opening any part finds the base of the whole package.
      std::string suffix(1, '.');
      suffix += std::to_string(n);
      // For part 2 opened as "pkg.2.qpk", base is "pkg.2" and loses ".2". A part whose file name
      // does not carry its own number is refused, as the names of the other parts could not be
      // built from it.
      if (base.size() <= suffix.size() || base.compare(base.size() - suffix.size(), suffix.size(), suffix) != 0)
        r = PKG_E_CORRUPT;
      else
        base.resize(base.size() - suffix.size());
    }
    // Zero means the count is not known yet, because this part says that more follow. A last part
    // numbered 2 gives 3.
    partCount = trailer.MoreParts() ? 0 : static_cast<uint16_t>(n + 1);
  }
  if (r) {
    CloseFile();
    return r;
  }
  current = cursor = PkgPosition{trailer.Part(), append};
  return PKG_OK;
}

// Does nothing when the wanted part is already open with the same access, so callers may ask for
// it before each step. Otherwise the open part is closed first, and after a failure no part is
// open.
int PackageFileObject::OpenPart(uint16_t number, uint32_t acc) {
  if (fd >= 0 && trailer.Part() == number && access == acc) return PKG_OK;
  CloseFile();
  errno = 0;
  const int f = ::open(PartName(number).c_str(), OpenFlags(acc, PKG_OPEN_EXISTING));
  if (f < 0) return FileError();
  fd = f;
  access = acc;
  // Taken before trailer.Read replaces the block, to check that the new part belongs to the same
  // package.
  const uint32_t id = trailer.PackageId();
  // A part that fails to open leaves the trailer of the package as it was,
  // so that its id still checks the parts opened after it.
  uint8_t kept[PKG_BLOCK_SIZE];
  std::memcpy(kept, trailer.block, sizeof kept);
  int r = trailer.Read(fd);
  uint64_t size = 0;
  if (!FileSize(fd, &size)) r = FileError();
  // Part 0 may lack a trailer while a package is still being written; its entries then reach to
  // the end of the file.
  if (r == PKG_E_NO_PACKAGE_INFO && number == 0) {
    append = size;
    partCount = 1;
    if (!Seek(fd, append)) {
      r = FileError();
      CloseFile();
      return r;
    }
    return PKG_OK;
  }
  if (r == PKG_OK) {
    append = size - trailer.RecordLength();
    if (!Seek(fd, append)) r = FileError();
    else if (trailer.PackageId() != id || trailer.Part() != number) r = PKG_E_CORRUPT;
  }
  if (r) {
    CloseFile();
    std::memcpy(trailer.block, kept, sizeof kept);
    return r;
  }
  if (!trailer.MoreParts()) partCount = static_cast<uint16_t>(number + 1);
  return PKG_OK;
}

// Jumps straight to the last part when the count is known. Otherwise it opens one part after
// another until a trailer says that none follow, and OpenPart records the count there.
int PackageFileObject::GoToLastPart() {
  if (partCount) return OpenPart(static_cast<uint16_t>(partCount - 1), access);
  while (trailer.MoreParts()) {
    // Part numbers stop at 0xFFFE, because SetPosition takes 0xFFFF to mean the last part.
    if (trailer.Part() >= 0xFFFE) return PKG_E_CORRUPT;
    const int r = OpenPart(static_cast<uint16_t>(trailer.Part() + 1), access);
    if (r) return r;
  }
  return PKG_OK;
}

int PackageFileObject::InitIteration(int, int) {
  if (fd < 0) return PKG_E_NO_OPEN_PACKAGE;
  current = cursor = PkgPosition{trailer.Part(), append};
  return PKG_OK;
}

// Leaves current at the end of the entry it returns and cursor at the start of that entry's data,
// where the previous entry ends. With cursor at 1000, a record of 100 and 300 stored bytes,
// current is 1000 and cursor becomes 600.
int PackageFileObject::NextEntry(uint32_t skip_mask) {
  for (;;) {
    // Offset 0 means this part is used up, so the walk goes on from the end of the part before. It
    // is a loop because that part may hold no entries either.
    while (cursor.pos == 0) {
      CloseFile();
      if (cursor.part == 0) {
        current = cursor;
        return PKG_E_NO_MORE_ENTRIES;
      }
      --cursor.part;
      const int r = OpenPart(cursor.part, access);
      if (r) return r;
      cursor.pos = append;
    }
    int r = OpenPart(cursor.part, access);
    if (r) return r;
    if (cursor.pos > append) return PKG_E_INVALID_PARAMETER;
    current = cursor;
    if ((r = entry.ReadEnding(fd, window_, cursor.pos)) != 0) return r;
    // Subtracting the record first keeps a huge stored size from wrapping a sum and passing the
    // check.
    const uint64_t len = entry.RecordLength();
    // The piece's data has to lie inside its part.
    if (entry.StoredSize() > cursor.pos - len) return PKG_E_CORRUPT;
    cursor.pos -= len + entry.StoredSize();
    if ((entry.Flags() & skip_mask) == 0) return PKG_OK;
  }
}

// Part 0xFFFF stands for the last part and an offset of all ones for the end of the entries. The
// offset has to be the end of an entry, since NextEntry then loads the record that ends there.
int PackageFileObject::SetPosition(PkgPosition p) {
  int r;
  if (p.part == 0xFFFF) {
    if ((r = GoToLastPart()) != 0) return r;
    p.part = trailer.Part();
  }
  if (fd < 0 || trailer.Part() != p.part) {
    if ((r = OpenPart(p.part, access)) != 0) return r;
  }
  cursor.part = p.part;
  cursor.pos = p.pos == ~0ull ? append : p.pos;
  if (cursor.pos > append) return PKG_E_INVALID_PARAMETER;
  return NextEntry(0);
}

// Needs the entry's last piece loaded, as NextEntry leaves it. Its block is kept in saved, because
// entry is overwritten by the earlier pieces while the data is read.
int PackageFileObject::BeginRead() {
  if (fd < 0) return PKG_E_NO_OPEN_PACKAGE;
  std::memcpy(saved, entry.block, sizeof saved);
  uint64_t len = entry.RecordLength(), stored = entry.StoredSize();
  if (current.pos < len + stored) return PKG_E_CORRUPT;
  dataStart = PkgPosition{current.part, current.pos - len - stored};
  progress = 0;
  const uint16_t k = LoadU16(saved + 34);
  if (k != 0) {
    // The entry began k parts earlier.
    if (current.pos == 0 || k > current.part) return PKG_E_CORRUPT;
    // A last piece numbered 2 in part 3 means that the entry began in part 1.
    const uint16_t first = static_cast<uint16_t>(current.part - k);
    CloseFile();
    int r = OpenPart(first, access);
    if (r) return r;
    // The first piece of a split entry is the last thing in its part, so its record ends at
    // append.
    if (!Seek(fd, append)) return FileError();
    if ((r = entry.Read(fd)) != 0) return r;
    // The piece found must be number 0, carry the same entry id and announce a continuation;
    // otherwise the parts do not fit together.
    if (entry.Piece() != 0 || entry.EntryId() != LoadU32(saved + 36) || !entry.Continued())
      return PKG_E_CORRUPT;
    len = entry.RecordLength();
    stored = entry.StoredSize();
    if (append < len + stored) return PKG_E_CORRUPT;
    dataStart = PkgPosition{first, append - len - stored};
  }
  read_at_ = dataStart.pos;
  stored_left_ = entry.StoredSize();
  return PKG_OK;
}

// Moves to the following part and loads the next piece's record, checking that the piece starts at
// offset 0 there.
int PackageFileObject::NextPiece() {
  const unsigned piece = entry.Piece() + 1u;
  const unsigned last = LoadU16(saved + 34);
  const unsigned next = trailer.Part() + 1u;
  if (next > 0xFFFE) return PKG_E_CORRUPT;
  CloseFile();
  int r = OpenPart(static_cast<uint16_t>(next), access);
  if (r) return r;
  if (piece < last) {
    // A middle piece fills its part alone.
    if (!Seek(fd, append)) return FileError();
    if ((r = entry.Read(fd)) != 0) return r;
    if (entry.Piece() != piece || entry.EntryId() != LoadU32(saved + 36) || !entry.Continued() ||
        entry.RecordLength() + entry.StoredSize() != append)
      return PKG_E_CORRUPT;
  } else if (piece == last && next == current.part) {
    // The last piece's record is already in saved and need not be read again. Its data and record
    // together must end exactly at current.pos, which puts the start of the data at 0.
    std::memcpy(entry.block, saved, sizeof saved);
    if (entry.RecordLength() + entry.StoredSize() != current.pos) return PKG_E_CORRUPT;
  } else {
    return PKG_E_CORRUPT;
  }
  read_at_ = 0;
  stored_left_ = entry.StoredSize();
  return PKG_OK;
}

// Returns fewer bytes than asked for with PKG_OK just at the end of the entry, and 0 bytes once it
// is used up. On an error, *read still tells how many bytes were delivered.
int PackageFileObject::Read(void* buffer, uint32_t size, uint32_t* read) {
  *read = 0;
  if (stored_left_ == 0 && !entry.Continued()) return PKG_OK;
  // Saved must hold the final piece of the same entry, which fails if another entry was loaded
  // since BeginRead.
  if ((LoadU32(saved + 6) & PKG_ENTRY_CONTINUED) || LoadU32(saved + 36) != entry.EntryId())
    return PKG_E_INVALID_PARAMETER;
  auto* out = static_cast<uint8_t*>(buffer);
  uint32_t got = 0;
  while (got < size) {
    if (stored_left_ == 0) {
      if (!entry.Continued()) break;
      const int r = NextPiece();
      if (r) {
        *read = got;
        return r;
      }
      continue;
    }
    const uint64_t want64 = std::min<uint64_t>(size - got, stored_left_);
    errno = 0;
    const ssize_t n = window_.ReadOn(fd, out + got, static_cast<size_t>(want64), read_at_);
    // An end of file here means the part is shorter than its record claims. Errno was cleared
    // before, so FileError reports it as EIO.
    if (n <= 0) {
      *read = got;
      return FileError();
    }
    read_at_ += static_cast<uint64_t>(n);
    got += static_cast<uint32_t>(n);
    stored_left_ -= static_cast<uint64_t>(n);
  }
  *read = got;
  progress += got;
  // The next backward step continues with the entry before this one.
  if (stored_left_ == 0 && !entry.Continued()) cursor = dataStart;
  return PKG_OK;
}

// The entry's texts must be set beforehand, since its record length goes into the room left in the
// part. The entry is marked as continued from the start, so that pieces ended by Write carry the
// flag; EndWrite clears it for the last one.
int PackageFileObject::BeginWrite() {
  if (fd < 0) return PKG_E_NO_OPEN_PACKAGE;
  entry.SetPiece(0);
  entry.SetEntryId(0);
  entry.SetStoredSize(0);
  entry.SetFlags(entry.Flags() | PKG_ENTRY_CONTINUED);
  const uint64_t len = entry.Length();
  // Set before a new part may be started, so that a roll back returns to the part where the
  // package ended.
  dataStart = PkgPosition{trailer.Part(), append};
  progress = 0;
  // The package stays without a trailer until Finish.
  if (!Seek(fd, append) || (!ends_at_append_ && ::ftruncate(fd, static_cast<off_t>(append)) != 0))
    return FileError();
  ends_at_append_ = false;
  window_.Drop();
  room = ~0ull;
  splitting_ = Splitting();
  if (splitting_) {
    const uint64_t s = SplitSize();
    // Room is the data that fits once the entry's record and a trailer block are set aside. With a
    // split size of 10000, append at 4000 and 300 bytes for those two, it is 5700.
    if (append + len + PKG_BLOCK_SIZE <= s) {
      room = s - (append + len + PKG_BLOCK_SIZE);
    } else {
      const int r = NewPart();
      if (r) return r;
      room = s - len - PKG_BLOCK_SIZE;
    }
  }
  return PKG_OK;
}

int PackageFileObject::Write(const void* buffer, uint32_t size) {
  if (fd < 0) return PKG_E_NO_OPEN_PACKAGE;
  const auto* p = static_cast<const uint8_t*>(buffer);
  // With room 5700, 5000 bytes stored and 1000 to write, 700 finish this part and 300 go on to the
  // next. Because the loop runs just while the data exceeds the room, first stays below size and
  // fits 32 bits.
  while (splitting_ && entry.StoredSize() + size > room) {
    // Fill the part, end it with a continued piece and go on in the next.
    const uint64_t stored = entry.StoredSize();
    const uint32_t first = room > stored ? static_cast<uint32_t>(room - stored) : 0;
    if (first && !WriteAll(fd, p, first)) return FileError();
    entry.SetStoredSize(stored + first);
    p += first;
    size -= first;
    // The next part starts empty, so its room is the split size less a trailer block and the
    // entry's record.
    room = SplitSize() - PKG_BLOCK_SIZE - entry.Length();
    int r = entry.Write(fd);
    if (r) return r;
    if ((r = NewPart()) != 0) return r;
    entry.SetStoredSize(0);
  }
  if (size && !WriteAll(fd, p, size)) return FileError();
  entry.SetStoredSize(entry.StoredSize() + size);
  return PKG_OK;
}

// A nonzero argument drops the entry and returns the result of the roll back. If instead writing
// the record fails, the entry is dropped too, but that first error is returned.
int PackageFileObject::EndWrite(int failed) {
  int r = PKG_OK;
  if (!failed) {
    entry.SetFlags(entry.Flags() & ~PKG_ENTRY_CONTINUED);
    r = entry.Write(fd);
    uint64_t pos = 0;
    // The descriptor now stands behind the record, and that offset becomes the new end of the
    // entries.
    if (r == PKG_OK && !Tell(fd, &pos)) r = FileError();
    if (r == PKG_OK) {
      append = pos;
      current = PkgPosition{trailer.Part(), pos};
      ends_at_append_ = true;
      return PKG_OK;
    }
  }
  // Roll the package back to the state before the entry, trailer included.
  const int err = errno;
  const int rolled = RollBackTo(dataStart);
  // The roll back makes system calls of its own, so an earlier errno is restored for ErrorText.
  if (err) errno = err;
  return failed ? rolled : r;
}

int PackageFileObject::RollBackTo(PkgPosition end) {
  if (fd < 0 || trailer.Part() != end.part) {
    // Copied first, because opening the earlier part reads that part's trailer over these values.
    kept_name_ = trailer.name;
    kept_comment_ = trailer.comment;
    kept_extra_.assign(trailer.RawExtra(), trailer.RawExtra() + trailer.RawExtraLength());
    CloseFile();
    const int r = OpenPart(end.part, access | PKG_ACCESS_WRITE);
    if (r) return r;
    trailer.name = kept_name_.c_str();
    trailer.comment = kept_comment_.c_str();
    trailer.SetExtraRaw(kept_extra_.empty() ? nullptr : kept_extra_.data(),
                        static_cast<uint32_t>(kept_extra_.size()));
  }
  // Finish ends the package at current, so it has to be set before the call.
  current = end;
  return Finish();
}

int PackageFileObject::Finish() {
  ends_at_append_ = false;
  window_.Drop();
  int r = OpenPart(current.part, access);
  if (r) return r;
  if (!Seek(fd, current.pos)) return FileError();
  append = current.pos;
  // Removes the parts after the new last one. This has to come before partCount is lowered, since
  // the old count bounds the loop.
  for (unsigned p = trailer.Part() + 1u; p < partCount; ++p) ::unlink(PartName(static_cast<uint16_t>(p)).c_str());
  partCount = static_cast<uint16_t>(trailer.Part() + 1);
  trailer.SetFlags(trailer.Flags() & ~PKG_TRAILER_MORE_PARTS);
  return trailer.Write(fd);
}

// Ends the open part with a trailer that announces another, then creates that one. The trailer in
// memory keeps the flag until Finish clears it.
int PackageFileObject::NewPart() {
  if (fd < 0) return PKG_E_NO_OPEN_PACKAGE;
  trailer.SetFlags(trailer.Flags() | PKG_TRAILER_MORE_PARTS);
  const int r = trailer.Write(fd);
  if (r) return r;
  CloseFile();
  return CreateNextPart();
}

// Expects the previous part to be closed, as fd is overwritten. The trailer in memory carries over
// to the new part with its number raised by one.
int PackageFileObject::CreateNextPart() {
  if (trailer.Part() >= 0xFFFE) return PKG_E_INVALID_PARAMETER;
  trailer.SetPart(static_cast<uint16_t>(trailer.Part() + 1));
  errno = 0;
  const int f = ::open(PartName(trailer.Part()).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (f < 0) return FileError();
  fd = f;
  access = PKG_ACCESS_READ | PKG_ACCESS_WRITE;
  append = 0;
  // Counting the new part at once lets Finish delete it if the entry is rolled back.
  partCount = static_cast<uint16_t>(trailer.Part() + 1);
  return PKG_OK;
}

// With base "pkg" and ext ".qpk", "pkg.qpk" and "PKG.12.QPK" match, while "pkg2.qpk" and
// "pkg..qpk" do not. Letter case is ignored in the file name, but the folders must resolve to the
// same path.
bool PackageFileObject::IsPartFileName(const std::string& name) const {
  const std::string_view file = FileNamePart(name);
  const std::string_view stem = FileNamePart(base);
  if (!StartsWithNoCase(file, stem)) return false;
  std::string_view rest = file.substr(stem.size());
  if (!EqualNoCase(rest, ext)) {
    if (rest.empty() || rest.front() != '.') return false;
    size_t digits = 1;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    if (digits == 1 || !EqualNoCase(rest.substr(digits), ext)) return false;
  }
  return ResolvedDir(name) == ResolvedDir(base);
}

// The block is the tail of the record, so it lies just before current.pos. The window is dropped
// because it may still hold the old bytes, and pwrite leaves the file position alone.
int PackageFileObject::RewriteEntryBlock() {
  if (fd < 0 || current.pos < PKG_BLOCK_SIZE) return PKG_E_NO_OPEN_PACKAGE;
  window_.Drop();
  errno = 0;
  const off_t at = static_cast<off_t>(current.pos - PKG_BLOCK_SIZE);
  if (::pwrite(fd, entry.block, PKG_BLOCK_SIZE, at) != PKG_BLOCK_SIZE) return FileError();
  return PKG_OK;
}

// File errors take their text from errno, so call this before anything else changes it. The
// pointer lasts until the next call; a positive code is read as a system error number, and an
// unknown negative one gives an empty text.
const char* PackageFileObject::ErrorText(int code) {
  if (code == PKG_E_FILE || code == PKG_E_STREAM_FILE) {
    error_text_ = "File error: " + SystemText(errno);
  } else if (const char* t = CodeText(code)) {
    error_text_ = t;
  } else {
    error_text_ = code > 0 ? SystemText(code) : std::string();
  }
  return error_text_.c_str();
}

}  // namespace tovra::pkg
