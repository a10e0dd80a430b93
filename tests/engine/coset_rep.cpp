// The coset step that places the free indices.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "chain_testing.h"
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

namespace {

// The coset step as plainly as it can be written: full n-by-n Schreier data at every base
// point, the free slots of an orbit by intersection, the least name by the base-order sort,
// and every base point of the base visited, also once no generator is left. The restriction
// to the stabiliser of a placed point is that of the engine: the generators that fix it when
// it leads the base in force, otherwise the second level after a base change.
Result literal_coset_rep(const V& perm, const V& base, const V& GS, V freeslots) {
  const int n = static_cast<int>(perm.size());
  const int bl = static_cast<int>(base.size()), fl = static_cast<int>(freeslots.size());
  int h = dravel_test::generator_count(GS, n);
  if (h == 0 || fl == 0) return {perm, GS, freeslots, base};
  V current = perm, H = GS, current_base = base;
  V orbit(n), nu(static_cast<size_t>(n) * n), w(n), in_orbit(n), names(n), sorted(n);
  V u(n), u_inverse(n), moved(n);
  for (int b : base) {
    int orbit_len = 0, count = 0;
    dravel::one_schreier_orbit(b, H.data(), h, n, orbit.data(), &orbit_len, nu.data(), w.data(), 1);
    dravel::intersection(orbit.data(), orbit_len, freeslots.data(), fl, in_orbit.data(), &count);
    if (count == 0) continue;
    for (int j = 0; j < count; ++j) names[j] = current[in_orbit[j] - 1];
    dravel::sortB(names.data(), sorted.data(), count, base.data(), bl);
    const int p = in_orbit[dravel::position(sorted[0], names.data(), count) - 1];
    dravel::trace_schreier(p, nu.data(), w.data(), u.data(), n);
    dravel::product(u.data(), current.data(), moved.data(), n);
    current = moved;
    dravel::inverse(u.data(), u_inverse.data(), n);
    for (int& s : freeslots) s = dravel::onpoints(s, u_inverse.data(), n);

    if (!current_base.empty() && current_base.front() == b) {
      V kept(H.size());
      int kept_count = 0;
      dravel::stabilizer(&b, 1, H.data(), h, n, kept.data(), &kept_count);
      h = kept_count;
      H.assign(kept.begin(), kept.begin() + static_cast<long>(h) * n);
      current_base.erase(current_base.begin());
    } else if (h == 0) {
      current_base.erase(std::remove(current_base.begin(), current_base.end(), b),
                         current_base.end());
    } else {
      dravel_test::Chain chain(n, current_base, H);
      chain.basechange({b});
      H = chain.bl >= 2 ? chain.level_generators(1) : V{};
      h = dravel_test::generator_count(H, n);
      current_base.assign(chain.base.begin() + 1, chain.base.begin() + chain.bl);
    }
  }
  return {current, H, freeslots, current_base};
}

// A slot group of degree n from a few random permutations, each moving a handful of points
// anywhere in 1..n, as a strong generating set whose base goes on with the points it lacks
// (in increasing order, or shuffled) as the canonicalisation extends it; the free slots are
// distinct and random.
struct RandomCase {
  V perm, base, GS, freeslots;
};

RandomCase random_case(std::mt19937& rng, int n, int max_free) {
  RandomCase c;
  std::uniform_int_distribution<int> gens_count(0, 4), support_size(2, std::min(n, 6));
  V points = dravel_test::identity_perm(n), gens;
  for (int k = gens_count(rng); k > 0; --k) {
    std::shuffle(points.begin(), points.end(), rng);
    V support(points.begin(), points.begin() + support_size(rng));
    dravel_test::append(gens, dravel_test::random_perm_on(rng, n, support));
  }
  V outbase(n);
  int bl = 0, m = 0;
  long long num = 0;
  dravel::schreier_sims(nullptr, 0, gens.data(), dravel_test::generator_count(gens, n), n,
                        outbase.data(), &bl, c.GS, &m, &num);
  c.GS.resize(static_cast<size_t>(m) * n);
  c.base.assign(outbase.begin(), outbase.begin() + bl);
  V rest;
  for (int x = 1; x <= n; ++x) {
    if (std::find(c.base.begin(), c.base.end(), x) == c.base.end()) rest.push_back(x);
  }
  switch (rng() % 3) {
    case 0:  // the strong base alone
      break;
    case 1:
      c.base.insert(c.base.end(), rest.begin(), rest.end());
      break;
    default:
      std::shuffle(rest.begin(), rest.end(), rng);
      c.base.insert(c.base.end(), rest.begin(), rest.begin() + rng() % (rest.size() + 1));
  }
  c.perm = dravel_test::random_perm(rng, n);
  std::shuffle(points.begin(), points.end(), rng);
  c.freeslots.assign(points.begin(), points.begin() + rng() % (max_free + 1));
  return c;
}

}  // namespace

TEST(coset_rep, AgreesWithTheLiteralStepOnRandomSlotGroups) {
  struct Size {
    int min_n, max_n, max_free, cases;
  } sizes[] = {{2, 9, 5, 400}, {60, 200, 40, 20}};
  std::mt19937 rng(16);
  for (const Size& size : sizes) {
    std::uniform_int_distribution<int> degree(size.min_n, size.max_n);
    for (int k = 0; k < size.cases; ++k) {
      const int n = degree(rng);
      const RandomCase c = random_case(rng, n, std::min(n, size.max_free));
      const Result expected = literal_coset_rep(c.perm, c.base, c.GS, c.freeslots);
      const Result got = run(c.perm, c.base, c.GS, c.freeslots);
      SCOPED_TRACE("degree " + std::to_string(n) + ", case " + std::to_string(k));
      EXPECT_EQ(got.cr, expected.cr);
      EXPECT_EQ(got.GS, expected.GS);
      EXPECT_EQ(got.freeslots, expected.freeslots);
      EXPECT_EQ(got.left_base, expected.left_base);
    }
  }
}
