/*
 * Turns the stored display settings into a WHERE condition with bound times, and moves the time
 * mark that narrows later polls. BuildDisplayFilter makes the condition from the settings, and
 * PollFilter adds the mark to a copy of it.
 */
#include "viewer/model/display_filter.h"

#include <algorithm>

#include "platform/registry.h"

namespace tovra::viewer {
namespace {

void ReadFourBytes(const RegKey& key, const char* name, std::uint32_t& setting) {
  std::uint32_t value = 0;
  DWORD size = sizeof value;
  if (key.QueryValue(name, nullptr, &value, &size) == ERROR_SUCCESS && size == sizeof value) setting = value;
}

// A bound time of 0 would be a null, which no row passes; the earliest
// second stands for "since the beginning".
std::time_t Bindable(std::time_t t) { return std::max<std::time_t>(t, 1); }

}  // namespace

void ReadDisplayFilter(DisplayFilterSettings& settings) {
  RegKey key;
  if (key.Open(HKEY_CURRENT_USER, kViewerKey) != ERROR_SUCCESS) return;
  ReadFourBytes(key, "DisplayFilterDays", settings.days);
  ReadFourBytes(key, "DisplayFilterHours", settings.hours);
  ReadFourBytes(key, "DisplayFilterOnlyComplete", settings.only_complete);
}

SqlFilter BuildDisplayFilter(const DisplayFilterSettings& settings, std::time_t now) {
  SqlFilter filter;
  if (settings.days != 0 || settings.hours != 0) {
    // Widened to 64 bits before multiplying, since 49711 days in seconds already exceed 32 bits.
    const std::int64_t back = std::int64_t{settings.days} * 86400 + std::int64_t{settings.hours} * 3600;
    filter.text = "(RxStop > ?)";
    filter.times.push_back(Bindable(now - back));
  }
  if (settings.only_complete != 0) {
    if (!filter.text.empty()) filter.text += " AND ";
    filter.text += kStatusFilter;
  }
  return filter;
}

SqlFilter PollFilter(const SqlFilter& display, std::time_t mark) {
  SqlFilter filter = display;
  if (!filter.text.empty()) filter.text += " AND ";
  filter.text += "(RxStop > ?)";
  // The mark's time goes last because its '?' is last in the text.
  filter.times.push_back(Bindable(mark));
  return filter;
}

std::time_t MovePollMark(std::time_t mark, std::time_t rx_stop, std::time_t recent_limit) {
  // One second back keeps a recent row inside the strict "RxStop > ?". With mark 900 and limit
  // 1000, a stop of 1005 gives 1004 and is read again; a stop of 950 gives 949, which is below the
  // limit and becomes 950.
  if (rx_stop > mark) mark = rx_stop - 1;
  if (mark < recent_limit) mark = rx_stop;
  return mark;
}

}  // namespace tovra::viewer
