// SystemInfo: the service's ISystemInfo and ISystemInfo2 component, which
// answers the two station identifiers. Both are REG_DWORD values of the
// service key, "StationID" and "SecondStationID", read by Load before the
// first component is served; 0 or missing means not set.
//
// 'RSID' through ISystemInfo is the station identifier, or the second one
// when the first is not set; ISystemInfo2 picks one by key.
#pragma once

#include <atomic>
#include <cstdint>

#include "component/system_info.h"

namespace tovra {

class SystemInfo final : public ISystemInfo {
 public:
  void Load();
  void Set(std::uint32_t station_id, std::uint32_t second_station_id);

  int QueryInterface(const zqID& iid, void** out) override;
  int AddRef() override { return 1; }
  int Release() override { return 0; }
  int GetValue(std::uint32_t tag, int* out) override;

 private:
  // The second interface's table; its ISupport operations are the object's.
  class Second final : public ISystemInfo2 {
   public:
    explicit Second(SystemInfo& owner) : owner_(owner) {}
    int QueryInterface(const zqID& iid, void** out) override { return owner_.QueryInterface(iid, out); }
    int AddRef() override { return 1; }
    int Release() override { return 0; }
    int GetValue(std::uint32_t tag, std::uint32_t key, int* out) override;

   private:
    SystemInfo& owner_;
  };

  std::atomic<std::uint32_t> station_id_{0};
  std::atomic<std::uint32_t> second_station_id_{0};
  Second second_{*this};
};

}  // namespace tovra
