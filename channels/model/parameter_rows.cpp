/*
 * Turns a channel's named text and number parameters into sorted rows of text, and puts edited
 * rows back into the same parameters. The way back pairs them by name and not by position, so the
 * rows may return in any order.
 */
#include "channels/model/parameter_rows.h"

#include <algorithm>

#include "channels/model/unsigned_text.h"
#include "platform/ascii_case.h"

namespace tovra {

std::vector<ParameterRow> ParameterRows(const ChannelValueList& parameters) {
  std::vector<ParameterRow> rows;
  for (const ChannelValue& v : parameters.values()) {
    if (v.name.empty()) continue;
    if (v.kind == ChannelValue::kText) rows.push_back({v.name, v.text, false});
    if (v.kind == ChannelValue::kNumber) rows.push_back({v.name, std::to_string(v.number), true});
  }
  std::stable_sort(rows.begin(), rows.end(), [](const ParameterRow& a, const ParameterRow& b) {
    return CompareNoCase(a.name.c_str(), b.name.c_str()) < 0;
  });
  return rows;
}

void TakeParameterRows(ChannelValueList& parameters, const std::vector<ParameterRow>& rows) {
  for (ChannelValue& v : parameters.values()) {
    if (v.kind != ChannelValue::kText && v.kind != ChannelValue::kNumber) continue;
    // The match is exact in letter case, unlike the sort, so "Port" and "port" stay apart; of
    // several rows with one name the first wins.
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const ParameterRow& r) { return r.name == v.name; });
    if (row == rows.end()) continue;
    if (v.kind == ChannelValue::kText) {
      v.text = row->value;
    } else {
      ParseUnsignedText(row->value, &v.number);
    }
  }
}

}  // namespace tovra
