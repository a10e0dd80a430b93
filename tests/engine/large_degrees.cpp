// Degrees of a few thousand: every operation keeps its working storage off the stack and
// stays within its arrays. The groups are small (they move few points), so the answers can
// be checked by enumeration or against the same problem at a small degree.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "chain_testing.h"
#include "engine.h"
#include "group_testing.h"

namespace {

using V = std::vector<int>;
using dravel_test::Group;

constexpr int kDegree = 3000;

// The symmetric group on four points spread over the whole degree, as given (a 4-cycle
// and a transposition) and as the strong generating set that Schreier-Sims makes of it.
const V kPoints = {1, 1000, 2000, kDegree};

V spread_generators() {
  V gs;
  dravel_test::append(gs, dravel_test::cycles(kDegree, {kPoints}));
  dravel_test::append(gs, dravel_test::cycles(kDegree, {{kPoints[0], kPoints[1]}}));
  return gs;
}

struct Sgs {
  V base, gens;
};

Sgs strong(const V& gs, int n) {
  Sgs s;
  V outbase(n);
  int bl = 0, m = 0;
  long long num = 0;
  dravel::schreier_sims(nullptr, 0, gs.data(), dravel_test::generator_count(gs, n), n,
                        outbase.data(), &bl, s.gens, &m, &num);
  s.base.assign(outbase.begin(), outbase.begin() + bl);
  return s;
}

}  // namespace

TEST(LargeDegrees, BaseChangeOfASmallGroupOnManyPoints) {
  const V gs = spread_generators();
  const Group group = dravel_test::closure(gs, kDegree);
  ASSERT_EQ(group.size(), 24u);
  const Sgs sgs = strong(gs, kDegree);
  EXPECT_EQ(dravel_test::strong_generating_set_failure(group, sgs.base, sgs.gens, kDegree), "");

  const V newbase = {kDegree, 2000, 1000};
  dravel_test::Chain chain(kDegree, sgs.base, sgs.gens);
  chain.basechange(newbase);
  ASSERT_GE(chain.bl, 3);
  EXPECT_EQ(V(chain.base.begin(), chain.base.begin() + 3), newbase);
  EXPECT_EQ(dravel_test::closure(chain.GS, kDegree), group);
  EXPECT_EQ(dravel_test::strong_generating_set_failure(group, chain.base, chain.GS, kDegree), "");
  for (int i = 0; i < chain.bl; ++i) {
    const Group generated = dravel_test::closure(chain.level_generators(i), kDegree);
    EXPECT_EQ(generated, dravel_test::pointwise_stabiliser(group, chain.base.data(), i))
        << "level " << i;
  }

  // A point the base lacks, appended and moved all the way to the front.
  dravel_test::Chain appended(kDegree, sgs.base, sgs.gens);
  appended.basechange({kDegree - 1, kDegree});
  EXPECT_EQ(V(appended.base.begin(), appended.base.begin() + 2), (V{kDegree - 1, kDegree}));
  EXPECT_EQ(dravel_test::closure(appended.GS, kDegree), group);
}

TEST(LargeDegrees, SetStabiliserOfASmallGroupOnManyPoints) {
  const V gs = spread_generators();
  const Group group = dravel_test::closure(gs, kDegree);
  const Sgs sgs = strong(gs, kDegree);
  V marks(kDegree, 0);
  marks[kPoints[0] - 1] = marks[kPoints[2] - 1] = 1;
  V K(sgs.gens.size());
  int Km = 0;
  long long count = 0;
  dravel::search(sgs.base.data(), static_cast<int>(sgs.base.size()), sgs.gens.data(),
                 dravel_test::generator_count(sgs.gens, kDegree), kDegree, 4, marks.data(), 2, 1, K,
                 &Km, &count);
  Group expected;
  for (const auto& p : group) {
    if (marks[p[kPoints[0] - 1] - 1] && marks[p[kPoints[2] - 1] - 1]) expected.insert(p);
  }
  ASSERT_EQ(expected.size(), 4u);
  K.resize(static_cast<size_t>(Km) * kDegree);
  EXPECT_EQ(dravel_test::closure(K, kDegree), expected);

  // The element of a base image, whose Schreier data is n by n.
  const V images = {kPoints[3], kPoints[0]};
  V element(kDegree);
  dravel::from_base_image(images.data(), 2, sgs.base.data(), static_cast<int>(sgs.base.size()),
                          sgs.gens.data(), dravel_test::generator_count(sgs.gens, kDegree), kDegree,
                          element.data());
  EXPECT_TRUE(dravel_test::contains(group, element));
  EXPECT_EQ(element[sgs.base[0] - 1], images[0]);
  EXPECT_EQ(element[sgs.base[1] - 1], images[1]);
}

