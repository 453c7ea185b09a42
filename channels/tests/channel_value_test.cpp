/*
 * Checks how a channel's extra registry values are loaded into a list and written back, and how
 * single texts and numbers are queried. Common values, which the channel handles itself, stay out
 * of the list. The rest keep their order, and those that are neither plain text nor a proper
 * number are carried as raw bytes. The tests write a key, load or query it, and compare with the
 * bytes in the store.
 */
#include <gtest/gtest.h>

#include "channels/model/channel_value.h"
#include "channels/tests/channel_store.h"

namespace {

using namespace tovra;
using test::ChannelKey;

class ChannelValues : public test::ChannelStore {};

// Begins with a zero byte and has another inside, so handling it as text would cut it short.
const std::vector<std::uint8_t> kBinary = {0x00, 0xFF, 0x10, 0x00, 0x7F};
// Longer than a 256-byte buffer, to show that long texts are not truncated.
const std::string kLong(300, 'L');

// A key with the common values in odd letter cases, every other type, a long text and an unnamed value.
void FillMixedKey(RegKey& key) {
  // The common names are compared without regard to case, so COMMENT, cfgTYPE and Cid must all be
  // recognised.
  ASSERT_EQ(key.SetString("COMMENT", "skip me"), ERROR_SUCCESS);
  ASSERT_EQ(key.SetString("Speed", "fast"), ERROR_SUCCESS);
  ASSERT_EQ(key.SetDword("cfgTYPE", 11), ERROR_SUCCESS);
  ASSERT_EQ(key.SetDword("Port", 7), ERROR_SUCCESS);
  ASSERT_EQ(key.SetValue("Blob", REG_BINARY, kBinary.data(), static_cast<DWORD>(kBinary.size())), ERROR_SUCCESS);
  ASSERT_EQ(key.SetString("Cid", "{skip}"), ERROR_SUCCESS);
  ASSERT_EQ(key.SetString("Long", kLong), ERROR_SUCCESS);
  ASSERT_EQ(key.SetMultiString("Hosts", {"a", "bc"}), ERROR_SUCCESS);
  ASSERT_EQ(key.SetString("Path", "%HOME%\\x", REG_EXPAND_SZ), ERROR_SUCCESS);
  const std::uint8_t shortDword[2] = {1, 2};
  ASSERT_EQ(key.SetValue("Short", REG_DWORD, shortDword, 2), ERROR_SUCCESS);
  ASSERT_EQ(key.SetString("", "default"), ERROR_SUCCESS);
}

// Eleven values are written; the three common ones and the unnamed one are left out, so seven
// remain, in the order of the store.
TEST_F(ChannelValues, LoadKeptReadsEveryValueButTheCommonOnesInOrder) {
  RegKey key = CreateKey(ChannelKey(5));
  FillMixedKey(key);
  ChannelValueList list;
  ASSERT_EQ(list.LoadKept(ChannelKey(5)), 1);
  std::vector<std::string> names;
  for (const ChannelValue& v : list.values()) names.push_back(v.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Speed", "Port", "Blob", "Long", "Hosts", "Path", "Short"}));
  // The indexes follow the order of names above: 2 is Blob, 3 is Long and 6 is Short.
  const auto& v = list.values();
  EXPECT_EQ(v[0].kind, ChannelValue::kText);
  EXPECT_EQ(v[0].text, "fast");
  EXPECT_EQ(v[1].kind, ChannelValue::kNumber);
  EXPECT_EQ(v[1].number, 7u);
  EXPECT_EQ(v[2].kind, ChannelValue::kKept);
  EXPECT_EQ(v[2].type, REG_BINARY);
  EXPECT_EQ(v[2].bytes, kBinary);
  EXPECT_EQ(v[3].kind, ChannelValue::kText);
  EXPECT_EQ(v[3].text, kLong);
  EXPECT_EQ(v[6].kind, ChannelValue::kKept);  // a DWORD that is not 4 bytes stays as it is
}

TEST_F(ChannelValues, SaveKeptIntoANewKeyCarriesEveryValueByteForByte) {
  RegKey key = CreateKey(ChannelKey(5));
  FillMixedKey(key);
  ChannelValueList list;
  ASSERT_EQ(list.LoadKept(ChannelKey(5)), 1);
  ASSERT_EQ(list.SaveKept(ChannelKey(9)), 1);  // the channel renumbered

  auto before = ValuesOf(ChannelKey(5));
  auto after = ValuesOf(ChannelKey(9));
  // Built from what the store held and not from the list, so types such as REG_MULTI_SZ and
  // REG_EXPAND_SZ are checked byte for byte as well.
  std::vector<Stored> expected;
  for (const Stored& s : before) {
    if (s.name != "COMMENT" && s.name != "cfgTYPE" && s.name != "Cid" && !s.name.empty()) expected.push_back(s);
  }
  EXPECT_EQ(after, expected);
}

// SaveKept writes what the list holds and removes nothing, so Speed returns and Other, added after
// loading, survives.
TEST_F(ChannelValues, SaveKeptRewritesAValueDeletedMeanwhileAndKeepsOthers) {
  RegKey key = CreateKey(ChannelKey(2));
  ASSERT_EQ(key.SetString("Speed", "fast"), ERROR_SUCCESS);
  ChannelValueList list;
  ASSERT_EQ(list.LoadKept(ChannelKey(2)), 1);
  ASSERT_EQ(key.DeleteValue("Speed"), ERROR_SUCCESS);
  ASSERT_EQ(key.SetDword("Other", 1), ERROR_SUCCESS);
  ASSERT_EQ(list.SaveKept(ChannelKey(2)), 1);
  std::string text;
  EXPECT_EQ(key.QueryString("Speed", text), ERROR_SUCCESS);
  EXPECT_EQ(text, "fast");
  DWORD other = 0;
  EXPECT_EQ(key.QueryDword("Other", other), ERROR_SUCCESS);
}

TEST_F(ChannelValues, LoadKeptOfAMissingKeyAnswersZeroAndKeepsTheList) {
  RegKey key = CreateKey(ChannelKey(1));
  ASSERT_EQ(key.SetString("Speed", "fast"), ERROR_SUCCESS);
  ChannelValueList list;
  ASSERT_EQ(list.LoadKept(ChannelKey(1)), 1);
  // The key is missing, so the list must keep the values of the earlier load instead of being
  // emptied first.
  EXPECT_EQ(list.LoadKept(ChannelKey(77)), 0);
  ASSERT_EQ(list.values().size(), 1u);
  EXPECT_EQ(list.values()[0].text, "fast");
}

// The _out fields are what the variable holds after the call. "old" and 99 are the starting
// values, so they mean that a refused query left its output alone.
struct QueryCase {
  const char* name;
  int string_answer;
  const char* string_out;
  int dword_answer;
  DWORD dword_out;
};

TEST_F(ChannelValues, RegQueryStringAndDwordReadOnlyTheirOwnType) {
  RegKey key = CreateKey(ChannelKey(3));
  ASSERT_EQ(key.SetString("Text", "hello"), ERROR_SUCCESS);
  ASSERT_EQ(key.SetString("Empty", ""), ERROR_SUCCESS);
  ASSERT_EQ(key.SetString("Long", kLong), ERROR_SUCCESS);
  ASSERT_EQ(key.SetDword("Number", 0x01020304), ERROR_SUCCESS);
  ASSERT_EQ(key.SetString("Expand", "x", REG_EXPAND_SZ), ERROR_SUCCESS);
  // A DWORD of eight bytes is refused by both queries. REG_EXPAND_SZ is refused too, although it
  // is text, while an empty REG_SZ is a success and so differs from a missing value.
  const std::uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(key.SetValue("Wide", REG_DWORD, eight, 8), ERROR_SUCCESS);
  const QueryCase cases[] = {
      {"Text", 1, "hello", 0, 99},     {"Empty", 1, "", 0, 99},  {"Long", 1, kLong.c_str(), 0, 99},
      {"Number", 0, "old", 1, 0x01020304}, {"Expand", 0, "old", 0, 99}, {"Wide", 0, "old", 0, 99},
      {"Missing", 0, "old", 0, 99},
  };
  for (const QueryCase& c : cases) {
    // Both variables are reset for each case, or an earlier success could pass for an untouched
    // output.
    std::string text = "old";
    DWORD number = 99;
    EXPECT_EQ(RegQueryString(key, c.name, text), c.string_answer) << c.name;
    EXPECT_EQ(text, c.string_out) << c.name;
    EXPECT_EQ(RegQueryDword(key, c.name, &number), c.dword_answer) << c.name;
    EXPECT_EQ(number, c.dword_out) << c.name;
  }
}

}  // namespace
