// Point lists: the plain scans every other operation is built from.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine.h"

namespace dravel {

int equal_list(const int* a, const int* b, int length) {
  for (int i = 0; i < length; ++i) {
    if (a[i] != b[i]) return 0;
  }
  return 1;
}

void copy_list(const int* source, int* destination, int length) {
  // The ranges may overlap (filters compact generator lists in place).
  if (length > 0) std::memmove(destination, source, sizeof(int) * static_cast<size_t>(length));
}

// The scan runs backwards, so a repeated value gives its last place, counted from 1: 5 in {5,3,5}
// gives 3. Absent values give 0, which callers test as "not found".
int position(int value, const int* list, int length) {
  for (int i = length - 1; i >= 0; --i) {
    if (list[i] == value) return i + 1;
  }
  return 0;
}

// The result counts whole blocks from 1, not ints: with width 2, {3,4} in {1,2,3,4} gives 2.
int position_list(const int* blocks, int count, const int* block, int width) {
  for (int k = count - 1; k >= 0; --k) {
    if (equal_list(blocks + static_cast<size_t>(k) * width, block, width)) return k + 1;
  }
  return 0;
}

void zeros(int* list, int length) {
  if (length > 0) std::fill(list, list + length, 0);
}

void range(int* list, int n) {
  for (int i = 0; i < n; ++i) list[i] = i + 1;
}

// Kept blocks stay in order, repeats included. The write place never passes the block being read,
// so out may be first itself, but not second.
void complement(const int* first, int count1, const int* second, int count2, int width, int* out,
                int* out_count) {
  *out_count = 0;
  for (int k = 0; k < count1; ++k) {
    const int* block = first + static_cast<size_t>(k) * width;
    if (position_list(second, count2, block, width) == 0) {
      copy_list(block, out + static_cast<size_t>(*out_count) * width, width);
      ++*out_count;
    }
  }
}

void sort(const int* source, int* out, int length) {
  if (length <= 0) return;
  copy_list(source, out, length);
  std::sort(out, out + length);
}

// Values named in order come first, in that order, then the rest ascending: list {4,1,3,2} with
// order {3,9,1} gives {3,1,2,4}. out must not overlap list, which is read again after out is
// written.
void sortB(const int* list, int* out, int length, const int* order, int order_length) {
  int listed = 0;
  intersection(order, order_length, list, length, out, &listed);
  std::vector<int> rest(static_cast<size_t>(std::max(length, 0)));
  int unlisted = 0;
  complement(list, length, order, order_length, 1, rest.data(), &unlisted);
  // A repeated value that order names is written once, so the counts fall short: {3,3,1} with
  // order {3} gives 1 + 1 against 3. The message does not stop the sort, and the last place of out
  // stays unwritten.
  if (listed + unlisted != length) {
    std::fputs("Error in sortB\n", stdout);
    std::fflush(stdout);
  }
  sort(rest.data(), out + listed, unlisted);
}

// Results follow the order of first; searching out as well drops repeats.
void intersection(const int* first, int count1, const int* second, int count2, int* out,
                  int* out_count) {
  *out_count = 0;
  for (int k = 0; k < count1; ++k) {
    int value = first[k];
    if (position(value, second, count2) != 0 && position(value, out, *out_count) == 0) {
      out[(*out_count)++] = value;
    }
  }
}

// The length must be at least 1, here and in maxim, because the result is dereferenced.
int minim(const int* list, int length) { return *std::min_element(list, list + length); }

int maxim(const int* list, int length) { return *std::max_element(list, list + length); }

}  // namespace dravel
