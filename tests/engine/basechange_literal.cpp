// Interchanges and base changes against a literal rendering of their algorithms: full
// n-by-n Schreier data from one_schreier_orbit_chain, transversals by trace_schreier, the
// candidate list kept as a list and cut down by complement, the orbit under T recomputed by
// one_orbit. The engine must leave the same base, generators (in order) and level lists, on
// strong chains and on chains that are not strong (where the search ends when the candidates
// run out).
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "chain_testing.h"
#include "engine.h"
#include "group_testing.h"

namespace {

using V = std::vector<int>;
using Lists = std::vector<std::vector<int>>;

// One chain held as plain data. GS is m rows of n images, points counted from 1, and gens[l] lists
// row numbers counted from 0. bl, m and lens repeat sizes, so every step that grows a list must
// update them too.
struct LiteralChain {
  int n;
  int bl;
  int m;
  V base;
  V GS;
  Lists gens;
  V lens;
};

// Swaps base[i - 1] and base[i], so i runs from 1 to bl - 1. It collects elements that fix b2
// until they carry b1 through its full orbit, then repairs the level lists.
void literal_interchange(LiteralChain& c, int i) {
  const int n = c.n;
  const int b1 = c.base[i - 1], b2 = c.base[i], m0 = c.m;
  V orbit_a(n), nu_a(n * n), w_a(n), orbit_b(n), nu_b(n * n), w_b(n);
  int len_b = 0, len_c = 0, len_a = 0;
  dravel::one_schreier_orbit_chain(b2, c.GS.data(), c.gens[i].data(), c.lens[i], n, orbit_b.data(),
                                   &len_b, nu_b.data(), w_b.data(), 1);
  // orbit_a is only scratch space here, since just len_c is wanted. The next call overwrites it
  // with the orbit of b1, which the candidates are drawn from, so these two calls must keep their
  // order.
  dravel::one_orbit_chain(b2, c.GS.data(), c.gens[i - 1].data(), c.lens[i - 1], n, orbit_a.data(),
                          &len_c);
  dravel::one_schreier_orbit_chain(b1, c.GS.data(), c.gens[i - 1].data(), c.lens[i - 1], n,
                                   orbit_a.data(), &len_a, nu_a.data(), w_a.data(), 1);
  // The orbit length of b1 once b2 is fixed first. For the symmetric group on 4 points with base
  // 1, 2, 3 and i = 1 this is 3 * 4 / 4 = 3, the orbit {1, 3, 4}.
  const int target = (len_b * len_a) / len_c;
  V level_a_copies;
  for (int k : c.gens[i - 1])
    level_a_copies.insert(level_a_copies.end(), c.GS.begin() + k * n, c.GS.begin() + (k + 1) * n);

  // T starts from the generators of level i + 1, which fix both points, or empty when there is no
  // such level. Rows from t0 on are the ones found here.
  V T;
  int t0 = 0;
  if (i + 1 < c.bl) {
    for (int k : c.gens[i + 1]) T.insert(T.end(), c.GS.begin() + k * n, c.GS.begin() + (k + 1) * n);
    t0 = c.lens[i + 1];
  }
  int tm = t0;
  V sorted(len_a), candidates(len_a), rest(len_a);
  int cl = 0;
  dravel::sort(orbit_a.data(), sorted.data(), len_a);
  const V exchanged{b1, b2};
  // b1 is already in its own orbit and no element fixing b2 can send b1 to b2, so neither is a
  // candidate. Sorting first makes the order of trial independent of the orbit's order.
  dravel::complement(sorted.data(), len_a, exchanged.data(), 2, 1, candidates.data(), &cl);
  V gamma_orbit(n), other(n), x(n), x_inverse(n), y(n), r(n);
  gamma_orbit[0] = b1;
  int gamma_len = 1;
  while (gamma_len < target) {
    if (cl == 0) break;  // only a chain that is not strong gets here
    const int gamma = candidates[0];
    dravel::trace_schreier(gamma, nu_a.data(), w_a.data(), x.data(), n);
    dravel::inverse(x.data(), x_inverse.data(), n);
    // x sends b1 to gamma and p to b2. If some y of level i sends b2 to p, then y followed by x
    // fixes b2 and still sends b1 to gamma. With generators (2,3,4,1) and (3,2,1,4), b1 = 2, b2 =
    // 1 and gamma = 4: x = (3,4,1,2), p = 3, y = (3,2,1,4) and r = (1,4,3,2).
    const int p = dravel::onpoints(b2, x_inverse.data(), n);
    int removed_len = 0;
    const int* removed = nullptr;
    if (dravel::position(p, orbit_b.data(), len_b) != 0) {
      dravel::trace_schreier(p, nu_b.data(), w_b.data(), y.data(), n);
      dravel::product(y.data(), x.data(), r.data(), n);
      T.insert(T.end(), r.begin(), r.end());
      ++tm;
      dravel::one_orbit(b1, T.data(), tm, n, gamma_orbit.data(), &gamma_len);
      removed = gamma_orbit.data();
      removed_len = gamma_len;
    } else {
      // T fixes b2, so if gamma cannot be reached, neither can its images under T, and the whole
      // orbit goes. It contains gamma itself, so the candidate list shrinks on each pass and the
      // loop ends.
      dravel::one_orbit(gamma, T.data(), tm, n, other.data(), &removed_len);
      removed = other.data();
    }
    int kept = 0;
    dravel::complement(candidates.data(), cl, removed, removed_len, 1, rest.data(), &kept);
    std::copy(rest.begin(), rest.begin() + kept, candidates.begin());
    cl = kept;
  }
  V fresh((tm - t0) * n);
  int q = 0;
  // Compares whole rows of n entries, so an element that level i - 1 already lists is not appended
  // to GS again. q can therefore be 0 even after a successful search.
  dravel::complement(T.data() + t0 * n, tm - t0, level_a_copies.data(), c.lens[i - 1], n,
                     fresh.data(), &q);
  c.GS.insert(c.GS.end(), fresh.begin(), fresh.begin() + q * n);
  c.m = m0 + q;
  c.base[i - 1] = b2;
  c.base[i] = b1;
  // The new rows are products of elements of level i - 1, so they fix all base points before it
  // and belong to levels 0 to i - 1.
  for (int l = 0; l < i; ++l) {
    for (int k = m0; k < m0 + q; ++k) c.gens[l].push_back(k);
    c.lens[l] += q;
  }
  std::vector<int> level;
  // Must follow the loop above, because the new rows fix b2 and have to be picked up here as well.
  // Deeper levels fix both swapped points and stay as they are.
  for (int k : c.gens[i - 1]) {
    if (c.GS[k * n + b2 - 1] == b2) level.push_back(k);
  }
  c.gens[i] = level;
  c.lens[i] = static_cast<int>(level.size());
}

// First looks for a single element t that carries as many leading base points as possible to the
// requested ones, and conjugates by it. What t cannot place is moved forward by interchanges. An
// empty request changes nothing.
void literal_basechange(LiteralChain& c, const V& newbase) {
  const int n = c.n, nbl = static_cast<int>(newbase.size());
  int pos = 1, found = 0;
  V orbit(n), nu(n * n), w(n), t(n), t_inverse(n), u(n), ut(n);
  if (nbl >= 1) {
    int len = 0;
    dravel::one_schreier_orbit(c.base[0], c.GS.data(), c.m, n, orbit.data(), &len, nu.data(),
                               w.data(), 1);
    found = dravel::position(newbase[0], orbit.data(), len);
  }
  if (found != 0) {
    dravel::trace_schreier(newbase[0], nu.data(), w.data(), t.data(), n);
    while (found != 0 && pos < c.bl && pos < nbl) {
      dravel::inverse(t.data(), t_inverse.data(), n);
      // z is the point that t sends to newbase[pos]. An element u of level pos taking base[pos] to
      // z fixes the earlier base points, so u followed by t keeps their images and adds this one.
      // For t = (3,1,2), base 1, 2 and request 3, 2: z = 3, u = (1,3,2) and the product is
      // (3,2,1).
      const int z = dravel::onpoints(newbase[pos], t_inverse.data(), n);
      int len = 0;
      dravel::one_schreier_orbit_chain(c.base[pos], c.GS.data(), c.gens[pos].data(), c.lens[pos], n,
                                       orbit.data(), &len, nu.data(), w.data(), 1);
      found = dravel::position(z, orbit.data(), len);
      if (found != 0) {
        dravel::trace_schreier(z, nu.data(), w.data(), u.data(), n);
        dravel::product(u.data(), t.data(), ut.data(), n);
        t = ut;
      }
      ++pos;
    }
    // Only the base and the rows of GS change; the level lists hold row numbers and remain valid.
    dravel::conjugate_chain(c.base.data(), c.bl, c.GS.data(), c.m, n, t.data());
  }
  // pos also advances after a failed match, so pos - 1 is the first unplaced index. After full
  // success it is the last placed one, where the position test finds nothing to move.
  for (int k = pos - 1; k < nbl; ++k) {
    int j = dravel::position(newbase[k], c.base.data(), c.bl);
    if (j == 0) {
      dravel::appendbasepoint_chain(c.base, c.bl, c.gens, c.lens, newbase[k]);
      j = c.bl;
    }
    // j counts from 1, and each interchange brings the point one place forward. Requested points
    // must be distinct: then the earlier places are settled and j never starts below k + 1.
    while (j != k + 1 && j > 1) {
      --j;
      literal_interchange(c, j);
    }
  }
}

// Distinct points, taken from the front of a shuffle. length must not exceed n, or resize would
// pad with 0, which is not a point.
V random_points(std::mt19937& rng, int n, int length) {
  V points(n);
  std::iota(points.begin(), points.end(), 1);
  std::shuffle(points.begin(), points.end(), rng);
  points.resize(length);
  return points;
}

// One to three generators, each on all n points or on 2 to n of them. n must be at least 2, as the
// remainder is taken by n - 1.
V random_generators(std::mt19937& rng, int n) {
  const int m = 1 + static_cast<int>(rng() % 3);
  V gs;
  for (int k = 0; k < m; ++k) {
    V support = random_points(rng, n, rng() % 2 ? n : 2 + static_cast<int>(rng() % (n - 1)));
    dravel_test::append(gs, dravel_test::random_perm_on(rng, n, support));
  }
  return gs;
}

void expect_same(const dravel_test::Chain& got, const LiteralChain& want) {
  EXPECT_EQ(got.bl, want.bl);
  EXPECT_EQ(V(got.base.begin(), got.base.begin() + got.bl),
            V(want.base.begin(), want.base.begin() + want.bl));
  EXPECT_EQ(got.m, want.m);
  EXPECT_EQ(V(got.GS.begin(), got.GS.begin() + got.m * got.n), want.GS);
  ASSERT_EQ(got.chain_gens.size(), want.gens.size());
  EXPECT_EQ(got.chain_gens, want.gens);
  EXPECT_EQ(got.chain_lens, want.lens);
}

}  // namespace

