/*
 * Checks both directions between a channel's parameters and the rows of its dialog: kept binary
 * values are not shown, rows are sorted by name without regard to case, and edited rows return to
 * the right parameters.
 */
#include <gtest/gtest.h>

#include "channels/model/parameter_rows.h"

namespace {

using namespace tovra;

ChannelValue Text(const std::string& name, const std::string& text) {
  ChannelValue v;
  v.name = name;
  v.kind = ChannelValue::kText;
  v.text = text;
  return v;
}

ChannelValue Number(const std::string& name, DWORD number) {
  ChannelValue v;
  v.name = name;
  v.kind = ChannelValue::kNumber;
  v.number = number;
  return v;
}

// The list is deliberately unsorted, so a parameter's position differs from its row.
ChannelValueList Parameters() {
  ChannelValueList list;
  ChannelValue blob;
  blob.name = "Blob";
  blob.kind = ChannelValue::kKept;
  blob.type = REG_BINARY;
  blob.bytes = {1, 2};
  list.values() = {Text("Zeta", "z"), Number("baud", 4294967295u), blob, Text("Alpha", "a"), Number("_x", 0)};
  return list;
}

TEST(ParameterRows, ShownSortedByNameWithoutKeptValues) {
  const std::vector<ParameterRow> expected = {
      {"_x", "0", true}, {"Alpha", "a", false}, {"baud", "4294967295", true}, {"Zeta", "z", false}};
  EXPECT_EQ(ParameterRows(Parameters()), expected);
}

TEST(ParameterRows, TextsGoBackAndNumbersOnlyWhenTheyRead) {
  struct Case {
    const char* typed;
    DWORD number;
  };
  // Numbers read as hexadecimal, octal or decimal, and 4294967296 is capped at 4294967295. Empty
  // text or trailing characters leave the 7.
  const Case cases[] = {{"0x1F", 31}, {"017", 15}, {" 9", 9}, {"4294967296", 4294967295u},
                        {"", 7},      {"5a", 7},   {"9 ", 7}};
  for (const Case& c : cases) {
    ChannelValueList list = Parameters();
    list.values()[1].number = 7;
    std::vector<ParameterRow> rows = ParameterRows(list);
    // Row 1 is Alpha, at position 3 in the list; row 2 is baud, at position 1.
    rows[1].value = "new a";
    rows[2].value = c.typed;
    const ChannelValue blob = list.values()[2];
    TakeParameterRows(list, rows);
    EXPECT_EQ(list.values()[1].number, c.number) << c.typed;
    EXPECT_EQ(list.values()[3].text, "new a");
    EXPECT_EQ(list.values()[0].text, "z");
    EXPECT_EQ(list.values()[2], blob);
  }
}

}  // namespace
