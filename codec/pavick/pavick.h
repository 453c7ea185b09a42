// The error-correction library: files in the form of fec_layout.h, written
// for sending and repaired after a reception.
#pragma once

#include "codec/codec_result.h"

#include <cstdint>

extern "C" {

// Rebuilds the file at path from its received packets (bitmap: bit
// 0x80 >> (i & 7) of byte i >> 3 set for each received packet i) and turns it
// back into the file that was sent, written beside it and then renamed over
// it (the file keeps its mode). kCodecRebuilt when packets were rebuilt,
// kCodecOk when every data packet was there. Negative, the file left as it
// was: kCodecBadInput for a code or packet size out of bounds, a file that is
// not a whole number of groups, a bitmap too short for its packets, a group
// with fewer than k packets, or a header that does not describe this file;
// kCodecIoError for a read or write that fails, such as a full disk.
int TovraFPavickFile(const char* path, int code, std::uint32_t data_bytes_per_packet, const void* bitmap,
                     int bitmap_length);

// The same from the received file open at in to the empty file open at out,
// both from their start and whatever their offsets: in is only read, out
// gets the file that was sent. The answers are the same (kCodecBadInput also
// for a descriptor below 0); on a refusal nothing is written, on a failure
// on the way what out holds is not the file. TovraFPavickFile is this with
// a temporary file beside its path.
int TovraFPavickFd(int in, int out, int code, std::uint32_t data_bytes_per_packet, const void* bitmap,
                   int bitmap_length);

// Writes the file at `in` in the form for sending to `out` (replaced):
// kCodecOk, kCodecBadInput for a code or packet size out of bounds (or no
// path), kCodecIoError for a failed read or write.
int TovraFPavickEncodeFile(const char* in, const char* out, int code, std::uint32_t data_bytes_per_packet);
}
