// Building, sharing and freeing representations.
#include "values/data_value_rep.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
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

// A text's payload lies right after the representation, its characters right
// after the payload.
static_assert(sizeof(DataValueRep) % alignof(TextPayload) == 0);
constexpr std::size_t kTextHead = sizeof(DataValueRep) + sizeof(TextPayload);

TextPayload* PayloadIn(void* block) {
  return reinterpret_cast<TextPayload*>(static_cast<char*>(block) + sizeof(DataValueRep));
}

// A text block with room for `capacity` characters; its size is left to the
// caller. Throws std::bad_alloc as new would.
DataValueRep* AllocateText(std::size_t capacity) {
  if (capacity > SIZE_MAX - kTextHead - 1) throw std::bad_alloc();
  void* block = std::malloc(kTextHead + capacity + 1);
  if (!block) throw std::bad_alloc();
  TextPayload* text = PayloadIn(block);
  text->capacity = capacity;
  return new (block) DataValueRep{{1}, bt_string, text};
}

void FreeTextRep(DataValueRep* rep) {
  rep->~DataValueRep();
  std::free(rep);
}

}  // namespace

DataValueRep* NewTextRep(std::string_view text) {
  DataValueRep* rep = AllocateText(text.size());
  TextPayload* payload = TextOf(rep);
  char* chars = payload->Chars();
  if (!text.empty()) std::memcpy(chars, text.data(), text.size());
  chars[text.size()] = '\0';
  payload->size = text.size();
  return rep;
}

DataValueRep* NewTextRep(std::string_view first, std::string_view second) {
  if (second.size() > SIZE_MAX - first.size()) throw std::bad_alloc();
  DataValueRep* rep = AllocateText(first.size() + second.size());
  TextPayload* text = TextOf(rep);
  char* chars = text->Chars();
  if (!first.empty()) std::memcpy(chars, first.data(), first.size());
  if (!second.empty()) std::memcpy(chars + first.size(), second.data(), second.size());
  text->size = first.size() + second.size();
  chars[text->size] = '\0';
  return rep;
}

TextPayload* TextOf(const DataValueRep* rep) { return static_cast<TextPayload*>(rep->payload); }

DataValueRep* GrowText(DataValueRep* rep, std::size_t room) {
  const std::size_t capacity = TextOf(rep)->capacity;
  if (room <= capacity) return rep;
  // Doubling keeps appends linear; a huge text grows by a quarter, since its
  // realloc moves pages rather than bytes.
  const std::size_t step = capacity < (std::size_t{1} << 24) ? capacity : capacity / 4;
  const std::size_t grown = capacity > SIZE_MAX / 2 ? room : std::max(room, capacity + step);
  if (grown > SIZE_MAX - kTextHead - 1) throw std::bad_alloc();
  void* block = std::realloc(rep, kTextHead + grown + 1);
  if (!block) throw std::bad_alloc();
  auto* moved = static_cast<DataValueRep*>(block);
  moved->payload = PayloadIn(block);
  TextOf(moved)->capacity = grown;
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
    case bt_array: return NewRep(bt_array, new ValueArray);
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
    case bt_array: return NewRep(bt_array, static_cast<ValueArray*>(rep->payload)->Clone());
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
        delete array;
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
    if (type != bt_string) delete rep;  // a text went with its block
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
