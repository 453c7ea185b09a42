#include "receiver/steps/post_processing_steps.h"
#include "receiver/steps/delivery.h"
#include "receiver/core/tree_records.h"

#include "codec/compression/compression.h"
#include "codec/pavick/pavick.h"

#include <cstring>

namespace tovra {
namespace {

// ZlibAutoDeCompressFile's answers in words.
const char* DecompressionCause(int r) {
  switch (r) {
    case kCodecBadInput:
      return "its data is not one whole zlib stream";
    case kCodecNoRoom:
      return "the output would cross the free-space floor";
    case kCodecIoError:
      return "a read or write failed";
    default:
      return "the decompressor failed";
  }
}

}  // namespace

FecRepairStep::FecRepairStep() : log_(CreateOutsideComponent<IDiagnosticLog>(CLSID_DiagnosticLog)) {}

FecRepairStep::~FecRepairStep() {
  if (log_) log_->Release();
}

int FecRepairStep::Process(ITransmissionInfo* info, TINode file, const void* data, std::int32_t length) {
  if (!data || !info) return PP_E_FAIL;
  ReceivedFileRecord* record = FileRecordOf(info, file);
  if (!record) return PP_E_FAIL;
  switch (record->status) {
    case RS_Incomplete:
    case RS_Complete:
      break;
    case RS_None:
      return PP_E_FAIL;
    default:
      return PP_OK;  // repaired already, or nothing received to repair
  }
  // Repaired in an earlier sending: its data is the file already.
  if (HoldsKeptData(info, file)) return PP_OK;
  std::int32_t bitmap_length = 0;
  void* bitmap = nullptr;
  const TransmissionStatusRecord* status = StatusRecordOf(info);
  if (info->GetRecord(file, TI_PacketBitmap, &bitmap_length, &bitmap, nullptr) != 0 || !bitmap || !status) return PP_E_FAIL;
  // The code is the sender's: four bytes, or nothing is read.
  if (length < static_cast<std::int32_t>(sizeof(std::uint32_t))) return PP_E_FAIL;
  std::uint32_t code;
  std::memcpy(&code, data, sizeof code);
  const bool compressed = code > kCompressedCodeBase;
  if (compressed) code -= kCompressedCodeBase;

  const std::string temp = FieldText(record->temp_data_path);
  const std::uint32_t bytes_per_packet = status->bytes_per_packet;
  const int r = TovraFPavickFile(temp.c_str(), static_cast<int>(code), bytes_per_packet, bitmap, bitmap_length);
  const int inflated = compressed && r >= 0 ? ZlibAutoDeCompressFile(temp.c_str(), nullptr) : 0;
  // Looked up again: the record may not have moved, but nothing says so.
  ReceivedFileRecord* after = FileRecordOf(info, file);
  if (!after) return PP_OK;
  after->status = r < 0 ? RS_Incomplete : (r & kCodecRebuilt) ? RS_Repaired : RS_Complete;
  if (inflated == 0) return PP_OK;
  // The data is decoded but still compressed: no longer the packets as they
  // came, nor the file sent. All of it comes again.
  ForgetReceivedData(info, file);
  if (log_) {
    log_->Log(100, "Decompression of %s failed (%d): %s", FieldText(after->local_path).c_str(), inflated,
              DecompressionCause(inflated));
  }
  return PP_OK;
}

}  // namespace tovra
