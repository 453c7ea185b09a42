/*
 * Converts between the three stored filter numbers and the page's values. The time filter's
 * checkbox has no stored value of its own: reading derives it from days and hours, and writing
 * folds it back into them.
 */
#include "viewer/model/display_page.h"

#include "viewer/model/display_filter.h"
#include "viewer/model/registry_key.h"

namespace tovra::viewer {

DisplayPageValues ReadDisplayPage() {
  DisplayFilterSettings settings;
  ReadDisplayFilter(settings);
  DisplayPageValues v;
  v.days = settings.days;
  v.hours = settings.hours;
  v.only_complete = settings.only_complete != 0;
  v.filter_enabled = v.days != 0 || v.hours != 0;
  return v;
}

void WriteDisplayPage(const DisplayPageValues& values) {
  RegistryKey key(HKEY_CURRENT_USER, kViewerKey);
  key.WriteNumber("DisplayFilterDays", values.filter_enabled ? values.days : 0);
  key.WriteNumber("DisplayFilterHours", values.filter_enabled ? values.hours : 0);
  key.WriteNumber("DisplayFilterOnlyComplete", values.only_complete ? 1 : 0);
}

}  // namespace tovra::viewer
