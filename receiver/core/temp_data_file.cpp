#include "receiver/core/temp_data_file.h"

#include "platform/files.h"
#include "platform/whole_io.h"
#include "plugin/registry_read.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/file.h>
#include <sys/mman.h>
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

std::uint64_t TempDataFile::FirstViewNeed(const std::string& path, std::uint64_t size) {
  const std::uint64_t view = std::min<std::uint64_t>(kViewLength, size);
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return view;
  return view - std::min<std::uint64_t>(view, static_cast<std::uint64_t>(st.st_blocks) * 512);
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
  mapping_ = true;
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
  std::int64_t has = MappedBytes(fd_, offset, offset + length);
  if (has < 0) has = DataBytes(fd_, offset, offset + length);
  if (has < 0) return length;
  return length - std::min<std::uint64_t>(length, static_cast<std::uint64_t>(has));
}

int TempDataFile::Reserve(std::uint64_t offset, std::uint64_t length) {
  // Space the file has already (a retransmission filling in what its first
  // sending reserved) takes nothing more of the disk: the floor is not asked.
  if (floor_ > 0 && !RoomFor(Unreserved(offset, length))) {
    no_room_ = true;
    floor_refused_ = true;
    errno = ENOSPC;
    return -1;
  }
  if (fallocate(fd_, 0, static_cast<off_t>(offset), static_cast<off_t>(length)) == 0) return 1;
  if (errno == EOPNOTSUPP || errno == ENOSYS) return 0;
  no_room_ = true;  // such as ENOSPC, or EDQUOT
  return -1;
}

void TempDataFile::Unmap() {
  if (view_) munmap(view_, view_length_);
  view_ = nullptr;
  view_offset_ = 0;
  view_length_ = 0;
}

void TempDataFile::Close() {
  Unmap();
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  floor_ = 0;
  no_room_ = false;
  floor_refused_ = false;
  mapping_ = false;
  size_ = 0;
}

int TempDataFile::WriteAt(std::uint64_t offset, const void* data, std::size_t length) {
  if (fd_ < 0 || length > size_ || offset > size_ - length || no_room_) return RCV_E_FAIL;
  if (length == 0) return RCV_OK;
  const std::uint64_t end = offset + length;
  if (mapping_) {
    if (view_ && (offset < view_offset_ || end > view_offset_ + view_length_)) Unmap();
    if (!view_) {
      const std::uint64_t base = offset & ~(kViewAlignment - 1);
      // A packet longer than the usual view gets a view that holds it.
      const std::uint64_t want = std::max<std::uint64_t>(kViewLength, end - base);
      const auto len = static_cast<std::size_t>(std::min(want, size_ - base));
      const int reserved = Reserve(base, len);
      if (reserved < 0) return RCV_E_FAIL;
      void* v = reserved == 0 ? MAP_FAILED
                              : mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, static_cast<off_t>(base));
      if (v == MAP_FAILED) {
        mapping_ = false;  // plain writes until the file is closed
      } else {
        // The view's pages made writable at once, not one fault a page.
        madvise(v, len, MADV_POPULATE_WRITE);
        view_ = static_cast<std::uint8_t*>(v);
        view_offset_ = base;
        view_length_ = len;
      }
    }
    if (view_) {
      std::memcpy(view_ + (offset - view_offset_), data, length);
      return RCV_OK;
    }
  }
  // Plain writes fail by themselves on a full disk; the floor is kept here.
  if (floor_ > 0 && !RoomFor(Unreserved(offset, length))) {
    no_room_ = true;
    floor_refused_ = true;
    errno = ENOSPC;
    return RCV_E_FAIL;
  }
  if (WriteWhole(fd_, static_cast<const std::uint8_t*>(data), length, offset)) return RCV_OK;
  if (errno == ENOSPC || errno == EDQUOT) no_room_ = true;
  return RCV_E_FAIL;
}

}  // namespace tovra
