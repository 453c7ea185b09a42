/*
 * Reports a finished reception to an outside recorder object. Process reads the transmission key
 * and status from the information tree, turns the times into 32-bit seconds, and then lets the
 * status decide what is recorded: the transmission alone when incomplete, or the transmission, its
 * announcement and its extracted files when complete or repaired. The recorder is held for the
 * life of the step and released in the destructor.
 */
#include "receiver/post_processing_steps.h"
#include "receiver/tree_records.h"

#include <cstring>
#include <ctime>

namespace tovra {
namespace {

constexpr std::uint64_t kFileTimeUnitsPerSecond = 10000000;
constexpr std::uint64_t kFileTimeTo1970 = 11644473600ull;

// A FILETIME as seconds since 1970 through the local calendar; 0 for a time
// before 1900 or one that does not convert.
std::uint32_t LocalSeconds(std::uint64_t filetime) {
  const std::uint64_t seconds = filetime / kFileTimeUnitsPerSecond;
  // This must come before the subtraction, which is unsigned and would wrap to a huge value. A
  // FILETIME of 0 ends here and gives 0.
  if (seconds < kFileTimeTo1970) return 0;
  const std::time_t t = static_cast<std::time_t>(seconds - kFileTimeTo1970);
  std::tm local{};
  if (!localtime_r(&t, &local) || local.tm_year < 0) return 0;
  // With -1 mktime works out for itself whether daylight saving applies, instead of relying on the
  // flag localtime_r left.
  local.tm_isdst = -1;
  const std::time_t back = std::mktime(&local);
  // The upper bound keeps the cast from cutting off high bits. The first second of 1970 also comes
  // out as 0, the same as a failed conversion.
  if (back <= 0 || back > 0xFFFFFFFF) return 0;
  return static_cast<std::uint32_t>(back);
}

// Zero means "no time known" here, so a status with an unset start or stop is recorded with the
// current time.
std::uint32_t OrNow(std::uint32_t seconds) {
  return seconds ? seconds : static_cast<std::uint32_t>(std::time(nullptr));
}

}  // namespace

ReceptionLogStep::ReceptionLogStep() : recorder_(CreateOutsideComponent<IReceptionRecorder>(CLSID_ReceptionLog)) {}

ReceptionLogStep::~ReceptionLogStep() {
  if (recorder_) recorder_->Release();
}

int ReceptionLogStep::Process(ITransmissionInfo* info, TINode, const void*, std::int32_t) {
  // If the constructor could not create the recorder, each call tries again, so a recorder that
  // becomes available later is picked up without rebuilding the step.
  if (!recorder_) recorder_ = CreateOutsideComponent<IReceptionRecorder>(CLSID_ReceptionLog);
  if (!recorder_ || !info) return -1;
  std::int32_t length = 0;
  void* data = nullptr;
  if (info->GetRecord(nullptr, TI_TransmissionKey, &length, &data, nullptr) != 0 || !data ||
      length < static_cast<std::int32_t>(sizeof(TransmissionKeyRecord))) {
    return -1;
  }
  TransmissionKeyRecord key;
  // Copying the bytes avoids relying on the alignment of the record's data, and the length check
  // above guarantees there are enough of them.
  std::memcpy(&key, data, sizeof key);
  const TransmissionStatusRecord* record = StatusRecordOf(info);
  if (!record) return -1;
  const TransmissionStatusRecord status = *record;

  const std::string name = TextRecord(info, TI_PublicationName).value_or("");
  const std::string main = TextRecord(info, TI_MainFilePath).value_or("");
  // This start is already in seconds, unlike the two reception times, which are FILETIMEs and go
  // through LocalSeconds first.
  const std::uint32_t txStart = OrNow(status.transmission_start);
  const std::uint32_t rxStart = OrNow(LocalSeconds(status.reception_start));
  const std::uint32_t rxStop = OrNow(LocalSeconds(status.reception_stop));

  switch (status.status) {
    case RS_Incomplete:
      recorder_->RecordTransmission(key.transmission_id, RS_Incomplete, name.c_str(), main.c_str(), txStart, rxStart,
                                    rxStop);
      break;
    case RS_Complete:
    case RS_Repaired: {
      recorder_->RecordTransmission(key.transmission_id, status.status, name.c_str(), main.c_str(), txStart, rxStart,
                                    rxStop);
      // The announcement id is optional: when it is absent or too short the files are still
      // recorded. From here on length and data are reused, which is fine because the key was
      // copied out.
      if (info->GetRecord(nullptr, TI_AnnouncementGuid, &length, &data, nullptr) == 0 && data &&
          length >= static_cast<std::int32_t>(sizeof(zqID))) {
        recorder_->RecordAnnouncement(data, status.status);
      }
      TINode extracted = nullptr;
      // This break leaves the switch, so a reception without extracted files still returns 0.
      if (info->FindRecord(nullptr, TI_ExtractedFiles, &extracted) != 0) break;
      for (TINode child : ChildrenOf(info, extracted)) {
        if (info->GetNode(child, nullptr, &length, &data) != 0 || !data || length <= 0) continue;
        // The scan is bounded by the node's length, so a path without a NUL is taken whole, and
        // one with a NUL ends there: 8 bytes holding "a.txt" and three NULs give 5 characters.
        const std::string path(static_cast<const char*>(data),
                               strnlen(static_cast<const char*>(data), static_cast<std::size_t>(length)));
        if (path.empty()) continue;
        recorder_->RecordFile(key.transmission_id, status.status, path.c_str(), 0, rxStart, rxStop);
      }
      break;
    }
    default:  // nothing received, or nothing new
      break;
  }
  return 0;
}

}  // namespace tovra
