/*
 * Walks a sender's code list item by item without copying; each step checks the item against the
 * bytes left before moving on.
 */
#include "receiver/core/code_list.h"

#include "platform/little_endian.h"

namespace tovra {

std::uint32_t CodeItem::Number() const {
  if (value.size() == 1) return value[0];
  return value.size() == 4 ? LoadU32(value.data()) : 0;
}

CodeListReader::CodeListReader(const void* list, std::size_t length)
    : at_(static_cast<const std::uint8_t*>(list)), left_(list ? length : 0) {}

bool CodeListReader::Next(CodeItem& item) {
  if (left_ == 0 || truncated_) return false;
  const std::uint8_t tag = at_[0];
  std::size_t head = 1, size = 0;
  if (tag >= 0xC0) {
    if (left_ < 2) {
      truncated_ = true;
      return false;
    }
    head = 2;
    size = at_[1];
  } else if (tag >= 0x80) {
    size = 4;
  } else if (tag >= 0x40) {
    size = 1;
  }
  // left_ is at least head here, so the subtraction cannot wrap. With C1 05 and 2 more bytes, 5 >
  // 2 ends the walk.
  if (size > left_ - head) {
    truncated_ = true;
    return false;
  }
  item.tag = tag;
  item.value = {at_ + head, size};
  at_ += head + size;
  left_ -= head + size;
  return true;
}

}  // namespace tovra
