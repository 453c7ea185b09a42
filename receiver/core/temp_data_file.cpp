#include "receiver/core/temp_data_file.h"

#include "platform/files.h"
#include "platform/whole_io.h"
#include "plugin/registry_read.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace tovra {

std::uint64_t MinimumFreeSpaceFromSettings() {
  int mb = static_cast<int>(kDefaultMinimumFreeSpaceMB);
  ReadRegistryDword(HKEY_LOCAL_MACHINE, "Software\\Vequor\\Tovra\\Receive", "MinimumFreeSpaceMB", &mb);
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(mb)) << 20;
}

bool KeepsFloor(const std::string& folder, std::uint64_t floor, std::int64_t* free) {
  *free = FreeBytes(folder);
  return *free < 0 || static_cast<std::uint64_t>(*free) >= floor;
}

std::string TempDataFile::PathFor(const std::string& folder, const std::string& file_name,
                                  std::uint32_t transmission_id) {
  return folder + "/" + file_name + "." + std::to_string(static_cast<std::int32_t>(transmission_id)) + ".ZDT";
}

std::string TempDataFile::IndexedPathFor(const std::string& folder, const std::string& file_name,
                                         std::uint32_t transmission_id, std::size_t file_index) {
  return folder + "/" + file_name + "." + std::to_string(static_cast<std::int32_t>(transmission_id)) + "_" +
         std::to_string(file_index) + ".ZDT";
}

std::uint64_t TempDataFile::FirstRegionNeed(const std::string& path, std::uint64_t size) {
  const std::uint64_t region = std::min<std::uint64_t>(kRegionLength, size);
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return region;
  return region - std::min<std::uint64_t>(region, static_cast<std::uint64_t>(st.st_blocks) * 512);
}

int TempDataFile::Prepare(const std::string& path, std::uint64_t size, bool* created) {
  if (created) *created = false;
  if (size > static_cast<std::uint64_t>(INT64_MAX)) {
    errno = EFBIG;
    return RCV_E_FAIL;
  }
  bool made = false;
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd >= 0) {
    made = true;
  } else if (errno == EEXIST) {
    fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  }
  if (fd < 0) return RCV_E_FAIL;
  int r = RCV_OK;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    errno = EINVAL;
    r = RCV_E_FAIL;
  } else if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
    r = RCV_E_FAIL;
  }
  const int saved = errno;
  close(fd);
  if (r != RCV_OK && made) unlink(path.c_str());
  if (created) *created = r == RCV_OK && made;
  errno = saved;
  return r;
}

int TempDataFile::Open(const std::string& path, std::uint64_t floor_bytes) {
  Close();
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return RCV_E_FAIL;
  struct stat st;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return RCV_E_FAIL;
  }
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  fd_ = fd;
  floor_ = floor_bytes;
  size_ = static_cast<std::uint64_t>(st.st_size);
  reserving_ = true;
  no_blocks_ = st.st_blocks == 0;
  runs_.reserve(kRuns);  // a run taken later never moves the others
  lost_from_ = lost_to_ = 0;
  return RCV_OK;
}

bool TempDataFile::RoomFor(std::uint64_t length) {
  if (floor_ == 0 || length == 0) return true;
  struct statvfs vfs;
  if (fstatvfs(fd_, &vfs) != 0) return true;  // nothing known: the write itself tells
  const std::uint64_t free = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  return free >= floor_ && free - floor_ >= length;
}

namespace {

// The bytes of [offset, end) that have disk, by the file system's extent map
// (reserved but unwritten extents count); -1 when it has none to tell.
std::int64_t MappedBytes(int fd, std::uint64_t offset, std::uint64_t end) {
  constexpr unsigned kExtents = 32;
  alignas(struct fiemap) std::uint8_t buffer[sizeof(struct fiemap) + kExtents * sizeof(struct fiemap_extent)];
  std::uint64_t mapped = 0;
  std::uint64_t at = offset;
  while (at < end) {
    std::memset(buffer, 0, sizeof buffer);
    auto* map = reinterpret_cast<struct fiemap*>(buffer);
    map->fm_start = at;
    map->fm_length = end - at;
    map->fm_extent_count = kExtents;
    if (ioctl(fd, FS_IOC_FIEMAP, map) != 0) return -1;
    if (map->fm_mapped_extents == 0) break;
    bool last = false;
    for (unsigned i = 0; i < map->fm_mapped_extents; ++i) {
      const struct fiemap_extent& e = map->fm_extents[i];
      const std::uint64_t from = std::max<std::uint64_t>(e.fe_logical, at);
      const std::uint64_t to = std::min<std::uint64_t>(e.fe_logical + e.fe_length, end);
      if (to > from) mapped += to - from;
      at = std::max<std::uint64_t>(at, e.fe_logical + e.fe_length);
      last = last || (e.fe_flags & FIEMAP_EXTENT_LAST);
    }
    if (last) break;
  }
  return static_cast<std::int64_t>(mapped);
}

// The same by the file's holes, for file systems without an extent map
// (tmpfs); -1 when they cannot be told either.
std::int64_t DataBytes(int fd, std::uint64_t offset, std::uint64_t end) {
  std::uint64_t data = 0;
  std::uint64_t at = offset;
  while (at < end) {
    const off_t start = lseek(fd, static_cast<off_t>(at), SEEK_DATA);
    if (start < 0) return errno == ENXIO ? static_cast<std::int64_t>(data) : -1;
    if (static_cast<std::uint64_t>(start) >= end) break;
    const off_t hole = lseek(fd, start, SEEK_HOLE);
    if (hole < 0) return -1;
    data += std::min<std::uint64_t>(static_cast<std::uint64_t>(hole), end) - static_cast<std::uint64_t>(start);
    at = static_cast<std::uint64_t>(hole);
  }
  return static_cast<std::int64_t>(data);
}

}  // namespace

