// Number lists as the rule dialog shows and reads them: "1,3,10-12".
//
// ValidateNumberList checks what an operator typed: items separated by ",",
// each empty or optional white space, digits and optionally "-", optional
// white space and digits; no white space after digits, one "-" at most; every
// number written within lo to hi, and a range's end not below its start (a
// missing number counts as 0 there). The empty text is valid.
//
// NumberListText writes ascending values with each run of consecutive values
// as "a-b" (a run of one as "a"): 0,15,30-32.
//
// NumberListValues reads at most max values: each item's number as atoi
// reads it, and after "a-b" also a+1 to b; the rest of an item is passed over.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovra {

bool ValidateNumberList(std::string_view text, int lo, int hi);
std::string NumberListText(std::span<const int> values);
std::vector<int> NumberListValues(std::string_view text, std::size_t max);

}  // namespace tovra
