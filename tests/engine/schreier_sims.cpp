// Strong generating sets by Schreier-Sims.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine.h"
#include "group_testing.h"

using namespace dravel;
using V = std::vector<int>;

namespace {

// Holds what one call of schreier_sims hands back: the extended base, the generators as one flat
// block of m rows, and the number of Schreier generators tested.
struct Result {
  V base;
  V gens;
  int m = 0;
  long long num = 0;
};

// The output base gets n slots, because the algorithm may append points to the given one. Only the
// first newbl slots belong to the result, so the padding is cut off before any comparison.
Result run(const V& base, const V& gs, int n) {
  Result r;
  V outbase(n, 0);
  int newbl = -1, newm = -1;
  V newGS(gs.size());
  int m = dravel_test::generator_count(gs, n);
  schreier_sims(base.data(), static_cast<int>(base.size()), gs.data(), m, n, outbase.data(), &newbl,
                newGS, &newm, &r.num);
  r.base.assign(outbase.begin(), outbase.begin() + newbl);
  r.m = newm;
  r.gens = newGS;
  return r;
}

// Joins permutations into the row-major block the engine reads: {{2, 1, 3}, {2, 3, 1}} becomes {2,
// 1, 3, 2, 3, 1}, with generator k starting at offset k * n.
V flat(std::initializer_list<V> perms) {
  V out;
  for (const V& p : perms) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A literal rendering of the algorithm on the public operations, with full n-by-n Schreier
// data, recursive transversals, the sifting set rebuilt for every Schreier generator and the
// generating set grown one generator at a time. The engine's version must agree with it in
// every output.
struct Reference {
  int n;
  // Padded with zeros to n entries while step runs, so that points can be appended in place; newbl
  // says how many count. sims trims it at its end, but after a bare step the caller must cut it.
  V outbase;
  int newbl = 0;
  V newGS;
  int newm = 0;
  // Added to by each nested step and reset by none, so it totals the tests of all levels.
  long long num = 0;

  // Builds the element that carries the root of the orbit to p: first the element for p's parent
  // w[p - 1], then the generator stored in p's row, which takes that parent to p. A zero in w
  // marks a root or a point not reached, and gives the identity.
  V trace(int p, const V& nu, const V& w) const {
    if (w[p - 1] == 0) return dravel_test::identity_perm(n);
    V row(nu.begin() + (p - 1) * n, nu.begin() + p * n);
    return dravel_test::compose(trace(w[p - 1], nu, w), row);
  }

  // Completes level i after newgens have joined GS. It relies on the deeper levels being complete
  // already, and on level i being complete for the generators without newgens. The arguments must
  // not refer to outbase or newGS, which are overwritten before base and GS are last read.
  void step(const V& base, int bl, const V& GS, int m, int i, const V& newgens, int newgensm) {
    outbase.assign(base.begin(), base.begin() + bl);
    outbase.resize(n, 0);
    newbl = bl;
    newGS.assign(GS.begin(), GS.begin() + m * n);
    newm = m;
    V T(m * n), Told(m * n);
    int tm = 0, toldm = 0;
    // T receives the generators fixing the first i - 1 base points, and Told those of them that
    // are not in newgens. The orbits of b under the two sets tell old points from new ones.
    stabilizer(base.data(), i - 1, GS.data(), m, n, T.data(), &tm);
    complement(T.data(), tm, newgens.data(), newgensm, n, Told.data(), &toldm);
    int b = base[i - 1];
    V O(n), nu(n * n), w(n), Oold(n), nuold(n * n), wold(n);
    int olen = 0, ooldlen = 0;
    one_schreier_orbit(b, T.data(), tm, n, O.data(), &olen, nu.data(), w.data(), 1);
    one_schreier_orbit(b, Told.data(), toldm, n, Oold.data(), &ooldlen, nuold.data(), wold.data(),
                       1);
    // Points the old generators already reached take their old parent again, so their transversal
    // elements do not change when generators are added. An old parent is itself an old point, so
    // the chain of parents still ends at b.
    for (int p = 1; p <= n; ++p) {
      if (wold[p - 1] != 0 && wold[p - 1] != w[p - 1]) {
        std::copy(nuold.begin() + (p - 1) * n, nuold.begin() + p * n, nu.begin() + (p - 1) * n);
        w[p - 1] = wold[p - 1];
      }
    }
    // O, T and the tree stay fixed although newGS grows below: each added s is a product of
    // elements generated by T, so it cannot enlarge this orbit.
    for (int xi = 0; xi < olen; ++xi) {
      int x = O[xi];
      bool in_old = position(x, Oold.data(), ooldlen) != 0;
      // For an old point the pairs with old generators were dealt with earlier, so only newgens
      // are tried; a new point needs all of T.
      const V& list = in_old ? newgens : T;
      int count = in_old ? newgensm : tm;
      for (int k = 0; k < count; ++k) {
        // Counted before any test, so Schreier generators that turn out to be the identity are
        // included.
        ++num;
        V g(list.begin() + k * n, list.begin() + (k + 1) * n);
        int y = onpoints(x, g.data(), n);
        // s is ux, then g, then the inverse of uy, which takes b to x, x to y and y back to b. It
        // therefore fixes b as well as the earlier base points.
        V ux = trace(x, nu, w), uy = trace(y, nu, w), uyi(n), t1(n), s(n);
        product(ux.data(), g.data(), t1.data(), n);
        inverse(uy.data(), uyi.data(), n);
        product(t1.data(), uyi.data(), s.data(), n);
        V U(newm * n);
        int um = 0;
        // Rebuilt each time because newGS may have gained generators since the last pair. With um
        // equal to 0 the next level is trivial, so any s other than the identity is new.
        stabilizer(outbase.data(), i, newGS.data(), newm, n, U.data(), &um);
        if (isid(s.data(), n)) continue;
        if (um > 0 && perm_member(s.data(), outbase.data() + i, newbl - i, U.data(), um, n))
          continue;
        newGS.resize((newm + 1) * n);
        std::copy(s.begin(), s.end(), newGS.begin() + newm * n);
        ++newm;
        V stable(n);
        int sc = 0;
        stable_points(s.data(), n, stable.data(), &sc);
        // j is the 1-based position of the first base point that s moves. Since s fixes the first
        // i points, j is greater than i.
        int j = 0;
        for (int q = 0; q < newbl && j == 0; ++q) {
          if (position(outbase[q], stable.data(), sc) == 0) j = q + 1;
        }
        // When s fixes the whole base, a point it moves is appended; otherwise a generator would
        // fix every base point and the base would no longer tell elements apart.
        if (j == 0) {
          outbase[newbl++] = first_nonstable_point(s.data(), n);
          j = newbl;
        }
        // s belongs to the levels i + 1 to j. The deepest goes first, since sifting at one level
        // needs the levels below it complete.
        for (int l = j; l > i; --l) {
          // Copies are needed because the nested step overwrites outbase and newGS while still
          // reading its arguments.
          V bcopy = outbase, gcopy = newGS;
          step(bcopy, newbl, gcopy, newm, l, s, 1);
        }
      }
    }
  }

  // First extends the base until each generator moves some point of it, then completes the levels
  // from the deepest up.
  void sims(const V& base, const V& GS, int m) {
    outbase.assign(n, 0);
    nonstable_points(base.data(), static_cast<int>(base.size()), GS.data(), m, n, outbase.data(),
                     &newbl);
    newGS = GS;
    newm = m;
    int e0 = newbl;
    // e0 stays fixed even if newbl grows, because step completes the levels of the points it
    // appends. Passing all of T as the new generators leaves the old set empty, so every orbit
    // point is paired with every generator.
    for (int e = e0; e >= 1; --e) {
      V bcopy = outbase, gcopy = newGS, T(newm * n);
      int tm = 0;
      stabilizer(bcopy.data(), e - 1, gcopy.data(), newm, n, T.data(), &tm);
      T.resize(tm * n);
      step(bcopy, newbl, gcopy, newm, e, T, tm);
    }
    outbase.resize(newbl);
  }
};

// The properties every result must have, checked against the group enumerated by brute force.
void expect_strong_generating_set(const V& base, const V& gs, int n, const Result& r,
                                  const std::string& where) {
  SCOPED_TRACE(where);
  int m = dravel_test::generator_count(gs, n);
  ASSERT_EQ(static_cast<int>(r.gens.size()), r.m * n);
  ASSERT_GE(r.base.size(), base.size());
  EXPECT_EQ(V(r.base.begin(), r.base.begin() + base.size()), base);
  ASSERT_GE(r.m, m);
  EXPECT_EQ(V(r.gens.begin(), r.gens.begin() + m * n), gs);
  // A generator fixing the whole base would be a non-identity element that base images cannot
  // distinguish from the identity.
  for (int k = 0; k < r.m; ++k) {
    const int* g = r.gens.data() + k * n;
    bool moves = false;
    for (int b : r.base) moves = moves || g[b - 1] != b;
    EXPECT_TRUE(moves) << "generator " << k << " fixes the base";
  }
  // Enumerates the whole group, which limits this check to small degrees.
  auto group = dravel_test::closure(gs, n);
  EXPECT_EQ(dravel_test::strong_generating_set_failure(group, r.base, r.gens, n), "");
  EXPECT_EQ(order_of_group(r.base.data(), static_cast<int>(r.base.size()), r.gens.data(), r.m, n),
            static_cast<long long>(group.size()));
}

}  // namespace

struct Example {
  const char* name;
  int n;
  V base;
  V gs;
  V expected_base;
  V expected_gens;
  // A negative value means the count is not checked. For the S3 example, 3 orbit points times 2
  // generators give 6 tests at level 1, and the added {1, 3, 2} gives 2 more at level 2, hence 8.
  long long expected_num;
};

TEST(SchreierSims, WorkedExamples) {
  const Example examples[] = {
      {"S3 from a transposition and a 3-cycle",
       3,
       {},
       flat({{2, 1, 3}, {2, 3, 1}}),
       {1, 2},
       flat({{2, 1, 3}, {2, 3, 1}, {1, 3, 2}}),
       8},
      {"cyclic group of order 3", 3, {}, flat({{2, 3, 1}}), {1}, flat({{2, 3, 1}}), 3},
      {"appended point is the smallest moved one",
       5,
       {},
       flat({{2, 1, 4, 3, 5}, {2, 1, 3, 5, 4}}),
       {1, 3},
       flat({{2, 1, 4, 3, 5}, {2, 1, 3, 5, 4}, {1, 2, 4, 5, 3}}),
       -1},
      {"S4 with a given base",
       4,
       {1, 2},
       flat({{2, 3, 4, 1}, {2, 1, 3, 4}}),
       {1, 2, 3},
       flat({{2, 3, 4, 1}, {2, 1, 3, 4}, {1, 4, 2, 3}, {1, 2, 4, 3}}),
       -1},
      {"no generators", 4, {3, 1}, {}, {3, 1}, {}, 0},
      {"nothing at all", 4, {}, {}, {}, {}, 0},
      {"already strong",
       4,
       {1, 2},
       flat({{2, 1, 3, 4}, {1, 3, 2, 4}}),
       {1, 2},
       flat({{2, 1, 3, 4}, {1, 3, 2, 4}}),
       -1},
  };
  for (const auto& ex : examples) {
    SCOPED_TRACE(ex.name);
    Result r = run(ex.base, ex.gs, ex.n);
    EXPECT_EQ(r.base, ex.expected_base);
    EXPECT_EQ(r.gens, ex.expected_gens);
    EXPECT_EQ(r.m, dravel_test::generator_count(ex.expected_gens, ex.n));
    if (ex.expected_num >= 0) {
      EXPECT_EQ(r.num, ex.expected_num);
    }
  }
}

TEST(SchreierSims, NumOnlyGrowsAndTheOldBlockIsReplaced) {
  V gs = flat({{2, 1, 3}, {2, 3, 1}});
  V newGS(100, -7);  // larger than needed, with junk: replaced, not appended to
  V outbase(3);
  int newbl = 0, newm = 0;
  long long num = 1000;
  schreier_sims(nullptr, 0, gs.data(), 2, 3, outbase.data(), &newbl, newGS, &newm, &num);
  EXPECT_EQ(num, 1008);
  EXPECT_EQ(newGS, flat({{2, 1, 3}, {2, 3, 1}, {1, 3, 2}}));

  // The generating set may be read from the very vector that receives the result.
  V same = gs;
  long long num2 = 0;
  schreier_sims(nullptr, 0, same.data(), 2, 3, outbase.data(), &newbl, same, &newm, &num2);
  EXPECT_EQ(same, newGS);
  EXPECT_EQ(num2, 8);
}

TEST(SchreierSims, StepCompletesOneLevelForNewGenerators) {
  // S3 on 1..3 with base 1, 2 given as (1 2) only, then the generator (1 2 3) added: the
  // step at level 1 with the new generator must bring in the rest.
  const int n = 3;
  V base{1, 2};
  V gs = flat({{2, 1, 3}, {2, 3, 1}});
  V newgens{2, 3, 1};
  V outbase(n);
  int newbl = 0, newm = 0;
  long long num = 0;
  V newGS;
  schreier_sims_step(base.data(), 2, gs.data(), 2, n, 1, newgens.data(), 1, outbase.data(), &newbl,
                     newGS, &newm, &num);
  Result r{V(outbase.begin(), outbase.begin() + newbl), newGS, newm, num};
  expect_strong_generating_set({1, 2}, gs, n, r, "step");

  // Against the literal rendering, with the step working in place on its outputs.
  Reference ref{n, {}, 0, {}, 0, 0};
  // Level 1 tests the new generator on the old points 1 and 2 and both generators on the new point
  // 3, which makes 4. The added {1, 3, 2} costs 2 more at level 2, so num ends at 6.
  ref.step(base, 2, gs, 2, 1, newgens, 1);
  EXPECT_EQ(r.base, V(ref.outbase.begin(), ref.outbase.begin() + ref.newbl));
  EXPECT_EQ(r.gens, ref.newGS);
  EXPECT_EQ(r.num, ref.num);
  V inplace_base = base, inplace_gs = gs;
  inplace_base.resize(n);
  long long num3 = 0;
  // The new generator is the second row of the very vector that receives the result, so it has to
  // remain readable until the step has finished with it, even if the vector grows.
  schreier_sims_step(inplace_base.data(), 2, inplace_gs.data(), 2, n, 1, inplace_gs.data() + n, 1,
                     inplace_base.data(), &newbl, inplace_gs, &newm, &num3);
  EXPECT_EQ(inplace_gs, ref.newGS);
  EXPECT_EQ(num3, ref.num);
}

TEST(SchreierSims, RandomGroupsGiveStrongGeneratingSetsAsTheLiteralAlgorithm) {
  std::mt19937 rng(2024);
  for (int trial = 0; trial < 300; ++trial) {
    int n = 2 + trial % 6;  // degrees 2 to 7
    // Dividing by 6 first lets every degree meet every generator count from 1 to 4.
    int m = 1 + (trial / 6) % 4;
    V gs;
    for (int g = 0; g < m; ++g) {
      // Mix transitive and intransitive generators so that orbits, fixed points and base
      // points appended late all occur.
      V support;
      for (int p = 1; p <= n; ++p) {
        if (trial % 3 == 0 || (p * (g + 1) + trial) % 4 != 0) support.push_back(p);
      }
      // In trial 20, with n = 4, the generator g = 3 loses every point because 4p + 20 is
      // divisible by 4; it then acts on {1, 4}.
      if (support.size() < 2) support = {1, n};
      dravel_test::append(gs, dravel_test::random_perm_on(rng, n, support));
    }
    V base;
    if (trial % 2) {
      V points = dravel_test::random_perm(rng, n);
      // A prefix of a permutation never repeats a point. Its length runs up to n: trial 7 has n =
      // 3 and takes all 3 points.
      base.assign(points.begin(), points.begin() + trial % (n + 1));
    }
    std::string where = "trial " + std::to_string(trial);
    Result r = run(base, gs, n);
    expect_strong_generating_set(base, gs, n, r, where);

    Reference ref{n, {}, 0, {}, 0, 0};
    ref.sims(base, gs, m);
    EXPECT_EQ(r.base, ref.outbase) << where;
    EXPECT_EQ(r.gens, ref.newGS) << where;
    EXPECT_EQ(r.num, ref.num) << where;
  }
}

TEST(SchreierSims, SlotGroupsOfTensors) {
  using dravel_test::Block;
  using dravel_test::Symmetry;
  const std::vector<std::vector<Block>> products = {
      {{Symmetry::Riemann, 4}},
      {{Symmetry::Symmetric, 3}, {Symmetry::Antisymmetric, 2}},
      {{Symmetry::Antisymmetric, 2}, {Symmetry::Antisymmetric, 2}},
      {{Symmetry::Symmetric, 2}, {Symmetry::Symmetric, 2}, {Symmetry::Symmetric, 2}},
  };
  for (size_t i = 0; i < products.size(); ++i) {
    for (bool exchange : {false, true}) {
      auto group = dravel_test::slot_group(products[i], exchange);
      Result r = run({}, group.gens, group.n);
      expect_strong_generating_set({}, group.gens, group.n, r,
                                   "product " + std::to_string(i) + (exchange ? " exchanged" : ""));
    }
  }
}

TEST(SchreierSims, AgreesWithTheLiteralAlgorithmBeyondBruteForceDegrees) {
  struct Case {
    std::string name;
    V base;
    V gs;
    int n;
  };
  std::vector<Case> cases;
  std::mt19937 rng(99);
  for (int n = 8; n <= 13; ++n) {
    V cycle(n);
    for (int i = 0; i < n; ++i) cycle[i] = i + 2 > n ? 1 : i + 2;
    V sym = cycle;
    // The n-cycle and the exchange of 1 and 2 together generate all n! permutations, far too many
    // at n = 13 to enumerate, so the literal algorithm is the only reference here.
    dravel_test::append(sym, dravel_test::cycles(n, {{1, 2}}));
    cases.push_back({"symmetric " + std::to_string(n), {}, sym, n});
    cases.push_back(
        {"random " + std::to_string(n), {}, dravel_test::random_generators(rng, 2, n), n});
    V points = dravel_test::random_perm(rng, n);
    cases.push_back({"random with base " + std::to_string(n), V(points.begin(), points.begin() + 3),
                     dravel_test::random_generators(rng, 3, n), n});
  }
  for (int k = 1; k <= 3; ++k) {
    auto group = dravel_test::riemann_product(k);
    cases.push_back({"riemann " + std::to_string(k), {}, group.gens, group.n});
  }
  using dravel_test::Block;
  using dravel_test::Symmetry;
  auto mixed = dravel_test::slot_group(
      {{Symmetry::Antisymmetric, 3}, {Symmetry::Antisymmetric, 3}, {Symmetry::Symmetric, 4}}, true);
  cases.push_back({"mixed blocks", {}, mixed.gens, mixed.n});

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Result r = run(c.base, c.gs, c.n);
    Reference ref{c.n, {}, 0, {}, 0, 0};
    ref.sims(c.base, c.gs, dravel_test::generator_count(c.gs, c.n));
    EXPECT_EQ(r.base, ref.outbase);
    EXPECT_EQ(r.gens, ref.newGS);
    EXPECT_EQ(r.num, ref.num);
  }
}

