// Building, sharing and freeing representations.
#include "values/data_value_rep.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "values/data_value.h"
#include "values/data_value_rep_ops.h"
#include "values/value_array.h"
#include "values/value_map.h"

static_assert(sizeof(void*) == sizeof(std::int64_t), "an int fits the payload field");

DataValueRep* NewRep(basic_type type, void* payload) {
  return new DataValueRep{{1}, type, payload};
}

namespace {

// An array's representation and its ValueArray share one block.
struct ArrayBlock {
  DataValueRep rep;
  ValueArray array;
};
static_assert(std::is_standard_layout_v<ArrayBlock>, "a representation is its block's address");

ArrayBlock* ArrayBlockOf(DataValueRep* rep) { return reinterpret_cast<ArrayBlock*>(rep); }

DataValueRep* NewArrayRep(ValueArray&& contents) {
  auto* block = new ArrayBlock{{{1}, bt_array, nullptr}, std::move(contents)};
  block->rep.payload = &block->array;
  return &block->rep;
}

}  // namespace

namespace {

// A text's payload lies right after the representation, its characters right
// after the payload.
static_assert(sizeof(DataValueRep) % alignof(TextPayload) == 0);
constexpr std::size_t kTextHead = sizeof(DataValueRep) + sizeof(TextPayload);

// The head of a block that short texts made together share: the count of
// those texts still alive. The texts follow it, each aligned as a
// representation.
struct SharedTexts {
  std::atomic<std::size_t> alive;
  std::size_t unused;  // keeps the texts after it 16-byte aligned
};
static_assert(sizeof(SharedTexts) % alignof(DataValueRep) == 0);
static_assert(alignof(std::max_align_t) >= alignof(SharedTexts));
static_assert(sizeof(void*) == sizeof(std::size_t) && sizeof(std::size_t) == 8,
              "a shared block's address fits beside the shared bit");

// Texts longer than this get blocks of their own, so that a piece that
// outlives the others of its block keeps little memory alive.
constexpr std::size_t kShortText = 200;

// The bytes a text of `size` characters takes in a shared block.
constexpr std::size_t SharedSize(std::size_t size) {
  return (kTextHead + size + 1 + alignof(DataValueRep) - 1) / alignof(DataValueRep) * alignof(DataValueRep);
}

TextPayload* PayloadIn(void* block) {
  return reinterpret_cast<TextPayload*>(static_cast<char*>(block) + sizeof(DataValueRep));
}

bool IsSharedText(const TextPayload* text) { return (text->room & TextPayload::kSharedBit) != 0; }

// The characters a text holds without growing its block.
std::size_t RoomOf(const TextPayload* text) { return IsSharedText(text) ? text->size : text->room; }

// Writes a text into `block`: the representation, its payload and its
// characters.
DataValueRep* PlaceText(void* block, std::size_t room, std::string_view first, std::string_view second) {
  TextPayload* text = PayloadIn(block);
  char* chars = text->Chars();
  if (!first.empty()) std::memcpy(chars, first.data(), first.size());
  if (!second.empty()) std::memcpy(chars + first.size(), second.data(), second.size());
  text->size = first.size() + second.size();
  text->room = room;
  chars[text->size] = '\0';
  return new (block) DataValueRep{{1}, bt_string, text};
}

// A text block of its own with room for `room` characters. Throws
// std::bad_alloc as new would.
void* AllocateText(std::size_t room) {
  if (room > SIZE_MAX - kTextHead - 1) throw std::bad_alloc();
  void* block = std::malloc(kTextHead + room + 1);
  if (!block) throw std::bad_alloc();
  return block;
}

void FreeTextRep(DataValueRep* rep) {
  const TextPayload* text = TextOf(rep);
  rep->~DataValueRep();
  if (!IsSharedText(text)) {
    std::free(rep);
    return;
  }
  auto* shared = reinterpret_cast<SharedTexts*>(text->room & ~TextPayload::kSharedBit);
  // acq_rel: the text that frees the block must see the others' last reads.
  if (shared->alive.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    shared->~SharedTexts();
    std::free(shared);
  }
}

}  // namespace

