/*
 * Checks, on permutations of three or four points with answers written out by hand, how generators
 * are sorted into levels by the base points they fix, and how those lists drive orbits,
 * conjugation and the adding of a level. Generators lie end to end in one flat array, n images
 * each. Points count from 1, generators and levels from 0. Level i holds indices into that array,
 * not copies, so whatever reads a level needs the array beside it.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "chain_testing.h"
#include "engine.h"

namespace dravel {
namespace {

using dravel_test::Chain;
using Lists = std::vector<std::vector<int>>;

struct LevelCase {
  const char* name;
  int n;
  std::vector<int> base;
  // Row g starts at g * n and its entry p - 1 is the image of point p: with n = 3, {2, 1, 3, 1, 3,
  // 2} is two generators, the first exchanging 1 and 2, the second 2 and 3.
  std::vector<int> GS;
  // One list per base point. Level 0 has no earlier point to fix, so it lists every generator,
  // even those that move the first base point.
  Lists levels;
};

// Shown by the case's name wherever GoogleTest prints the parameter (its listing, a failure).
void PrintTo(const LevelCase& c, std::ostream* out) { *out << c.name; }

class StabChainLevels : public ::testing::TestWithParam<LevelCase> {};

TEST_P(StabChainLevels, ListsTheGeneratorsFixingEarlierBasePoints) {
  const LevelCase& c = GetParam();
  Chain chain(c.n, c.base, c.GS);
  EXPECT_EQ(chain.chain_gens, c.levels);
  // Stops the test on a mismatch, since the loop below indexes chain_lens by the expected number
  // of levels.
  ASSERT_EQ(chain.chain_lens.size(), c.levels.size());
  for (std::size_t i = 0; i < c.levels.size(); ++i) {
    EXPECT_EQ(chain.chain_lens[i], static_cast<int>(c.levels[i].size())) << "level " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StabChainLevels,
    ::testing::Values(
        LevelCase{"one_level", 3, {2}, {2, 1, 3, 1, 3, 2}, {{0, 1}}},
        LevelCase{"no_generators", 3, {1, 2, 3}, {}, {{}, {}, {}}},
        LevelCase{"two_transpositions", 4, {1, 3}, {2, 1, 3, 4, 1, 2, 4, 3}, {{0, 1}, {1}}},
        // The third generator fixes 1 and 2 but moves 3: on levels 0 to 2, not on level 3.
        LevelCase{"fixes_a_prefix",
                  4,
                  {1, 2, 3, 4},
                  {2, 1, 3, 4, 1, 3, 2, 4, 1, 2, 4, 3},
                  {{0, 1, 2}, {1, 2}, {2}, {}}}),
    [](const auto& info) { return info.param.name; });

TEST(StabChain, ReplacesWhateverTheLevelArraysHeld) {
  std::vector<int> base = {1, 3}, GS = {2, 1, 3, 4, 1, 2, 4, 3};
  // Stale contents with one level too many and wrong lengths: the call must drop the third level
  // as well as overwrite the first two.
  Lists chain_gens = {{7, 7, 7}, {5}, {9}};
  std::vector<int> chain_lens = {3, 4, 1};
  stab_chain(base.data(), 2, GS.data(), 2, 4, chain_gens, chain_lens);
  EXPECT_EQ(chain_gens, (Lists{{0, 1}, {1}}));
  EXPECT_EQ(chain_lens, (std::vector<int>{2, 1}));
}

TEST(OneOrbitChain, FollowsOnlyTheListedGeneratorsInListOrder) {
  // a = (1,3,2,4) exchanges 2 and 3, b = (2,1,3,4) exchanges 1 and 2, c = (1,2,4,3).
  const std::vector<int> GS = {1, 3, 2, 4, 2, 1, 3, 4, 1, 2, 4, 3};
  struct Case {
    int point;
    std::vector<int> index;
    std::vector<int> orbit;
  };
  // Order matters: from 3, list {0, 1, 2} finds 2 through a, then 4 through c, then 1 from 2,
  // while {2, 0, 1} finds 4 first. An empty list leaves the point alone, and so does 6, which lies
  // beyond the degree.
  const std::vector<Case> cases = {
      {1, {0, 1}, {1, 2, 3}},
      {1, {1, 0}, {1, 2, 3}},
      {3, {1, 0}, {3, 2, 1}},
      {3, {0, 1, 2}, {3, 2, 4, 1}},
      {3, {2, 0, 1}, {3, 4, 2, 1}},
      {4, {0, 1}, {4}},
      {2, {}, {2}},
      {6, {0, 1, 2}, {6}},
  };
  for (const Case& c : cases) {
    // No point is -1, so an entry written past the orbit's end shows up below.
    std::vector<int> orbit(4, -1);
    int orbit_len = 0;
    one_orbit_chain(c.point, GS.data(), c.index.data(), static_cast<int>(c.index.size()), 4,
                    orbit.data(), &orbit_len);
    ASSERT_EQ(orbit_len, static_cast<int>(c.orbit.size())) << "point " << c.point;
    EXPECT_EQ(std::vector<int>(orbit.begin(), orbit.begin() + orbit_len), c.orbit);
    for (int j = orbit_len; j < 4; ++j) EXPECT_EQ(orbit[j], -1) << "entry " << j << " written";
  }
}

TEST(OneSchreierOrbitChain, RecordsTheFirstGeneratorAndParentOfEveryPoint) {
  const int n = 4;
  const std::vector<int> GS = {1, 3, 2, 4, 2, 1, 3, 4, 1, 2, 4, 3};
  const std::vector<int> index = {2, 1};  // c, then b: a is not listed
  // 9 is neither a point nor 0, which tells cleared entries from untouched ones.
  std::vector<int> orbit(n, 9), nu(n * n, 9), w(n, 9);
  int orbit_len = 0;
  one_schreier_orbit_chain(2, GS.data(), index.data(), 2, n, orbit.data(), &orbit_len, nu.data(),
                           w.data(), 1);
  EXPECT_EQ(orbit_len, 2);
  EXPECT_EQ(orbit, (std::vector<int>{2, 1, 0, 0}));
  // w[p - 1] is the point from which p was reached, 0 for the root: 1 came from 2 through b, so
  // row 0 of nu holds b.
  EXPECT_EQ(w, (std::vector<int>{2, 0, 0, 0}));
  EXPECT_EQ(nu, (std::vector<int>{2, 1, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  std::vector<int> t(n);
  trace_schreier(1, nu.data(), w.data(), t.data(), n);
  // The traced permutation carries the root 2 to the point asked for, 1.
  EXPECT_EQ(onpoints(2, t.data(), n), 1);

  // Without init only this orbit's rows and parents are written; the rest keep their values.
  std::fill(nu.begin(), nu.end(), 9);
  std::fill(w.begin(), w.end(), 9);
  one_schreier_orbit_chain(3, GS.data(), index.data(), 2, n, orbit.data(), &orbit_len, nu.data(),
                           w.data(), 0);
  EXPECT_EQ(orbit, (std::vector<int>{3, 4, 0, 0}));
  // The root 3 keeps its 9 too; only 4, reached from 3 through c, gets a parent.
  EXPECT_EQ(w, (std::vector<int>{9, 9, 9, 3}));
  EXPECT_EQ(std::vector<int>(nu.begin() + 3 * n, nu.end()), (std::vector<int>{1, 2, 4, 3}));
  EXPECT_EQ(std::vector<int>(nu.begin(), nu.begin() + 3 * n), std::vector<int>(3 * n, 9));
}

TEST(ConjugateChain, MapsBasePointsAndConjugatesGenerators) {
  struct Case {
    int n;
    std::vector<int> base, GS, t, new_base, new_GS;
  };
  const std::vector<Case> cases = {
      {3, {1}, {2, 1, 3}, {2, 3, 1}, {2}, {1, 3, 2}},
      {3, {1, 2}, {2, 1, 3, 2, 3, 1}, {1, 2, 3}, {1, 2}, {2, 1, 3, 2, 3, 1}},
      // t^-1·g·t maps t(a) to t(g(a)): t exchanges 3 and 4, so the cycle 1->2->3->1
      // becomes 1->2->4->1.
      {4, {1, 4}, {2, 3, 1, 4, 1, 2, 4, 3}, {1, 2, 4, 3}, {1, 3}, {2, 4, 3, 1, 1, 2, 4, 3}},
      {4, {2, 3}, {2, 1, 3, 4}, {1, 3, 4, 2}, {3, 4}, {3, 2, 1, 4}},
  };
  for (const Case& c : cases) {
    Chain chain(c.n, c.base, c.GS);
    // Copied before the call to compare with afterwards. Indices stay valid because conjugation
    // keeps the generators' order, and g fixes b exactly when its conjugate fixes t(b).
    const Lists levels = chain.chain_gens;
    conjugate_chain(chain.base.data(), chain.bl, chain.GS.data(), chain.m, c.n, c.t.data());
    EXPECT_EQ(chain.base, c.new_base);
    EXPECT_EQ(chain.GS, c.new_GS);
    EXPECT_EQ(chain.chain_gens, levels);
    // Every level still lists exactly the generators that fix the earlier (mapped) points.
    Lists rebuilt;
    std::vector<int> lens;
    stab_chain(chain.base.data(), chain.bl, chain.GS.data(), chain.m, c.n, rebuilt, lens);
    EXPECT_EQ(rebuilt, levels);
  }
}

TEST(AppendBasePointChain, AddsALastLevelWithAnEmptyList) {
  Chain chain(4, {1, 3}, {2, 1, 3, 4, 1, 2, 4, 3});
  appendbasepoint_chain(chain.base, chain.bl, chain.chain_gens, chain.chain_lens, 4);
  EXPECT_EQ(chain.bl, 3);
  EXPECT_EQ(chain.base, (std::vector<int>{1, 3, 4}));
  EXPECT_EQ(chain.chain_lens, (std::vector<int>{2, 1, 0}));
  // Empty agrees with the level rule: generator 0 moves 1 and generator 1 moves 3, so neither
  // fixes both earlier points.
  EXPECT_EQ(chain.chain_gens, (Lists{{0, 1}, {1}, {}}));
  EXPECT_EQ(chain.m, 2);
}

}  // namespace
}  // namespace dravel
