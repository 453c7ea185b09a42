// The number fields of the station's dialogs, without Qt: an unsigned
// decimal number within a range, blanks around it allowed. A text that is
// no such number is refused with a message that names the range.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovra::gui {

std::optional<std::uint32_t> ReadUnsignedField(std::string_view text, std::uint32_t low, std::uint32_t high);

// "The value must be an unsigned integer from <low> to <high>."
std::string UnsignedFieldMessage(std::uint32_t low, std::uint32_t high);

}  // namespace tovra::gui
