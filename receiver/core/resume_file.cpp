/*
 * Writes and reads resume files, finds their folder and locks them for one receiver. A
 * ResumeFileWriter gathers small pieces in a buffer and writes them at a running offset: Header
 * first, then one Entry for each file counted in it, then Finish, whose result is the only place a
 * failed write shows. ReadResumeFile checks sizes before it follows them and hands back views into
 * the caller's buffer, which must outlive the header and entries.
 */
#include "receiver/core/resume_file.h"

#include "platform/little_endian.h"
#include "platform/whole_io.h"
#include "plugin/registry_read.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovra {

namespace {

constexpr std::size_t kWriteChunk = 64 * 1024;

}  // namespace

ResumeFileWriter::ResumeFileWriter(int fd) : fd_(fd) { pending_.reserve(kWriteChunk); }

// The offset moves on even after a failure. By then ok_ is false for good, so later pieces are
// dropped and Finish answers false.
void ResumeFileWriter::Flush() {
  if (ok_ && !pending_.empty()) ok_ = WriteWhole(fd_, pending_.data(), pending_.size(), offset_);
  offset_ += pending_.size();
  pending_.clear();
}

// Pending bytes never exceed one chunk. With 100 pending, a piece of 65536 does not fit: the 100
// go out first to keep the order, then the piece is written straight from the caller's memory, 100
// bytes further on.
void ResumeFileWriter::Put(const void* data, std::size_t length) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  if (pending_.size() + length <= kWriteChunk) {
    pending_.insert(pending_.end(), p, p + length);
    return;
  }
  Flush();
  if (length < kWriteChunk) {
    pending_.insert(pending_.end(), p, p + length);
    return;
  }
  if (ok_) ok_ = WriteWhole(fd_, p, length, offset_);
  offset_ += length;
}

void ResumeFileWriter::Zeros(std::size_t length) {
  static const std::uint8_t kZeros[4096] = {};
  while (length > 0) {
    const std::size_t n = length < sizeof kZeros ? length : sizeof kZeros;
    Put(kZeros, n);
    length -= n;
  }
}

void ResumeFileWriter::Header(const ResumeHeader& h) {
  std::uint8_t out[kResumeHeaderFixed] = {};
  std::memcpy(out, "ITQZ", 4);
  StoreU32(out + 4, kResumeVersion);
  StoreU32(out + 8, static_cast<std::uint32_t>(ResumeHeaderSize(h.name.size())));
  StoreU32(out + 12, h.transmission_id);
  StoreU32(out + 16, h.bytes_per_packet);
  StoreU64(out + 24, h.cycle_packets);
  StoreU64(out + 32, h.file_count);
  StoreU32(out + 40, static_cast<std::uint32_t>(h.status));
  StoreU64(out + 48, h.creation);
  // Only 56 of the 64 fixed bytes precede the name; the other 8 follow it. A name of 5 bytes gives
  // 56 + 5 + 8 = 69, as ResumeHeaderSize says.
  Put(out, 56);
  Put(h.name.data(), h.name.size());
  Zeros(8);  // the name's NUL and 7 more
}

void ResumeFileWriter::Entry(const ResumeEntry& e, std::string_view path, std::size_t bitmap_bytes,
                             const std::uint8_t* bitmap) {
  std::uint8_t out[56] = {};
  StoreU32(out, static_cast<std::uint32_t>(ResumeEntrySize(path.size(), bitmap_bytes)));
  StoreU32(out + 4, static_cast<std::uint32_t>(e.status));
  StoreU64(out + 8, e.packets);
  StoreU32(out + 16, e.flags);
  StoreU32(out + 20, e.modification_time);
  StoreU32(out + 24, e.attributes);
  StoreU32(out + 28, e.kept);
  StoreU64(out + 32, e.size);
  StoreU32(out + 48, static_cast<std::uint32_t>(path.size() + 1));
  StoreU32(out + 52, bitmap ? static_cast<std::uint32_t>(bitmap_bytes) : 0);
  Put(out, sizeof out);
  Put(path.data(), path.size());
  Zeros(1);
  if (bitmap) Put(bitmap, bitmap_bytes);
  // An entry takes the same space with or without its bitmap. For a path of 10 and a bitmap of 4
  // bytes that is 56 + 11 + 4 + 7 = 78, or 56 + 11 + 11 = 78 when none is given.
  Zeros(bitmap ? 7 : 7 + bitmap_bytes);
}

bool ResumeFileWriter::Finish() {
  Flush();
  // The descriptor may hold a longer file from before; cutting at the offset removes its old tail.
  return ok_ && ftruncate(fd_, static_cast<off_t>(offset_)) == 0;
}

