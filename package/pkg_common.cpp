/*
 * Gives each package job its own object and one shared way to fail. A job makes a PkgSession,
 * checks Made(), works through it, and on an error returns what Fail answers.
 */
#include "package/pkg_common.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "package/file_object.h"

namespace tovra::pkg {

std::string Format(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  // Measuring uses up a va_list, so the first pass runs on a copy.
  va_list copy;
  va_copy(copy, ap);
  const int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string s(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(s.data(), s.size() + 1, fmt, ap);
  va_end(ap);
  return s;
}

PkgSession::PkgSession() {
  void* p = nullptr;
  if (factory_.GetQpkInterface(&p, nullptr) == 0) pkg = static_cast<IPackageFile*>(p);
}

int SystemResult(int r) {
  // A failure is never turned into 0, even when the system kept no error.
  if (r == PKG_E_FILE && errno > 0) return errno;
  return r;
}

int Fail(PkgSession& s, PkgMessageCallback cb, const std::string& text, int r) {
  // Taken before Close and the callback, because either may overwrite errno.
  const int result = SystemResult(r);
  s->Close();
  Send(cb, text);
  return result;
}

std::string PackageFileName(IPackageFile* pkg) {
  return std::string(pkg->GetBasePath()) + pkg->GetExtension();
}

void SetName(char* out, const std::string& name) {
  if (!out) return;
  const size_t n = std::min<size_t>(name.size(), PKG_MAX_PATH - 1);
  std::memcpy(out, name.data(), n);
  out[n] = '\0';
}

PackageFileObject& FileOf(IPackageFile* pkg) {
  void* rw = nullptr;
  pkg->GetInterface(&rw, "IFileRWex 1.0");
  // The void pointer holds the address of the IFileRWex base, so it must become that type before
  // the downcast can adjust it.
  return *static_cast<PackageFileObject*>(static_cast<IFileRWex*>(rw));
}

}  // namespace tovra::pkg
