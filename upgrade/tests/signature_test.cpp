// The signature check against key pairs and signatures the tests make: what
// is valid by the Nyberg-Rueppel formula passes, every change to the file,
// the signature or its text fails, and nothing passes without a key.
#include "upgrade/upgrade_signature.h"

#include "platform/registry.h"
#include "test_support/station_test.h"
#include "test_support/temp_dir.h"
#include "test_support/text_files.h"
#include "upgrade/tests/upgrade_signer.h"

#include <algorithm>
#include <cryptopp/gfpcrypt.h>
#include <cryptopp/nbtheory.h>
#include <cryptopp/osrng.h>
#include <functional>
#include <gtest/gtest.h>

using namespace tovra;
using namespace upgradetest;
using tovra::test::WriteText;

namespace {

std::string Body(std::size_t size) {
  std::string b(size, '\0');
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<char>(i * 131 + 7);
  return b;
}

class Signatures : public ::testing::Test {
 protected:
  std::string File() const { return dir_ / "upgrade.bin"; }
  // The file and its signature file.
  void Write(const std::string& body, const std::string& text) const {
    WriteText(File(), body);
    WriteText(File() + ".sig", text);
  }
  int Verify() const { return VerifyUpgradeSignature(File().c_str(), TestKey().Public()); }

