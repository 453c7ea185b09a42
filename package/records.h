// The two records of the package format: the EntryRecord that follows the data
// of every entry piece and the TrailerRecord that ends every part. Each is
// {name, comment, extra information, 48-byte block}, read backwards from where
// its block ends.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "package/extra_info.h"
#include "platform/little_endian.h"
#include "package/pkg_types.h"
#include "package/read_window.h"

namespace tovra::pkg {

class PkgRecord {
 public:
  PkgRecord(const PkgRecord&) = delete;
  PkgRecord& operator=(const PkgRecord&) = delete;

  const char* name = "";
  const char* comment = "";
  uint8_t block[PKG_BLOCK_SIZE] = {};

  // List mode: the extra information is a caller's list, borrowed for one write.
  void SetExtraList(ExtraInfoNode* head) {
    list_mode_ = true;
    list_ = head;
    raw_ = nullptr;
    raw_length_ = 0;
  }
  // Raw mode: the extra information is record bytes.
  void SetExtraRaw(const uint8_t* bytes, uint32_t length) {
    list_mode_ = false;
    list_ = nullptr;
    raw_ = bytes;
    raw_length_ = length;
  }
  bool ListMode() const { return list_mode_; }
  const uint8_t* RawExtra() const { return list_mode_ ? nullptr : raw_; }
  uint32_t RawExtraLength() const { return list_mode_ ? 0 : raw_length_; }
  uint16_t RecordLength() const { return LoadU16(block + 42); }

 protected:
  PkgRecord() = default;
  ~PkgRecord() = default;

  size_t ExtraLength() const;
  // Assembles name, comment (each when asked) and the extra information into a
  // buffer of the given length whose last 48 bytes take the block; on success
  // the object's texts point into that buffer, which it then owns.
  int Assemble(uint32_t length, bool with_name, bool with_comment);
  // Reads `length` bytes ending at `end` (through the window, when given) and
  // splits them into texts and extra information. Every text must end inside
  // the record.
  int Split(int fd, ReadWindow* window, uint64_t end, uint32_t length, bool with_name, bool with_comment);
  bool Grow(uint32_t length);
  void Clear();

  bool list_mode_ = true;
  ExtraInfoNode* list_ = nullptr;
  const uint8_t* raw_ = nullptr;
  uint32_t raw_length_ = 0;
  std::unique_ptr<uint8_t[]> buffer_;
  uint32_t capacity_ = 0;
  std::string kept_name_, kept_comment_;
};

class EntryRecord : public PkgRecord {
 public:
  EntryRecord() = default;

  // The record that ends at the file position.
  int Read(int fd);
  // The record that ends at `end`, read through the window.
  int ReadEnding(int fd, ReadWindow& window, uint64_t end);
  int Write(int fd);
  uint32_t Length() const;

  uint32_t Flags() const { return LoadU32(block + 6); }
  void SetFlags(uint32_t f) { StoreU32(block + 6, f); }
  uint64_t Size() const { return LoadU64(block + 10); }
  void SetSize(uint64_t v) { StoreU64(block + 10, v); }
  uint64_t StoredSize() const { return LoadU64(block + 18); }
  void SetStoredSize(uint64_t v) { StoreU64(block + 18, v); }
  uint64_t Time() const { return LoadU64(block + 26); }
  void SetTime(uint64_t v) { StoreU64(block + 26, v); }
  uint16_t Piece() const { return LoadU16(block + 34); }
  void SetPiece(uint16_t v) { StoreU16(block + 34, v); }
  uint32_t EntryId() const { return LoadU32(block + 36); }
  void SetEntryId(uint32_t v) { StoreU32(block + 36, v); }
  bool Continued() const { return (Flags() & PKG_ENTRY_CONTINUED) != 0; }

 private:
  int ReadEnding(int fd, ReadWindow* window, uint64_t end);
};

class TrailerRecord : public PkgRecord {
 public:
  TrailerRecord() = default;

  int Read(int fd);
  int Write(int fd);
  uint32_t Length() const;
  void Clear() { PkgRecord::Clear(); }

  uint64_t SplitSize() const { return LoadU64(block + 14); }
  void SetSplitSize(uint64_t v) { StoreU64(block + 14, v); }
  uint32_t Flags() const { return LoadU32(block + 22); }
  void SetFlags(uint32_t f) { StoreU32(block + 22, f); }
  uint64_t Time() const { return LoadU64(block + 26); }
  uint16_t Part() const { return LoadU16(block + 34); }
  void SetPart(uint16_t v) { StoreU16(block + 34, v); }
  uint32_t PackageId() const { return LoadU32(block + 36); }
  void SetPackageId(uint32_t v) { StoreU32(block + 36, v); }
  bool MoreParts() const { return (Flags() & PKG_TRAILER_MORE_PARTS) != 0; }
};

// Package times in the old form (high dword 0) hold a Unix time.
void ConvertOldTime(uint8_t* block);
// The current time as a FILETIME.
uint64_t NowFiletime();

}  // namespace tovra::pkg
