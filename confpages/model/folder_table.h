// The Script Folders page's tables: folder text to stored text, in 17 chains.
// The walk goes chain 0 to 16, each from its front, a new folder at the front
// of its chain, so the list shows the folders in this order after a load.
//
// Folders compare as the registry compares value names: letter case ignored
// (ASCII), spelling kept. Two spellings of one folder are one entry, so they
// can never be two rows that write one value.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tovra {

class FolderTable {
 public:
  static constexpr std::size_t kBuckets = 17;

  struct Entry {
    std::string folder;
    std::string text;
    bool operator==(const Entry&) const = default;
  };

  // h = h * 33 + c over the folder's case-folded bytes taken as signed characters.
  static std::uint32_t Hash(std::string_view folder);

  // The folder's text; null when the table does not hold the folder.
  const std::string* Find(std::string_view folder) const;
  // A folder already held keeps its place and takes this spelling.
  void Set(std::string_view folder, std::string text);
  // false when the table does not hold the folder.
  bool Remove(std::string_view folder);
  void Clear();
  bool Empty() const;
  // Every entry in walk order.
  std::vector<Entry> Entries() const;

 private:
  Entry* FindEntry(std::string_view folder);
  std::array<std::vector<Entry>, kBuckets> chains_;  // each chain front first
};

}  // namespace tovra
