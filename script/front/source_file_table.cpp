#include "script/front/source_file_table.h"

namespace tovra {

int32_t SourceFileTable::Add(const std::string& name) {
  names_.push_back(name);
  return static_cast<int32_t>(names_.size());
}

bool SourceFileTable::GetName(int32_t number, std::string& name) const {
  const int32_t index = number == 0 ? 0 : number - 1;
  if (index < 0 || static_cast<size_t>(index) >= names_.size()) return false;
  name = names_[static_cast<size_t>(index)];
  return true;
}

void SourceFileTable::CopyFrom(const SourceFileTable& other) {
  search_path = other.search_path;
  names_ = other.names_;
}

}  // namespace tovra