// A Riemann factor on slots 1 to 4 with its dummy pairs, the other slots holding free
// indices: at degree 3002 the first four slots and the sign must come out exactly as for
// the factor alone at degree 6, and every other slot keep its index.
TEST(LargeDegrees, CanonicalFormOfAFactorAmongManyFreeIndices) {
  struct Case {
    V slots;  // the names on slots 1 to 4
    V vds, dummies, mQ;
  };
  const Case cases[] = {
      {{3, 2, 1, 4}, {4}, {1, 3, 2, 4}, {1}},  // a nonzero contraction
      {{1, 2, 3, 4}, {4}, {1, 2, 3, 4}, {1}},  // contracted within an antisymmetric pair: zero
      {{4, 1, 2, 3}, {2, 0, 2}, {1, 2, 3, 4}, {-1, 1, 0}},
  };
  const int big = kDegree + 2;
  for (const Case& c : cases) {
    auto small_group = dravel_test::riemann_block();
    V small_perm = {c.slots[0], c.slots[1], c.slots[2], c.slots[3], 5, 6};
    V small(6);
    V vds = c.vds, dummies = c.dummies;
    dravel::canonical_perm_ext(
        small_perm.data(), 6, 0, nullptr, 0, small_group.gens.data(), small_group.m(), nullptr, 0,
        vds.data(), static_cast<int>(vds.size()), dummies.data(), static_cast<int>(dummies.size()),
        c.mQ.data(), nullptr, 0, nullptr, 0, small.data());

    auto big_group = dravel_test::slot_group(
        {{dravel_test::Symmetry::Riemann, 4}, {dravel_test::Symmetry::None, kDegree - 4}}, false);
    ASSERT_EQ(big_group.n, big);
    V big_perm(big), freeps;
    std::iota(big_perm.begin(), big_perm.end(), 1);
    std::copy(c.slots.begin(), c.slots.end(), big_perm.begin());
    std::reverse(big_perm.begin() + 4, big_perm.begin() + kDegree);
    for (int name = 5; name <= kDegree; ++name) freeps.push_back(name);
    V answer(big);
    vds = c.vds;
    dummies = c.dummies;
    dravel::canonical_perm_ext(
        big_perm.data(), big, 0, nullptr, 0, big_group.gens.data(), big_group.m(), freeps.data(),
        static_cast<int>(freeps.size()), vds.data(), static_cast<int>(vds.size()), dummies.data(),
        static_cast<int>(dummies.size()), c.mQ.data(), nullptr, 0, nullptr, 0, answer.data());
    if (small[0] == 0) {
      EXPECT_EQ(answer, V(big, 0));
      continue;
    }
    V expected = big_perm;
    std::copy(small.begin(), small.begin() + 4, expected.begin());
    if (small[4] == 6) std::swap(expected[big - 2], expected[big - 1]);
    EXPECT_EQ(answer, expected);
  }
}

// One transposition of slots 1 and 2 (with or without the sign) at degree 20000 and one free
// index: the index goes to the first slot of its orbit under the slot group, so only a free
// index on slot 2 moves anything, by the transposition. Every slot is a base point of the
// free-index step; it must not cost the degree squared at each of them.
TEST(LargeDegrees, OneTranspositionAndOneFreeIndexAtTwentyThousand) {
  const int n = 20000;
  std::mt19937 rng(20000);
  V perm = dravel_test::random_perm(rng, n - 2);
  perm.push_back(n - 1);
  perm.push_back(n);
  for (bool sign : {false, true}) {
    std::vector<std::vector<int>> exchange = {{1, 2}};
    if (sign) exchange.push_back({n - 1, n});
    const V transposition = dravel_test::cycles(n, exchange);
    for (int slot : {1, 2, 3, n / 2, n - 2}) {
      const int free_name = perm[slot - 1];
      V answer(n);
      dravel::canonical_perm_ext(perm.data(), n, 0, nullptr, 0, transposition.data(), 1, &free_name,
                                 1, nullptr, 0, nullptr, 0, nullptr, nullptr, 0, nullptr, 0,
                                 answer.data());
      const V expected = slot == 2 ? dravel_test::compose(transposition, perm) : perm;
      EXPECT_EQ(answer, expected) << "sign " << sign << ", free index on slot " << slot;
    }
  }
}
