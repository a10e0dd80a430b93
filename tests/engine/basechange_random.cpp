// Base changes of random groups of small degree, checked against brute-force enumeration.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "chain_testing.h"
#include "engine.h"
#include "group_testing.h"

namespace dravel {
namespace {

using dravel_test::Chain;
using dravel_test::Group;

// Random generators of one of several shapes, so that transitive, intransitive and small
// groups all occur: whole-degree permutations, or permutations on random supports.
std::vector<int> random_group_generators(std::mt19937& rng, int n) {
  const int m = 1 + static_cast<int>(rng() % 3);
  if (rng() % 2 == 0) return dravel_test::random_generators(rng, m, n);
  std::vector<int> gs;
  for (int k = 0; k < m; ++k) {
    std::vector<int> points(n);
    std::iota(points.begin(), points.end(), 1);
    std::shuffle(points.begin(), points.end(), rng);
    points.resize(2 + rng() % (n - 1));
    dravel_test::append(gs, dravel_test::random_perm_on(rng, n, points));
  }
  return gs;
}

// length distinct points from 1 to n, in random order.
std::vector<int> random_points(std::mt19937& rng, int n, int length) {
  std::vector<int> points(n);
  std::iota(points.begin(), points.end(), 1);
  std::shuffle(points.begin(), points.end(), rng);
  points.resize(length);
  return points;
}

Chain strong_chain(int n, const std::vector<int>& generators, const std::vector<int>& base) {
  std::vector<int> outbase(n);
  int newbl = 0, newm = 0;
  long long num = 0;
  std::vector<int> newGS(generators.size());
  schreier_sims(base.data(), static_cast<int>(base.size()), generators.data(),
                dravel_test::generator_count(generators, n), n, outbase.data(), &newbl, newGS,
                &newm, &num);
  outbase.resize(newbl);
  newGS.resize(static_cast<std::size_t>(newm) * n);
  return Chain(n, outbase, newGS);
}

// Level i's generators generate the pointwise stabiliser of base[0] .. base[i-1].
std::string level_failure(const Chain& chain, const Group& group) {
  for (int i = 0; i < chain.bl; ++i) {
    const Group generated = dravel_test::closure(chain.level_generators(i), chain.n);
    const Group expected = dravel_test::pointwise_stabiliser(group, chain.base.data(), i);
    if (generated != expected) {
      return "level " + std::to_string(i) + ": " + std::to_string(generated.size()) +
             " elements, the stabiliser has " + std::to_string(expected.size());
    }
  }
  return "";
}

TEST(BasechangeRandom, StrongChainsKeepTheirGroupAndStayStrong) {
  std::mt19937 rng(20261221);
  for (int trial = 0; trial < 300; ++trial) {
    const int n = 2 + trial % 6;
    const std::vector<int> generators = random_group_generators(rng, n);
    const std::vector<int> start = random_points(rng, n, static_cast<int>(rng() % 3));
    Chain chain = strong_chain(n, generators, start);
    const Group group = dravel_test::closure(generators, n);
    ASSERT_EQ(level_failure(chain, group), "") << "schreier_sims, trial " << trial;
    const int bl0 = chain.bl, m0 = chain.m;

    const std::vector<int> newbase = random_points(rng, n, static_cast<int>(rng() % (n + 1)));
    chain.basechange(newbase);
    SCOPED_TRACE("trial " + std::to_string(trial));

    ASSERT_GE(chain.bl, std::max(bl0, static_cast<int>(newbase.size())));
    ASSERT_EQ(chain.base.size(), static_cast<std::size_t>(chain.bl));
    EXPECT_TRUE(std::equal(newbase.begin(), newbase.end(), chain.base.begin()));
    std::vector<int> sorted_base = chain.base;
    std::sort(sorted_base.begin(), sorted_base.end());
    EXPECT_EQ(std::adjacent_find(sorted_base.begin(), sorted_base.end()), sorted_base.end());
    EXPECT_GE(chain.m, m0);
    EXPECT_EQ(dravel_test::closure(chain.GS, n), group);
    EXPECT_EQ(level_failure(chain, group), "");

    // The level lists are exactly those that stab_chain gives for the new base and set.
    Chain rebuilt(n, chain.base, chain.GS);
    EXPECT_EQ(chain.chain_gens, rebuilt.chain_gens);
    EXPECT_EQ(chain.chain_lens, rebuilt.chain_lens);
  }
}

// Random bases that are not strong: the base change must still end, keep the group and put
// the requested points first; each level only lists generators that fix the earlier points.
TEST(BasechangeRandom, NonStrongChainsEndWithTheRequestedBase) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 500; ++trial) {
    const int n = 2 + trial % 6;
    const std::vector<int> generators = random_group_generators(rng, n);
    Chain chain(n, random_points(rng, n, 1 + static_cast<int>(rng() % n)), generators);
    const Group group = dravel_test::closure(generators, n);
    const std::vector<int> newbase = random_points(rng, n, static_cast<int>(rng() % (n + 1)));
    chain.basechange(newbase);
    SCOPED_TRACE("trial " + std::to_string(trial));

    EXPECT_TRUE(std::equal(newbase.begin(), newbase.end(), chain.base.begin()));
    EXPECT_EQ(dravel_test::closure(chain.GS, n), group);
    Chain rebuilt(n, chain.base, chain.GS);
    for (int i = 0; i < chain.bl; ++i) {
      const std::vector<int>& listed = chain.chain_gens[i];
      EXPECT_EQ(chain.chain_lens[i], static_cast<int>(listed.size()));
      EXPECT_TRUE(std::includes(rebuilt.chain_gens[i].begin(), rebuilt.chain_gens[i].end(),
                                listed.begin(), listed.end()))
          << "level " << i;
    }
  }
}

}  // namespace
}  // namespace dravel
