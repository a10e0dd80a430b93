// Single permutations and filters over generating sets.
#include "engine.h"

namespace dravel {

int isid(const int* perm, int n) {
  for (int i = 0; i < n; ++i) {
    if (perm[i] != i + 1) return 0;
  }
  return 1;
}

// Points beyond the degree count as fixed.
int onpoints(int point, const int* perm, int n) { return point <= n ? perm[point - 1] : point; }

// p acts first, then q: {2,3,1} with {1,3,2} gives {3,2,1}. r may be p, but not q, whose entries
// are still needed after r[0] is written.
void product(const int* p, const int* q, int* r, int n) {
  for (int i = 0; i < n; ++i) r[i] = q[p[i] - 1];
}

// p and q must be separate arrays, since q is filled out of order.
void inverse(const int* p, int* q, int n) {
  for (int i = 0; i < n; ++i) q[p[i] - 1] = i + 1;
}

void stable_points(const int* perm, int n, int* out, int* out_count) {
  *out_count = 0;
  for (int i = 0; i < n; ++i) {
    if (perm[i] == i + 1) out[(*out_count)++] = i + 1;
  }
}

// The 0 for an identity cannot be mistaken for a point, as points start at 1.
int first_nonstable_point(const int* perm, int n) {
  for (int i = 0; i < n; ++i) {
    if (perm[i] != i + 1) return i + 1;
  }
  return 0;
}

namespace {

// With k = 0 the answer is true, so stabilizer then keeps every generator.
bool fixes_all(const int* perm, int n, const int* points, int k) {
  for (int i = 0; i < k; ++i) {
    if (onpoints(points[i], perm, n) != points[i]) return false;
  }
  return true;
}

}  // namespace

void nonstable_points(const int* base, int bl, const int* GS, int m, int n, int* out,
                      int* out_length) {
  copy_list(base, out, bl);
  *out_length = bl;
  for (int k = 0; k < m; ++k) {
    const int* gen = GS + static_cast<size_t>(k) * n;
    // The test uses out as it grows, so a point added for one generator also serves later ones:
    // from an empty base, {2,1,3,4} adds 1 and {1,2,4,3} then adds 3.
    if (!fixes_all(gen, n, out, *out_length)) continue;
    // An identity generator has no point to contribute; appending 0 would corrupt the base.
    int moved = first_nonstable_point(gen, n);
    if (moved != 0) out[(*out_length)++] = moved;
  }
}

// This only filters the given generators. Those kept generate the whole stabiliser only if GS is
// strong enough for these points.
void stabilizer(const int* points, int k, const int* GS, int m, int n, int* out, int* out_count) {
  *out_count = 0;
  for (int g = 0; g < m; ++g) {
    const int* gen = GS + static_cast<size_t>(g) * n;
    if (fixes_all(gen, n, points, k)) {
      copy_list(gen, out + static_cast<size_t>(*out_count) * n, n);
      ++*out_count;
    }
  }
}

}  // namespace dravel