TEST(BasechangeLiteral, AgreesWithTheLiteralAlgorithmOnStrongAndOtherChains) {
  std::mt19937 rng(1103);
  for (int trial = 0; trial < 600; ++trial) {
    const int n = 2 + trial % 8;
    // Every third chain is not strong: either a random base, or the base that Schreier-Sims
    // gives with some of the generators it added left out again.
    const int shape = trial % 6;
    // In each run of six trials, shape 0 takes the random base, shape 3 the thinned generators,
    // and shapes 1, 2, 4 and 5 are strong.
    const bool strong = trial % 3 != 0;
    V base = random_points(rng, n, static_cast<int>(rng() % 3));
    V gs = random_generators(rng, n);
    if (shape == 0) {
      base = random_points(rng, n, 1 + static_cast<int>(rng() % n));
    } else {
      const int given = dravel_test::generator_count(gs, n);
      V outbase(n), sgs;
      int newbl = 0, newm = 0;
      long long num = 0;
      dravel::schreier_sims(base.data(), static_cast<int>(base.size()), gs.data(), given, n,
                            outbase.data(), &newbl, sgs, &newm, &num);
      base.assign(outbase.begin(), outbase.begin() + newbl);
      if (strong) {
        gs = sgs;
      } else {
        // All the given generators stay in gs, so leaving out added rows weakens the chain without
        // changing the group.
        for (int k = given; k < newm; ++k) {
          if (rng() % 2) gs.insert(gs.end(), sgs.begin() + k * n, sgs.begin() + (k + 1) * n);
        }
      }
    }
    dravel_test::Chain chain(n, base, gs);
    // Level lists in an order of the caller's own: the generator reaching a point first, and so
    // every transversal element, follows the list order.
    if (trial % 5 == 1) {
      for (std::vector<int>& level : chain.chain_gens)
        std::shuffle(level.begin(), level.end(), rng);
    }
    // Copied after the shuffle and before the operation, so both sides start from the same list
    // order.
    LiteralChain want{n,        chain.bl,         chain.m,         chain.base,
                      chain.GS, chain.chain_gens, chain.chain_lens};
    SCOPED_TRACE("trial " + std::to_string(trial) + (strong ? " strong" : " not strong"));
    if (trial % 4 == 0 && chain.bl >= 2) {
      const int i = 1 + static_cast<int>(rng() % (chain.bl - 1));
      chain.interchange(i);
      literal_interchange(want, i);
    } else {
      const V newbase = random_points(rng, n, static_cast<int>(rng() % (n + 1)));
      chain.basechange(newbase);
      literal_basechange(want, newbase);
    }
    expect_same(chain, want);
  }
}

