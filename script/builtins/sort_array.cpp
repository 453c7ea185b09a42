#include "script/builtins/sort_array.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <numeric>
#include <string_view>
#include <tuple>
#include <utility>

#include "platform/ascii_case.h"

namespace tovra {
namespace {

int TypeRank(basic_type t) {
  switch (t) {
    case bt_int:
      return 0;
    case bt_string:
      return 1;
    default:
      return 2;
  }
}

// Minimum and maximum of the element ranks over a range, so that each scan of
// the quicksort's partition jumps straight to the element where it would stop.
class RankTree {
 public:
  static constexpr std::int64_t kNone = -1;

  explicit RankTree(const std::vector<int>& ranks) {
    while (size_ < ranks.size()) size_ *= 2;
    min_.assign(2 * size_, INT_MAX);
    max_.assign(2 * size_, INT_MIN);
    for (size_t i = 0; i < ranks.size(); ++i) min_[size_ + i] = max_[size_ + i] = ranks[i];
    for (size_t node = size_ - 1; node >= 1; --node) Pull(node);
  }

  void Set(std::int64_t index, int rank) {
    size_t node = size_ + static_cast<size_t>(index);
    min_[node] = max_[node] = rank;
    for (node /= 2; node >= 1; node /= 2) Pull(node);
  }

  // The first index in [lo, hi] whose rank is at least r, or kNone.
  std::int64_t FirstAtLeast(std::int64_t lo, std::int64_t hi, int r) const {
    return Find(1, 0, size_ - 1, lo, hi, true, [&](size_t n) { return max_[n] >= r; });
  }
  // The first index in [lo, hi] whose rank is below r, or kNone.
  std::int64_t FirstBelow(std::int64_t lo, std::int64_t hi, int r) const {
    return Find(1, 0, size_ - 1, lo, hi, true, [&](size_t n) { return min_[n] < r; });
  }
  // The last index in [lo, hi] whose rank is below r, or kNone.
  std::int64_t LastBelow(std::int64_t lo, std::int64_t hi, int r) const {
    return Find(1, 0, size_ - 1, lo, hi, false, [&](size_t n) { return min_[n] < r; });
  }

 private:
  void Pull(size_t node) {
    min_[node] = std::min(min_[2 * node], min_[2 * node + 1]);
    max_[node] = std::max(max_[2 * node], max_[2 * node + 1]);
  }

  // Recurses only as deep as the tree is high.
  template <class Holds>
  std::int64_t Find(size_t node, size_t node_lo, size_t node_hi, std::int64_t lo, std::int64_t hi,
                    bool leftmost, const Holds& holds) const {
    if (lo > hi || static_cast<std::int64_t>(node_hi) < lo ||
        static_cast<std::int64_t>(node_lo) > hi || !holds(node))
      return kNone;
    if (node_lo == node_hi) return static_cast<std::int64_t>(node_lo);
    const size_t mid = node_lo + (node_hi - node_lo) / 2;
    if (leftmost) {
      const std::int64_t found = Find(2 * node, node_lo, mid, lo, hi, leftmost, holds);
      return found != kNone ? found : Find(2 * node + 1, mid + 1, node_hi, lo, hi, leftmost, holds);
    }
    const std::int64_t found = Find(2 * node + 1, mid + 1, node_hi, lo, hi, leftmost, holds);
    return found != kNone ? found : Find(2 * node, node_lo, mid, lo, hi, leftmost, holds);
  }

  size_t size_ = 1;
  std::vector<int> min_, max_;
};

// True when a script can tell the two values apart in no way: one type and
// the same int, the same bytes of text, or two voids. Containers are never
// taken for the same.
bool Same(const DataValue& a, const DataValue& b) {
  const basic_type t = a.GetBasicType();
  if (t != b.GetBasicType()) return false;
  if (t == bt_int) {
    std::int64_t x = 0, y = 0;
    return a.RetrieveValue(x) && b.RetrieveValue(y) && x == y;
  }
  if (t == bt_string) {
    std::string_view x, y;
    return a.RetrieveValue(x) && b.RetrieveValue(y) && x == y;
  }
  return t == bt_void;
}

// Sorts a vector of ints alone by their numbers; false, with nothing changed,
// when any element is not an int. Equal ints are the same value, so where
// the quicksort leaves each of them makes no difference.
bool SortInts(std::vector<DataValue>& values, bool descending) {
  std::vector<std::int64_t> numbers(values.size());
  for (size_t i = 0; i < values.size(); ++i)
    if (values[i].GetBasicType() != bt_int || !values[i].RetrieveValue(numbers[i])) return false;
  if (descending) {
    std::sort(numbers.begin(), numbers.end(), std::greater<>());
  } else {
    std::sort(numbers.begin(), numbers.end());
  }
  for (size_t i = 0; i < values.size(); ++i) values[i] = DataValue(numbers[i]);
  return true;
}

// The indexes of the values in sort order.
std::vector<size_t> SortOrder(const std::vector<DataValue>& values, bool no_case) {
  std::vector<size_t> order(values.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return CompareForSort(values[a], values[b], no_case) < 0;
  });
  return order;
}

// Ranks 0, 1, ... in sort order; elements that compare equal share a rank.
std::vector<int> Ranks(const std::vector<DataValue>& values, const std::vector<size_t>& order, bool no_case,
                       bool descending) {
  std::vector<int> ranks(values.size());
  int rank = 0;
  for (size_t i = 0; i < order.size(); ++i) {
    if (i > 0 && CompareForSort(values[order[i - 1]], values[order[i]], no_case) != 0) ++rank;
    ranks[order[i]] = rank;
  }
  if (descending)
    for (int& r : ranks) r = rank - r;
  return ranks;
}

}  // namespace

