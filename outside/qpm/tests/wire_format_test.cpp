/*
 * Builds datagrams and control messages with the wire format's own writers, reads them back, and
 * then damages single fields to see the readers refuse them. The refusal tests start from one good
 * message and change a copy for each case, so a case differs from readable bytes in one respect.
 * What the readers return points into the bytes they were given, so the tests keep those bytes in
 * named variables while they look at the result. Some expectations are spelled out byte by byte,
 * since a writer and a reader that shared a mistake would still agree with each other.
 */
#include "outside/qpm/wire_format.h"

#include <gtest/gtest.h>
#include <string>

using namespace tovra::qpm;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Overwrites four bytes in place, low byte first, and never grows the vector: b must already hold
// at + 4 bytes.
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

constexpr SendingKey kKey{77, 5};

TEST(WireFormat, WrittenDatagramsReadBack) {
  const Bytes message = B("0123456789");
  // Ten bytes cut by 4 give pieces of 4, 4 and 2 at offsets 0, 4 and 8. The last is the
  // interesting one, being shorter than the fragment size it states.
  const auto control = ControlDatagrams(2, kKey, message, 4);
  ASSERT_EQ(control.size(), 3u);
  EXPECT_EQ(control[0].size(), kHeaderSize + kControlFragmentHeader + 4);
  EXPECT_EQ(control[2].size(), kHeaderSize + kControlFragmentHeader + 2);
  const auto last = ReadDatagram(control[2]);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->kind, Kind::kControl);
  EXPECT_EQ(last->type, 2);
  EXPECT_EQ(last->key, kKey);
  EXPECT_EQ(last->message_length, 10u);
  EXPECT_EQ(last->fragment_size, 4u);
  EXPECT_EQ(last->offset, 8u);
  EXPECT_TRUE(last->digested);
  EXPECT_EQ(last->digest, MessageDigest(message));
  EXPECT_EQ(Bytes(last->body.begin(), last->body.end()), B("89"));
  // The fields as the wire format page lays them out: version 2, then
  // length, fragment size, offset and digest before the bytes.
  EXPECT_EQ(control[2][4], kDigestWireVersion);
  // The fields start at 16, right behind the header: length 10, fragment size 4, offset 8, each
  // low byte first.
  EXPECT_EQ(Bytes(control[2].begin() + 16, control[2].begin() + 28), (Bytes{10, 0, 0, 0, 4, 0, 0, 0, 8, 0, 0, 0}));
  // FNV-1a of 64 bits: the digest of nothing is its offset basis.
  EXPECT_EQ(MessageDigest({}), 14695981039346656037ull);
  // The same bytes with the last two swapped: the digest has to depend on their order, not just on
  // which bytes occur.
  EXPECT_NE(MessageDigest(B("0123456789")), MessageDigest(B("0123456798")));

  // The body read back is a view into these bytes, so they need a name; a temporary would be gone
  // before the body is compared.
  const Bytes data_bytes = DataDatagram(2, kKey, B("packet"));
  const auto data = ReadDatagram(data_bytes);
  ASSERT_TRUE(data);
  EXPECT_EQ(data->kind, Kind::kData);
  EXPECT_EQ(Bytes(data->body.begin(), data->body.end()), B("packet"));
  const Bytes end_bytes = EndDatagram(69, kKey);
  const auto end = ReadDatagram(end_bytes);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->kind, Kind::kEnd);
  EXPECT_EQ(end->type, 69);
  // The header as the wire format page lays it out.
  EXPECT_EQ(HeaderBytes(Kind::kData, 2, {0x01020304, 0x0A0B0C0D}),
            (Bytes{'T', 'V', 'R', 'Q', 1, 2, 2, 0, 4, 3, 2, 1, 0x0D, 0x0C, 0x0B, 0x0A}));
}

