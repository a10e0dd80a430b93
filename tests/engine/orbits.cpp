// Orbits, Schreier data, transversal elements, group order and membership.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine.h"
#include "group_testing.h"

using namespace dravel;
using V = std::vector<int>;

namespace {

// a exchanges 2 and 3, b exchanges 1 and 2.
const V kA{1, 3, 2, 4};
const V kB{2, 1, 3, 4};

V gs_ab() {
  V gs = kA;
  gs.insert(gs.end(), kB.begin(), kB.end());
  return gs;
}

V row(const V& nu, int point, int n) {
  return V(nu.begin() + (point - 1) * n, nu.begin() + point * n);
}

// The transversal element by the recursive definition, as the reference for the iterative one.
V trace_by_recursion(int point, const V& nu, const V& w, int n) {
  if (w[point - 1] == 0) return dravel_test::identity_perm(n);
  return dravel_test::compose(trace_by_recursion(w[point - 1], nu, w, n), row(nu, point, n));
}

// Random generators on a few disjoint supports, so that there are several orbits and
// fixed points.
V random_intransitive(std::mt19937& rng, int m, int n) {
  V gs;
  for (int g = 0; g < m; ++g) {
    V support;
    for (int p = 1; p <= n; ++p) {
      if ((p + g) % 3 != 0) support.push_back(p);
    }
    dravel_test::append(gs, dravel_test::random_perm_on(rng, n, support));
  }
  return gs;
}

}  // namespace

TEST(Orbits, OneOrbitIsBreadthFirstInGeneratorOrder) {
  V gs = gs_ab();
  V orbit(4, -1);
  int len = 0;
  one_orbit(1, gs.data(), 2, 4, orbit.data(), &len);
  ASSERT_EQ(len, 3);
  EXPECT_EQ(orbit, (V{1, 2, 3, -1}));  // entries past the orbit keep their values
  one_orbit(4, gs.data(), 2, 4, orbit.data(), &len);
  EXPECT_EQ(len, 1);
  EXPECT_EQ(orbit[0], 4);
  one_orbit(3, gs.data(), 0, 4, orbit.data(), &len);
  EXPECT_EQ(len, 1);
  EXPECT_EQ(orbit[0], 3);
  one_orbit(9, gs.data(), 2, 4, orbit.data(), &len);  // above the degree: fixed
  EXPECT_EQ(len, 1);
  EXPECT_EQ(orbit[0], 9);

  // Order of discovery: the root's images under generators 1, 2, ... come first.
  V cyc{2, 3, 4, 5, 1, 6, 5, 4, 3, 2, 1, 6};  // (1 2 3 4 5) then 1<->5, 2<->4
  V orbit6(6);
  one_orbit(1, cyc.data(), 2, 6, orbit6.data(), &len);
  ASSERT_EQ(len, 5);
  EXPECT_EQ(V(orbit6.begin(), orbit6.begin() + 5), (V{1, 2, 5, 3, 4}));
}

TEST(Orbits, AllOrbitsNumbersByTheSmallestPoint) {
  V gs = gs_ab();
  V labels(4, -1);
  all_orbits(gs.data(), 2, 4, labels.data());
  EXPECT_EQ(labels, (V{1, 1, 1, 2}));

  V swaps{1, 2, 5, 4, 3, 6, 6, 2, 3, 4, 5, 1};  // 3<->5, 1<->6
  V labels6(6);
  all_orbits(swaps.data(), 2, 6, labels6.data());
  EXPECT_EQ(labels6, (V{1, 2, 3, 4, 3, 1}));
  all_orbits(swaps.data(), 0, 6, labels6.data());
  EXPECT_EQ(labels6, (V{1, 2, 3, 4, 5, 6}));
}

