// Base change of a stabiliser chain.
//
// Conjugating the whole chain by an element t of the group maps base[k] to t(base[k]) for
// free, so the longest prefix of newbase that one element can reach is taken that way: t
// is built level by level as u_k·...·u_1·u_0, each u_k a transversal element of level k that
// fixes the earlier base points. The rest of newbase is moved into place by interchanges,
// which cost generators.
#include <cstddef>
#include <vector>

#include "engine.h"

namespace dravel {

void basechange_chain(std::vector<int>& base, int& bl, std::vector<int>& GS, int& m, int n,
                      std::vector<std::vector<int>>& chain_gens, std::vector<int>& chain_lens,
                      const int* newbase, int nbl) {
  int pos = 1;
  if (nbl >= 1) {
    std::vector<int> orbit(n), nu(static_cast<std::size_t>(n) * static_cast<std::size_t>(n)), w(n);
    std::vector<int> t(n), t_inverse(n), u(n), u_then_t(n);
    int orbit_len = 0;
    one_schreier_orbit(base[0], GS.data(), m, n, orbit.data(), &orbit_len, nu.data(), w.data(), 1);
    int found = position(newbase[0], orbit.data(), orbit_len);
    if (found != 0) {
      trace_schreier(newbase[0], nu.data(), w.data(), t.data(), n);
      while (found != 0 && pos < bl && pos < nbl) {
        inverse(t.data(), t_inverse.data(), n);
        const int z = onpoints(newbase[pos], t_inverse.data(), n);
        one_schreier_orbit_chain(base[pos], GS.data(), chain_gens[pos].data(), chain_lens[pos], n,
                                 orbit.data(), &orbit_len, nu.data(), w.data(), 1);
        found = position(z, orbit.data(), orbit_len);
        if (found != 0) {
          trace_schreier(z, nu.data(), w.data(), u.data(), n);
          product(u.data(), t.data(), u_then_t.data(), n);
          t.swap(u_then_t);
        }
        ++pos;
      }
      conjugate_chain(base.data(), bl, GS.data(), m, n, t.data());
    }
  }

  for (int k = pos - 1; k < nbl; ++k) {
    int j = position(newbase[k], base.data(), bl);
    if (j == 0) {
      appendbasepoint_chain(base, bl, chain_gens, chain_lens, newbase[k]);
      j = bl;
    }
    while (j != k + 1 && j > 1) {
      --j;
      interchange_chain(base, bl, GS, m, n, chain_gens, chain_lens, j);
    }
  }
}

}  // namespace dravel
