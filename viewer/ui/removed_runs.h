// Rows taken out of a list in one pass: the items that stay, in order, and
// the runs of adjacent removed rows (first row and last) that a view has been
// handed, so that a model signals each run once, last run first, instead of
// erasing row by row.
#pragma once

#include <cstddef>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tovra::viewer {

template <class T>
struct RemovedRuns {
  std::vector<T> kept;
  std::vector<std::pair<int, int>> runs;
};

// rows: the list's items; gone: those to take out; shown: how many of the
// first rows the view has been handed (a removed row past them needs no signal).
template <class T>
RemovedRuns<T> FindRemovedRuns(const std::vector<T>& rows, const std::unordered_set<T>& gone, std::size_t shown) {
  RemovedRuns<T> out;
  out.kept.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!gone.contains(rows[i])) {
      out.kept.push_back(rows[i]);
      continue;
    }
    if (i >= shown) continue;
    const int row = static_cast<int>(i);
    if (!out.runs.empty() && out.runs.back().second == row - 1)
      out.runs.back().second = row;
    else
      out.runs.push_back({row, row});
  }
  return out;
}

}  // namespace tovra::viewer
