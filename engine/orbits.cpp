// Orbits, Schreier data in its full n-by-n form, group order and membership.
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <vector>

#include "engine.h"
#include "schreier_tree.h"

namespace dravel {

namespace {

std::size_t row_offset(int point, int n) {
  return static_cast<std::size_t>(point - 1) * static_cast<std::size_t>(n);
}

// Breadth-first scan shared by one_orbit and one_schreier_orbit. A mark array answers
// "already in the orbit list?" exactly as the backward scan would, in constant time.
template <typename OnNewPoint>
void scan_orbit(int point, const int* GS, int m, int n, int* orbit, int* orbit_len,
                OnNewPoint on_new_point) {
  orbit[0] = point;
  *orbit_len = 1;
  if (point > n || m == 0) return;
  std::vector<char> seen(static_cast<std::size_t>(n), 0);
  seen[point - 1] = 1;
  for (int scan = 0; scan < *orbit_len; ++scan) {
    int x = orbit[scan];
    for (int k = 0; k < m; ++k) {
      const int* gen = GS + static_cast<std::size_t>(k) * n;
      int y = gen[x - 1];
      if (!seen[y - 1]) {
        seen[y - 1] = 1;
        orbit[(*orbit_len)++] = y;
        on_new_point(y, x, gen);
      }
    }
  }
}

std::vector<int> all_indices(int m) {
  std::vector<int> index(static_cast<std::size_t>(m));
  std::iota(index.begin(), index.end(), 0);
  return index;
}

}  // namespace

void one_orbit(int point, const int* GS, int m, int n, int* orbit, int* orbit_len) {
  scan_orbit(point, GS, m, n, orbit, orbit_len, [](int, int, const int*) {});
}

void all_orbits(const int* GS, int m, int n, int* labels) {
  zeros(labels, n);
  std::vector<int> orbit(static_cast<std::size_t>(n));
  int next_label = 1;
  for (int p = 1; p <= n; ++p) {
    if (labels[p - 1] != 0) continue;
    int orbit_len = 0;
    one_orbit(p, GS, m, n, orbit.data(), &orbit_len);
    for (int i = 0; i < orbit_len; ++i) labels[orbit[i] - 1] = next_label;
    ++next_label;
  }
}

void one_schreier_orbit(int point, const int* GS, int m, int n, int* orbit, int* orbit_len, int* nu,
                        int* w, int init) {
  zeros(orbit, n);
  if (init) {
    std::fill(nu, nu + static_cast<std::size_t>(n) * static_cast<std::size_t>(n), 0);
    zeros(w, n);
  }
  scan_orbit(point, GS, m, n, orbit, orbit_len, [&](int y, int x, const int* gen) {
    copy_list(gen, nu + row_offset(y, n), n);
    w[y - 1] = x;
  });
}

void schreier_vector(int point, const int* GS, int m, int n, int* nu, int* w) {
  std::vector<int> orbit(static_cast<std::size_t>(n));
  std::vector<char> covered(static_cast<std::size_t>(n), 0);
  int orbit_len = 0;
  auto cover = [&] {
    for (int i = 0; i < orbit_len; ++i) covered[orbit[i] - 1] = 1;
  };
  one_schreier_orbit(point, GS, m, n, orbit.data(), &orbit_len, nu, w, 1);
  cover();
  for (int j = 1; j <= n; ++j) {
    if (covered[j - 1]) continue;
    one_schreier_orbit(j, GS, m, n, orbit.data(), &orbit_len, nu, w, 0);
    cover();
  }
}

void trace_schreier(int point, const int* nu, const int* w, int* out, int n) {
  // Walk to the root first, then multiply from the root outwards: the same product as the
  // recursive definition, without a stack frame per step.
  std::vector<int> path;
  for (int p = point; w[p - 1] != 0; p = w[p - 1]) path.push_back(p);
  range(out, n);
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    const int* row = nu + row_offset(*it, n);
    for (int i = 0; i < n; ++i) out[i] = row[out[i] - 1];
  }
}

std::int64_t order_of_group(const int* base, int bl, const int* GS, int m, int n) {
  (void)bl;  // the product ends when the generators run out, not with the base
  std::vector<int> level = all_indices(m);
  detail::SchreierTree tree(n);
  std::int64_t order = 1;
  for (int depth = 0; !level.empty(); ++depth) {
    tree.build(base[depth],
               detail::GeneratorList{GS, level.data(), static_cast<int>(level.size()), n});
    order *= static_cast<std::int64_t>(tree.orbit().size());
    detail::keep_fixers(level, base[depth], GS, n);
  }
  return order;
}

int perm_member(const int* perm, const int* base, int bl, const int* GS, int m, int n) {
  std::vector<int> residue(perm, perm + n);
  std::vector<int> index = all_indices(m);
  detail::GeneratorList gens{GS, index.data(), m, n};
  return detail::sift_member(residue.data(), base, bl, gens);
}

}  // namespace dravel
