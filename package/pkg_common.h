// The frame that every exported package function shares.
#pragma once

#include <cstdarg>
#include <string>

#include "package/package_file.h"
#include "package/pkg_functions.h"

namespace tovra::pkg {

// printf into a std::string.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// A package object of its own, and the callbacks with missing ones dropped.
class PkgSession {
 public:
  PkgSession();
  bool Made() const { return pkg != nullptr; }
  IPackageFile* operator->() { return pkg; }
  IPackageFile* pkg = nullptr;

 private:
  CQpkFactory factory_;
};

inline void Send(PkgMessageCallback cb, const std::string& text) {
  if (cb) cb(text.c_str());
}

// -5 becomes the system error number that caused it.
int SystemResult(int r);
// Closes the package, sends the text and answers the result for r.
int Fail(PkgSession& s, PkgMessageCallback cb, const std::string& text, int r);
// The "%s%s" name of part 0.
std::string PackageFileName(IPackageFile* pkg);
void SetName(char* out, const std::string& name);

class PackageFileObject;
// The file object under a package object of this library.
PackageFileObject& FileOf(IPackageFile* pkg);

}  // namespace tovra::pkg
