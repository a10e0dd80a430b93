#include "preconditions.h"

#include <climits>

namespace dravel::service {

bool fits_int(long length) { return length >= 0 && length <= INT_MAX; }

bool product_fits_int(long a, long b) {
  if (a < 0 || b < 0) return false;
  if (a == 0 || b == 0) return true;
  // Dividing avoids forming a product that could overflow: for b = 65536 the limit is 32767, so a
  // = 32768, whose product is 2^31, fails.
  return a <= INT_MAX / b;
}

bool fits_answer_list(long long count, long long width) {
  // Both are int counts, so the product cannot overflow 64 bits.
  return count >= 0 && width >= 0 && count * width <= kMaxAnswerList;
}

bool are_permutations(const int* GS, long m, int n, bool forbid_identity) {
  // No marks without generators: the degree alone may be huge.
  if (m <= 0) return true;
  // One stamp per generator instead of clearing the marks for each.
  std::vector<long> stamp(static_cast<std::size_t>(n), -1);
  for (long k = 0; k < m; ++k) {
    const int* g = GS + k * n;
    bool moves = false;
    for (int i = 0; i < n; ++i) {
      int image = g[i];
      // The range test must come before the stamp is indexed. A stamp equal to k means this
      // generator already hit that image; older stamps count as unmarked.
      if (image < 1 || image > n || stamp[image - 1] == k) return false;
      stamp[image - 1] = k;
      moves = moves || image != i + 1;
    }
    if (forbid_identity && !moves) return false;
  }
  return true;
}

bool DistinctPoints::take(const int* points, long count) {
  // Slot 0 stays unused; a bound of 0 leaves highest at 0, so any point fails but an empty list
  // passes.
  const long highest = static_cast<long>(seen_.size()) - 1;
  for (long i = 0; i < count; ++i) {
    long point = points[i];
    if (point < 1 || point > highest || seen_[point]) return false;
    seen_[point] = 1;
  }
  return true;
}

bool sizes_add_up(const int* sizes, long count, long total, bool even) {
  long long sum = 0;
  for (long i = 0; i < count; ++i) {
    if (sizes[i] < 0 || (even && sizes[i] % 2 != 0)) return false;
    sum += sizes[i];
    // No size is negative, so a sum past total can't come back down.
    if (sum > total) return false;
  }
  return sum == total;
}

}  // namespace dravel::service
