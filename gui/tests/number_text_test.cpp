/*
 * Checks the reading of unsigned number fields and the message that refuses a bad one.
 */
#include <gtest/gtest.h>

#include "gui/number_text.h"

namespace {

using namespace tovra::gui;

TEST(NumberText, AnUnsignedDecimalWithinTheRange) {
  struct Case {
    const char* text;
    std::uint32_t low;
    std::uint32_t high;
    std::optional<std::uint32_t> read;
  };
  // Both bounds are inclusive, outer blanks and leading zeros are accepted, and signs, hex
  // prefixes and inner blanks are not. 4294967296 is one more than 32 bits hold, so it must be
  // refused and not wrap round to 0, which would lie within the range.
  const Case cases[] = {
      {"1", 1, 65535, 1},
      {"65535", 1, 65535, 65535},
      {" 40000 ", 1, 65535, 40000},
      {"0", 1, 65535, std::nullopt},
      {"65536", 1, 65535, std::nullopt},
      {"0", 0, 65535, 0},
      {"4294967295", 0, 4294967295u, 4294967295u},
      {"4294967296", 0, 4294967295u, std::nullopt},
      {"99999999999999999999999", 0, 4294967295u, std::nullopt},
      {"", 0, 10, std::nullopt},
      {"  ", 0, 10, std::nullopt},
      {"-1", 0, 10, std::nullopt},
      {"+1", 0, 10, std::nullopt},
      {"0x1", 0, 10, std::nullopt},
      {"1 2", 0, 100, std::nullopt},
      {"007", 0, 10, 7},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadUnsignedField(c.text, c.low, c.high), c.read) << '"' << c.text << '"';
}

TEST(NumberText, TheRefusalNamesTheRange) {
  EXPECT_EQ(UnsignedFieldMessage(1, 65535), "The value must be an unsigned integer from 1 to 65535.");
  EXPECT_EQ(UnsignedFieldMessage(0, 4294967295u), "The value must be an unsigned integer from 0 to 4294967295.");
}

}  // namespace
