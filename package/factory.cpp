/*
 * Builds the objects behind one package interface, the two records first because the file object
 * works on references to them. If an allocation fails, Release frees what was made.
 */
#include <cerrno>
#include <new>

#include "package/file_object.h"
#include "package/package_file.h"
#include "package/package_object.h"
#include "package/records.h"

using namespace tovra::pkg;

CQpkFactory::~CQpkFactory() { Release(); }

int CQpkFactory::GetQpkInterface(void** out, const char* /*name*/) {
  if (package_) return 0;
  entry_ = new (std::nothrow) EntryRecord;
  trailer_ = new (std::nothrow) TrailerRecord;
  if (entry_ && trailer_) file_ = new (std::nothrow) PackageFileObject(*entry_, *trailer_);
  if (file_) package_ = new (std::nothrow) PackageObject(*file_);
  if (!package_) {
    Release();
    return -1;
  }
  *out = static_cast<IPackageFile*>(package_);
  return 0;
}

void CQpkFactory::Release() {
  // Deleting the file object closes its descriptor, which may change errno, so the earlier value
  // is put back.
  const int err = errno;
  delete entry_;
  delete trailer_;
  delete file_;
  delete package_;
  entry_ = nullptr;
  trailer_ = nullptr;
  file_ = nullptr;
  package_ = nullptr;
  errno = err;
}
