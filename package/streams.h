// Streams that the copy routines move entry data between, and the three copy
// routines: through deflate, through inflate, or as is.
#pragma once

#include <cstdint>
#include <memory>

namespace tovra::pkg {

class IPkgStream {
 public:
  virtual int Read(void* buffer, uint32_t size, uint32_t* read) = 0;
  virtual int Write(const void* buffer, uint32_t size) = 0;
  virtual void AddProgress(uint64_t count) = 0;

 protected:
  ~IPkgStream() = default;
};

// A plain file as a stream; closes its handle when destroyed.
class PkgFileStream final : public IPkgStream {
 public:
  PkgFileStream(int fd, uint64_t* progress) : fd_(fd), progress_(progress) {}
  PkgFileStream(const PkgFileStream&) = delete;
  PkgFileStream& operator=(const PkgFileStream&) = delete;
  ~PkgFileStream();

  int Read(void* buffer, uint32_t size, uint32_t* read) override;
  int Write(const void* buffer, uint32_t size) override;
  void AddProgress(uint64_t count) override {
    if (progress_) *progress_ += count;
  }
  // Bytes read so far, whatever the progress total counts.
  uint64_t BytesRead() const { return bytes_read_; }
  // Hands the handle back to the caller (it is then not closed here).
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
  uint64_t* progress_;
  uint64_t bytes_read_ = 0;
};

// The zlib states and the buffers that the copy routines work with, kept for
// one package operation: each is made at its first use and reset for every
// further entry (deflateReset and inflateReset give the same stream a fresh
// state gives), so that a tree of small files costs no allocation, page faults
// or memory handed back to the system per file.
class CopyState {
 public:
  CopyState();
  CopyState(const CopyState&) = delete;
  CopyState& operator=(const CopyState&) = delete;
  ~CopyState();

 private:
  friend int CompressCopy(IPkgStream&, IPkgStream&, int, const int*, CopyState&);
  friend int DecompressCopy(IPkgStream&, IPkgStream&, uint64_t, const int*, CopyState&);
  friend int PlainCopy(IPkgStream&, IPkgStream&, const int*, CopyState&);
  struct Zlib;
  // The states and buffers, made at the first call; none without memory.
  Zlib* Made();
  std::unique_ptr<Zlib> zlib_;
};

// Each routine moves its data through the buffers of `state`, in chunks of
// PKG_CHUNK bytes. The compressed form is that of a fresh stream: a zlib
// header, a sync flush after every chunk of input, and no end.
int CompressCopy(IPkgStream& source, IPkgStream& destination, int level, const int* abort, CopyState& state);
// Output beyond `expected` bytes, or a stream that ends short of it, is a
// compression error: the stated size bounds what an entry may expand to.
int DecompressCopy(IPkgStream& source, IPkgStream& destination, uint64_t expected, const int* abort,
                   CopyState& state);
int PlainCopy(IPkgStream& source, IPkgStream& destination, const int* abort, CopyState& state);

}  // namespace tovra::pkg