TEST(SchreierData, OneSchreierOrbitRecordsFirstReachingGenerator) {
  V gs = gs_ab();
  V orbit(4, -1), nu(16, -1), w(4, -1);
  int len = 0;
  one_schreier_orbit(1, gs.data(), 2, 4, orbit.data(), &len, nu.data(), w.data(), 1);
  ASSERT_EQ(len, 3);
  EXPECT_EQ(orbit, (V{1, 2, 3, 0}));
  EXPECT_EQ(w, (V{0, 1, 2, 0}));
  EXPECT_EQ(row(nu, 1, 4), (V{0, 0, 0, 0}));
  EXPECT_EQ(row(nu, 2, 4), kB);
  EXPECT_EQ(row(nu, 3, 4), kA);
  EXPECT_EQ(row(nu, 4, 4), (V{0, 0, 0, 0}));

  V out(4);
  trace_schreier(3, nu.data(), w.data(), out.data(), 4);
  EXPECT_EQ(out, (V{3, 1, 2, 4}));
  trace_schreier(1, nu.data(), w.data(), out.data(), 4);
  EXPECT_EQ(out, (V{1, 2, 3, 4}));
  trace_schreier(4, nu.data(), w.data(), out.data(), 4);
  EXPECT_EQ(out, (V{1, 2, 3, 4}));
}

TEST(SchreierData, InitZeroKeepsOtherOrbitsButClearsTheOrbitList) {
  V gs = gs_ab();
  V orbit(4, -1), nu(16, 7), w(4, 9);
  int len = 0;
  one_schreier_orbit(4, gs.data(), 2, 4, orbit.data(), &len, nu.data(), w.data(), 0);
  EXPECT_EQ(len, 1);
  EXPECT_EQ(orbit, (V{4, 0, 0, 0}));
  EXPECT_EQ(w, (V{9, 9, 9, 9}));
  EXPECT_EQ(nu, V(16, 7));

  one_schreier_orbit(1, gs.data(), 2, 4, orbit.data(), &len, nu.data(), w.data(), 0);
  EXPECT_EQ(w, (V{9, 1, 2, 9}));
  EXPECT_EQ(row(nu, 1, 4), V(4, 7));
  EXPECT_EQ(row(nu, 2, 4), kB);
  EXPECT_EQ(row(nu, 4, 4), V(4, 7));
}

TEST(SchreierData, SchreierVectorCoversEveryOrbit) {
  V gs = gs_ab();
  V nu(16, -1), w(4, -1);
  schreier_vector(4, gs.data(), 2, 4, nu.data(), w.data());
  EXPECT_EQ(w, (V{0, 1, 2, 0}));
  EXPECT_EQ(row(nu, 2, 4), kB);
  EXPECT_EQ(row(nu, 3, 4), kA);
  EXPECT_EQ(row(nu, 1, 4), V(4, 0));
  EXPECT_EQ(row(nu, 4, 4), V(4, 0));
}

TEST(SchreierData, TracesCarryTheRootAndMatchTheRecursiveDefinition) {
  std::mt19937 rng(3);
  for (int trial = 0; trial < 40; ++trial) {
    int n = 2 + trial % 9, m = 1 + trial % 3;
    V gs = trial % 2 ? dravel_test::random_generators(rng, m, n) : random_intransitive(rng, m, n);
    int root = 1 + static_cast<int>(rng() % n);
    V nu(n * n), w(n), labels(n), out(n);
    schreier_vector(root, gs.data(), m, n, nu.data(), w.data());
    all_orbits(gs.data(), m, n, labels.data());
    for (int p = 1; p <= n; ++p) {
      trace_schreier(p, nu.data(), w.data(), out.data(), n);
      EXPECT_EQ(out, trace_by_recursion(p, nu, w, n));
      // Roots: the given point, and otherwise the smallest point of each orbit.
      bool is_root = p == root || (labels[p - 1] != labels[root - 1] && [&] {
                       for (int q = 1; q < p; ++q) {
                         if (labels[q - 1] == labels[p - 1]) return false;
                       }
                       return true;
                     }());
      EXPECT_EQ(w[p - 1] == 0, is_root) << "point " << p;
      if (w[p - 1] != 0) {
        EXPECT_EQ(row(nu, p, n)[w[p - 1] - 1], p);
      }
      // The element carries its orbit's root to p.
      int r = p;
      while (w[r - 1] != 0) r = w[r - 1];
      EXPECT_EQ(out[r - 1], p);
    }
  }
}

