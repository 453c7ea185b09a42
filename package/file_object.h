// The package file object: the engine under every package operation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "package/file_rw.h"
#include "package/read_window.h"
#include "package/records.h"

namespace tovra::pkg {

class PackageFileObject final : public IFileRWex {
 public:
  PackageFileObject(EntryRecord& entry, TrailerRecord& trailer) : entry(entry), trailer(trailer) {}
  ~PackageFileObject() override;

  int Read(void* buffer, uint32_t size, uint32_t* read) override;
  int Write(const void* buffer, uint32_t size) override;
  void AddProgress(uint64_t count) override { progress += count; }
  int BeginRead() override;
  int BeginWrite() override;
  int EndWrite(int failed) override;
  int Finish() override;
  int NewPart() override;
  int InitIteration(int, int) override;
  int NextEntry(uint32_t skip_mask) override;
  int HasMoreEntries() override { return cursor.part != 0 || cursor.pos != 0 ? 1 : 0; }
  int SetPosition(PkgPosition position) override;
  int DataAtPartStart() override { return dataStart.pos == 0 ? 1 : 0; }
  int Open(const char* path, uint32_t access, uint32_t creation) override;
  int OpenPart(uint16_t number, uint32_t access) override;
  int CloseFile() override;
  const char* ErrorText(int code) override;

  int GoToLastPart();
  bool IsPartFileName(const std::string& name) const;
  // "%s%s" for part 0, "%s.%u%s" for the others.
  std::string PartName(uint16_t number) const;
  // Ends the package again at `end`: the entry being written, or the entries
  // after `end`, are dropped and a final trailer written there. The trailer's
  // texts and extra information survive the reopening of an earlier part.
  int RollBackTo(PkgPosition end);
  bool IsOpen() const { return fd >= 0; }
  // Whoever writes past the append position of the open part says so here.
  void ForgetEnd() { ends_at_append_ = false; }
  // Writes the current entry's block back over the one in the package.
  int RewriteEntryBlock();
  // Hands the open part's handle to the caller, with the current piece read
  // to its end, so that further reads go on with the next piece.
  int TakeHandle() {
    const int h = fd;
    fd = -1;
    stored_left_ = 0;
    ends_at_append_ = false;
    window_.Drop();
    return h;
  }

  EntryRecord& entry;
  TrailerRecord& trailer;
  PkgPosition current{0, 0};
  PkgPosition cursor{0, 0};
  int ownAbort = 0;
  int* abort = &ownAbort;
  uint64_t progress = 0;
  uint64_t append = 0;
  uint16_t partCount = 0;
  uint32_t access = 0;
  int fd = -1;
  std::string base;
  std::string ext;
  uint8_t saved[PKG_BLOCK_SIZE] = {};
  uint64_t room = ~0ull;
  PkgPosition dataStart{0, 0};

 private:
  int NextPiece();
  int CreateNextPart();
  uint64_t SplitSize() const { return trailer.SplitSize(); }
  bool Splitting() const { return SplitSize() > PKG_CHUNK && SplitSize() != ~0ull; }

  uint64_t stored_left_ = 0;
  bool splitting_ = false;
  // The open part is known to end at the append position, as an entry just
  // written leaves it: the next entry need not cut a trailer off first.
  bool ends_at_append_ = false;
  // Records and the data of small entries come through the window; the data
  // of the piece being read goes on at read_at_.
  ReadWindow window_;
  uint64_t read_at_ = 0;
  std::string error_text_;
  std::string kept_name_, kept_comment_;
  std::vector<uint8_t> kept_extra_;
};

// Open flags for an access and creation mode.
int OpenFlags(uint32_t access, uint32_t creation);

}  // namespace tovra::pkg
