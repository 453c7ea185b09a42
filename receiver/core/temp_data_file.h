// TempDataFile: the file that holds a file's received data while it is being
// received, "<temporary folder>/<file name>.<transmission id>.ZDT", or, when
// two files of the transmission would share that name (one name in two
// folders), "<file name>.<transmission id>_<file index>.ZDT" for each of
// them. Packet i is stored at byte i x (data bytes per packet).
//
// Packets are gathered, not written one by one: each is copied into a run
// buffer (of up to kRunLength bytes) that the packets just before it in the
// file began, and a run is written in one call when it is full, when a write
// touches its bytes, when its buffer is wanted for a new run, or at Flush
// and Close. One call a packet costs about three quarters of the write
// speed, and mapped views of the file (no call a packet) cost half of it in
// unmappings, page zeroing and page-table work (temp_data_bench). Up to
// kRuns runs gather at once, so that a sender interleaving the groups of an
// error-correction window (one packet of each group in turn) still fills
// runs; a new run takes the buffer of one that has had no packet lately,
// or, with kRuns taking packets, is written at once. The runs hold at most
// kGatheredBytes (under 4 MB), and only while the file is open. What is
// gathered is not in the file until it is written: whoever records packets
// as received on disk, or hands the file on, flushes first, and a flush
// that fails names the bytes it dropped (TakeLost) so that their packets
// stay missing.
//
// The disk is reserved in regions of kRegionLength on multiples of it,
// each just before its first packet is taken, so that the file is sparse
// (what a sender announces takes no disk until its data comes) and a write
// into it then finds its space. A region is reserved only while the disk
// keeps a floor of free space besides what of it the file has no disk for
// yet (a retransmission filling space its first sending reserved is never
// refused by the floor); once it cannot be, or the disk has no room for a
// write, the file takes no more writes until it is closed (NoRoom). Where
// the file system reserves nothing, the floor is asked at each packet.
// Every write is bounded by the file's end; one that does not fit is
// refused. A file of no more than one run reserves nothing: its packets
// gather in one run, written in one call that takes its space or fails
// (then TakeLost names them); the floor is asked before its first packet
// all the same.
#pragma once

#include "component/receive_results.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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
  static constexpr std::uint64_t kRegionLength = 0x800000;
  // The first kWideRuns runs take up to kRunLength bytes, the others up to
  // kNarrowRunLength: a file written in order gathers its packets in wide
  // runs, one that takes turns among many small groups (an error-correction
  // code of few packets a group) keeps a run for each.
  static constexpr std::size_t kRunLength = 0x10000;
  static constexpr std::size_t kNarrowRunLength = 0x3000;
  static constexpr std::size_t kWideRuns = 16;
  static constexpr std::size_t kRuns = 256;
  static constexpr std::size_t kGatheredBytes = kWideRuns * kRunLength + (kRuns - kWideRuns) * kNarrowRunLength;

  static std::string PathFor(const std::string& folder, const std::string& file_name, std::uint32_t transmission_id);
  // The form for a file whose plain name another file of its transmission
  // shares.
  static std::string IndexedPathFor(const std::string& folder, const std::string& file_name,
                                    std::uint32_t transmission_id, std::size_t file_index);

  // The disk a reception of a file of size bytes at path takes for its first
  // region, less what the file there already has (a retransmission's).
  static std::uint64_t FirstRegionNeed(const std::string& path, std::uint64_t size);

  // Opens or creates the file at path and sets its size (what it held up to
  // that size is kept, for a retransmission to complete), reserving nothing.
  // *created tells whether it was made here; a file made here is removed
  // again when its size cannot be set. RCV_OK, or RCV_E_FAIL with errno set.
  static int Prepare(const std::string& path, std::uint64_t size, bool* created = nullptr);

  TempDataFile() = default;
  ~TempDataFile() { Close(); }  // what a flush here drops goes unsaid: flush first
  TempDataFile(const TempDataFile&) = delete;
  TempDataFile& operator=(const TempDataFile&) = delete;

  // Opens the prepared file for writing, held exclusively, to leave at least
  // floor_bytes free on its disk; RCV_E_FAIL when it cannot be opened or
  // another writer holds it.
  int Open(const std::string& path, std::uint64_t floor_bytes = 0);
  // Takes length bytes for offset (the caller's buffer may be used again at
  // once); RCV_E_FAIL when not open, when the bytes would pass the file's
  // end, when their space cannot be reserved above the floor (then every
  // later write fails as well: NoRoom), or when they, or a run written to
  // make way for them, cannot be written (then TakeLost names that run).
  int WriteAt(std::uint64_t offset, const void* data, std::size_t length);
  // Writes every gathered run: RCV_OK, or RCV_E_FAIL with errno set when one
  // could not be (TakeLost names it; no room on the disk: NoRoom).
  int Flush();
  // Flushes, and closes the file: the flush's answer.
  int Close();

  // The packets (of packet_bytes each, packet i at byte i x packet_bytes)
  // whose bytes failed writes dropped since the file was opened or this was
  // last asked: [*first, *end), one span that covers them all (it may cover
  // packets that were written); false when none was dropped.
  bool TakeLost(std::uint64_t packet_bytes, std::uint64_t* first, std::uint64_t* end);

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

 private:
  // Consecutive bytes of the file waiting in a buffer of capacity bytes.
  struct Run {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t capacity = 0;
    std::uint64_t offset = 0;  // where bytes[0] goes; a packet there extends it
    std::size_t length = 0;    // 0: free, or only waiting for its next packet
    std::uint64_t touched = 0;  // writes_ when it last took a packet
  };

  // Whether the disk keeps the floor free besides length bytes more.
  bool RoomFor(std::uint64_t length);
  // What of [offset, offset + length) the file has no disk for yet.
  std::uint64_t Unreserved(std::uint64_t offset, std::uint64_t length);
  // Makes sure [offset, end) has its regions reserved, or keeps the floor
  // where they cannot be: RCV_OK, or RCV_E_FAIL and NoRoom.
  int Reserve(std::uint64_t offset, std::uint64_t end);
  // The run that takes the packet at [offset, end), writing the runs that
  // hold any of its bytes and the one it displaces; nullptr when it is to
  // be written at once, with *failed set when writing another run failed.
  Run* RunFor(std::uint64_t offset, std::uint64_t end, bool* failed);
  // Writes bytes at offset; a failure is kept for TakeLost.
  bool Write(const std::uint8_t* bytes, std::size_t length, std::uint64_t offset);
  bool WriteRun(Run& run);
  // The capacity of the next run made.
  std::size_t NextRunLength() const;

  int fd_ = -1;
  std::uint64_t floor_ = 0;
  bool no_room_ = false;
  bool floor_refused_ = false;  // NoRoom because of the floor, not the disk
  bool reserving_ = false;  // false where the file system reserves nothing
  // The file had no disk blocks when opened and nothing was reserved or
  // written since: Unreserved needs no extent map to tell.
  bool no_blocks_ = false;
  // The regions reserved last, as one span (a reception goes on from it).
  std::uint64_t reserved_from_ = 0;
  std::uint64_t reserved_to_ = 0;
  std::uint64_t size_ = 0;
  std::vector<Run> runs_;
  std::uint64_t gathered_ = 0;  // bytes waiting in the runs
  std::uint64_t writes_ = 0;
  std::uint64_t lost_from_ = 0;
  std::uint64_t lost_to_ = 0;  // lost_from_ == lost_to_: nothing lost
};

}  // namespace tovra
