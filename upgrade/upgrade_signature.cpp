#include "upgrade/upgrade_signature.h"

#include "platform/files.h"
#include "platform/registry.h"

#include <cerrno>
#include <memory>
#include <mutex>
#include <unistd.h>
#include <vector>

#include <cryptopp/gfpcrypt.h>
#include <cryptopp/integer.h>
#include <cryptopp/nr.h>
#include <cryptopp/osrng.h>
#include <cryptopp/sha.h>

namespace tovra {
namespace {

using CryptoPP::Integer;
using Verifier = CryptoPP::NR<CryptoPP::SHA1>::Verifier;

constexpr std::size_t kDigestChunk = 0x4000;
// Longest key number taken, in digits: far more than the signature's size
// allows, so that only a sound key is judged by its size.
constexpr std::size_t kMaxKeyDigits = 1024;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A number from a hexadecimal text of digits only.
std::optional<Integer> HexNumber(const std::string& text) {
  if (text.empty() || text.size() > kMaxKeyDigits) return std::nullopt;
  std::vector<CryptoPP::byte> bytes((text.size() + 1) / 2);
  std::size_t at = text.size() % 2;  // an odd text's first digit stands alone
  if (at == 1) {
    const int d = HexDigit(text[0]);
    if (d < 0) return std::nullopt;
    bytes[0] = static_cast<CryptoPP::byte>(d);
  }
  for (std::size_t out = at; at < text.size(); at += 2, ++out) {
    const int hi = HexDigit(text[at]), lo = HexDigit(text[at + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes[out] = static_cast<CryptoPP::byte>(hi << 4 | lo);
  }
  return Integer(bytes.data(), bytes.size());
}

bool SameKey(const UpgradeKey& a, const UpgradeKey& b) {
  return a.p == b.p && a.q == b.q && a.g == b.g && a.y == b.y;
}

// The key last found sound. Its validation tests p and q for primality, far
// dearer than checking one upgrade, and the key is a setting that seldom
// changes: while it stays as set it is tested once per process; any other
// key is tested before it is used.
class SoundKey {
 public:
  bool Is(const UpgradeKey& key) {
    const std::lock_guard<std::mutex> lock(mutex_);
    return sound_ && SameKey(*sound_, key);
  }
  void Remember(const UpgradeKey& key) {
    const std::lock_guard<std::mutex> lock(mutex_);
    sound_ = key;
  }

 private:
  std::mutex mutex_;
  std::optional<UpgradeKey> sound_;
};

SoundKey& LastSoundKey() {
  static SoundKey* const last = new SoundKey;  // never destroyed: a step may check while the process ends
  return *last;
}

// The verifier of a key that is a sound group with q = (p - 1) / 2 and the
// signature's size; nothing otherwise.
std::unique_ptr<Verifier> MakeVerifier(const UpgradeKey& key) {
  const std::optional<Integer> p = HexNumber(key.p), q = HexNumber(key.q), g = HexNumber(key.g),
                               y = HexNumber(key.y);
  if (!p || !q || !g || !y || q->ByteCount() != kSignatureHalfSize || *q != (*p - 1) / 2) return nullptr;
  try {
    auto verifier = std::make_unique<Verifier>();
    verifier->AccessKey().Initialize(*p, *q, *g, *y);
    if (verifier->SignatureLength() != kSignatureSize) return nullptr;
    if (!LastSoundKey().Is(key)) {
      CryptoPP::AutoSeededRandomPool rng;
      if (!verifier->GetKey().Validate(rng, 2)) return nullptr;
      LastSoundKey().Remember(key);
    }
    return verifier;
  } catch (const CryptoPP::Exception&) {
    return nullptr;
  }
}

// Reads up to size bytes, fewer only at the end of the file; -1 on an error.
ssize_t ReadSome(int fd, void* buffer, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = read(fd, static_cast<char*>(buffer) + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

bool ReadValue(const RegKey& key, const char* name, std::string& out) {
  return key.QueryString(name, out) == ERROR_SUCCESS;
}

}  // namespace

std::optional<UpgradeKey> ReadUpgradeKey() {
  RegKey key;
  if (key.Open(HKEY_LOCAL_MACHINE, kUpgradeKeyPath) != ERROR_SUCCESS) return std::nullopt;
  UpgradeKey k;
  if (!ReadValue(key, kUpgradeKeyP, k.p) || !ReadValue(key, kUpgradeKeyQ, k.q) || !ReadValue(key, kUpgradeKeyG, k.g) ||
      !ReadValue(key, kUpgradeKeyY, k.y)) {
    return std::nullopt;
  }
  return k;
}

std::optional<UpgradeSignature> ParseSignatureText(std::string_view text) {
  if (text.size() < 2 * kSignatureSize) return std::nullopt;
  UpgradeSignature out;
  for (std::size_t i = 0; i < kSignatureSize; ++i) {
    const int hi = HexDigit(text[2 * i]), lo = HexDigit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return out;
}

int VerifyUpgradeSignature(const char* path) { return VerifyUpgradeSignature(path, ReadUpgradeKey()); }

int VerifyUpgradeSignature(const char* path, const std::optional<UpgradeKey>& key) {
  try {
    std::unique_ptr<Verifier> verifier = key ? MakeVerifier(*key) : nullptr;
    if (!verifier) return kSignatureNoKey;
    if (!path) return kSignatureFileUnreadable;

    std::unique_ptr<CryptoPP::PK_MessageAccumulator> digest(verifier->NewVerificationAccumulator());
    const int fd = OpenReadable(path);
    if (fd < 0) return kSignatureFileUnreadable;
    std::vector<CryptoPP::byte> chunk(kDigestChunk);
    for (;;) {
      const ssize_t n = ReadSome(fd, chunk.data(), chunk.size());
      if (n < 0) {
        close(fd);
        return kSignatureFileUnreadable;
      }
      digest->Update(chunk.data(), static_cast<std::size_t>(n));
      if (static_cast<std::size_t>(n) < chunk.size()) break;
    }
    close(fd);

    const int sig_fd = OpenReadable(std::string(path) + ".sig");
    if (sig_fd < 0) return kSignatureTextMissing;
    char text[2 * kSignatureSize];
    const ssize_t n = ReadSome(sig_fd, text, sizeof text);
    close(sig_fd);
    if (n < 0) return kSignatureTextMissing;
    const std::optional<UpgradeSignature> signature =
        ParseSignatureText(std::string_view(text, static_cast<std::size_t>(n)));
    if (!signature) return kSignatureInvalid;
    verifier->InputSignature(*digest, signature->data(), signature->size());
    return verifier->VerifyAndRestart(*digest) ? kSignatureValid : kSignatureInvalid;
  } catch (const CryptoPP::Exception&) {
    return kSignatureInvalid;
  } catch (const std::bad_alloc&) {
    return kSignatureInvalid;
  }
}

}  // namespace tovra
