/*
 * Turns package records into bytes and back. A read takes the fixed block first, checks its magic,
 * version and length, and then lets Split fetch the whole record and find the texts in it. A write
 * completes the block before Assemble lays out texts, extra information and block in one buffer
 * for WriteAll. After either, the texts and raw extra information may point into buffer_, so they
 * last only until the object is read or written again.
 */
#include "package/records.h"

#include <chrono>
#include <cstring>
#include <new>
#include <unistd.h>

#include "package/io.h"
#include "package/qpk.h"

namespace tovra::pkg {

namespace {

// 1 gives 1024, 1024 stays, 1025 gives 2048.
uint32_t RoundUp1024(uint32_t n) { return (n + 1023u) & ~1023u; }

bool Inside(const void* p, const uint8_t* buf, uint32_t cap) {
  const auto* b = static_cast<const uint8_t*>(p);
  return buf && b >= buf && b < buf + cap;
}

}  // namespace

void ConvertOldTime(uint8_t* block) { StoreU64(block + 26, PkgTimeToFiletime(LoadU64(block + 26))); }

uint64_t NowFiletime() {
  using namespace std::chrono;
  const auto ticks = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
  // A FILETIME counts 100 ns ticks from 1601, which is 11644473600 seconds before the Unix epoch;
  // Unix time 0 becomes 116444736000000000.
  return static_cast<uint64_t>(ticks) + 11644473600ull * 10000000ull;
}

// Must count exactly what Assemble writes, or the block would not end up at the end of the record.
// Each node takes 4 bytes for id and length plus its data, and empty nodes are left out: lengths
// 10, 0 and 6 make 24.
size_t PkgRecord::ExtraLength() const {
  if (!list_mode_) return raw_length_;
  size_t n = 0;
  for (const ExtraInfoNode* node = list_; node; node = node->next)
    if (node->length != 0) n += node->length + 4;
  return n;
}

// The old contents are not carried over, and pointers into the old buffer die with it. Split
// therefore resets the texts before calling this.
bool PkgRecord::Grow(uint32_t length) {
  if (capacity_ >= length) return true;
  const uint32_t cap = RoundUp1024(length);
  std::unique_ptr<uint8_t[]> fresh(new (std::nothrow) uint8_t[cap]);
  if (!fresh) return false;
  buffer_ = std::move(fresh);
  capacity_ = cap;
  return true;
}

void PkgRecord::Clear() {
  name = "";
  comment = "";
  std::memset(block, 0, sizeof block);
  SetExtraRaw(nullptr, 0);
}

int PkgRecord::Assemble(uint32_t length, bool with_name, bool with_comment) {
  const uint8_t* old = buffer_.get();
  // After a read or an earlier write the texts may lie in the very buffer to be filled. Copying
  // them within it could overwrite one before it is used, so a fresh buffer is taken even if the
  // old one is large enough.
  const bool aliases = Inside(name, old, capacity_) || Inside(comment, old, capacity_) ||
                       Inside(raw_, old, capacity_);
  std::unique_ptr<uint8_t[]> fresh;
  uint32_t cap = capacity_;
  uint8_t* dst = buffer_.get();
  if (aliases || capacity_ < length) {
    cap = RoundUp1024(length);
    fresh.reset(new (std::nothrow) uint8_t[cap]);
    if (!fresh) return PKG_E_MEMORY;
    dst = fresh.get();
  }
  uint32_t off = 0;
  auto put_text = [&](const char* s) {
    const size_t n = std::strlen(s) + 1;
    std::memcpy(dst + off, s, n);
    off += static_cast<uint32_t>(n);
  };
  const uint32_t name_at = off;
  if (with_name) put_text(name);
  const uint32_t comment_at = off;
  if (with_comment) put_text(comment);
  const uint32_t extra_at = off;
  if (list_mode_) {
    // The list is only borrowed for this write.
    for (const ExtraInfoNode* node = list_; node; node = node->next) {
      if (node->length == 0) continue;
      StoreU16(dst + off, static_cast<uint16_t>(node->id));
      StoreU16(dst + off + 2, static_cast<uint16_t>(node->length));
      std::memcpy(dst + off + 4, node->data, node->length);
      off += node->length + 4;
    }
    // list_mode_ stays set, so a further write without a new list carries no extra information.
    list_ = nullptr;
  } else if (raw_length_) {
    std::memmove(dst + off, raw_, raw_length_);
    off += raw_length_;
  }
  std::memcpy(dst + off, block, PKG_BLOCK_SIZE);
  // Texts that are not part of this record are kept for the next write.
  if (!with_name && Inside(name, old, capacity_)) name = (kept_name_ = name).c_str();
  if (!with_comment && Inside(comment, old, capacity_)) comment = (kept_comment_ = comment).c_str();
  // The old buffer is freed only now, after the last copy out of it.
  if (fresh) {
    buffer_ = std::move(fresh);
    capacity_ = cap;
  }
  if (with_name) name = reinterpret_cast<const char*>(dst + name_at);
  if (with_comment) comment = reinterpret_cast<const char*>(dst + comment_at);
  if (!list_mode_) raw_ = raw_length_ ? dst + extra_at : nullptr;
  return PKG_OK;
}

int PkgRecord::Split(int fd, ReadWindow* window, uint64_t end, uint32_t length, bool with_name, bool with_comment) {
  name = "";
  comment = "";
  SetExtraRaw(nullptr, 0);
  if (!Grow(length)) return PKG_E_MEMORY;
  uint8_t* buf = buffer_.get();
  const bool read = window ? window->ReadBack(fd, buf, length, end - length) : ReadAt(fd, buf, length, end - length);
  if (!read) return FileError();
  // Both callers have checked that length is at least PKG_BLOCK_SIZE; a smaller one would wrap
  // around here.
  const uint32_t body = length - PKG_BLOCK_SIZE;
  uint32_t off = 0;
  // Searches for the zero only up to the block. A body of 9 bytes holding "a.txt" and "hi", each
  // with its zero, moves off to 6 and then to 9, which leaves no extra information.
  auto take_text = [&](const char** out) {
    const void* nul = std::memchr(buf + off, 0, body - off);
    if (!nul) return false;
    *out = reinterpret_cast<const char*>(buf + off);
    off = static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - buf) + 1;
    return true;
  };
  const char* n = "";
  const char* c = "";
  if (with_name && !take_text(&n)) return PKG_E_CORRUPT;
  if (with_comment && !take_text(&c)) return PKG_E_CORRUPT;
  name = n;
  comment = c;
  SetExtraRaw(body > off ? buf + off : nullptr, body - off);
  return PKG_OK;
}

