// IFileRWex: the inner interface of a package object. It walks entries
// backwards from the end of the package, streams an entry's data out across
// part boundaries and a new entry's data in, cutting the package into parts.
#pragma once

#include <cstdint>

#include "package/pkg_types.h"
#include "package/streams.h"

class IFileRWex : public tovra::pkg::IPkgStream {
 public:
  // Read, Write and AddProgress come from the stream.
  virtual int BeginRead() = 0;
  virtual int BeginWrite() = 0;
  virtual int EndWrite(int failed) = 0;
  virtual ~IFileRWex() = default;
  virtual int Finish() = 0;
  virtual int NewPart() = 0;
  virtual int InitIteration(int, int) = 0;
  virtual int NextEntry(uint32_t skip_mask) = 0;
  virtual int HasMoreEntries() = 0;
  virtual int SetPosition(PkgPosition position) = 0;
  virtual int DataAtPartStart() = 0;
  virtual int Open(const char* path, uint32_t access, uint32_t creation) = 0;
  virtual int OpenPart(uint16_t number, uint32_t access) = 0;
  virtual int CloseFile() = 0;
  virtual const char* ErrorText(int code) = 0;
};
