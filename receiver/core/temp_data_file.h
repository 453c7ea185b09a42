// TempDataFile: the file that holds a file's received data while it is being
// received, "<temporary folder>/<file name>.<transmission id>.ZDT", or, when
// two files of the transmission would share that name (one name in two
// folders), "<file name>.<transmission id>_<file index>.ZDT" for each of
// them. Packet i is stored at byte i x (data bytes per packet).
//
// Packets are copied into 8 MB mapped views placed on 4 MB boundaries, so
// that consecutive packets land in one view and no system call is made per
// packet; the view moves only when a packet falls outside it. The views are
// large because each unmapping makes the system flush the address
// translations of every processor the station's threads run on: with views
// of 128 KB (a move every 64 KB, 64 packets of 1 KB) those flushes took
// about half of the station's time per packet. A new view's pages are made
// writable when it is mapped, in one call, not by one fault a page. Each
// view's range is reserved on disk just before it is mapped, because a
// mapped write into space the disk does not have ends the process; the file
// is otherwise sparse, so that what a sender announces takes no disk until
// its data comes. A view is reserved only while the disk keeps a floor of
// free space besides what of it the file has no disk for yet (a
// retransmission filling space its first sending reserved is never refused
// by the floor); once it cannot be, the file takes no more writes until it
// is closed. Every write is bounded by the file's end; one that
// does not fit is refused.
#pragma once

#include "component/receive_results.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace tovra {

// The free space a reception leaves on the disk of its temporary data:
// REG_DWORD "MinimumFreeSpaceMB" under "Software\Vequor\Tovra\Receive",
// 64 MB when missing (as much as the decompression step keeps), 0 none.
inline constexpr std::uint32_t kDefaultMinimumFreeSpaceMB = 64;
// In bytes; read at each reception's set-up, so that a change applies to the
// next reception.
std::uint64_t MinimumFreeSpaceFromSettings();
// Whether the disk of folder has floor bytes free; *free the free bytes, -1
// when they cannot be known (then true: the writes tell).
bool KeepsFloor(const std::string& folder, std::uint64_t floor, std::int64_t* free);

class TempDataFile {
 public:
  static constexpr std::uint64_t kViewAlignment = 0x400000;
  static constexpr std::size_t kViewLength = 0x800000;

  static std::string PathFor(const std::string& folder, const std::string& file_name, std::uint32_t transmission_id);
  // The form for a file whose plain name another file of its transmission
  // shares.
  static std::string IndexedPathFor(const std::string& folder, const std::string& file_name,
                                    std::uint32_t transmission_id, std::size_t file_index);

  // The disk a reception of a file of size bytes at path takes for its first
  // view, less what the file there already has (a retransmission's).
  static std::uint64_t FirstViewNeed(const std::string& path, std::uint64_t size);

  // Opens or creates the file at path and sets its size (what it held up to
  // that size is kept, for a retransmission to complete), reserving nothing.
  // *created tells whether it was made here; a file made here is removed
  // again when its size cannot be set. RCV_OK, or RCV_E_FAIL with errno set.
  static int Prepare(const std::string& path, std::uint64_t size, bool* created = nullptr);

  TempDataFile() = default;
  ~TempDataFile() { Close(); }
  TempDataFile(const TempDataFile&) = delete;
  TempDataFile& operator=(const TempDataFile&) = delete;

  // Opens the prepared file for writing, held exclusively, to leave at least
  // floor_bytes free on its disk; RCV_E_FAIL when it cannot be opened or
  // another writer holds it.
  int Open(const std::string& path, std::uint64_t floor_bytes = 0);
  // Copies length bytes to offset; RCV_E_FAIL when not open, when the bytes
  // would pass the file's end, when their space cannot be reserved above the
  // floor (then every later write fails as well: NoRoom), or when the write
  // fails.
  int WriteAt(std::uint64_t offset, const void* data, std::size_t length);
  void Close();

  bool IsOpen() const { return fd_ >= 0; }
  // The disk had no room for a write above the floor since the file was
  // opened.
  bool NoRoom() const { return no_room_; }
  // Why, once NoRoom: the floor (MinimumFreeSpaceMB) refused the space, or
  // the disk itself had none (ENOSPC, EDQUOT), for the line that says so.
  const char* NoRoomCause() const {
    return floor_refused_ ? "no room on its disk above MinimumFreeSpaceMB" : "its disk is full";
  }
  std::uint64_t FileSize() const { return size_; }
  // The mapped view: its file offset and length (0 when there is none).
  std::uint64_t ViewOffset() const { return view_offset_; }
  std::size_t ViewLength() const { return view_ ? view_length_ : 0; }
  bool Mapped() const { return mapping_; }

 private:
  void Unmap();
  // Whether the disk keeps the floor free besides length bytes more.
  bool RoomFor(std::uint64_t length);
  // What of [offset, offset + length) the file has no disk for yet.
  std::uint64_t Unreserved(std::uint64_t offset, std::uint64_t length);
  // Reserves [offset, offset + length) for a view: 1 reserved, 0 the file
  // system cannot reserve (plain writes then), -1 no room (NoRoom).
  int Reserve(std::uint64_t offset, std::uint64_t length);

  int fd_ = -1;
  std::uint64_t floor_ = 0;
  bool no_room_ = false;
  bool floor_refused_ = false;  // NoRoom because of the floor, not the disk
  bool mapping_ = false;  // false once a view could not be made: plain writes
  std::uint8_t* view_ = nullptr;
  std::uint64_t view_offset_ = 0;
  std::size_t view_length_ = 0;
  std::uint64_t size_ = 0;
};

}  // namespace tovra
