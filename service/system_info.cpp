/*
 * Keeps two station numbers in atomics and serves them through two interfaces of one object. The
 * second interface is a member object that passes QueryInterface back to its owner, so asking for
 * ISupport through either one gives the same pointer.
 */
#include "service/system_info.h"

#include "service/service_key.h"

namespace tovra {
namespace {

int Answer(std::uint32_t value, int* out) {
  // An unset identifier is a failure, and *out is then left unwritten.
  if (value == 0 || !out) return REP_E_FAIL;
  *out = static_cast<int>(value);
  return REP_OK;
}

}  // namespace

void SystemInfo::Load() { Set(ReadServiceDword("StationID", 0), ReadServiceDword("SecondStationID", 0)); }

void SystemInfo::Set(std::uint32_t station_id, std::uint32_t second_station_id) {
  station_id_ = station_id;
  second_station_id_ = second_station_id;
}

int SystemInfo::QueryInterface(const zqID& iid, void** out) {
  if (!out) return REP_E_POINTER;
  if (iid == ISupport::IID || iid == ISystemInfo::IID) {
    *out = static_cast<ISystemInfo*>(this);
    return REP_OK;
  }
  if (iid == ISystemInfo2::IID) {
    *out = static_cast<ISystemInfo2*>(&second_);
    return REP_OK;
  }
  *out = nullptr;
  return REP_E_NOINTERFACE;
}

int SystemInfo::GetValue(std::uint32_t tag, int* out) {
  if (tag != kStationIdTag) return REP_E_NOTSUPPORTED;
  // Read once, so the value tested is the value answered even if Set runs in between.
  const std::uint32_t first = station_id_;
  return Answer(first != 0 ? first : second_station_id_.load(), out);
}

int SystemInfo::Second::GetValue(std::uint32_t tag, std::uint32_t key, int* out) {
  if (tag != kStationIdTag) return REP_E_NOTSUPPORTED;
  // Unlike the other interface, a key gets no fallback: key 0 fails when the first identifier is
  // unset, even if the second is set.
  if (key == 0) return Answer(owner_.station_id_, out);
  if (key == kSecondStationKey) return Answer(owner_.second_station_id_, out);
  return REP_E_FAIL;
}

}  // namespace tovra
