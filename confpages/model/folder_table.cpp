/*
 * Stores folder texts in hash chains whose walk order follows from the hash and the order of
 * insertion. Hash and EqualNoCase must ignore letter case alike, or two spellings of a folder
 * would land in different chains and become two entries. Lookups and replacements go through
 * FindEntry, while Remove searches for itself because erasing needs the iterator.
 */
#include "confpages/model/folder_table.h"

#include <algorithm>

#include "platform/ascii_case.h"

namespace tovra {

std::uint32_t FolderTable::Hash(std::string_view folder) {
  std::uint32_t h = 0;
  for (const char c : folder) {
    // The signed cast gives the same hash where plain char is unsigned: byte 0xE4 counts as -28,
    // and the sum wraps at 32 bits. "AB" folds to 97 * 33 + 98 = 3299, and 3299 % 17 = 1 puts it
    // in chain 1.
    h = h * 33 + static_cast<std::uint32_t>(static_cast<int>(static_cast<signed char>(AsciiLowerByte(c))));
  }
  return h;
}

FolderTable::Entry* FolderTable::FindEntry(std::string_view folder) {
  auto& chain = chains_[Hash(folder) % kBuckets];
  const auto it = std::find_if(chain.begin(), chain.end(), [&](const Entry& e) { return EqualNoCase(e.folder, folder); });
  // The pointer goes into the chain's vector and lasts only until that chain is changed.
  return it == chain.end() ? nullptr : &*it;
}

const std::string* FolderTable::Find(std::string_view folder) const {
  const Entry* e = const_cast<FolderTable*>(this)->FindEntry(folder);
  return e ? &e->text : nullptr;
}

void FolderTable::Set(std::string_view folder, std::string text) {
  if (Entry* e = FindEntry(folder)) {
    e->folder = std::string(folder);
    e->text = std::move(text);
    return;
  }
  auto& chain = chains_[Hash(folder) % kBuckets];
  // Insertion at the front shifts the chain, so pointers from an earlier Find into it no longer
  // hold.
  chain.insert(chain.begin(), Entry{std::string(folder), std::move(text)});
}

bool FolderTable::Remove(std::string_view folder) {
  auto& chain = chains_[Hash(folder) % kBuckets];
  const auto it = std::find_if(chain.begin(), chain.end(), [&](const Entry& e) { return EqualNoCase(e.folder, folder); });
  if (it == chain.end()) return false;
  chain.erase(it);
  return true;
}

void FolderTable::Clear() {
  for (auto& chain : chains_) chain.clear();
}

bool FolderTable::Empty() const {
  return std::all_of(chains_.begin(), chains_.end(), [](const auto& chain) { return chain.empty(); });
}

std::vector<FolderTable::Entry> FolderTable::Entries() const {
  std::vector<Entry> out;
  for (const auto& chain : chains_) out.insert(out.end(), chain.begin(), chain.end());
  return out;
}

}  // namespace tovra