// Name "a.txt", comment "hi" and no extra information make 6 + 3 + 48 = 57; a continued piece has
// no comment and makes 54. Capping the sum keeps an oversized record from being cut to a small
// number that would pass the limit in Write.
uint32_t EntryRecord::Length() const {
  size_t n = std::strlen(name) + 1 + PKG_BLOCK_SIZE + ExtraLength();
  if (!Continued()) n += std::strlen(comment) + 1;
  return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(n);
}

int EntryRecord::Write(int fd) {
  if (fd < 0) return PKG_E_NO_OPEN_PACKAGE;
  const uint32_t length = Length();
  if (length > PKG_MAX_RECORD) return PKG_E_INVALID_PARAMETER;
  // An id of 0 means none drawn yet. The block keeps the id after the write, so further pieces
  // written from this object share it.
  if (EntryId() == 0) SetEntryId(DrawId());
  StoreU16(block + 40, PKG_FORMAT_VERSION);
  StoreU16(block + 42, static_cast<uint16_t>(length));
  StoreU32(block + 44, PKG_ENTRY_MAGIC);
  const int r = Assemble(length, true, !Continued());
  if (r) return r;
  if (!WriteAll(fd, buffer_.get(), length)) return FileError();
  // The next piece of a continued entry carries the next number.
  SetPiece(Continued() ? static_cast<uint16_t>(Piece() + 1) : 0);
  return PKG_OK;
}

int EntryRecord::Read(int fd) {
  if (fd < 0) return PKG_E_NO_OPEN_PACKAGE;
  uint64_t end;
  if (!Tell(fd, &end)) return FileError();
  return ReadEnding(fd, nullptr, end);
}

int EntryRecord::ReadEnding(int fd, ReadWindow& window, uint64_t end) {
  if (fd < 0) return PKG_E_NO_OPEN_PACKAGE;
  return ReadEnding(fd, &window, end);
}

