// What a maker does with the private key, for tests: a key pair of the
// signature's size made once per test program, signatures computed straight
// from the Nyberg-Rueppel formula (never through the verifier's library),
// and signed upgrade files.
#pragma once

#include "upgrade/upgrade_signature.h"

#include <cryptopp/integer.h>
#include <string>

namespace upgradetest {

using CryptoPP::Integer;

struct KeyPair {
  Integer p, q, g;
  Integer x;  // private
  Integer y;  // g^x mod p
  tovra::UpgradeKey Public() const;
};

// A 480-bit safe-prime group with its generator, and a key in it.
const KeyPair& TestKey();

// SHA-1 of the bytes as a big-endian number.
Integer DigestOf(const std::string& bytes);

struct Signature {
  Integer r, s;
};
// r = (g^k mod p + m) mod q, s = (k - x r) mod q for a random k.
Signature SignDigest(const KeyPair& key, const Integer& m);

// Upper-case hexadecimal of exactly `bytes` bytes.
std::string Hex(const Integer& n, std::size_t bytes);
// The 242-byte signature text: r and s in 240 digits, then CR LF.
std::string SignatureText(const Signature& s);
// The bytes with their signature text after them.
std::string Signed(const std::string& bytes, const KeyPair& key = TestKey());

// Sets the key in the station's registry as the station reads it.
void StoreUpgradeKey(const tovra::UpgradeKey& key);

}  // namespace upgradetest
