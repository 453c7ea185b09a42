// The decompression library: files compressed as one zlib stream, turned
// back in place, and (for sending) written that way.
#pragma once

#include "codec/codec_result.h"

#include <cstdint>

extern "C" {

// When the file at path is one whole zlib stream (and nothing after it),
// replaces it with the stream's bytes through a temporary file beside it:
// kCodecOk, with the new size in *out_size when out_size is not null.
// Anything else leaves the file as it was: kCodecBadInput when it is not such
// a stream (or no path is given), kCodecNoRoom when the output would leave
// less than kMinFreeBytes free on its file system (a stream may claim any
// size; a file system below that already is refused before anything is
// written), kCodecIoError for a read or write that fails.
int ZlibAutoDeCompressFile(const char* path, std::uint64_t* out_size);

// The same from the file open at in to the empty file open at out, both
// from their start and whatever their offsets (neither is moved): kCodecOk
// with the size in *out_size; negative as above (kCodecBadInput also for a
// descriptor below 0), and then what out holds is not the output. in is only
// read. ZlibAutoDeCompressFile is this with a temporary file beside its path.
int ZlibAutoDeCompressFd(int in, int out, std::uint64_t* out_size);

// Writes the file at `in` as one zlib stream to `out` (replaced only by a
// whole stream; a failure leaves it as it was): kCodecOk,
// kCodecBadInput without a path, kCodecIoError for a failed read or write.
int ZlibCompressFile(const char* in, const char* out);
}

namespace tovra::compression {
inline constexpr std::int64_t kMinFreeBytes = 64ll << 20;
}