int EntryRecord::ReadEnding(int fd, ReadWindow* window, uint64_t end) {
  // Position 0 is the regular end of a backward walk, whereas 1 to 47 bytes cannot hold a block.
  if (end == 0) return PKG_E_NO_MORE_ENTRIES;
  if (end < PKG_BLOCK_SIZE) return PKG_E_CORRUPT;
  const uint64_t at = end - PKG_BLOCK_SIZE;
  if (!(window ? window->ReadBack(fd, block, PKG_BLOCK_SIZE, at) : ReadAt(fd, block, PKG_BLOCK_SIZE, at)))
    return FileError();
  if (LoadU32(block + 44) != PKG_ENTRY_MAGIC) return PKG_E_CORRUPT;
  // The high byte alone decides: 0x01FF is accepted, 0x0200 is refused.
  if ((LoadU16(block + 40) >> 8) > 1) return PKG_E_VERSION;
  ConvertOldTime(block);
  const uint32_t length = RecordLength();
  if (length < PKG_BLOCK_SIZE || length > end) return PKG_E_CORRUPT;
  return Split(fd, window, end, length, true, !Continued());
}

uint32_t TrailerRecord::Length() const {
  size_t n = PKG_BLOCK_SIZE + ExtraLength();
  if (!MoreParts()) n += std::strlen(name) + 1 + std::strlen(comment) + 1;
  return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(n);
}

int TrailerRecord::Write(int fd) {
  if (fd < 0) return PKG_E_NO_OPEN_PACKAGE;
  const uint32_t length = Length();
  if (length > PKG_MAX_RECORD) return PKG_E_INVALID_PARAMETER;
  std::memset(block, 0, 14);
  StoreU64(block + 26, NowFiletime());
  if (PackageId() == 0) SetPackageId(DrawId());
  StoreU16(block + 40, PKG_FORMAT_VERSION);
  StoreU16(block + 42, static_cast<uint16_t>(length));
  StoreU32(block + 44, PKG_TRAILER_MAGIC);
  // When more parts follow, the texts stay out of this trailer, and Assemble keeps them for a
  // later one.
  const bool texts = !MoreParts();
  const int r = Assemble(length, texts, texts);
  if (r) return r;
  uint64_t at;
  if (!Tell(fd, &at)) return FileError();
  if (!WriteAll(fd, buffer_.get(), length)) return FileError();
  // Cuts off whatever lay behind the new trailer, then goes back to its start, so that the next
  // write at this position replaces it.
  if (::ftruncate(fd, static_cast<off_t>(at + length)) != 0 || !Seek(fd, at)) return FileError();
  if (texts) SetFlags(0);
  return PKG_OK;
}

int TrailerRecord::Read(int fd) {
  if (fd < 0) return PKG_E_NO_OPEN_PACKAGE;
  uint64_t size;
  if (!FileSize(fd, &size)) return FileError();
  if (size == 0) {
    Clear();
    return PKG_E_NO_PACKAGE_INFO;
  }
  // Too short to end with a block: not a package.
  if (size < PKG_BLOCK_SIZE) return PKG_E_CORRUPT;
  if (!ReadAt(fd, block, PKG_BLOCK_SIZE, size - PKG_BLOCK_SIZE)) return FileError();
  const uint32_t magic = LoadU32(block + 44);
  // The file ends with an entry, so there is no trailer to read. Callers can tell this from
  // corruption: ListPackage goes on and lists the entries.
  if (magic == PKG_ENTRY_MAGIC) {
    Clear();
    return PKG_E_NO_PACKAGE_INFO;
  }
  if (magic != PKG_TRAILER_MAGIC) return PKG_E_CORRUPT;
  if ((LoadU16(block + 40) >> 8) > 1) return PKG_E_VERSION;
  ConvertOldTime(block);
  const uint32_t length = RecordLength();
  if (length < PKG_BLOCK_SIZE || length > size) return PKG_E_CORRUPT;
  // A bare block has no room even for the zeros of two empty texts. Split would call that corrupt
  // in a last part; here it counts as empty name and comment.
  if (length == PKG_BLOCK_SIZE) {
    name = "";
    comment = "";
    SetExtraRaw(nullptr, 0);
    return PKG_OK;
  }
  return Split(fd, nullptr, size, length, !MoreParts(), !MoreParts());
}

}  // namespace tovra::pkg