// On false, h and entries may already be partly filled and must not be used.
bool ReadResumeFile(std::span<const std::uint8_t> file, ResumeHeader& h, std::vector<ResumeEntry>& entries) {
  entries.clear();
  const std::uint8_t* p = file.data();
  const std::size_t size = file.size();
  // The size test must come first, since the others read the first 8 bytes. The shift drops the
  // low word, so version 0x00020001 is read too.
  if (size < kResumeHeaderFixed || std::memcmp(p, "ITQZ", 4) != 0 || LoadU32(p + 4) >> 16 != kResumeVersion >> 16) {
    return false;
  }
  const std::uint32_t header_size = LoadU32(p + 8);
  if (header_size < kResumeHeaderFixed || header_size > size) return false;
  // The header size is at least 64 here, so the search covers 8 bytes or more and stays inside the
  // header.
  const void* nul = std::memchr(p + 56, 0, header_size - 56);
  if (!nul) return false;
  h.transmission_id = LoadU32(p + 12);
  h.bytes_per_packet = LoadU32(p + 16);
  h.cycle_packets = LoadU64(p + 24);
  h.file_count = LoadU64(p + 32);
  h.status = static_cast<std::int32_t>(LoadU32(p + 40));
  h.creation = LoadU64(p + 48);
  h.name = {reinterpret_cast<const char*>(p + 56), static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - (p + 56))};

  std::size_t at = header_size;
  for (std::uint64_t i = 0; i < h.file_count; ++i) {
    if (size - at < kResumeEntryFixed) return false;  // also ends a count larger than the file
    const std::uint8_t* e = p + at;
    const std::uint64_t entry_size = LoadU32(e);
    const std::uint64_t path_length = LoadU32(e + 48);
    const std::uint64_t bitmap_length = LoadU32(e + 52);
    // The lengths are 32-bit values held in 64 bits, so their sum cannot wrap. An entry that
    // passes keeps at within size, so size - at cannot wrap either.
    if (entry_size < kResumeEntryFixed || entry_size > size - at || 56 + path_length + bitmap_length > entry_size) {
      return false;
    }
    ResumeEntry r;
    r.status = static_cast<std::int32_t>(LoadU32(e + 4));
    r.packets = LoadU64(e + 8);
    r.flags = LoadU32(e + 16);
    r.modification_time = LoadU32(e + 20);
    r.attributes = LoadU32(e + 24);
    r.kept = LoadU32(e + 28);
    r.size = LoadU64(e + 32);
    r.path = {reinterpret_cast<const char*>(e + 56), static_cast<std::size_t>(path_length)};
    r.bitmap = {e + 56 + path_length, static_cast<std::size_t>(bitmap_length)};
    entries.push_back(r);
    // Steps by the stated size, not the sum of the parts, which skips the padding.
    at += static_cast<std::size_t>(entry_size);
  }
  return true;
}

std::string ResumeFolderFromSettings() {
  char text[260];
  if (ReadRegistryString(HKEY_LOCAL_MACHINE, "Software\\Vequor\\Tovra\\Receive", "TransmissionInfoTempDir", text,
                         sizeof text) &&
      text[0]) {
    return text;
  }
  // Without InstallBase there is no folder: a path outside every configured
  // place would be the file system's root.
  if (!ReadRegistryString(HKEY_LOCAL_MACHINE, "Software\\Vequor\\Tovra\\Setup", "InstallBase", text, sizeof text) ||
      !text[0]) {
    return "";
  }
  std::string folder = text;
  if (folder.back() == '/' || folder.back() == '\\') folder.pop_back();
  folder += "/dat/TempTransmissionInfo";
  // A folder cut here is still refused by OpenHeldResume, whose limit of 259 covers the file name
  // as well.
  if (folder.size() > 259) folder.resize(259);
  return folder;
}

const std::string& ModuleResumeFolder() {
  // Worked out once, so a setting changed later goes unseen while the module stays loaded.
  static const std::string folder = ResumeFolderFromSettings();
  return folder;
}

std::string ResumeFilePath(const std::string& folder, std::uint32_t transmission_id) {
  // Ids from 0x80000000 up become negative: 4294967295 gives "-1.ZTI". The stale file code
  // compares ids in this same form.
  return folder + "/" + std::to_string(static_cast<std::int32_t>(transmission_id)) + ".ZTI";
}

int OpenHeldResumeFile(const std::string& path, bool* existed) {
  // O_EXCL makes the test for an existing file and its creation one step, so two receivers cannot
  // both believe they made it.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  *existed = fd < 0 && errno == EEXIST;
  if (*existed) fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return -1;
  struct stat st;
  // LOCK_NB fails at once instead of waiting for the holder. The code that removes stale files
  // tries the same lock and leaves a held transmission alone.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace tovra