// Symmetric groups from an n-cycle and a transposition, and products of Riemann-like slot
// groups: their Schreier trees hold long paths, many edges in a row by one generator.
TEST(BasechangeLiteral, AgreesOnLongPathsOfLargerGroups) {
  std::mt19937 rng(2207);
  for (int n : {12, 17, 30}) {
    V cycle(n);
    std::iota(cycle.begin(), cycle.end(), 2);
    cycle[n - 1] = 1;
    V gs = cycle;
    dravel_test::append(gs, dravel_test::cycles(n, {{1, 2}}));
    V start(n - 1);
    std::iota(start.begin(), start.end(), 1);
    V outbase(n), sgs;
    int bl = 0, m = 0;
    long long num = 0;
    dravel::schreier_sims(start.data(), n - 1, gs.data(), 2, n, outbase.data(), &bl, sgs, &m, &num);
    const V base(outbase.begin(), outbase.begin() + bl);
    V shuffled = base;
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    // Both requests rearrange the base. Each level of a symmetric group is transitive on the
    // points left, so conjugation alone can place every point, and the comparison rests on the
    // traced products.
    for (const V& newbase : {V(base.rbegin(), base.rend()), shuffled}) {
      SCOPED_TRACE("degree " + std::to_string(n));
      dravel_test::Chain chain(n, base, sgs);
      LiteralChain want{n,        chain.bl,         chain.m,         chain.base,
                        chain.GS, chain.chain_gens, chain.chain_lens};
      chain.basechange(newbase);
      literal_basechange(want, newbase);
      expect_same(chain, want);
    }
  }
}
