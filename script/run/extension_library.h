// A loaded extension library. Every function handle that points into the
// library shares one reference to it, as does the scope that loaded it, so
// the library is closed when the last of them lets go: a handle copied into
// another scope, or held by a call under way, keeps its code loaded.
#pragma once

#include <memory>
#include <string>

namespace tovra {

class ExtensionLibrary {
 public:
  // Loads the library file; null when the system refuses it.
  static std::shared_ptr<ExtensionLibrary> Open(const std::string& path);
  ~ExtensionLibrary();
  ExtensionLibrary(const ExtensionLibrary&) = delete;
  ExtensionLibrary& operator=(const ExtensionLibrary&) = delete;

  // The address of an export that this library defines itself; null when it
  // has none. A symbol that only a library it depends on supplies (the C
  // library's, say) does not count, so that a declared name can never call
  // into code the extension did not offer.
  void* Export(const char* name) const;

  // Whether both stand for one library the system has loaded (each load of a
  // loaded file answers the same one).
  bool SameLibraryAs(const ExtensionLibrary& other) const { return handle_ == other.handle_; }

  template <typename Proc>
  Proc ExportAs(const char* name) const {
    return reinterpret_cast<Proc>(Export(name));
  }

 private:
  explicit ExtensionLibrary(void* handle) : handle_(handle) {}
  void* handle_;
};

using ExtensionLibraryRef = std::shared_ptr<ExtensionLibrary>;

// The full path of the extension library of that name, or empty text: ".so" is
// appended unless the name ends with it (in any letter case), and the file is
// looked for in the folder of the running program, then along the
// comma-separated library path.
std::string FindExtensionLibrary(const std::string& name, const std::string& library_path);

}  // namespace tovra
