/*
 * Makes genuine signatures for the tests from a key generated at run time. TestKey draws a group
 * and a key on first use and keeps them for the rest of the program, so that what Signed produces
 * matches the public half StoreUpgradeKey wrote from the same pair. Signed hashes the bytes, signs
 * the digest and appends the fixed-width text.
 */
#include "upgrade/tests/upgrade_signer.h"

#include "platform/registry.h"

#include <cryptopp/gfpcrypt.h>
#include <cryptopp/nbtheory.h>
#include <cryptopp/osrng.h>
#include <cryptopp/sha.h>
#include <stdexcept>

namespace upgradetest {

tovra::UpgradeKey KeyPair::Public() const {
  // g and y are padded to p's width, so a value that starts with zero bytes keeps its full length.
  return {Hex(p, p.ByteCount()), Hex(q, q.ByteCount()), Hex(g, p.ByteCount()), Hex(y, p.ByteCount())};
}

const KeyPair& TestKey() {
  static const KeyPair key = [] {
    CryptoPP::AutoSeededRandomPool rng;
    CryptoPP::DL_GroupParameters_GFP_DefaultSafePrime group;
    group.GenerateRandomWithKeySize(rng, 480);
    KeyPair k;
    k.p = group.GetModulus();
    k.q = group.GetSubgroupOrder();
    k.g = group.GetGenerator();
    k.x = Integer(rng, Integer::One(), k.q - 1);
    k.y = a_exp_b_mod_c(k.g, k.x, k.p);
    // 480 bits are 60 bytes, and q is one bit shorter, so r and s each fit 120 digits.
    if (k.p.BitCount() != 480 || k.q != (k.p - 1) / 2) throw std::runtime_error("not a key of the signature's size");
    return k;
  }();
  return key;
}

Integer DigestOf(const std::string& bytes) {
  CryptoPP::SHA1 sha;
  CryptoPP::byte digest[CryptoPP::SHA1::DIGESTSIZE];
  sha.CalculateDigest(digest, reinterpret_cast<const CryptoPP::byte*>(bytes.data()), bytes.size());
  return Integer(digest, sizeof digest);
}

Signature SignDigest(const KeyPair& key, const Integer& m) {
  CryptoPP::AutoSeededRandomPool rng;
  for (;;) {
    // A fresh k for each signature: two signatures sharing one would give x away.
    const Integer k(rng, Integer::One(), key.q - 1);
    Signature sig;
    sig.r = (a_exp_b_mod_c(key.g, k, key.p) + m) % key.q;
    // With r zero the private key would drop out of s, so another k is drawn.
    if (sig.r.IsZero()) continue;
    sig.s = (k - key.x * sig.r) % key.q;  // Integer's % answers a non-negative rest
    return sig;
  }
}

std::string Hex(const Integer& n, std::size_t bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  // Byte 0 is the least significant, so counting down writes the highest first; 10 in two bytes
  // gives 000A.
  for (std::size_t i = bytes; i-- > 0;) {
    const CryptoPP::byte b = n.GetByte(i);
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::string SignatureText(const Signature& s) {
  return Hex(s.r, tovra::kSignatureHalfSize) + Hex(s.s, tovra::kSignatureHalfSize) + "\r\n";
}

std::string Signed(const std::string& bytes, const KeyPair& key) {
  return bytes + SignatureText(SignDigest(key, DigestOf(bytes)));
}

void StoreUpgradeKey(const tovra::UpgradeKey& key) {
  tovra::RegKey k;
  if (k.Create(tovra::HKEY_LOCAL_MACHINE, tovra::kUpgradeKeyPath) != tovra::ERROR_SUCCESS ||
      k.SetString(tovra::kUpgradeKeyP, key.p) != tovra::ERROR_SUCCESS ||
      k.SetString(tovra::kUpgradeKeyQ, key.q) != tovra::ERROR_SUCCESS ||
      k.SetString(tovra::kUpgradeKeyG, key.g) != tovra::ERROR_SUCCESS ||
      k.SetString(tovra::kUpgradeKeyY, key.y) != tovra::ERROR_SUCCESS) {
    throw std::runtime_error("the upgrade key cannot be stored");
  }
}

}  // namespace upgradetest
