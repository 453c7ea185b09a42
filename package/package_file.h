// IPackageFile, the package object other code works with, and CQpkFactory,
// the one way to make and destroy it.
#pragma once

#include <cstdint>

#include "package/extra_info.h"
#include "package/pkg_types.h"

// Open takes a PkgOpenMode, ExtractCurrent a PkgOverwriteMode (pkg_types.h).
// Extract flags: bit 0 takes the entry out of the package, bit 1 drops the
// directories of the entry name. AddFile options: bit 0 wraps the file.
class IPackageFile {
 public:
  virtual int Open(const char* path, uint32_t access, uint32_t creation, int mode) = 0;
  virtual int Close() = 0;
  virtual int IsOpen() = 0;
  virtual int InitIteration(int, int) = 0;
  virtual int NextEntry(uint32_t skip_mask) = 0;
  virtual int HasMoreEntries() = 0;
  virtual int GetIterationState(PkgPosition* out) = 0;
  virtual int SetIterationState(PkgPosition position) = 0;
  virtual const char* GetEntryName() = 0;
  virtual const char* GetEntryComment() = 0;
  virtual int CopyEntryBlock(void* destination, uint32_t length) = 0;
  virtual const uint8_t* GetEntryExtraInfo(uint32_t* length) = 0;
  virtual int SetEntryFlags(uint32_t flags, int a, int b, int c) = 0;
  virtual int IsDirectory() = 0;
  virtual int IsMainFile() = 0;
  virtual int IsAutoScript() = 0;
  virtual int AddFile(const char* source, const char* entry_name, const char* comment, ExtraInfoNode* extra,
                      uint32_t flags, uint32_t options) = 0;
  virtual int ExtractCurrent(const char* destination, char* out_path, int mode, uint32_t flags) = 0;
  virtual int CopyEntryFrom(IPackageFile* source, const char* name, const char* comment, ExtraInfoNode* extra,
                            const uint32_t* flags) = 0;
  virtual int Reserved19() = 0;
  virtual int WritePackageInfo(const char* name, const char* comment, uint32_t flags, ExtraInfoNode* extra) = 0;
  virtual int SplitWithExtraInfo(ExtraInfoNode* extra) = 0;
  virtual const char* GetPackageName() = 0;
  virtual const char* GetPackageComment() = 0;
  virtual const char* GetBasePath() = 0;
  virtual const char* GetExtension() = 0;
  virtual int CopyTrailerBlock(void* destination, uint32_t length) = 0;
  virtual const uint8_t* GetPackageExtraInfo(uint32_t* length) = 0;
  virtual int Reserved28() = 0;
  virtual void SetAbortFlag(int* flag) = 0;
  virtual uint64_t* GetProgressCount() = 0;
  virtual void SetSplitOnEntrySize(uint64_t size) = 0;
  virtual uint64_t GetSplitOnEntrySize() = 0;
  virtual int SetSplitSize(uint64_t size) = 0;
  virtual int IsPartFileName(const char* name) = 0;
  virtual unsigned GetPartCount() = 0;
  virtual const uint8_t* GetExtraRecordData(const uint8_t* record, uint32_t available, int, uint32_t* length) = 0;
  virtual void BeginExtraIteration(const uint8_t* bytes, uint32_t length) = 0;
  virtual const uint8_t* NextExtraRecord(uint32_t* id, uint32_t* length) = 0;
  virtual int GetVersion(int* minor) = 0;
  virtual const char* ErrorText(int code) = 0;
  virtual int GetInterface(void** out, const char* name) = 0;
  virtual ~IPackageFile() = default;
};

// Given by IPackageFile::GetInterface for the name "IPackageExtractAt 1.0":
// ExtractCurrent into an open folder, so that nothing on the way to it is
// walked by its path again (a caller that reached it without following
// links keeps it so). `folder_path` is the folder's path text, for the out
// path; the descriptor stays the caller's.
class IPackageExtractAt {
 public:
  virtual int ExtractCurrentAt(int folder, const char* folder_path, char* out_path, int mode, uint32_t flags) = 0;

 protected:
  ~IPackageExtractAt() = default;
};

namespace tovra::pkg {
class EntryRecord;
class TrailerRecord;
class PackageFileObject;
class PackageObject;
}  // namespace tovra::pkg

class CQpkFactory {
 public:
  CQpkFactory() = default;
  CQpkFactory(const CQpkFactory&) = delete;
  CQpkFactory& operator=(const CQpkFactory&) = delete;
  virtual ~CQpkFactory();

  // Stores a new IPackageFile in out and answers 0; a factory that already
  // holds one answers 0 and leaves out alone; -1 when memory runs out.
  int GetQpkInterface(void** out, const char* name);
  void Release();

 private:
  tovra::pkg::EntryRecord* entry_ = nullptr;
  tovra::pkg::TrailerRecord* trailer_ = nullptr;
  tovra::pkg::PackageFileObject* file_ = nullptr;
  tovra::pkg::PackageObject* package_ = nullptr;
};
