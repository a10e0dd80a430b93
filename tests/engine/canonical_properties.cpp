// The canonical form on random tensor-like configurations: products of symmetric,
// antisymmetric and Riemann-symmetric factors, with free, dummy (all three pair
// symmetries) and repeated indices. The slot group is given as a strong generating set
// whose base is every slot in increasing order.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "canonical_testing.h"
#include "engine.h"
#include "group_testing.h"

using dravel_test::Block;
using dravel_test::canonical_form;
using dravel_test::closure;
using dravel_test::compose;
using dravel_test::Group;
using dravel_test::is_zero;
using dravel_test::negated;
using dravel_test::Perm;
using dravel_test::Symmetry;
using V = std::vector<int>;

namespace {

// The slot group given as a strong generating set (SGSQ 1).
struct Problem : dravel_test::IndexConfiguration {
  Perm perm;
  V D_gens;  // the renamings of dummy and repeated indices, written out independently
};

Block random_block(std::mt19937& rng, int room) {
  for (;;) {
    const int kind = std::uniform_int_distribution<int>(0, 2)(rng);
    if (kind == 2) {
      if (room >= 4) return {Symmetry::Riemann, 4};
      continue;
    }
    const int slots = std::uniform_int_distribution<int>(2, std::min(room, 4))(rng);
    return {kind == 0 ? Symmetry::Symmetric : Symmetry::Antisymmetric, slots};
  }
}

// A product of factors filling `slots` slots (at least 2), every index placed at random
// and sorted at random into free indices, dummy sets and repeated-index sets.
Problem random_problem(std::mt19937& rng, int slots) {
  std::vector<Block> blocks;
  int used = 0;
  while (slots - used >= 2) {
    blocks.push_back(random_block(rng, slots - used));
    used += blocks.back().slots;
    // Repeat a factor now and then, so that equal factors can be exchanged.
    if (slots - used >= blocks.back().slots && rng() % 3 == 0) {
      blocks.push_back(blocks.back());
      used += blocks.back().slots;
    }
  }
  const bool exchange = rng() % 2 == 0;
  dravel_test::SlotGroup group = dravel_test::slot_group(blocks, exchange);

  Problem p;
  p.n = group.n;
  const int N = used;
  V increasing(N);
  for (int i = 0; i < N; ++i) increasing[i] = i + 1;
  V outbase(p.n);
  int newbl = 0, newm = 0;
  long long num = 0;
  dravel::schreier_sims(increasing.data(), N, group.gens.data(), group.m(), p.n, outbase.data(),
                        &newbl, p.GS, &newm, &num);
  p.GS.resize(static_cast<size_t>(newm) * p.n);
  p.base.assign(outbase.begin(), outbase.begin() + newbl);

  for (const Block& b : blocks)
    p.text += (b.symmetry == Symmetry::Riemann     ? "R"
               : b.symmetry == Symmetry::Symmetric ? "S"
                                                   : "A") +
              std::to_string(b.slots) + " ";
  p.text += exchange ? "(exchanged) " : "";
  p.perm = dravel_test::random_indices(rng, p, N / 3, N, 3);
  p.D_gens = dravel_test::renaming_generators(p.n, p.vds, p.dummies, p.mQ, p.vrs, p.repes);

  return p;
}

Perm random_element(std::mt19937& rng, const V& gens, int n) {
  Perm e = dravel_test::identity_perm(n);
  const int m = dravel_test::generator_count(gens, n);
  if (m == 0) return e;
  for (int k = 0; k < 3 * n; ++k)
    e = compose(e, dravel_test::generator(gens, static_cast<int>(rng() % m), n));
  return e;
}

}  // namespace

TEST(canonical_form, SameForEveryMemberOfTheDoubleCoset) {
  std::mt19937 rng(20261221);
  int zeros = 0;
  for (int trial = 0; trial < 300; ++trial) {
    Problem p = random_problem(rng, 2 + static_cast<int>(rng() % 15));
    ASSERT_EQ(p.base.size(), static_cast<size_t>(p.n - 2)) << p.text;
    const Perm expected = canonical_form(p, p.perm);
    zeros += is_zero(expected);
    for (int k = 0; k < 4; ++k) {
      const Perm s = random_element(rng, p.GS, p.n), d = random_element(rng, p.D_gens, p.n);
      const Perm moved = compose(compose(s, p.perm), d);
      ASSERT_EQ(canonical_form(p, moved), expected) << p.text << " trial " << trial;
    }
  }
  // The families must exercise the zero result too.
  EXPECT_GT(zeros, 10);
}

TEST(canonical_form, AnswerLiesInTheDoubleCosetAndZeroExactlyWhenItHoldsTheNegative) {
  std::mt19937 rng(7);
  int zeros = 0, checked = 0;
  while (checked < 250) {
    Problem p = random_problem(rng, 2 + static_cast<int>(rng() % 7));
    const Group S = closure(p.GS, p.n), D = closure(p.D_gens, p.n);
    if (S.size() * D.size() > 60000) continue;
    ++checked;
    std::set<Perm> coset;
    for (const Perm& s : S) {
      const Perm sg = compose(s, p.perm);
      for (const Perm& d : D) coset.insert(compose(sg, d));
    }
    V sizes_after;
    const Perm answer = canonical_form(p, p.perm, &sizes_after);
    const bool holds_negative = coset.count(negated(p.perm)) != 0;
    if (is_zero(answer)) {
      ++zeros;
      EXPECT_TRUE(holds_negative) << p.text;
    } else {
      EXPECT_FALSE(holds_negative) << p.text;
      EXPECT_TRUE(coset.count(answer)) << p.text;
      // A completed search has settled, and dropped from its set, every index.
      EXPECT_EQ(sizes_after, V(sizes_after.size(), 0)) << p.text;
    }
  }
  EXPECT_GT(zeros, 10);
}
