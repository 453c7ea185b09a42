// The answers of the codecs' entry points (codec/pavick/pavick.h,
// codec/compression/compression.h), by name.
//
// A cause has one name and one number in every entry point that can meet it,
// so a caller reads the repair's answer and the decompression's alike. Callers
// outside the codecs go by the sign and, for the repair, by kCodecRebuilt; the
// numbers are kept all the same, the repair's as docs/fec_format.md gives them.
#pragma once

namespace tovra {

// Done.
inline constexpr int kCodecOk = 0;
// The repair's answer when it is done: this bit set when packets were
// rebuilt, clear when every data packet had come.
inline constexpr int kCodecRebuilt = 0x100;
// Refused for what it was given: an argument out of bounds, or a file that is
// not in the form the entry point takes (not whole groups, a group short of
// packets, a header that does not fit, not one whole zlib stream).
inline constexpr int kCodecBadInput = -1;
// A read or write that fails (a full disk among them), or a file that cannot
// be opened or made.
inline constexpr int kCodecIoError = -2;
// The decompression alone: its output would leave less free room on its
// file system than the floor it keeps (compression.h, kMinFreeBytes).
inline constexpr int kCodecNoRoom = -3;

}  // namespace tovra