std::uint64_t TempDataFile::Unreserved(std::uint64_t offset, std::uint64_t length) {
  if (no_blocks_) return length;
  std::int64_t has = MappedBytes(fd_, offset, offset + length);
  if (has < 0) has = DataBytes(fd_, offset, offset + length);
  if (has < 0) return length;
  return length - std::min<std::uint64_t>(length, static_cast<std::uint64_t>(has));
}

int TempDataFile::Reserve(std::uint64_t offset, std::uint64_t end) {
  if (offset >= reserved_from_ && end <= reserved_to_) return RCV_OK;
  const std::uint64_t from = offset & ~(kRegionLength - 1);
  const std::uint64_t to = std::min<std::uint64_t>(size_, (end + kRegionLength - 1) & ~(kRegionLength - 1));
  // Space the file has already (a retransmission filling in what its first
  // sending reserved) takes nothing more of the disk: the floor is not asked.
  // With nothing to reserve the floor is kept packet by packet, counting
  // what is gathered as taken.
  if (floor_ > 0 &&
      !RoomFor(reserving_ ? Unreserved(from, to - from) : Unreserved(offset, end - offset) + gathered_)) {
    no_room_ = true;
    floor_refused_ = true;
    errno = ENOSPC;
    return RCV_E_FAIL;
  }
  if (!reserving_) return RCV_OK;
  if (size_ <= kRunLength) {
    // The whole file gathers in one run and goes to disk in one write, which
    // takes its space or fails whole (then its packets stay missing): a
    // reservation would cost more than that write. The floor was asked.
    reserved_from_ = 0;
    reserved_to_ = size_;
    return RCV_OK;
  }
  const bool allocated = fallocate(fd_, 0, static_cast<off_t>(from), static_cast<off_t>(to - from)) == 0;
  // Even a failed one may have left some of the range allocated.
  no_blocks_ = false;
  if (!allocated) {
    if (errno != EOPNOTSUPP && errno != ENOSYS) {
      no_room_ = true;  // such as ENOSPC, or EDQUOT
      return RCV_E_FAIL;
    }
    reserving_ = false;
    return Reserve(offset, end);
  }
  if (from <= reserved_to_ && to >= reserved_from_ && reserved_to_ > reserved_from_) {
    reserved_from_ = std::min(reserved_from_, from);
    reserved_to_ = std::max(reserved_to_, to);
  } else {
    reserved_from_ = from;
    reserved_to_ = to;
  }
  return RCV_OK;
}

bool TempDataFile::Write(const std::uint8_t* bytes, std::size_t length, std::uint64_t offset) {
  no_blocks_ = false;
  if (WriteWhole(fd_, bytes, length, offset)) return true;
  const int saved = errno;
  if (saved == ENOSPC || saved == EDQUOT) no_room_ = true;
  if (lost_from_ == lost_to_) {
    lost_from_ = offset;
    lost_to_ = offset + length;
  } else {
    lost_from_ = std::min(lost_from_, offset);
    lost_to_ = std::max(lost_to_, offset + length);
  }
  errno = saved;
  return false;
}

bool TempDataFile::WriteRun(Run& run) {
  if (run.length == 0) return true;
  const bool written = Write(run.bytes.get(), run.length, run.offset);
  gathered_ -= run.length;
  run.offset += run.length;
  run.length = 0;
  return written;
}

std::size_t TempDataFile::NextRunLength() const {
  const std::size_t length = runs_.size() < kWideRuns ? kRunLength : kNarrowRunLength;
  return static_cast<std::size_t>(std::min<std::uint64_t>(length, size_));
}