  tovra::test::TempDir dir_;
};

struct SignCase {
  const char* name;
  std::size_t size;
  // Changes the body (after signing) and the signature text.
  std::function<void(std::string& body, std::string& text)> change;
  int expected;
};

class SignatureCases : public Signatures, public ::testing::WithParamInterface<SignCase> {};

TEST_P(SignatureCases, Verify) {
  std::string body = Body(GetParam().size);
  std::string text = SignatureText(SignDigest(TestKey(), DigestOf(body)));
  GetParam().change(body, text);
  Write(body, text);
  EXPECT_EQ(Verify(), GetParam().expected);
}

// A signature text of these two numbers.
std::string TextOf(const Integer& r, const Integer& s) { return SignatureText({r, s}); }
// The numbers of a text.
Signature Parsed(const std::string& text) {
  return {Integer(("0x" + text.substr(0, 120)).c_str()), Integer(("0x" + text.substr(120, 120)).c_str())};
}

const auto kNone = [](std::string&, std::string&) {};

INSTANTIATE_TEST_SUITE_P(
    Cases, SignatureCases,
    ::testing::Values(
        SignCase{"Valid", 1000, kNone, kSignatureValid},
        SignCase{"ValidEmptyFile", 0, kNone, kSignatureValid},
        SignCase{"ValidOneChunk", 0x4000, kNone, kSignatureValid},
        SignCase{"ValidSeveralChunks", 40000, kNone, kSignatureValid},
        SignCase{"LowerCaseDigits", 1000,
                 [](std::string&, std::string& t) { std::transform(t.begin(), t.end(), t.begin(), ::tolower); },
                 kSignatureValid},
        SignCase{"NothingAfterTheDigits", 1000, [](std::string&, std::string& t) { t.resize(240); },
                 kSignatureValid},
        SignCase{"FileByteChanged", 40000, [](std::string& b, std::string&) { b[20000] ^= 1; }, kSignatureInvalid},
        SignCase{"FileByteAdded", 1000, [](std::string& b, std::string&) { b += 'x'; }, kSignatureInvalid},
        SignCase{"SignatureDigitChanged", 1000,
                 [](std::string&, std::string& t) { t[150] = t[150] == '1' ? '2' : '1'; }, kSignatureInvalid},
        SignCase{"RIsZero", 1000, [](std::string&, std::string& t) { t = TextOf(0, Parsed(t).s); },
                 kSignatureInvalid},
        // r + q and s + q satisfy the formula modulo q; only the range checks refuse them.
        SignCase{"RNotBelowQ", 1000,
                 [](std::string&, std::string& t) { t = TextOf(Parsed(t).r + TestKey().q, Parsed(t).s); },
                 kSignatureInvalid},
        SignCase{"SNotBelowQ", 1000,
                 [](std::string&, std::string& t) { t = TextOf(Parsed(t).r, Parsed(t).s + TestKey().q); },
                 kSignatureInvalid},
        SignCase{"ShortText", 1000, [](std::string&, std::string& t) { t.resize(239); }, kSignatureInvalid},
        SignCase{"BlankAmongTheDigits", 1000, [](std::string&, std::string& t) { t[100] = ' '; },
                 kSignatureInvalid},
        SignCase{"LineBreakAmongTheDigits", 1000, [](std::string&, std::string& t) { t.insert(60, "\n"); },
                 kSignatureInvalid},
        SignCase{"EmptyText", 1000, [](std::string&, std::string& t) { t.clear(); }, kSignatureInvalid}),
    [](const auto& info) { return std::string(info.param.name); });

// A vector computed here from the formula alone: r = (g^s y^r mod p + m) mod
// q with m the digest as a big-endian number. A verifier that reads the
// digest another way, or checks another equation, refuses it.
TEST_F(Signatures, KnownAnswerFromTheFormula) {
  const KeyPair& key = TestKey();
  const std::string body = "Tovra upgrade " + Body(300);
  const Integer m = DigestOf(body);
  const Signature sig = SignDigest(key, m);
  ASSERT_EQ((a_exp_b_mod_c(key.g, sig.s, key.p) * a_exp_b_mod_c(key.y, sig.r, key.p) % key.p + m) % key.q, sig.r);
  Write(body, SignatureText(sig));
  EXPECT_EQ(Verify(), kSignatureValid);

  // The same formula over the digest read little-endian.
  CryptoPP::byte digest[20];
  m.Encode(digest, sizeof digest);
  std::reverse(digest, digest + sizeof digest);
  Write(body, SignatureText(SignDigest(key, Integer(digest, sizeof digest))));
  EXPECT_EQ(Verify(), kSignatureInvalid);
}

TEST_F(Signatures, TheFileIsCheckedBeforeTheSignatureText) {
  EXPECT_EQ(Verify(), kSignatureFileUnreadable);
  WriteText(File() + ".sig", SignatureText(SignDigest(TestKey(), DigestOf(""))));
  EXPECT_EQ(Verify(), kSignatureFileUnreadable);
  std::remove((File() + ".sig").c_str());
  WriteText(File(), "");
  EXPECT_EQ(Verify(), kSignatureTextMissing);
}

struct KeyCase {
  const char* name;
  std::function<void(UpgradeKey&)> change;
};

class UnusableKeys : public Signatures, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(UnusableKeys, NothingIsValid) {
  const std::string body = Body(100);
  Write(body, SignatureText(SignDigest(TestKey(), DigestOf(body))));
  UpgradeKey key = TestKey().Public();
  // The sound key first: a key that differs from it in any one number is
  // still judged on its own.
  ASSERT_EQ(VerifyUpgradeSignature(File().c_str(), key), kSignatureValid);
  GetParam().change(key);
  EXPECT_EQ(VerifyUpgradeSignature(File().c_str(), key), kSignatureNoKey);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, UnusableKeys,
    ::testing::Values(
        KeyCase{"EmptyValue", [](UpgradeKey& k) { k.y.clear(); }},
        KeyCase{"NotHexadecimal", [](UpgradeKey& k) { k.g[3] = 'x'; }},
        KeyCase{"WithAPrefix", [](UpgradeKey& k) { k.p = "0x" + k.p; }},
        KeyCase{"OrderNotHalfTheModulus", [](UpgradeKey& k) { k.q = Hex(TestKey().q - 2, 60); }},
        KeyCase{"PublicValueOutsideTheGroup", [](UpgradeKey& k) { k.y = Hex(TestKey().p - 1, 60); }},
        KeyCase{"GeneratorOne", [](UpgradeKey& k) { k.g = "1"; }},
        KeyCase{"AnotherSize", [](UpgradeKey& k) {
          // A sound safe-prime group of 256 bits: its signatures would not fill the text.
          CryptoPP::AutoSeededRandomPool rng;
          CryptoPP::DL_GroupParameters_GFP_DefaultSafePrime group;
          group.GenerateRandomWithKeySize(rng, 256);
          k = UpgradeKey{Hex(group.GetModulus(), 32), Hex(group.GetSubgroupOrder(), 32), Hex(group.GetGenerator(), 32),
               Hex(a_exp_b_mod_c(group.GetGenerator(), 5, group.GetModulus()), 32)};
        }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Signatures, WithoutAKeyNothingIsValid) {
  const std::string body = Body(100);
  Write(body, SignatureText(SignDigest(TestKey(), DigestOf(body))));
  EXPECT_EQ(VerifyUpgradeSignature(File().c_str(), std::nullopt), kSignatureNoKey);
}

class StationKey : public tovra::test::StationTest {};

TEST_F(StationKey, TheKeyIsTheServiceSetting) {
  tovra::test::TempDir dir;
  const std::string body = Body(100);
  WriteText(dir / "u", body);
  WriteText(dir / "u.sig", SignatureText(SignDigest(TestKey(), DigestOf(body))));
  EXPECT_EQ(VerifyUpgradeSignature((dir / "u").c_str()), kSignatureNoKey);
  StoreUpgradeKey(TestKey().Public());
  EXPECT_EQ(VerifyUpgradeSignature((dir / "u").c_str()), kSignatureValid);
  RegKey k;
  ASSERT_EQ(k.Open(HKEY_LOCAL_MACHINE, kUpgradeKeyPath), ERROR_SUCCESS);
  ASSERT_EQ(k.DeleteValue(kUpgradeKeyG), ERROR_SUCCESS);
  EXPECT_EQ(VerifyUpgradeSignature((dir / "u").c_str()), kSignatureNoKey);
}

TEST(SignatureText, DigitsOfEitherCaseGiveTheSameBytes) {
  std::string upper, lower;
  for (int i = 0; i < 120; ++i) {
    upper += "0123456789ABCDEF"[i % 16];
    upper += "FEDCBA9876543210"[i % 16];
  }
  lower = upper;
  std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
  const auto a = ParseSignatureText(upper), b = ParseSignatureText(lower);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  EXPECT_EQ((*a)[0], 0x0F);
  EXPECT_EQ((*a)[1], 0x1E);
  EXPECT_EQ((*a)[119], 0x78);
}

}  // namespace