TEST(Membership, AgreesWithBruteForceOnComputedStrongGeneratingSets) {
  std::mt19937 rng(77);
  for (int trial = 0; trial < 60; ++trial) {
    int n = 3 + trial % 5;
    V gs;
    // Generators on a proper subset of the points give a proper subgroup to test against.
    for (int g = 0; g < 2; ++g) {
      V support;
      for (int p = 1; p <= n; ++p) {
        if ((p + g + trial) % 3 != 0) support.push_back(p);
      }
      dravel_test::append(gs, dravel_test::random_perm_on(rng, n, support));
    }
    Result r = run({}, gs, n);
    auto group = dravel_test::closure(gs, n);
    for (int probe = 0; probe < 40; ++probe) {
      // Even probes are drawn from the group and must be accepted; odd ones are arbitrary and may
      // fall on either side.
      V p = probe % 2 ? dravel_test::random_perm(rng, n)
                      : *std::next(group.begin(), static_cast<long>(rng() % group.size()));
      EXPECT_EQ(perm_member(p.data(), r.base.data(), static_cast<int>(r.base.size()), r.gens.data(),
                            r.m, n),
                dravel_test::contains(group, p) ? 1 : 0);
    }
  }
}

TEST(SchreierSims, LargeDegreesStayOffTheStack) {
  // One long cycle: a single orbit that is a path of n-1 steps, so every transversal of the
  // far end is a product of thousands of generators.
  const int n = 3000;
  V gs(n);
  for (int i = 0; i < n; ++i) gs[i] = i + 2 > n ? 1 : i + 2;
  Result r = run({}, gs, n);
  EXPECT_EQ(r.base, V{1});
  EXPECT_EQ(r.gens, gs);
  // One orbit of n points with one generator gives n Schreier generators. All are the identity, so
  // neither the base nor the generating set grows.
  EXPECT_EQ(r.num, n);
  EXPECT_EQ(order_of_group(r.base.data(), 1, r.gens.data(), r.m, n), n);
  V power(n), shifted(n);
  for (int i = 0; i < n; ++i) power[i] = (i + n - 2) % n + 1;  // the cycle to the power n-1
  EXPECT_EQ(perm_member(power.data(), r.base.data(), 1, r.gens.data(), r.m, n), 1);
  shifted = power;
  // An element of this cyclic group is determined by its image of 1. After the swap 1 goes to 3000
  // and 2 to 2999, whereas the rotation taking 1 to 3000 takes 2 to 1.
  std::swap(shifted[0], shifted[1]);
  EXPECT_EQ(perm_member(shifted.data(), r.base.data(), 1, r.gens.data(), r.m, n), 0);
}
