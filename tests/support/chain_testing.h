// A stabiliser chain held as the values the chain operations take, built by stab_chain.
#pragma once

#include <vector>

#include "engine.h"

namespace dravel_test {

// Keeps a base and its generators, stored flat with n entries each, beside the per-level lists
// that stab_chain fills in on construction. The base change and interchange calls are handed these
// same members, so one object carries a chain through successive operations.
struct Chain {
  int n = 0;
  int bl = 0;
  int m = 0;
  std::vector<int> base;
  std::vector<int> GS;
  std::vector<std::vector<int>> chain_gens;
  std::vector<int> chain_lens;

  // Members initialise in declaration order, so bl and m must stay declared above base and GS:
  // they read the sizes before the vectors are moved from.
  Chain(int degree, std::vector<int> base_points, std::vector<int> generators)
      : n(degree),
        bl(static_cast<int>(base_points.size())),
        m(static_cast<int>(generators.size()) / degree),
        base(std::move(base_points)),
        GS(std::move(generators)) {
    dravel::stab_chain(base.data(), bl, GS.data(), m, n, chain_gens, chain_lens);
  }

  // k counts from 0: with n = 4, generator 2 is entries 8 to 11 of GS.
  std::vector<int> generator(int k) const {
    return std::vector<int>(GS.begin() + k * n, GS.begin() + (k + 1) * n);
  }

  // The generators listed at a level, one after another.
  std::vector<int> level_generators(int level) const {
    std::vector<int> out;
    // A level lists positions of generators in GS, not the permutations themselves.
    for (int k : chain_gens[level]) {
      out.insert(out.end(), GS.begin() + k * n, GS.begin() + (k + 1) * n);
    }
    return out;
  }

  // The new base's own length is passed separately from bl, the current one.
  void basechange(const std::vector<int>& newbase) {
    dravel::basechange_chain(base, bl, GS, m, n, chain_gens, chain_lens, newbase.data(),
                             static_cast<int>(newbase.size()));
  }
  void interchange(int i) {
    dravel::interchange_chain(base, bl, GS, m, n, chain_gens, chain_lens, i);
  }
};

}  // namespace dravel_test
