// The coset step that places the free indices.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine.h"
#include "group_testing.h"

using dravel::coset_rep;
using V = std::vector<int>;

namespace {

struct Result {
  V cr;
  V GS;
  V freeslots;
  V left_base;
};

Result run(const V& perm, const V& base, V GS, V freeslots) {
  const int n = static_cast<int>(perm.size());
  int m = static_cast<int>(GS.size()) / n;
  V cr(n, -1), left_base(base.size() + 1, -1);
  int left_bl = -1;
  coset_rep(perm.data(), n, base.data(), static_cast<int>(base.size()), GS, &m, freeslots.data(),
            static_cast<int>(freeslots.size()), cr.data(), left_base.data(), &left_bl);
  GS.resize(static_cast<size_t>(m) * n);
  left_base.resize(left_bl);
  return {cr, GS, freeslots, left_base};
}

}  // namespace

TEST(coset_rep, PlacesTheLeastNameOnEachBasePoint) {
  // Sym on slots 1..3 with base 1, 2; slot 1 holds 3, slot 2 holds 1, slot 3 holds 2.
  Result r = run({3, 1, 2, 4}, {1, 2}, {2, 1, 3, 4, 1, 3, 2, 4}, {1, 2, 3});
  EXPECT_EQ(r.cr, (V{1, 2, 3, 4}));
  // Each entry follows its index: name 3 (first entry) now stands on slot 3.
  EXPECT_EQ(r.freeslots, (V{3, 1, 2}));
  EXPECT_TRUE(r.GS.empty());
}

TEST(coset_rep, NamesOnBasePointsComeFirstInBaseOrder) {
  // Slots 2 and 4 are exchangeable and hold the names 1 and 3; slots 1 and 3 are fixed
  // base points that only make 1 and 3 rank in the base order.
  const V perm = {2, 1, 4, 3, 5}, swap24 = {1, 4, 3, 2, 5};
  struct Case {
    V base;
    V cr;
    V freeslots;
  } cases[] = {
      {{4, 3, 1}, perm, {2, 4}},             // 3 outranks 1: it already stands on 4
      {{4, 1, 3}, {2, 3, 4, 1, 5}, {4, 2}},  // 1 outranks 3
      {{4}, {2, 3, 4, 1, 5}, {4, 2}},        // no name is a base point: the smallest
      {{2, 3, 1}, {2, 3, 4, 1, 5}, {4, 2}},  // 3 wins, brought onto slot 2
  };
  for (const Case& c : cases) {
    Result r = run(perm, c.base, swap24, {2, 4});
    EXPECT_EQ(r.cr, c.cr) << "base starts " << c.base[0] << "," << c.base[1 % c.base.size()];
    EXPECT_EQ(r.freeslots, c.freeslots);
    EXPECT_TRUE(r.GS.empty());
  }
}

TEST(coset_rep, BasePointWithoutFreeSlotKeepsItsGenerators) {
  // (1 2)(3 4): base point 1 reaches no free slot, so the generator must stay to bring
  // name 3 from slot 4 onto base point 3.
  Result r = run({1, 2, 4, 3, 5}, {1, 3}, {2, 1, 4, 3, 5}, {3, 4});
  EXPECT_EQ(r.cr, (V{2, 1, 3, 4, 5}));
  EXPECT_EQ(r.freeslots, (V{4, 3}));
  EXPECT_TRUE(r.GS.empty());
}

TEST(coset_rep, FreeSlotOutsideTheOrbitStillFollowsItsIndex) {
  // (1 2)(3 4) with base 1: slot 3 is free but outside the orbit of 1, and the element
  // that brings name 1 onto slot 1 moves it all the same.
  Result r = run({2, 1, 3, 4, 5}, {1}, {2, 1, 4, 3, 5}, {2, 3});
  EXPECT_EQ(r.cr, (V{1, 2, 4, 3, 5}));
  EXPECT_EQ(r.freeslots, (V{1, 4}));
  EXPECT_TRUE(r.GS.empty());
}

TEST(coset_rep, LeavesEverythingWhenNothingIsPlaced) {
  const V perm = {3, 1, 2, 4}, gens = {2, 1, 3, 4, 1, 3, 2, 4};
  struct Case {
    V base;
    V GS;
    V freeslots;
  } cases[] = {
      {{1, 2}, {}, {1, 2}},   // no generators
      {{1, 2}, gens, {}},     // no free index
      {{}, gens, {1, 2, 3}},  // no base point
      {{1, 2}, gens, {4}},    // free slot in no orbit of a base point
  };
  for (const Case& c : cases) {
    Result r = run(perm, c.base, c.GS, c.freeslots);
    EXPECT_EQ(r.cr, perm);
    EXPECT_EQ(r.GS, c.GS);
    EXPECT_EQ(r.freeslots, c.freeslots);
  }
}

TEST(coset_rep, LeastNameAlreadyInPlaceOnlyRestrictsTheGenerators) {
  Result r = run({1, 3, 2, 4}, {1, 2}, {2, 1, 3, 4, 1, 3, 2, 4}, {1});
  EXPECT_EQ(r.cr, (V{1, 3, 2, 4}));
  EXPECT_EQ(r.freeslots, V{1});
  EXPECT_EQ(r.GS, (V{1, 3, 2, 4}));
}

TEST(coset_rep, KeepsTheWholeStabiliserOfAPointThatIsNotFirst) {
  // (3 4)(5 6) and (1 2)(3 4) with base 1, 2, 3, 4: no generator fixes slot 3, yet its
  // stabiliser holds (1 2)(5 6). Placing name 2 on slot 3 must keep that element, found
  // through a base change; placing name 4 on slot 4 then keeps it as well.
  const V gens = {1, 2, 4, 3, 6, 5, 2, 1, 4, 3, 5, 6};
  Result r = run({1, 3, 4, 2, 6, 5}, {1, 2, 3, 4}, gens, {4, 3});
  EXPECT_EQ(r.cr, (V{1, 3, 2, 4, 5, 6}));
  EXPECT_EQ(r.freeslots, (V{3, 4}));
  const int n = 6;
  const dravel_test::Group left = dravel_test::closure(r.GS, n);
  EXPECT_EQ(left, (dravel_test::Group{dravel_test::identity_perm(n), {2, 1, 3, 4, 6, 5}}));
  // What is left is a strong generating set for the base handed back, which no longer
  // holds the points placed.
  EXPECT_EQ(dravel_test::strong_generating_set_failure(left, r.left_base, r.GS, n), "");
  EXPECT_EQ(std::count(r.left_base.begin(), r.left_base.end(), 3), 0);
  EXPECT_EQ(std::count(r.left_base.begin(), r.left_base.end(), 4), 0);
}

TEST(coset_rep, PlacementOnTheFirstBasePointDropsIt) {
  Result r = run({1, 3, 2, 4}, {1, 2}, {2, 1, 3, 4, 1, 3, 2, 4}, {1});
  EXPECT_EQ(r.left_base, V{2});
  // Nothing placed: the base stays whole.
  Result none = run({1, 3, 2, 4}, {1, 2}, {2, 1, 3, 4, 1, 3, 2, 4}, {});
  EXPECT_EQ(none.left_base, (V{1, 2}));
}
