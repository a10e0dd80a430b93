// Value checks of the result writers.
//
// The engine trusts its inputs: a point out of range or a generator that is no permutation
// makes it read or write out of bounds. The writers therefore check every value the
// engine relies on before calling it, and answer $Failed when one fails. Lengths arrive as
// machine words from the link; the engine counts in int.
#pragma once

#include <new>
#include <stdexcept>
#include <vector>

namespace dravel::service {

// A list length that the engine can take as an int count.
bool fits_int(long length);

// 0 <= a·b < 2^31: the engine forms products such as m·n and n·n in int.
bool product_fits_int(long a, long b);

// The most entries our link carries in one list. A writer whose answer holds a longer list
// answers $Failed instead: the link would refuse that list halfway through the answer.
constexpr long long kMaxAnswerList = 1LL << 26;

// count·width entries (count blocks of width) fit in one answer list.
bool fits_answer_list(long long count, long long width);

// The first m blocks of n entries of GS are permutations of 1..n; with forbid_identity,
// none of them is the identity either.
bool are_permutations(const int* GS, long m, int n, bool forbid_identity);

// Marks distinct points from 1 to a bound, across several lists: a point given twice, in
// one list or in two, fails. The marks live on the heap, so the bound may be large.
class DistinctPoints {
 public:
  explicit DistinctPoints(int highest) : seen_(static_cast<std::size_t>(highest) + 1, 0) {}
  // Takes every point of the list; false when one is out of range or already taken.
  bool take(const int* points, long count);

 private:
  std::vector<char> seen_;
};

// Each of the count sizes is non-negative (and even when `even`), and they add up to total.
bool sizes_add_up(const int* sizes, long count, long total, bool even);

// Runs a writer's checks and computation (everything before its first put). False when a
// check failed or memory ran out: the engine throws nothing itself, but its growing blocks
// may fail to grow, and that must become a $Failed answer rather than end the program.
template <class Work>
bool checked_run(Work&& work) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
}

}  // namespace dravel::service
