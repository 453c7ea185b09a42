// The order of SortArray: ints by value before texts (byte-wise, or without
// regard to ASCII case), before arrays, maps and voids, which compare equal.
//
// Scripts have always seen one particular arrangement of elements that
// compare equal but differ (texts that differ in case only, an array and a
// map), the one a quicksort with a fixed pivot rule gives. SortValues gives
// exactly that arrangement in O(n log^2 n) time and O(log n) stack for any
// input, where the quicksort itself needs quadratic time and stack as deep
// as the array on sorted input. When no two elements that compare equal
// differ (ints alone, say), any sort gives that arrangement, and SortValues
// is an O(n log n) sort.
#pragma once

#include <vector>

#include "values/data_value.h"

namespace tovra {

// Negative, 0 or positive as a sorts before, with or after b.
int CompareForSort(const DataValue& a, const DataValue& b, bool no_case);

void SortValues(std::vector<DataValue>& values, bool no_case, bool descending);

}  // namespace tovra
