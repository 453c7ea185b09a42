// The resume file (version 2) of an incomplete transmission,
// "<resume folder>/<transmission id>.ZTI", little-endian:
//
//   header, 64 + N bytes (N: the transmission name's length): "ITQZ",
//   uint32 version 0x00020000, uint32 header size, uint32 transmission id,
//   uint32 data bytes per packet, uint32 0, uint64 packets of one cycle,
//   uint64 file count, int32 status, uint32 0, FILETIME creation, the name
//   with its NUL, 7 zero bytes;
//   one entry per file, 64 + L + B bytes (L: the virtual path's length, B:
//   the file's bitmap size): uint32 entry size, int32 status, uint64 packets,
//   uint32 flags, uint32 modification time, uint32 attributes, uint32 kept
//   (1 when the status is 2 or 3 and the temporary data is what the
//   post-processing made of the file, to be delivered as it stands; else 0),
//   uint64 size, uint64 0, uint32 L + 1, uint32 bitmap length (B while the
//   status is 0 or 1, else 0), the path with its NUL, the bitmap, zeros up
//   to the entry size.
//
// The station writes these files itself, but what is read back is checked
// as outside input: a file whose sizes do not fit is not read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovra {

inline constexpr std::uint32_t kResumeVersion = 0x00020000;
inline constexpr std::size_t kResumeHeaderFixed = 64;
inline constexpr std::size_t kResumeEntryFixed = 64;

struct ResumeHeader {
  std::uint32_t transmission_id = 0;
  std::uint32_t bytes_per_packet = 0;
  std::uint64_t cycle_packets = 0;
  std::uint64_t file_count = 0;
  std::int32_t status = 0;
  std::uint64_t creation = 0;  // FILETIME of the first reception
  std::string_view name;       // without its NUL
};

struct ResumeEntry {
  std::int32_t status = 0;
  std::uint64_t packets = 0;
  std::uint32_t flags = 0;
  std::uint32_t modification_time = 0;
  std::uint32_t attributes = 0;
  std::uint32_t kept = 0;
  std::uint64_t size = 0;
  std::string_view path;                 // the stored path bytes, its NUL included
  std::span<const std::uint8_t> bitmap;  // empty when none is stored
};

inline std::size_t ResumeHeaderSize(std::size_t name_length) { return kResumeHeaderFixed + name_length; }
inline std::uint64_t ResumeEntrySize(std::uint64_t path_length, std::uint64_t bitmap_bytes) {
  return kResumeEntryFixed + path_length + bitmap_bytes;
}


// Writes a resume file at a descriptor from its start, piece by piece: the
// bitmaps go to the file from where they are, never through a copy as large
// as they are (a transmission's may take 64 MB).
class ResumeFileWriter {
 public:
  explicit ResumeFileWriter(int fd);
  void Header(const ResumeHeader& header);
  // One entry; bitmap (bitmap_bytes long) is stored only when given.
  void Entry(const ResumeEntry& entry, std::string_view path, std::size_t bitmap_bytes, const std::uint8_t* bitmap);
  // Whether every piece was written; the file then ends after the last.
  bool Finish();

 private:
  void Put(const void* data, std::size_t length);
  void Zeros(std::size_t length);
  void Flush();

  int fd_;
  bool ok_ = true;
  std::uint64_t offset_ = 0;  // of the first byte not yet written
  std::vector<std::uint8_t> pending_;
};

// Reads a whole file: the header and as many entries as it states. False
// when the magic or the version's high word is not this format's, or when a
// size or length does not fit in what encloses it.
bool ReadResumeFile(std::span<const std::uint8_t> file, ResumeHeader& header, std::vector<ResumeEntry>& entries);

// Where resume files are kept: "TransmissionInfoTempDir" under
// "Software\Vequor\Tovra\Receive", else InstallBase ("Setup") with
// "/dat/TempTransmissionInfo", cut at 259 characters; "" when neither is set.
std::string ResumeFolderFromSettings();
// The module's resume folder, worked out at its first use and kept.
const std::string& ModuleResumeFolder();

// "<folder>/<id in signed decimal>.ZTI".
std::string ResumeFilePath(const std::string& folder, std::uint32_t transmission_id);

// Opens the resume file at path for reading and writing, made when missing
// (*existed tells which), and holds it: one receiver at a time works on a
// transmission's resume file. The descriptor, or -1 when it cannot be
// opened, is not a regular file or another receiver holds it.
int OpenHeldResumeFile(const std::string& path, bool* existed);

}  // namespace tovra
