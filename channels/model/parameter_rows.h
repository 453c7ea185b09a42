// The generic channel dialog's list without Qt: the rows it shows for a
// channel's parameters and how their texts go back into the parameters at OK.
#pragma once

#include <string>
#include <vector>

#include "channels/model/channel_value.h"

namespace tovra {

struct ParameterRow {
  std::string name;
  std::string value;
  bool number = false;

  bool operator==(const ParameterRow&) const = default;
};

// Every text and number parameter with a name (kept values are not shown),
// sorted by name as the list sorts (ASCII, without regard to letter case);
// numbers as "%u".
std::vector<ParameterRow> ParameterRows(const ChannelValueList& parameters);

// Each parameter takes the value of the row with its name: a text parameter
// the text, a number parameter the number when the 32-bit strtoul uses the
// text up entirely (else it keeps its number). Parameters without a row stay.
void TakeParameterRows(ChannelValueList& parameters, const std::vector<ParameterRow>& rows);

}  // namespace tovra
