// The signature check of a received upgrade: Nyberg-Rueppel over the SHA-1
// digest of the file, with the maker's public key.
//
// - The signature file is the upgrade's path with ".sig" appended: 240
//   hexadecimal digits (either case), giving r then s, 60 bytes each,
//   big-endian. A text that stops early or holds anything else in its first
//   240 characters is not valid; what follows them is not read.
// - The signature is valid when r = (g^s * y^r mod p + m) mod q, with m the
//   digest as a big-endian number, 0 < r < q and s < q (Crypto++'s NR
//   verifier with SHA-1, the digest read in 16 KB chunks).
// - The public key (p, q = (p - 1) / 2, g, y) is a setting, never built in:
//   four REG_SZ hexadecimal texts in the service's key. Without a usable key
//   nothing can be verified and the answer says so; no upgrade ever runs
//   unchecked. The signature's layout fixes q at 60 bytes (the maker's key
//   has a 480-bit p and a 479-bit q).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovra {

// The signature text at the end of an upgrade file; its first 240
// characters are the digits.
inline constexpr std::size_t kSignatureTextSize = 242;
inline constexpr std::size_t kSignatureHalfSize = 60;
inline constexpr std::size_t kSignatureSize = 2 * kSignatureHalfSize;
using UpgradeSignature = std::array<std::uint8_t, kSignatureSize>;

// Where the key is set: HKEY_LOCAL_MACHINE, these four REG_SZ values.
inline constexpr const char* kUpgradeKeyPath = "Software\\Vequor\\Tovra\\TovraSrv";
inline constexpr const char* kUpgradeKeyP = "UpgradeKeyP";
inline constexpr const char* kUpgradeKeyQ = "UpgradeKeyQ";
inline constexpr const char* kUpgradeKeyG = "UpgradeKeyG";
inline constexpr const char* kUpgradeKeyY = "UpgradeKeyY";

// The key's four numbers as hexadecimal texts, as set.
struct UpgradeKey {
  std::string p, q, g, y;
};

// The key as set; nothing when a value is missing or not REG_SZ.
std::optional<UpgradeKey> ReadUpgradeKey();

// Answers of VerifyUpgradeSignature.
inline constexpr int kSignatureValid = 1;
inline constexpr int kSignatureInvalid = 0;
inline constexpr int kSignatureFileUnreadable = -1;
inline constexpr int kSignatureTextMissing = -2;
inline constexpr int kSignatureNoKey = -3;  // no usable key: nothing can be verified

// Checks the file at path against path + ".sig" with the key that is set.
int VerifyUpgradeSignature(const char* path);
// The same with this key (nothing: none is set). A key that is not a sound
// group of the signature's size answers kSignatureNoKey.
int VerifyUpgradeSignature(const char* path, const std::optional<UpgradeKey>& key);

// The signature that a text's first 240 characters give; nothing when they
// are fewer or one is not a hexadecimal digit.
std::optional<UpgradeSignature> ParseSignatureText(std::string_view text);

}  // namespace tovra
