// A fresh folder for one test, removed with everything in it when the object
// goes: also when a failed assertion ends the test early.
//
//   tovra::test::TempDir t;            // $TMPDIR/tovra-test-XXXXXX (/tmp when TMPDIR is unset or empty)
//   WriteText(t / "in/a.txt", "a");    // t / name: the path of name inside it
//
// The folder is made by mkdtemp, so parallel tests never share one. Removal
// never follows a symbolic link: a link inside is removed and what it points
// at stays as it was. Folders inside that a test made read-only (or
// unreadable) are opened up so that they go too; read-only files need nothing.
#pragma once

#include <string>
#include <string_view>

namespace tovra::test {

class TempDir {
 public:
  TempDir();
  // Below the folder given instead of $TMPDIR.
  explicit TempDir(const std::string& parent);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Absolute, without a trailing '/'.
  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const;

 private:
  std::string path_;
};

// The folder temporary folders go in: $TMPDIR, or /tmp when it is unset or empty.
std::string TempRoot();

}  // namespace tovra::test
