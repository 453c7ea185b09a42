// A registry store that refuses value writes while the test wants it to:
// keys still open and can be made, but every value set or deleted fails, as
// a store that runs out of room between the two does.
//
//   test::RefuseValueWrites refuse(MachineRegistryPath());  // the store exists
//   ... a save that fails ...
//   refuse.Lift();                                          // writes land again
#pragma once

#include <string>

namespace tovra::test {

class RefuseValueWrites {
 public:
  // store_path: the file of a store that has been used already. The refusal
  // lasts until Lift or the end of the object.
  explicit RefuseValueWrites(std::string store_path);
  ~RefuseValueWrites();
  RefuseValueWrites(const RefuseValueWrites&) = delete;
  RefuseValueWrites& operator=(const RefuseValueWrites&) = delete;

  void Lift();

 private:
  void Exec(const std::string& sql) const;
  std::string path_;
  bool lifted_ = false;
};

}  // namespace tovra::test
