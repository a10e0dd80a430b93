// Base change of a stabiliser chain.
//
// Conjugating the whole chain by an element t of the group maps base[k] to t(base[k]) for
// free, so the longest prefix of newbase that one element can reach is taken that way: t
// is built level by level as u_k·...·u_1·u_0, each u_k a transversal element of level k that
// fixes the earlier base points. The rest of newbase is moved into place by interchanges,
// which cost generators.
#include <cstddef>
#include <numeric>
#include <vector>

#include "engine.h"
#include "schreier_tree.h"

namespace dravel {

namespace {

bool on_orbit(const detail::SchreierTree& tree, int point, int n) {
  return point == tree.root() || (point >= 1 && point <= n && tree.contains(point));
}

}  // namespace

void basechange_chain(std::vector<int>& base, int& bl, std::vector<int>& GS, int& m, int n,
                      std::vector<std::vector<int>>& chain_gens, std::vector<int>& chain_lens,
                      const int* newbase, int nbl) {
  int pos = 1;
  if (nbl >= 1 && bl >= 1) {
    // Schreier data as trees of generator numbers: the orbits and transversal elements of
    // one_schreier_orbit and trace_schreier without their n-by-n rows.
    std::vector<int> all_gens(m);
    std::iota(all_gens.begin(), all_gens.end(), 0);
    detail::GeneratorList level{GS.data(), all_gens.data(), m, n};
    detail::SchreierTree tree(n);
    // Strong generators mostly move few points; scans and traces then look at those only.
    const detail::Supports moved(GS.data(), m, n);
    // Only the transversal element of the point looked for is wanted: each scan stops there.
    tree.build_until(base[0], level, moved, newbase[0]);
    bool found = on_orbit(tree, newbase[0], n);
    if (found) {
      std::vector<int> t(n), t_inverse(n), u(n), u_then_t(n);
      tree.trace(newbase[0], level, moved, t.data());
      while (found && pos < bl && pos < nbl) {
        inverse(t.data(), t_inverse.data(), n);
        const int z = onpoints(newbase[pos], t_inverse.data(), n);
        level = detail::GeneratorList{GS.data(), chain_gens[pos].data(), chain_lens[pos], n};
        tree.build_until(base[pos], level, moved, z);
        found = on_orbit(tree, z, n);
        if (found) {
          tree.trace(z, level, moved, u.data());
          product(u.data(), t.data(), u_then_t.data(), n);
          t.swap(u_then_t);
        }
        ++pos;
      }
      conjugate_chain(base.data(), bl, GS.data(), m, n, t.data());
    }
  }

  detail::LevelTrees trees(n);
  for (int k = pos - 1; k < nbl; ++k) {
    int j = position(newbase[k], base.data(), bl);
    if (j == 0) {
      appendbasepoint_chain(base, bl, chain_gens, chain_lens, newbase[k]);
      j = bl;
    }
    while (j != k + 1 && j > 1) {
      --j;
      detail::interchange_chain(base, bl, GS, m, n, chain_gens, chain_lens, j, trees);
    }
  }
}

}  // namespace dravel