DataValueRep* NewTextRep(std::string_view text) { return PlaceText(AllocateText(text.size()), text.size(), text, {}); }

DataValueRep* NewTextRep(std::string_view first, std::string_view second) {
  if (second.size() > SIZE_MAX - first.size()) throw std::bad_alloc();
  const std::size_t size = first.size() + second.size();
  return PlaceText(AllocateText(size), size, first, second);
}

void NewTextReps(const std::string_view* texts, int count, DataValueRep** out) {
  std::size_t bytes = sizeof(SharedTexts);
  std::size_t shorts = 0;
  for (int i = 0; i < count; ++i) {
    if (texts[i].size() > kShortText) continue;
    bytes += SharedSize(texts[i].size());
    ++shorts;
  }
  // Whether a text goes into the shared block.
  const auto in_shared = [&](int i) { return shorts > 1 && texts[i].size() <= kShortText; };
  if (shorts > 1) {
    void* block = std::malloc(bytes);
    if (!block) throw std::bad_alloc();
    auto* shared = new (block) SharedTexts{{shorts}, 0};
    const std::size_t room = reinterpret_cast<std::uintptr_t>(shared) | TextPayload::kSharedBit;
    char* next = static_cast<char*>(block) + sizeof(SharedTexts);
    for (int i = 0; i < count; ++i) {
      if (!in_shared(i)) continue;
      out[i] = PlaceText(next, room, texts[i], {});
      next += SharedSize(texts[i].size());
    }
  }
  int made = 0;
  try {
    for (; made < count; ++made)
      if (!in_shared(made)) out[made] = NewTextRep(texts[made]);
  } catch (...) {
    // Nothing half made is left behind: the texts made so far go again.
    for (int i = 0; i < count; ++i)
      if (in_shared(i) || i < made) DropRef(out[i]);
    throw;
  }
}

TextPayload* TextOf(const DataValueRep* rep) { return static_cast<TextPayload*>(rep->payload); }

DataValueRep* GrowText(DataValueRep* rep, std::size_t room) {
  const TextPayload* text = TextOf(rep);
  const std::size_t capacity = RoomOf(text);
  if (room <= capacity) return rep;
  // Doubling keeps appends linear; a huge text grows by a quarter, since its
  // realloc moves pages rather than bytes.
  const std::size_t step = capacity < (std::size_t{1} << 24) ? capacity : capacity / 4;
  const std::size_t grown = capacity > SIZE_MAX / 2 ? room : std::max(room, capacity + step);
  if (IsSharedText(text)) {
    // A text in a shared block moves to a block of its own.
    DataValueRep* moved = PlaceText(AllocateText(grown), grown, std::string_view(text->Chars(), text->size), {});
    FreeTextRep(rep);
    return moved;
  }
  if (grown > SIZE_MAX - kTextHead - 1) throw std::bad_alloc();
  void* block = std::realloc(rep, kTextHead + grown + 1);
  if (!block) throw std::bad_alloc();
  auto* moved = static_cast<DataValueRep*>(block);
  moved->payload = PayloadIn(block);
  TextOf(moved)->room = grown;
  return moved;
}

DataValueRep* NewIntRep(std::int64_t value) {
  void* bits = nullptr;
  std::memcpy(&bits, &value, sizeof value);
  return NewRep(bt_int, bits);
}

std::int64_t IntOfRep(const DataValueRep* rep) {
  std::int64_t value = 0;
  std::memcpy(&value, &rep->payload, sizeof value);
  return value;
}

DataValueRep* NewEmptyRep(basic_type type) {
  switch (type) {
    case bt_string: return NewTextRep(std::string_view());
    case bt_array: return NewArrayRep(ValueArray());
    case bt_map: return NewRep(bt_map, new ValueMap);
    default: return nullptr;
  }
}

