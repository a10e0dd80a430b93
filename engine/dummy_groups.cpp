// The dummy group: renamings of dummy pairs and repeated indices, and the edits of the
// index sets with which the double-coset search settles one name at a time.
#include <algorithm>
#include <utility>
#include <vector>

#include "engine.h"

namespace dravel {

void SGSofdummyset(const int* set, int len, int mQ, int n, int* gens, int* m, int* base, int* bl) {
  if (len == 0) {
    *m = 0;
    *bl = 0;
    return;
  }
  // The exchanges of neighbouring pairs, then (mQ 1 or -1) the swaps within each pair, written
  // straight into gens.
  const int k = len / 2;
  const int exchange_count = k - 1;
  for (int j = 0; j < exchange_count; ++j) {
    int* gen = gens + static_cast<size_t>(j) * n;
    range(gen, n);
    const int a0 = set[2 * j], b0 = set[2 * j + 1];
    const int a1 = set[2 * j + 2], b1 = set[2 * j + 3];
    gen[a0 - 1] = a1;
    gen[a1 - 1] = a0;
    gen[b0 - 1] = b1;
    gen[b1 - 1] = b0;
  }
  int swap_count = 0;
  if (mQ != 0) {
    for (int j = 0; j < k; ++j) {
      int* gen = gens + static_cast<size_t>(exchange_count + j) * n;
      range(gen, n);
      const int a = set[2 * j], b = set[2 * j + 1];
      gen[a - 1] = b;
      gen[b - 1] = a;
      if (mQ == -1) {
        gen[n - 2] = n;
        gen[n - 1] = n - 1;
      }
    }
    swap_count = k;
  }
  *m = exchange_count + swap_count;
  for (int j = 0; j < k; ++j) base[j] = set[2 * j];
  *bl = k;
}

// Neighbour transpositions generate every reordering of the set. Fixing all entries but the last
// forces the last, hence len-1 base points; a single entry yields no generators.
void SGSofrepeatedset(const int* set, int len, int n, int* gens, int* m, int* base, int* bl) {
  if (len == 0) {
    *m = 0;
    *bl = 0;
    return;
  }
  for (int j = 0; j + 1 < len; ++j) {
    int* gen = gens + static_cast<size_t>(j) * n;
    range(gen, n);
    gen[set[j] - 1] = set[j + 1];
    gen[set[j + 1] - 1] = set[j];
  }
  *m = len - 1;
  copy_list(set, base, len - 1);
  *bl = len - 1;
}

void movedummyset(int name, int* set, int len, int /*mQ*/) {
  int k = position(name, set, len) - 1;
  if (k < 0) return;
  // An odd offset means name is a second member. All pairs flip together because flipping one
  // alone would make the exchanges match first members with second ones, a different group when mQ
  // is 0. Set (1,2,3,4) with name 4 becomes (2,1,4,3), then (4,3,2,1).
  if (k % 2 == 1) {
    for (int j = 0; j < len / 2; ++j) std::swap(set[2 * j], set[2 * j + 1]);
    k -= 1;
  }
  if (k != 0) {
    std::swap(set[0], set[k]);
    std::swap(set[1], set[k + 1]);
  }
}

void moverepeatedset(int name, int* set, int len) {
  const int k = position(name, set, len) - 1;
  // Covers both a name that is absent and one already in front.
  if (k <= 0) return;
  set[k] = set[0];
  set[0] = name;
}

namespace {

// Removes `width` entries at the front of the first non-empty set that starts with name.
void drop_from_sets(int name, int width, int* sizes, int count, int* names, int* total) {
  int set_start = 0;
  for (int i = 0; i < count; ++i) {
    if (sizes[i] != 0 && names[set_start] == name) {
      copy_list(names + set_start + width, names + set_start, *total - set_start - width);
      sizes[i] -= width;
      *total -= width;
      return;
    }
    set_start += sizes[i];
  }
}

}  // namespace

void dropdummyset(int name, int* vds, int vdsl, int* dummies, int* dl) {
  drop_from_sets(name, 2, vds, vdsl, dummies, dl);
}

void droprepeatedset(int name, int* vrs, int vrsl, int* repes, int* rl) {
  drop_from_sets(name, 1, vrs, vrsl, repes, rl);
}

void SGSD(const int* vds, int vdsl, int* dummies, int dl, const int* mQ, const int* vrs, int vrsl,
          int* repes, int rl, int n, int firstd, int* gens, int* m, int* base, int* bl) {
  *m = 0;
  *bl = 0;
  if (dl == 0 && rl == 0) return;
  // Each set's generators and base points go straight after the previous set's: a set of len
  // names has fewer than len generators and base points, so the room of dl + rl suffices.
  int set_m = 0, set_bl = 0;
  int set_start = 0;
  for (int i = 0; i < vdsl; ++i) {
    movedummyset(firstd, dummies + set_start, vds[i], mQ[i]);
    SGSofdummyset(dummies + set_start, vds[i], mQ[i], n, gens + static_cast<size_t>(*m) * n, &set_m,
                  base + *bl, &set_bl);
    *m += set_m;
    *bl += set_bl;
    set_start += vds[i];
  }
  set_start = 0;
  for (int i = 0; i < vrsl; ++i) {
    moverepeatedset(firstd, repes + set_start, vrs[i]);
    SGSofrepeatedset(repes + set_start, vrs[i], n, gens + static_cast<size_t>(*m) * n, &set_m,
                     base + *bl, &set_bl);
    *m += set_m;
    *bl += set_bl;
    set_start += vrs[i];
  }
}

}  // namespace dravel
