// The outer package object behind IPackageFile: a thin layer over the package
// file object that adds, extracts and copies whole entries.
#pragma once

#include <string>

#include "package/extract_target.h"
#include "package/file_object.h"
#include "package/package_file.h"

namespace tovra::pkg {

class PackageObject final : public IPackageFile, public IPackageExtractAt {
 public:
  explicit PackageObject(PackageFileObject& file) : f_(file), entry_(file.entry), trailer_(file.trailer) {}

  int Open(const char* path, uint32_t access, uint32_t creation, int mode) override;
  int Close() override {
    f_.CloseFile();
    folders_.Clear();
    return PKG_OK;
  }
  int IsOpen() override { return f_.IsOpen() ? 1 : 0; }
  int InitIteration(int a, int b) override { return f_.InitIteration(a, b); }
  int NextEntry(uint32_t skip_mask) override { return f_.NextEntry(skip_mask); }
  int HasMoreEntries() override { return f_.HasMoreEntries(); }
  int GetIterationState(PkgPosition* out) override {
    *out = f_.current;
    return PKG_OK;
  }
  int SetIterationState(PkgPosition position) override { return f_.SetPosition(position); }
  const char* GetEntryName() override { return entry_.name; }
  const char* GetEntryComment() override { return entry_.comment; }
  int CopyEntryBlock(void* destination, uint32_t length) override;
  const uint8_t* GetEntryExtraInfo(uint32_t* length) override;
  int SetEntryFlags(uint32_t flags, int a, int b, int c) override;
  int IsDirectory() override { return (entry_.Flags() & PKG_ENTRY_DIRECTORY) ? 1 : 0; }
  int IsMainFile() override { return (entry_.Flags() & PKG_ENTRY_MAINFILE) ? 1 : 0; }
  int IsAutoScript() override { return (entry_.Flags() & PKG_ENTRY_AUTOSCRIPT) ? 1 : 0; }
  int AddFile(const char* source, const char* entry_name, const char* comment, ExtraInfoNode* extra,
              uint32_t flags, uint32_t options) override;
  int ExtractCurrent(const char* destination, char* out_path, int mode, uint32_t flags) override {
    return ExtractCurrentAt(-1, destination, out_path, mode, flags);
  }
  // With folder -1, below the destination's path.
  int ExtractCurrentAt(int folder, const char* destination, char* out_path, int mode, uint32_t flags) override;
  int CopyEntryFrom(IPackageFile* source, const char* name, const char* comment, ExtraInfoNode* extra,
                    const uint32_t* flags) override;
  int Reserved19() override { return *f_.abort ? PKG_E_TERMINATED : PKG_E_NOT_SUPPORTED; }
  int WritePackageInfo(const char* name, const char* comment, uint32_t flags, ExtraInfoNode* extra) override;
  int SplitWithExtraInfo(ExtraInfoNode* extra) override;
  const char* GetPackageName() override { return trailer_.name; }
  const char* GetPackageComment() override { return trailer_.comment; }
  const char* GetBasePath() override { return f_.base.c_str(); }
  const char* GetExtension() override { return f_.ext.c_str(); }
  int CopyTrailerBlock(void* destination, uint32_t length) override;
  const uint8_t* GetPackageExtraInfo(uint32_t* length) override;
  int Reserved28() override { return PKG_E_NOT_SUPPORTED; }
  void SetAbortFlag(int* flag) override { f_.abort = flag ? flag : &f_.ownAbort; }
  uint64_t* GetProgressCount() override { return &f_.progress; }
  void SetSplitOnEntrySize(uint64_t size) override { split_on_entry_ = size; }
  uint64_t GetSplitOnEntrySize() override { return split_on_entry_; }
  int SetSplitSize(uint64_t size) override {
    trailer_.SetSplitSize(size);
    return 1;
  }
  int IsPartFileName(const char* name) override { return name && f_.IsPartFileName(name) ? 1 : 0; }
  unsigned GetPartCount() override;
  const uint8_t* GetExtraRecordData(const uint8_t* record, uint32_t available, int, uint32_t* length) override;
  void BeginExtraIteration(const uint8_t* bytes, uint32_t length) override {
    iter_ = bytes;
    iter_end_ = bytes ? bytes + length : nullptr;
  }
  const uint8_t* NextExtraRecord(uint32_t* id, uint32_t* length) override;
  int GetVersion(int* minor) override {
    if (minor) *minor = 0;
    return 1;
  }
  const char* ErrorText(int code) override { return f_.ErrorText(code); }
  int GetInterface(void** out, const char* name) override;

 private:
  // An entry that begins a part of its own: the open part ends here.
  int StartNewPart();
  int WrapFile(const char* source);
  int UnwrapEntry(const ExtractTarget& target);
  int TakeOutAfterCopy();
  // Writes the entry beside the target and renames it into place when whole.
  int ExtractFile(const ExtractTarget& target, bool take_out);
  int FailExtraction(int result, bool take_out);

  PackageFileObject& f_;
  EntryRecord& entry_;
  TrailerRecord& trailer_;
  uint64_t split_on_entry_ = ~0ull;
  const uint8_t* iter_ = nullptr;
  const uint8_t* iter_end_ = nullptr;
  // Texts that the records borrow while they are written.
  std::string entry_name_, entry_comment_, package_name_, package_comment_;
  std::string copy_room_;
  // The zlib states and buffers of every entry this object adds, extracts or copies.
  CopyState copy_state_;
  // The folders below the destination of the entries extracted since the
  // package was opened.
  ExtractFolders folders_;
};

}  // namespace tovra::pkg
