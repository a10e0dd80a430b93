// Test support for the canonical form: an index configuration with its slot group, its
// canonical form on fresh copies of the index lists, and random index configurations.
#pragma once

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "engine.h"
#include "group_testing.h"

namespace dravel_test {

// The slot group and the index sets of a call of canonical_perm_ext; text describes the
// case in failure messages.
struct IndexConfiguration {
  int n = 0;
  int SGSQ = 1;
  std::vector<int> base, GS;
  std::vector<int> freeps, vds, dummies, mQ, vrs, repes;
  std::string text;
};

// The canonical form of config, with fresh copies of the index lists (the search edits
// them); the set sizes as the search left them go to sizes_after when it is given.
inline Perm canonical_form(const IndexConfiguration& c, const Perm& config,
                           std::vector<int>* sizes_after = nullptr) {
  std::vector<int> vds = c.vds, dummies = c.dummies, vrs = c.vrs, repes = c.repes;
  Perm out(static_cast<size_t>(c.n), -1);
  dravel::canonical_perm_ext(
      config.data(), c.n, c.SGSQ, c.base.data(), static_cast<int>(c.base.size()), c.GS.data(),
      static_cast<int>(c.GS.size()) / c.n, c.freeps.data(), static_cast<int>(c.freeps.size()),
      vds.data(), static_cast<int>(vds.size()), dummies.data(), static_cast<int>(dummies.size()),
      c.mQ.data(), vrs.data(), static_cast<int>(vrs.size()), repes.data(),
      static_cast<int>(repes.size()), out.data());
  if (sizes_after) {
    *sizes_after = vds;
    sizes_after->insert(sizes_after->end(), vrs.begin(), vrs.end());
  }
  return out;
}

inline Perm negated(Perm g) {
  std::swap(g[g.size() - 2], g[g.size() - 1]);
  return g;
}

inline bool is_zero(const Perm& p) {
  return std::all_of(p.begin(), p.end(), [](int x) { return x == 0; });
}

inline void describe(std::string& text, const char* name, const std::vector<int>& v) {
  text += name;
  for (int x : v) text += " " + std::to_string(x);
  text += "; ";
}

// Places the names 1 .. n-2 on the slots at random, with a random sign, and sorts them at
// random into at most max_free free indices, dummy sets of at most max_pairs pairs (where
// two names are left, a dummy set comes with odds dummy_odds-1 in dummy_odds) of random
// pair symmetry, and repeated-index sets of one to three names. The index lists are filled
// in and described in text; the configuration is returned.
inline Perm random_indices(std::mt19937& rng, IndexConfiguration& c, int max_free, int max_pairs,
                           unsigned dummy_odds) {
  const int slots = c.n - 2;
  std::vector<int> names(static_cast<size_t>(slots));
  std::iota(names.begin(), names.end(), 1);
  Perm perm = identity_perm(c.n);
  std::shuffle(names.begin(), names.end(), rng);
  for (int i = 0; i < slots; ++i) perm[i] = names[i];
  if (rng() % 2) std::swap(perm[c.n - 2], perm[c.n - 1]);

  std::shuffle(names.begin(), names.end(), rng);
  size_t next = 0;
  const int free_count = std::uniform_int_distribution<int>(0, std::min(max_free, slots))(rng);
  for (; next < static_cast<size_t>(free_count); ++next) c.freeps.push_back(names[next]);
  while (next < names.size()) {
    const int left = static_cast<int>(names.size() - next);
    if (left >= 2 && rng() % dummy_odds != 0) {
      const int pairs = std::uniform_int_distribution<int>(1, std::min(left / 2, max_pairs))(rng);
      c.vds.push_back(2 * pairs);
      c.mQ.push_back(static_cast<int>(rng() % 3) - 1);
      for (int k = 0; k < 2 * pairs; ++k) c.dummies.push_back(names[next++]);
    } else {
      const int size = std::uniform_int_distribution<int>(1, std::min(left, 3))(rng);
      c.vrs.push_back(size);
      for (int k = 0; k < size; ++k) c.repes.push_back(names[next++]);
    }
  }
  describe(c.text, "perm", perm);
  describe(c.text, "free", c.freeps);
  describe(c.text, "vds", c.vds);
  describe(c.text, "dummies", c.dummies);
  describe(c.text, "mQ", c.mQ);
  describe(c.text, "vrs", c.vrs);
  describe(c.text, "repes", c.repes);
  return perm;
}

}  // namespace dravel_test
