// TempDataFile: the file that holds a file's received data while it is being
// received, "<temporary folder>/<file name>.<transmission id>.ZDT". Packet i
// is stored at byte i x (data bytes per packet).
//
// Packets are copied into 8 MB mapped views placed on 4 MB boundaries, so
// that consecutive packets land in one view and no system call is made per
// packet; the view moves only when a packet falls outside it. The views are
// large because each unmapping makes the system flush the address
// translations of every processor the station's threads run on: with views
// of 128 KB (a move every 64 KB, 64 packets of 1 KB) those flushes took
// about half of the station's time per packet. A new view's pages are made
// writable when it is mapped, in one call, not by one fault a page. The whole size
// is reserved on disk when the reception is set up, so that a full disk fails
// the set-up instead of a mapped write (which would end the process). Every
// write is bounded by the file's end; one that does not fit is refused.
#pragma once

#include "receiver/core/receive_results.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace tovra {

class TempDataFile {
 public:
  static constexpr std::uint64_t kViewAlignment = 0x400000;
  static constexpr std::size_t kViewLength = 0x800000;

  static std::string PathFor(const std::string& folder, const std::string& file_name, std::uint32_t transmission_id);

  // Opens or creates the file at path, sets its size (what it held up to that
  // size is kept, for a retransmission to complete) and reserves the space.
  // RCV_OK, or RCV_E_FAIL with errno set.
  static int Prepare(const std::string& path, std::uint64_t size);

  TempDataFile() = default;
  ~TempDataFile() { Close(); }
  TempDataFile(const TempDataFile&) = delete;
  TempDataFile& operator=(const TempDataFile&) = delete;

  // Opens the prepared file for writing, held exclusively; RCV_E_FAIL when it
  // cannot be opened or another writer holds it.
  int Open(const std::string& path);
  // Copies length bytes to offset; RCV_E_FAIL when not open, when the bytes
  // would pass the file's end, or when the write fails.
  int WriteAt(std::uint64_t offset, const void* data, std::size_t length);
  void Close();

  bool IsOpen() const { return fd_ >= 0; }
  std::uint64_t FileSize() const { return size_; }
  // The mapped view: its file offset and length (0 when there is none).
  std::uint64_t ViewOffset() const { return view_offset_; }
  std::size_t ViewLength() const { return view_ ? view_length_ : 0; }
  bool Mapped() const { return mapping_; }

 private:
  void Unmap();

  int fd_ = -1;
  bool mapping_ = false;  // false once a view could not be made: plain writes
  std::uint8_t* view_ = nullptr;
  std::uint64_t view_offset_ = 0;
  std::size_t view_length_ = 0;
  std::uint64_t size_ = 0;
};

}  // namespace tovra