TEST(WireFormat, DatagramsThatAreNotReadAtAll) {
  // The middle fragment is a full one, so one byte more and one byte less are both wrong. Its
  // length field is at 16, its fragment size at 20 and its offset at 24.
  const Bytes good = ControlDatagrams(2, kKey, B("0123456789"), 4)[1];  // offset 4
  const auto patched = [&](std::size_t at, std::uint32_t v) {
    Bytes b = good;
    Put32(b, at, v);
    return b;
  };
  Bytes other_version = good;
  other_version[4] = 3;
  // A version 1 control fragment has no digest: as version 2 it is short.
  Bytes digest_cut = good;
  // This leaves 16 + 12 + 4 = 32 bytes while the version byte still says 2, whose fields alone
  // need 16 + 20 = 36.
  digest_cut.resize(kHeaderSize + kControlFragmentHeaderV1 + 4);
  Bytes other_kind = good;
  // The kinds run from 1 to 3, so 4 is the first value past them.
  other_kind[5] = 4;
  const struct {
    const char* what;
    Bytes datagram;
  } cases[] = {
      {"shorter than a header", Bytes(good.begin(), good.begin() + 15)},
      {"another magic", patched(0, 0x51525655)},
      {"another version", other_version},
      {"an unknown kind", other_kind},
      {"a control fragment without its fields", Bytes(good.begin(), good.begin() + kHeaderSize + 8)},
      {"a digested fragment without its whole digest", Bytes(good.begin(), good.begin() + kHeaderSize + 16)},
      {"a digested fragment cut short", digest_cut},
      {"an empty message", patched(16, 0)},
      {"a message beyond the bound", patched(16, kMaxControlMessage + 1)},
      {"no fragment size", patched(20, 0)},
      {"an offset off the fragment grid", patched(24, 2)},
      {"an offset past the message", patched(24, 12)},
      {"a fragment longer than its share", [&] {
         // Five bytes where the share is min(4, 10 - 4) = 4.
         Bytes b = good;
         b.push_back('x');
         return b;
       }()},
      {"a fragment shorter than its share", Bytes(good.begin(), good.end() - 1)},
      {"longer than any datagram", Bytes(kMaxDatagram + 1, 0)},
  };
  for (const auto& c : cases) EXPECT_FALSE(ReadDatagram(c.datagram)) << c.what;
  // The untouched fragment still reads, so the refusals above come from the changes and not from
  // the starting bytes.
  EXPECT_TRUE(ReadDatagram(good));
}

TEST(WireFormat, AnOldSendersControlFragmentWithoutADigestReads) {
  // Version 1: the twelve bytes of fields, then the fragment.
  Bytes old = HeaderBytes(Kind::kControl, 2, kKey);
  // HeaderBytes already writes version 1, so byte 4 needs no patch here. The fields say length 10,
  // fragment size 4, offset 4.
  for (const std::uint8_t b : {10, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0}) old.push_back(b);
  for (const char c : std::string("4567")) old.push_back(static_cast<std::uint8_t>(c));
  const auto d = ReadDatagram(old);
  ASSERT_TRUE(d);
  EXPECT_FALSE(d->digested);
  EXPECT_EQ(d->message_length, 10u);
  EXPECT_EQ(d->offset, 4u);
  EXPECT_EQ(Bytes(d->body.begin(), d->body.end()), B("4567"));
}

TEST(WireFormat, ControlMessagesCarryPropertiesThenTheRecord) {
  // The block takes (8 + 2) + (8 + 0) = 18 bytes and the whole message 4 + 18 + 6 = 28. The first
  // property's length is at offset 8. The second property is empty, which is allowed.
  const Bytes message = ControlMessageBytes({{10, B("ab")}, {11, {}}}, B("record"));
  const auto m = ReadControlMessage(message);
  ASSERT_TRUE(m);
  ASSERT_EQ(m->properties.size(), 2u);
  EXPECT_EQ(m->properties[0].id, 10u);
  EXPECT_EQ(Bytes(m->properties[0].data.begin(), m->properties[0].data.end()), B("ab"));
  EXPECT_TRUE(m->properties[1].data.empty());
  EXPECT_EQ(Bytes(m->record.begin(), m->record.end()), B("record"));

  const auto patched = [&](std::size_t at, std::uint32_t v) {
    Bytes b = message;
    Put32(b, at, v);
    return b;
  };
  // A block of 1000 exceeds the 24 bytes behind its length. A first property of 3 bytes uses 11 of
  // the 18 and leaves 7, too few for the next one's 8 bytes of fields. A block of 14 leaves 4
  // after the first property, again too few.
  const struct {
    const char* what;
    Bytes message;
  } refused[] = {
      {"too short for the block length", B("abc")},
      {"a block past the message", patched(0, 1000)},
      {"a property past its block", patched(8, 3)},
      {"a property cut in its fields", patched(0, 14)},
  };
  for (const auto& c : refused) EXPECT_FALSE(ReadControlMessage(c.message)) << c.what;
}

}  // namespace
