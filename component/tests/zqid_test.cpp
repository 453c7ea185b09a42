/*
 * Checks the text form of zqID in both directions: writing into a caller's buffer or a new
 * allocation, and reading back through the strict parser. The tests compare with literal texts and
 * known ids, so a change of format or of what counts as valid text shows up here.
 */
#include "component/support.h"
#include "component/zqid.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

using namespace tovra;

namespace {

constexpr zqID kFileReceiver = {0x6A0E4F30, 0xC78D, 0x11D2, {0x97, 0x8D, 0x4E, 0x21, 0xB7, 0xC0, 0x5D, 0x93}};

TEST(zqIDText, WritesLowerCaseTextForm) {
  char buf[kzqIDTextSize + 1];
  // The fill byte shows whether the writer touches the byte after the 39 it may use.
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(zqIDToTextBuffer(kFileReceiver, buf, kzqIDTextSize), 39);
  EXPECT_STREQ(buf, "{6a0e4f30-c78d-11d2-978d-4e21b7c05d93}");
  EXPECT_EQ(buf[kzqIDTextSize], 'x');

  // One byte short of the 39 needed: the call must refuse and leave the buffer alone.
  char small[38];
  std::memset(small, 'y', sizeof small);
  EXPECT_EQ(zqIDToTextBuffer(kFileReceiver, small, sizeof small), 0);
  EXPECT_EQ(small[0], 'y');

  char* text = zqIDToText(ISupport::IID);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "{8f2ef170-c78d-11d2-0000-000000000000}");
  std::free(text);
}

struct TextCase {
  const char* text;
  bool ok;
};

TEST(zqIDText, ReadsOnlyTheExactForm) {
  const TextCase cases[] = {
      {"{6a0e4f30-c78d-11d2-978d-4e21b7c05d93}", true},
      {"{6A0E4F30-C78D-11D2-978D-4E21B7C05D93}", true},
      {"{6a0e4F30-c78D-11d2-978d-4E21b7c05d93}", true},
      {"{6a0e4f30-c78d-11d2-978d-4e21b7c05d93", false},    // no closing brace
      {"{6a0e4f30-c78d-11d2-978d-4e21b7c05d}", false},     // a field short
      {"6a0e4f30-c78d-11d2-978d-4e21b7c05d93}", false},     // no opening brace
      {"{6a0e4f30-c78d-11d2-978d-4e21b7c05d93}x", false},  // text after it
      {"{6a0e4f30c78d-11d2-978d-4e21b7c05d93-}", false},
      {"{6a0e4f3g-c78d-11d2-978d-4e21b7c05d93}", false},
      {"{ 6a0e4f3-c78d-11d2-978d-4e21b7c05d93}", false},
      {"{+6a0e4f3-c78d-11d2-978d-4e21b7c05d93}", false},
      {"", false},
  };
  for (const TextCase& c : cases) {
    // Starts as an id other than the expected one, so a failed read that wrote something is
    // noticed.
    zqID id = ISupport::IID;
    EXPECT_EQ(zqIDFromText(c.text, &id), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(id, kFileReceiver) << c.text;
    } else {
      EXPECT_EQ(id, ISupport::IID) << c.text;  // untouched
    }
  }
  zqID id;
  EXPECT_FALSE(zqIDFromText(nullptr, &id));
}

TEST(zqIDText, RoundTripsEveryByte) {
  // Sixteen different byte values, so a dropped or swapped byte cannot go unseen.
  zqID id = {0x01234567, 0x89ab, 0xcdef, {0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10}};
  char buf[kzqIDTextSize];
  ASSERT_EQ(zqIDToTextBuffer(id, buf, sizeof buf), 39);
  zqID back{};
  ASSERT_TRUE(zqIDFromText(buf, &back));
  EXPECT_EQ(back, id);
  // One flipped bit in the last byte must make the ids differ.
  back.data4[7] ^= 1;
  EXPECT_NE(back, id);
}

}  // namespace
