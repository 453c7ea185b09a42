/*
 * Checks ReadTransmissionPart against records from the control builder. The first test reads back
 * what was put in, for a part with two files and for one with none. The second starts from a
 * record that reads well and spoils a field or the end of it, so that a refusal can be put down to
 * that change. Its offsets follow the builder's layout: 40 fixed bytes for the part, 48 for an
 * entry.
 */
#include "receiver/core/control_record.h"

#include "receiver/core/tests/control_builder.h"

#include <gtest/gtest.h>

using namespace tovra;
using namespace receivertest;

namespace {

TEST(ControlRecord, ReadsTheTransmissionAndItsFiles) {
  // The step list is built with its length of 4, since the bare literal would end at its first NUL
  // and leave one byte.
  SentFile a{"dir\\a.txt", 3, 3000, 3072, 1234, 1, 0x20, "\x41\x07", std::string("\x01\0\0\0", 4)};
  SentFile b{"b.bin", 2, 100, 2048};
  const auto part = TransmissionPart("News", 1024, {a, b}, "\x10", "xy");
  ControlTransmission t;
  ASSERT_TRUE(ReadTransmissionPart(part.data(), part.size(), t));
  EXPECT_EQ(t.length, part.size());
  EXPECT_EQ(t.bytes_per_packet, 1024u);
  EXPECT_EQ(t.start, 900000000u);
  EXPECT_EQ(t.packets, 5u);
  EXPECT_EQ(t.name, "News");
  EXPECT_EQ(std::string(t.codes.begin(), t.codes.end()), "\x10");
  EXPECT_EQ(std::string(t.steps.begin(), t.steps.end()), "xy");
  ASSERT_EQ(t.files.size(), 2u);
  EXPECT_EQ(t.files[0].virtual_path, "dir\\a.txt");
  EXPECT_EQ(t.files[0].packets, 3u);
  EXPECT_EQ(t.files[0].flags, 1u);
  EXPECT_EQ(t.files[0].modification_time, 1234u);
  EXPECT_EQ(t.files[0].size, 3000u);
  EXPECT_EQ(t.files[0].transmission_size, 3072u);
  EXPECT_EQ(std::string(t.files[0].codes.begin(), t.files[0].codes.end()), "\x41\x07");
  EXPECT_EQ(t.files[0].steps.size(), 4u);
  EXPECT_EQ(t.files[1].virtual_path, "b.bin");
  EXPECT_TRUE(t.files[1].codes.empty());

  // t still holds two files and a name here, so this also shows that a read replaces what was
  // there.
  const auto none = TransmissionPart("", 512, {});
  ASSERT_TRUE(ReadTransmissionPart(none.data(), none.size(), t));
  EXPECT_TRUE(t.files.empty());
  EXPECT_EQ(t.name, "");
}

// Each case breaks one length or count of a good record.
TEST(ControlRecord, RefusesEveryLengthThatDoesNotFit) {
  const SentFile f{"a.txt", 1, 10, 10};
  // 150 bytes: 40 fixed, "T" with its NUL, and two entries of 54.
  const auto good = TransmissionPart("T", 1024, {f, f});
  const std::size_t first_entry = 40 + 2;  // fixed part and "T\0"
  // Several values sit at an edge: 0xFFFFFFF0 and the 40 fixed bytes add up to 24 in 32 bits, and
  // a code block of 7 is one more than the 6 bytes an entry has after its fixed part.
  const struct {
    const char* what;
    std::size_t at;  // where a uint32 is patched; ~0: cut the record instead
    std::uint32_t value;
    std::size_t available;
  } cases[] = {
      {"length past what is there", 0, static_cast<std::uint32_t>(good.size() + 1), good.size()},
      {"length below the fixed part", 0, 39, good.size()},
      {"cut before the end", ~0u, 0, good.size() - 1},
      {"code block past the end", 4, 0xFFFFFFF0, good.size()},
      {"step list past the end", 8, static_cast<std::uint32_t>(good.size()), good.size()},
      {"more files than fit", 36, 3, good.size()},
      {"a huge file count", 36, 0xFFFFFFFF, good.size()},
      {"entry shorter than its fixed part", first_entry, 20, good.size()},
      {"entry past the part", first_entry, static_cast<std::uint32_t>(good.size()), good.size()},
      {"entry code block past the entry", first_entry + 4, 7, good.size()},
      {"entry step list past the entry", first_entry + 8, 0x80000000, good.size()},
  };
  ControlTransmission t;
  ASSERT_TRUE(ReadTransmissionPart(good.data(), good.size(), t));
  for (const auto& c : cases) {
    std::vector<std::uint8_t> bad = good;
    if (c.at != ~0u) {
      for (int i = 0; i < 4; ++i) bad[c.at + i] = static_cast<std::uint8_t>(c.value >> (8 * i));
    }
    EXPECT_FALSE(ReadTransmissionPart(bad.data(), c.available, t)) << c.what;
  }
  // Texts must end inside their part: a name, or a path, without its NUL.
  std::vector<std::uint8_t> no_name(40, 0);
  // True to the 43 bytes, so that the missing NUL is what gets the record refused.
  no_name[0] = 40 + 3;
  no_name.insert(no_name.end(), {'a', 'b', 'c'});
  EXPECT_FALSE(ReadTransmissionPart(no_name.data(), no_name.size(), t));
  // With no blocks after it, the path ends the record.
  std::vector<std::uint8_t> no_path = TransmissionPart("T", 1024, {f});
  no_path.back() = 'x';  // the path's NUL
  EXPECT_FALSE(ReadTransmissionPart(no_path.data(), no_path.size(), t));
  EXPECT_FALSE(ReadTransmissionPart(nullptr, 100, t));
}

}  // namespace
