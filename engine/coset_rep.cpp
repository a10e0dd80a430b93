// Free indices: the coset step of the canonical form.
#include <algorithm>
#include <vector>

#include "canonical_detail.h"
#include "engine.h"

namespace dravel {

namespace detail {

StrongChain rebased_chain(const int* base, int bl, const int* GS, int m, int n, const int* newbase,
                          int nbl) {
  StrongChain chain;
  chain.base.assign(base, base + bl);
  chain.bl = bl;
  chain.GS.assign(GS, GS + static_cast<size_t>(m) * n);
  chain.m = m;
  stab_chain(chain.base.data(), chain.bl, chain.GS.data(), chain.m, n, chain.chain_gens,
             chain.chain_lens);
  basechange_chain(chain.base, chain.bl, chain.GS, chain.m, n, chain.chain_gens, chain.chain_lens,
                   newbase, nbl);
  return chain;
}

}  // namespace detail

void coset_rep(const int* perm, int n, const int* base, int bl, std::vector<int>& GS, int* m,
               int* freeslots, int fl, int* cr, int* left_base, int* left_bl) {
  // Without free indices no base point's orbit holds one: every base point is passed with
  // perm, the generators and the base as they are.
  if (*m == 0 || fl == 0) {
    copy_list(perm, cr, n);
    copy_list(base, left_base, bl);
    *left_bl = bl;
    return;
  }
  std::vector<int> current(perm, perm + n);
  std::vector<int> H(GS.begin(), GS.begin() + static_cast<size_t>(*m) * n);
  int h = *m;
  // The base that (current base, H) form a strong generating set for. Keeping only the
  // generators that fix a point gives its stabiliser only when the point comes first here.
  std::vector<int> current_base(base, base + bl);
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

    if (!current_base.empty() && current_base.front() == b) {
      int kept_count = 0;
      stabilizer(&b, 1, H.data(), h, n, H.data(), &kept_count);
      h = kept_count;
      current_base.erase(current_base.begin());
    } else if (h == 0) {
      // Without generators the base change would only move b to the front: the stabiliser
      // has no generators either, and its base is the current one without b.
      current_base.erase(std::remove(current_base.begin(), current_base.end(), b),
                         current_base.end());
    } else {
      detail::StrongChain chain = detail::rebased_chain(
          current_base.data(), static_cast<int>(current_base.size()), H.data(), h, n, &b, 1);
      h = chain.bl >= 2 ? chain.chain_lens[1] : 0;
      H.resize(static_cast<size_t>(h) * n);
      for (int k = 0; k < h; ++k)
        copy_list(chain.GS.data() + static_cast<size_t>(chain.chain_gens[1][k]) * n,
                  H.data() + static_cast<size_t>(k) * n, n);
      current_base.assign(chain.base.begin() + 1, chain.base.begin() + chain.bl);
    }
  }

  copy_list(current.data(), cr, n);
  GS.assign(H.begin(), H.begin() + static_cast<size_t>(h) * n);
  *m = h;
  copy_list(current_base.data(), left_base, static_cast<int>(current_base.size()));
  *left_bl = static_cast<int>(current_base.size());
}

}  // namespace dravel
