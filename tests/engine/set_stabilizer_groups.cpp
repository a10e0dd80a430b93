// Set stabilisers of random sets in groups that a plain backtrack cannot walk: slot groups of
// many Riemann tensors, Rubik's cube group, wreath products, symmetric and alternating groups
// of large degree, and the Mathieu groups on 11 and 12 points. The strong generating set is
// the one Schreier-Sims makes without a base of our choosing, so the marked points lie
// anywhere in the base or on no base point at all.
//
// The generators found must lie in the group, keep the set and generate a group of the order
// that the structure of the group gives (counted from how the set meets its blocks, cubies or
// tensors); where the group is small enough, they must generate exactly the stabiliser found
// by running through every element.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine.h"
#include "group_testing.h"

namespace {

using dravel_test::Perm;
using V = std::vector<int>;

// ---- group orders as prime factorisations: most of these orders pass 64 bits ---------------

using Order = std::map<int, int>;  // prime -> exponent

void multiply(Order& order, long long factor) {
  for (long long p = 2; p * p <= factor; ++p) {
    for (; factor % p == 0; factor /= p) ++order[static_cast<int>(p)];
  }
  if (factor > 1) ++order[static_cast<int>(factor)];
}

void multiply_factorial(Order& order, int k) {
  for (int i = 2; i <= k; ++i) multiply(order, i);
}

void multiply_power(Order& order, long long factor, int exponent) {
  for (int i = 0; i < exponent; ++i) multiply(order, factor);
}

void divide(Order& order, int prime) {
  if (--order[prime] == 0) order.erase(prime);
}

std::string text(const Order& order) {
  std::string s;
  for (const auto& [p, e] : order) s += " " + std::to_string(p) + "^" + std::to_string(e);
  return s.empty() ? " 1" : s;
}

struct Sgs {
  V base, gens;
  int m = 0;
};

Sgs schreier_sims(const V& gens, int n) {
  Sgs s;
  s.base.resize(n);
  int bl = 0;
  long long num = 0;
  dravel::schreier_sims(nullptr, 0, gens.data(), dravel_test::generator_count(gens, n), n,
                        s.base.data(), &bl, s.gens, &s.m, &num);
  s.base.resize(bl);
  s.gens.resize(static_cast<size_t>(s.m) * n);
  return s;
}

// The order of the group of a strong generating set: the product of its basic orbit lengths.
Order order_of(const Sgs& s, int n) {
  Order order;
  V level = s.gens, orbit(n);
  for (int b : s.base) {
    const int m = dravel_test::generator_count(level, n);
    int len = 0;
    dravel::one_orbit(b, level.data(), m, n, orbit.data(), &len);
    multiply(order, len);
    int kept = 0;
    dravel::stabilizer(&b, 1, level.data(), m, n, level.data(), &kept);
    level.resize(static_cast<size_t>(kept) * n);
  }
  return order;
}

// ---- the groups and the orders of their set stabilisers ------------------------------------

Perm cycles(int n, const std::vector<V>& cs) { return dravel_test::cycles(n, cs); }

V points(int first, int count) {
  V p(count);
  for (int i = 0; i < count; ++i) p[i] = first + i;
  return p;
}

// How many of the given groups of points hold 0, 1, 2, ... marked points.
std::map<int, int> classes_by_marks(const std::vector<V>& groups, const V& marks) {
  std::map<int, int> count;
  for (const V& g : groups) {
    int marked = 0;
    for (int p : g) marked += marks[p - 1];
    ++count[marked];
  }
  return count;
}

struct Case {
  std::string name;
  int n;
  V gens;
  // The stabiliser's order for the 0/1 marks of n points; empty where only brute force counts.
  std::function<Order(const V& marks)> stabiliser_order;
};

Case symmetric(int n) {
  return {"Sym(" + std::to_string(n) + ")", n,
          [&] {
            V gs;
            dravel_test::append(gs, cycles(n, {points(1, n)}));
            dravel_test::append(gs, cycles(n, {{1, 2}}));
            return gs;
          }(),
          [n](const V& marks) {
            const int k = static_cast<int>(std::count(marks.begin(), marks.end(), 1));
            Order order;
            multiply_factorial(order, k);
            multiply_factorial(order, n - k);
            return order;
          }};
}

// Odd degree: a 3-cycle and an n-cycle generate the even permutations. The stabiliser in
// Sym(n) holds an odd permutation when either part has two points, and then half of it is even.
Case alternating(int n) {
  Case c = symmetric(n);
  c.name = "Alt(" + std::to_string(n) + ")";
  c.gens.clear();
  dravel_test::append(c.gens, cycles(n, {points(1, n)}));
  dravel_test::append(c.gens, cycles(n, {{1, 2, 3}}));
  auto in_sym = c.stabiliser_order;
  c.stabiliser_order = [in_sym, n](const V& marks) {
    Order order = in_sym(marks);
    const int k = static_cast<int>(std::count(marks.begin(), marks.end(), 1));
    if (k >= 2 || n - k >= 2) divide(order, 2);
    return order;
  };
  return c;
}

// Sym(a) wr Sym(b) on b blocks of a consecutive points. An element keeping the set permutes
// the blocks that hold j marked points among themselves and, inside each, the marked and the
// unmarked points.
Case wreath(int a, int b) {
  const int n = a * b;
  V gs;
  dravel_test::append(gs, cycles(n, {points(1, a)}));
  dravel_test::append(gs, cycles(n, {{1, 2}}));
  std::vector<V> block_cycle, block_swap;
  for (int s = 1; s <= a; ++s) {
    V c;
    for (int i = 0; i < b; ++i) c.push_back(a * i + s);
    block_cycle.push_back(c);
    block_swap.push_back({s, a + s});
  }
  dravel_test::append(gs, cycles(n, block_cycle));
  dravel_test::append(gs, cycles(n, block_swap));
  std::vector<V> blocks;
  for (int i = 0; i < b; ++i) blocks.push_back(points(a * i + 1, a));
  return {"Sym(" + std::to_string(a) + ") wr Sym(" + std::to_string(b) + ")", n, gs,
          [a, blocks](const V& marks) {
            Order order;
            for (const auto& [j, count] : classes_by_marks(blocks, marks)) {
              multiply_factorial(order, count);
              for (int i = 0; i < count; ++i) {
                multiply_factorial(order, j);
                multiply_factorial(order, a - j);
              }
            }
            return order;
          }};
}

// k exchangeable Riemann tensors on slots 4t+1..4t+4 and the sign pair. Every element's sign
// is the parity of its slot permutation (the pair symmetries (ab), (cd) are odd and carry the
// minus sign, (ac)(bd) and the exchanges are even and do not). An element keeping the set
// exchanges tensors whose marked slots match under the tensor's eight symmetries D, and maps
// each onto its image by one of the |D_P| elements of D that do it (P the tensor's marked
// slots, D_P their stabiliser in D). When exactly one sign point is marked the element must be
// even: half of them when some D_P holds an odd element, else all.
Case riemann(int k) {
  const dravel_test::SlotGroup slots = dravel_test::riemann_product(k);
  const Perm ab = {2, 1, 3, 4}, cd = {1, 2, 4, 3}, pairs = {3, 4, 1, 2};
  V local;
  for (const Perm& g : {ab, cd, pairs}) dravel_test::append(local, g);
  std::vector<Perm> symmetries;
  for (const Perm& g : dravel_test::closure(local, 4)) symmetries.push_back(g);
  auto odd = [](const Perm& g) {
    int inversions = 0;
    for (int i = 0; i < 4; ++i) {
      for (int j = i + 1; j < 4; ++j) inversions += g[i] > g[j];
    }
    return inversions % 2 == 1;
  };
  auto image = [](const Perm& g, int pattern) {
    int out = 0;
    for (int s = 0; s < 4; ++s) {
      if (pattern >> s & 1) out |= 1 << (g[s] - 1);
    }
    return out;
  };
  const int n = slots.n;
  return {"Riemann tensors k=" + std::to_string(k), n, slots.gens, [=](const V& marks) {
            std::map<int, int> tensors_of_kind;  // least image of the pattern -> tensors
            Order order;
            bool some_odd = false;
            for (int t = 0; t < k; ++t) {
              int pattern = 0;
              for (int s = 0; s < 4; ++s) pattern |= marks[4 * t + s] << s;
              int least = pattern, stabiliser = 0;
              for (const Perm& g : symmetries) {
                least = std::min(least, image(g, pattern));
                if (image(g, pattern) == pattern) {
                  ++stabiliser;
                  some_odd = some_odd || odd(g);
                }
              }
              multiply(order, stabiliser);
              ++tensors_of_kind[least];
            }
            for (const auto& [kind, count] : tensors_of_kind) multiply_factorial(order, count);
            if (marks[n - 2] != marks[n - 1] && some_odd) divide(order, 2);
            return order;
          }};
}

// The 48 movable facets of Rubik's cube under its six face turns. A cubie is the set of facets
// that the same turns move. The group is every orientation-keeping map of corner cubies with
// twists adding to 0 (mod 3) and of edge cubies with flips adding to 0 (mod 2), the cubie
// permutations of corners and edges of one parity. An element keeping the set permutes the
// cubies with j marked facets among themselves, each by one of s_j cubie maps (3 or 2 when
// the cubie is wholly marked or unmarked, else 1). The twists of such maps add up to 0 unless
// a cubie is wholly (un)marked, when a lone twist divides the count by 3 (flip: by 2). The
// parities of the corner and edge permutations must agree: one half survives when either part
// can permute two cubies of one class.
Case rubik() {
  const int n = 48;
  const std::vector<std::vector<V>> faces = {
      {{1, 3, 8, 6}, {2, 5, 7, 4}, {9, 33, 25, 17}, {10, 34, 26, 18}, {11, 35, 27, 19}},
      {{9, 11, 16, 14}, {10, 13, 15, 12}, {1, 17, 41, 40}, {4, 20, 44, 37}, {6, 22, 46, 35}},
      {{17, 19, 24, 22}, {18, 21, 23, 20}, {6, 25, 43, 16}, {7, 28, 42, 13}, {8, 30, 41, 11}},
      {{25, 27, 32, 30}, {26, 29, 31, 28}, {3, 38, 43, 19}, {5, 36, 45, 21}, {8, 33, 48, 24}},
      {{33, 35, 40, 38}, {34, 37, 39, 36}, {3, 9, 46, 32}, {2, 12, 47, 29}, {1, 14, 48, 27}},
      {{41, 43, 48, 46}, {42, 45, 47, 44}, {14, 22, 30, 38}, {15, 23, 31, 39}, {16, 24, 32, 40}},
  };
  V gs;
  for (const auto& f : faces) dravel_test::append(gs, cycles(n, f));
  std::map<int, V> by_turns;  // turns moving the facet, as bits -> facets
  for (int p = 1; p <= n; ++p) {
    int turns = 0;
    for (int f = 0; f < 6; ++f) turns |= (gs[f * n + p - 1] != p) << f;
    by_turns[turns].push_back(p);
  }
  std::vector<V> corners, edges;
  for (const auto& [turns, cubie] : by_turns)
    (cubie.size() == 3 ? corners : edges).push_back(cubie);
  return {"Rubik's cube", n, gs, [corners, edges](const V& marks) {
            Order order;
            bool odd_possible = false;
            auto part = [&](const std::vector<V>& cubies, int facets) {
              bool lone_turn = false;
              for (const auto& [j, count] : classes_by_marks(cubies, marks)) {
                const bool whole = j == 0 || j == facets;
                multiply_factorial(order, count);
                if (whole) multiply_power(order, facets, count);
                lone_turn = lone_turn || whole;
                odd_possible = odd_possible || count >= 2;
              }
              if (lone_turn) divide(order, facets);
            };
            part(corners, 3);
            part(edges, 2);
            if (odd_possible) divide(order, 2);
            return order;
          }};
}

Case mathieu(int n) {
  V gs;
  dravel_test::append(gs, cycles(n, {points(1, 11)}));
  dravel_test::append(gs, cycles(n, {{3, 7, 11, 8}, {4, 10, 5, 6}}));
  if (n == 12) {
    dravel_test::append(gs, cycles(n, {{1, 12}, {2, 11}, {3, 6}, {4, 8}, {5, 9}, {7, 10}}));
  }
  return {"M" + std::to_string(n), n, gs, nullptr};
}

std::vector<Case> cases() {
  return {riemann(10), riemann(25), rubik(), wreath(2, 50), wreath(3, 20), wreath(5, 10),
          wreath(10, 5), symmetric(100), alternating(51), mathieu(11), mathieu(12),
          // small enough to check the counted orders against every element
          riemann(2), wreath(2, 4), wreath(3, 3)};
}

bool keeps(const Perm& g, const V& marks) {
  for (size_t p = 0; p < g.size(); ++p) {
    if (marks[p] != marks[g[p] - 1]) return false;
  }
  return true;
}

TEST(SetStabiliserOfRandomSets, GeneratesTheStabiliserInGroupsTooLargeToWalk) {
  constexpr int kSetsPerGroup = 6;
  constexpr long long kBruteForceOrder = 200000;
  std::mt19937 rng(1806);
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const int n = c.n;
    const Sgs group = schreier_sims(c.gens, n);
    const Order group_order = order_of(group, n);
    // The structure the counts rely on: with nothing marked they give the group's order.
    if (c.stabiliser_order) {
      ASSERT_EQ(text(c.stabiliser_order(V(n, 0))), text(group_order));
    }
    long long capped_order = 1;  // the order, or a number above kBruteForceOrder
    for (const auto& [p, e] : group_order) {
      for (int i = 0; i < e && capped_order <= kBruteForceOrder; ++i) capped_order *= p;
    }
    const bool small = capped_order <= kBruteForceOrder;
    dravel_test::Group elements;
    if (small || !c.stabiliser_order) elements = dravel_test::closure(c.gens, n);

    for (int trial = 0; trial < kSetsPerGroup; ++trial) {
      V set(n);
      for (int p = 1; p <= n; ++p) set[p - 1] = p;
      std::shuffle(set.begin(), set.end(), rng);
      set.resize(2 + rng() % (n / 2 - 1));
      V marks(n, 0);
      for (int p : set) marks[p - 1] = 1;
      std::sort(set.begin(), set.end());
      SCOPED_TRACE(::testing::PrintToString(set));

      V K(group.gens.size());
      int Km = -1;
      long long count = 0;
      dravel::search(group.base.data(), static_cast<int>(group.base.size()), group.gens.data(),
                     group.m, n, 4, marks.data(), static_cast<int>(set.size()), 1, K, &Km, &count);
      ASSERT_GE(Km, 0);
      K.resize(static_cast<size_t>(Km) * n);
      for (int k = 0; k < Km; ++k) {
        const Perm g = dravel_test::generator(K, k, n);
        EXPECT_FALSE(dravel_test::is_identity(g));
        EXPECT_TRUE(keeps(g, marks));
        EXPECT_EQ(
            dravel::perm_member(g.data(), group.base.data(), static_cast<int>(group.base.size()),
                                group.gens.data(), group.m, n),
            1);
      }
      const Order found = Km == 0 ? Order{} : order_of(schreier_sims(K, n), n);
      if (c.stabiliser_order) {
        EXPECT_EQ(text(found), text(c.stabiliser_order(marks)));
      }
      if (!elements.empty()) {
        dravel_test::Group stabiliser;
        for (const Perm& g : elements) {
          if (keeps(g, marks)) stabiliser.insert(g);
        }
        EXPECT_EQ(dravel_test::closure(K, n), stabiliser);
      }
    }
  }
}

}  // namespace