int CompareForSort(const DataValue& a, const DataValue& b, bool no_case) {
  const int ta = TypeRank(a.GetBasicType()), tb = TypeRank(b.GetBasicType());
  if (ta != tb) return ta < tb ? -1 : 1;
  if (ta == 0) {
    std::int64_t x = 0, y = 0;
    a.RetrieveValue(x);
    b.RetrieveValue(y);
    return x < y ? -1 : x > y;
  }
  if (ta == 1) {
    const char* x = "";
    const char* y = "";
    a.RetrieveValue(x);
    b.RetrieveValue(y);
    return no_case ? CompareNoCase(x, y) : std::strcmp(x, y);
  }
  return 0;
}

// The quicksort, step for step, on the elements' ranks:
// - pivot: the greater of the range's first element and the first element
//   that compares unequal to it; a range of equal elements stays as it is;
// - partition with l from the bottom and r from the top: l stops at an element
//   not below the pivot, r at one below it; while l < r they swap;
// - then the ranges low..l-1 and l..high, each unless it is one element.
// The tree answers each scan in O(log n) however far it runs, and each
// partition swaps no more elements than its smaller side holds. The two sides
// are independent, so taking the smaller one first changes nothing but keeps
// the list of waiting ranges logarithmic.
//
// Where every two elements that compare equal are the same value, no script
// can see how they were arranged, and the sort order is the answer.
void SortValues(std::vector<DataValue>& values, bool no_case, bool descending) {
  if (values.size() < 2 || SortInts(values, descending)) return;
  const std::vector<size_t> order = SortOrder(values, no_case);
  bool alike = true;
  for (size_t i = 1; i < order.size() && alike; ++i) {
    const DataValue& a = values[order[i - 1]];
    const DataValue& b = values[order[i]];
    alike = CompareForSort(a, b, no_case) != 0 || Same(a, b);
  }
  if (alike) {
    std::vector<DataValue> sorted;
    sorted.reserve(values.size());
    for (size_t item : order) sorted.push_back(std::move(values[item]));
    if (descending) std::reverse(sorted.begin(), sorted.end());
    values.swap(sorted);
    return;
  }
  std::vector<int> ranks = Ranks(values, order, no_case, descending);
  std::vector<size_t> items(values.size());
  std::iota(items.begin(), items.end(), size_t{0});
  RankTree tree(ranks);

  auto swap_at = [&](std::int64_t i, std::int64_t j) {
    std::swap(ranks[i], ranks[j]);
    std::swap(items[i], items[j]);
    tree.Set(i, ranks[i]);
    tree.Set(j, ranks[j]);
  };

  std::vector<std::pair<std::int64_t, std::int64_t>> waiting{
      {0, static_cast<std::int64_t>(values.size()) - 1}};
  while (!waiting.empty()) {
    auto [low, high] = waiting.back();
    waiting.pop_back();
    while (low < high) {
      const int first = ranks[low];
      const std::int64_t below = tree.FirstBelow(low + 1, high, first);
      const std::int64_t above = tree.FirstAtLeast(low + 1, high, first + 1);
      if (below == RankTree::kNone && above == RankTree::kNone) break;
      const int pivot = above != RankTree::kNone && (below == RankTree::kNone || above < below)
                            ? ranks[above]
                            : first;
      std::int64_t l = low, r = high;
      for (;;) {
        // Both scans stop inside the range: the pivot's own element is not
        // below it, and the smaller of the two first elements is.
        l = tree.FirstAtLeast(l, high, pivot);
        r = tree.LastBelow(low, r, pivot);
        if (l > r) break;
        swap_at(l, r);
      }
      std::pair<std::int64_t, std::int64_t> left{low, l - 1}, right{l, high};
      if (left.second - left.first > right.second - right.first) std::swap(left, right);
      if (right.second > right.first) waiting.push_back(right);
      std::tie(low, high) = left;
    }
  }

  std::vector<DataValue> sorted;
  sorted.reserve(values.size());
  for (size_t item : items) sorted.push_back(values[item]);
  values.swap(sorted);
}

}  // namespace tovra