TEST(SchreierData, DeepTraceOfALongCycle) {
  // A single n-cycle: the orbit is one path of n-1 steps, deeper than any sensible stack.
  const int n = 3000;
  V gs(n);
  for (int i = 0; i < n; ++i) gs[i] = i + 2 > n ? 1 : i + 2;
  V nu(static_cast<size_t>(n) * n), w(n), out(n);
  schreier_vector(1, gs.data(), 1, n, nu.data(), w.data());
  trace_schreier(n, nu.data(), w.data(), out.data(), n);
  for (int i = 0; i < n; ++i) ASSERT_EQ(out[i], (i + n - 1) % n + 1);
}

TEST(GroupOrder, WorkedExamples) {
  V gs = gs_ab();
  V base{1, 2};
  EXPECT_EQ(order_of_group(base.data(), 2, gs.data(), 2, 4), 6);
  EXPECT_EQ(order_of_group(base.data(), 2, gs.data(), 0, 4), 1);
  EXPECT_EQ(order_of_group(nullptr, 0, gs.data(), 0, 4), 1);
}

TEST(Membership, WorkedExamples) {
  V gs = gs_ab();
  V base{1, 2};
  V in{3, 1, 2, 4}, out{1, 2, 4, 3}, id{1, 2, 3, 4};
  EXPECT_EQ(perm_member(in.data(), base.data(), 2, gs.data(), 2, 4), 1);
  EXPECT_EQ(perm_member(out.data(), base.data(), 2, gs.data(), 2, 4), 0);
  EXPECT_EQ(perm_member(id.data(), base.data(), 2, gs.data(), 2, 4), 1);
  EXPECT_EQ(perm_member(in.data(), base.data(), 0, gs.data(), 2, 4), 0);
  EXPECT_EQ(perm_member(id.data(), base.data(), 0, gs.data(), 2, 4), 1);
  EXPECT_EQ(perm_member(in.data(), base.data(), 2, gs.data(), 0, 4), 0);
  EXPECT_EQ(perm_member(in.data(), base.data(), 2, gs.data(), 2, 4), 1);  // input untouched
  EXPECT_EQ(in, (V{3, 1, 2, 4}));
}

TEST(Membership, OrderAndMembershipOfKnownStrongGeneratingSets) {
  // Symmetric group on 1..5 by its transpositions (i, i+1) with base 1..4: the generators
  // fixing 1..k are those (i, i+1) with i > k, a strong generating set.
  const int n = 6;
  V gs, base{1, 2, 3, 4};
  for (int i = 1; i <= 4; ++i) dravel_test::append(gs, dravel_test::cycles(n, {{i, i + 1}}));
  EXPECT_EQ(order_of_group(base.data(), 4, gs.data(), 4, n), 120);
  dravel_test::Group group = dravel_test::closure(gs, n);
  std::mt19937 rng(8);
  for (int trial = 0; trial < 200; ++trial) {
    auto p = dravel_test::random_perm(rng, n);
    EXPECT_EQ(perm_member(p.data(), base.data(), 4, gs.data(), 4, n),
              dravel_test::contains(group, p) ? 1 : 0);
  }

  // A Riemann block with its sign pair: 8 slot permutations, each with one sign.
  auto riemann = dravel_test::riemann_block();
  V rbase{1, 3, 2, 5};
  EXPECT_EQ(order_of_group(rbase.data(), 4, riemann.gens.data(), riemann.m(), riemann.n), 8);
}
