/*
 * Numbers source names in a list that table copies share; adding to a shared list first detaches a
 * private one.
 */
#include "script/front/source_file_table.h"

namespace tovra {

int32_t SourceFileTable::Add(const std::string& name) {
  if (!names_) {
    names_ = std::make_shared<std::vector<std::string>>();
  } else if (names_.use_count() > 1) {
    names_ = std::make_shared<std::vector<std::string>>(*names_);
  }
  names_->push_back(name);
  return static_cast<int32_t>(names_->size());
}

bool SourceFileTable::GetName(int32_t number, std::string& name) const {
  // Both 0 and 1 give index 0, and 3 gives 2.
  const int32_t index = number == 0 ? 0 : number - 1;
  if (!names_ || index < 0 || static_cast<size_t>(index) >= names_->size()) return false;
  name = (*names_)[static_cast<size_t>(index)];
  return true;
}

}  // namespace tovra
