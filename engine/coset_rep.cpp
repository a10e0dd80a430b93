// Free indices: the coset step of the canonical form.
#include <vector>

#include "engine.h"

namespace dravel {

void coset_rep(const int* perm, int n, const int* base, int bl, int* GS, int* m, int* freeslots,
               int fl, int* cr) {
  if (*m == 0) {
    copy_list(perm, cr, n);
    return;
  }
  const size_t gens_size = static_cast<size_t>(*m) * n;
  std::vector<int> current(perm, perm + n);
  std::vector<int> H(GS, GS + gens_size);
  std::vector<int> kept(gens_size);
  int h = *m;
  std::vector<int> orbit(n), nu(static_cast<size_t>(n) * n), w(n);
  std::vector<int> free_in_orbit(n), names(n), sorted_names(n);
  std::vector<int> u(n), u_inverse(n), moved(n);

  for (int i = 0; i < bl; ++i) {
    const int b = base[i];
    int orbit_len = 0;
    one_schreier_orbit(b, H.data(), h, n, orbit.data(), &orbit_len, nu.data(), w.data(), 1);
    int free_count = 0;
    intersection(orbit.data(), orbit_len, freeslots, fl, free_in_orbit.data(), &free_count);
    // A base point that no free index can reach leaves H whole: its generators still
    // serve the orbits of the later base points.
    if (free_count == 0) continue;

    for (int j = 0; j < free_count; ++j) names[j] = current[free_in_orbit[j] - 1];
    sortB(names.data(), sorted_names.data(), free_count, base, bl);
    const int p = free_in_orbit[position(sorted_names[0], names.data(), free_count) - 1];

    trace_schreier(p, nu.data(), w.data(), u.data(), n);
    product(u.data(), current.data(), moved.data(), n);
    copy_list(moved.data(), current.data(), n);
    inverse(u.data(), u_inverse.data(), n);
    for (int j = 0; j < fl; ++j) freeslots[j] = onpoints(freeslots[j], u_inverse.data(), n);

    int kept_count = 0;
    stabilizer(&b, 1, H.data(), h, n, kept.data(), &kept_count);
    copy_list(kept.data(), H.data(), kept_count * n);
    h = kept_count;
  }

  copy_list(current.data(), cr, n);
  copy_list(H.data(), GS, h * n);
  *m = h;
}

}  // namespace dravel