TempDataFile::Run* TempDataFile::RunFor(std::uint64_t offset, std::uint64_t end, bool* failed) {
  const std::uint64_t length = end - offset;
  // Most packets extend a run and touch no other: told in one pass without
  // branches to mispredict, as it runs over every run for every packet.
  std::size_t match = runs_.size();
  bool clash = false;
  for (std::size_t i = 0; i < runs_.size(); ++i) {
    const std::uint64_t run_end = runs_[i].offset + runs_[i].length;
    const bool extends = run_end == offset && match == runs_.size();
    match = extends ? i : match;
    clash |= !extends && runs_[i].offset < end && offset < run_end;
  }
  if (!clash && match < runs_.size() && runs_[match].length + length <= runs_[match].capacity) return &runs_[match];
  Run* into = nullptr;
  Run* free = nullptr;
  Run* oldest = nullptr;
  for (Run& run : runs_) {
    const std::uint64_t run_end = run.offset + run.length;
    if (run_end == offset && length <= run.capacity && !into) {
      // Its next packet: a run it would overfill is written first.
      if (run.length + length > run.capacity && !WriteRun(run)) *failed = true;
      into = &run;
      continue;
    }
    if (run.length > 0 && offset < run_end && run.offset < end) {
      // Bytes it holds are written again: the older ones must not land last.
      if (!WriteRun(run)) *failed = true;
    }
    if (run.length == 0) {
      if (!free || run.capacity > free->capacity) free = &run;
    } else if (!oldest || run.touched < oldest->touched) {
      oldest = &run;
    }
  }
  if (into || *failed) return into;
  // A run that has had no packet for twice as many writes as there are runs
  // lost its next packet (or its group ended): its buffer goes to the new one
  // before another is made. Interleaved groups touch each of theirs sooner.
  if ((!free || length > free->capacity) && oldest && writes_ - oldest->touched > 2 * runs_.size()) {
    if (!WriteRun(*oldest)) *failed = true;
    if (!free || oldest->capacity > free->capacity) free = oldest;
  }
  if ((!free || length > free->capacity) && runs_.size() < kRuns && length <= NextRunLength()) {
    Run run;
    run.capacity = NextRunLength();
    run.bytes.reset(new (std::nothrow) std::uint8_t[run.capacity]);
    if (run.bytes) {
      runs_.push_back(std::move(run));
      free = &runs_.back();
    }
  }
  // Longer than a run, or every run took a packet lately (more groups
  // interleaved than there are runs): the packet goes at once rather than
  // stop one of them.
  if (!free || length > free->capacity || *failed) return nullptr;
  free->offset = offset;
  free->length = 0;
  return free;
}

int TempDataFile::Flush() {
  int r = RCV_OK;
  int first = 0;
  for (Run& run : runs_) {
    if (!WriteRun(run) && r == RCV_OK) {
      r = RCV_E_FAIL;
      first = errno;
    }
  }
  if (r != RCV_OK) errno = first;
  return r;
}

int TempDataFile::Close() {
  int r = RCV_OK;
  if (fd_ >= 0) {
    r = Flush();
    const int saved = errno;
    close(fd_);
    errno = saved;
  }
  fd_ = -1;
  floor_ = 0;
  no_room_ = false;
  floor_refused_ = false;
  reserving_ = false;
  no_blocks_ = false;
  reserved_from_ = reserved_to_ = 0;
  size_ = 0;
  runs_.clear();
  runs_.shrink_to_fit();
  gathered_ = 0;
  writes_ = 0;
  return r;
}

bool TempDataFile::TakeLost(std::uint64_t packet_bytes, std::uint64_t* first, std::uint64_t* end) {
  if (lost_from_ == lost_to_ || packet_bytes == 0) return false;
  *first = lost_from_ / packet_bytes;
  *end = (lost_to_ - 1) / packet_bytes + 1;
  lost_from_ = lost_to_ = 0;
  return true;
}

int TempDataFile::WriteAt(std::uint64_t offset, const void* data, std::size_t length) {
  if (fd_ < 0 || length > size_ || offset > size_ - length || no_room_) return RCV_E_FAIL;
  if (length == 0) return RCV_OK;
  const std::uint64_t end = offset + length;
  if (Reserve(offset, end) != RCV_OK) return RCV_E_FAIL;
  ++writes_;
  bool failed = false;
  Run* run = RunFor(offset, end, &failed);
  if (failed) return RCV_E_FAIL;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  if (!run) return Write(bytes, length, offset) ? RCV_OK : RCV_E_FAIL;
  std::memcpy(run->bytes.get() + run->length, bytes, length);
  run->length += length;
  run->touched = writes_;
  gathered_ += length;
  if (run->length == run->capacity && !WriteRun(*run)) return RCV_E_FAIL;
  return RCV_OK;
}

}  // namespace tovra