DataValueRep* CloneRep(const DataValueRep* rep) {
  switch (rep->type) {
    case bt_string: {
      const TextPayload* text = TextOf(rep);
      return NewTextRep(std::string_view(text->Chars(), text->size));
    }
    case bt_array: return NewArrayRep(static_cast<ValueArray*>(rep->payload)->Clone());
    case bt_map: return NewRep(bt_map, static_cast<ValueMap*>(rep->payload)->Clone());
    default: return NewRep(rep->type, rep->payload);  // an int: the bits themselves
  }
}

void AddRef(DataValueRep* rep) { rep->refCount.fetch_add(1, std::memory_order_relaxed); }

namespace {

bool DropLastRef(DataValueRep* rep) {
  // acq_rel: the holder that frees must see every other holder's last reads.
  return rep->refCount.fetch_sub(1, std::memory_order_acq_rel) <= 1;
}

// Containers whose last reference went while their parent was freed. A chain
// keeps one waiting at a time; a wide container may keep many, and only then
// does the list leave its inline room.
class FreeList {
 public:
  bool Empty() const { return count_ == 0 && more_.empty(); }
  // False when no room can be had.
  bool Push(DataValueRep* rep) noexcept try {
    if (count_ < kInline) {
      inline_[count_++] = rep;
    } else {
      more_.push_back(rep);
    }
    return true;
  } catch (...) {
    return false;
  }
  DataValueRep* Pop() {
    if (!more_.empty()) {
      DataValueRep* rep = more_.back();
      more_.pop_back();
      return rep;
    }
    return inline_[--count_];
  }

 private:
  static constexpr int kInline = 16;
  DataValueRep* inline_[kInline];
  int count_ = 0;
  std::vector<DataValueRep*> more_;
};

void FreeRep(DataValueRep* rep);

// Frees a scalar's representation, which holds no other value.
void FreeScalarRep(DataValueRep* rep) {
  if (rep->type == bt_string) {
    FreeTextRep(rep);
  } else {
    delete rep;
  }
}

bool IsContainer(const DataValueRep* rep) { return rep->type == bt_array || rep->type == bt_map; }

// Takes one element out of a dying container: its handle is left empty, and
// its representation, when this was the last reference, is freed at once (a
// scalar) or waits in the list (a container).
void TakeOut(DataValue& handle, FreeList& list) {
  DataValueRep* child = TakeRep(handle);
  if (!child || !DropLastRef(child)) return;
  if (!IsContainer(child)) {
    FreeScalarRep(child);
  } else if (!list.Push(child)) {
    FreeRep(child);  // out of memory: freed by recursion, as the last resort
  }
}

// Frees a representation that has no reference left, and every element that
// dies with it, without recursion: a value nested a million deep is freed in
// a loop, whatever stack the freeing thread has.
void FreeRep(DataValueRep* rep) {
  FreeList list;
  for (;;) {
    const basic_type type = rep->type;
    switch (type) {
      case bt_string: FreeTextRep(rep); break;
      case bt_array: {
        auto* array = static_cast<ValueArray*>(rep->payload);
        for (int i = 0; i < array->Size(); ++i)
          if (DataValue* element = array->At(i)) TakeOut(*element, list);
        delete ArrayBlockOf(rep);  // the representation with it
        break;
      }
      case bt_map: {
        auto* map = static_cast<ValueMap*>(rep->payload);
        for (ValueMap::Entry* e = map->First(); e; e = map->Next(e)) {
          if (!e->value) continue;
          TakeOut(*e->value, list);
          delete e->value;
          e->value = nullptr;
        }
        delete map;
        break;
      }
      default: break;
    }
    if (type != bt_string && type != bt_array) delete rep;  // texts and arrays went with their blocks
    if (list.Empty()) return;
    rep = list.Pop();
  }
}

}  // namespace

void DropRef(DataValueRep* rep) {
  if (!DropLastRef(rep)) return;
  // Only a container needs the work list.
  if (IsContainer(rep)) {
    FreeRep(rep);
  } else {
    FreeScalarRep(rep);
  }
}

bool IsShared(const DataValueRep* rep) {
  // acquire: pairs with the release in DropRef, so that when another holder
  // has just let go, its reads of the payload come before our writes.
  return rep->refCount.load(std::memory_order_acquire) > 1;
}
