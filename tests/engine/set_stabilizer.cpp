#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine.h"
#include "group_testing.h"

namespace {

using dravel_test::Group;
using dravel_test::Perm;

// All 24 permutations of 1..4 as the strong generating set that Schreier-Sims gives for the
// base 1, 2 and the generators (2,3,4,1), (2,1,3,4).
const std::vector<int> kBase4 = {1, 2, 3};
const std::vector<int> kSym4 = {2, 3, 4, 1, 2, 1, 3, 4, 1, 4, 2, 3, 1, 2, 4, 3};

struct SearchResult {
  std::vector<int> K;
  int Km = -1;
  long long count = 0;
};

SearchResult set_stabilizer(const std::vector<int>& base, const std::vector<int>& gens, int n,
                            const std::vector<int>& marks) {
  SearchResult r;
  const int m = static_cast<int>(gens.size()) / n;
  r.K.assign(gens.size(), -7);  // the caller's block: room for m generators
  dravel::search(base.data(), static_cast<int>(base.size()), gens.data(), m, n, 4, marks.data(),
                 static_cast<int>(marks.size()), 1, r.K, &r.Km, &r.count);
  return r;
}

// The counts are those of the search that cuts every branch whose base image already sends a
// marked point to an unmarked one or the reverse (on all of Sym(4) no branch that keeps the
// images of its base points loses every element keeping the set); the plain backtrack tests
// 12, 12, 3 and 23 full base images here and finds the same generators.
TEST(SetStabilizerSearch, WorkedExamplesOnAllPermutationsOfFourPoints) {
  struct Case {
    const char* name;
    std::vector<int> marks;
    std::vector<int> K;
    long long count;
  };
  const Case cases[] = {
      {"pair {1,2}", {1, 1, 0, 0}, {1, 2, 4, 3, 2, 1, 3, 4}, 2},
      {"point {2}", {0, 1, 0, 0}, {1, 2, 4, 3, 3, 2, 4, 1}, 2},
      {"every point", {1, 1, 1, 1}, {1, 2, 4, 3, 1, 3, 4, 2, 2, 3, 4, 1}, 3},
      {"no point", {0, 0, 0, 0}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SearchResult r = set_stabilizer(kBase4, kSym4, 4, c.marks);
    EXPECT_EQ(r.Km * 4, static_cast<int>(c.K.size()));
    EXPECT_EQ(r.K, c.K);
    EXPECT_EQ(r.count, c.count);
  }
}

TEST(SetStabilizerSearch, EmptyBaseTestsNothing) {
  const SearchResult r = set_stabilizer({}, kSym4, 4, {1, 1, 0, 0});
  EXPECT_EQ(r.Km, 0);
  EXPECT_TRUE(r.K.empty());
  EXPECT_EQ(r.count, 0);
}

TEST(SetStabilizerSearch, CountOnlyGrows) {
  std::vector<int> K;
  int Km = 0;
  long long count = 100;
  const std::vector<int> marks = {1, 1, 0, 0};
  dravel::search(kBase4.data(), 3, kSym4.data(), 4, 4, 4, marks.data(), 4, 1, K, &Km, &count);
  EXPECT_EQ(count, 102);
  EXPECT_EQ(Km, 2);
}

struct Sgs {
  std::vector<int> base;
  std::vector<int> gens;
};

Sgs strong_generating_set(const std::vector<int>& base, const std::vector<int>& gens, int n) {
  Sgs sgs;
  sgs.base.resize(n);
  sgs.gens = gens;
  int bl = 0;
  int m = 0;
  long long num = 0;
  dravel::schreier_sims(base.data(), static_cast<int>(base.size()), gens.data(),
                        dravel_test::generator_count(gens, n), n, sgs.base.data(), &bl, sgs.gens,
                        &m, &num);
  sgs.base.resize(bl);
  sgs.gens.resize(static_cast<size_t>(m) * n);
  return sgs;
}

// A few random generators, on all points or on part of them (several orbits, fixed points).
std::vector<int> random_group(std::mt19937& rng, int n) {
  std::vector<int> gens;
  const int m = 1 + static_cast<int>(rng() % 3);
  for (int k = 0; k < m; ++k) {
    std::vector<int> support;
    for (int p = 1; p <= n; ++p) {
      if (rng() % 3 != 0) support.push_back(p);
    }
    if (rng() % 2 == 0 || support.size() < 2) {
      dravel_test::append(gens, dravel_test::random_generators(rng, 1, n));
    } else {
      dravel_test::append(gens, dravel_test::random_perm_on(rng, n, support));
    }
  }
  return gens;
}

Group generated(const std::vector<int>& K, int Km, int n) {
  return dravel_test::closure(K.data(), Km, n);
}

TEST(SetStabilizerSearch, GeneratesTheSetStabiliserOfRandomGroups) {
  std::mt19937 rng(1221);
  for (int trial = 0; trial < 400; ++trial) {
    const int n = 2 + trial % 6;
    const std::vector<int> gens = random_group(rng, n);
    std::vector<int> base_prefix;
    if (trial % 2 == 1) base_prefix.push_back(1 + static_cast<int>(rng() % n));
    const Sgs sgs = strong_generating_set(base_prefix, gens, n);
    std::vector<int> marks(n);
    for (int& mark : marks) mark = static_cast<int>(rng() % 2);
    SCOPED_TRACE(::testing::Message() << "trial " << trial << ", degree " << n);

    const SearchResult r = set_stabilizer(sgs.base, sgs.gens, n, marks);

    Group stabiliser;
    const bool any_marked = std::count(marks.begin(), marks.end(), 1) > 0;
    for (const Perm& g : dravel_test::closure(gens, n)) {
      bool keeps = true;
      for (int p = 1; p <= n; ++p) keeps = keeps && (!marks[p - 1] || marks[g[p - 1] - 1]);
      if (keeps && any_marked) stabiliser.insert(g);
    }
    if (!any_marked) stabiliser.insert(dravel_test::identity_perm(n));
    ASSERT_GE(r.Km, 0);
    for (int k = 0; k < r.Km; ++k) {
      const Perm g = dravel_test::generator(r.K, k, n);
      EXPECT_FALSE(dravel_test::is_identity(g));
      EXPECT_TRUE(dravel_test::contains(stabiliser, g));
    }
    EXPECT_EQ(generated(r.K, r.Km, n), stabiliser);
  }
}

TEST(SetStabilizerSearch, GrowsTheCallersBlockBeyondItsGenerators) {
  // The symmetries of a square, as two strong generators; the search needs three.
  const std::vector<int> base = {1, 2};
  const std::vector<int> gens = {4, 1, 2, 3, 1, 4, 3, 2};
  const SearchResult r = set_stabilizer(base, gens, 4, {1, 1, 1, 1});
  EXPECT_EQ(r.Km, 3);
  EXPECT_EQ(r.K.size(), 12u);
  EXPECT_EQ(generated(r.K, r.Km, 4), dravel_test::closure(gens, 4));
}

// The search as a plain backtrack that rebuilds the element of every node from its base image
// and recomputes every basic orbit; the engine derives each element from its parent's instead
// and must find the same elements in the same order. For type 4 the engine also cuts every
// branch whose images break the marks, and branches that it proves to hold no element keeping
// them; it then tests at most the full base images of the plain backtrack whose images keep
// the marks (cut_count), none when nothing is marked, and at least the one of each generator
// it finds.
struct Reference {
  const std::vector<int>& base;
  const std::vector<int>& gens;
  int n;
  int type;
  const std::vector<int>& data;
  int datalen;
  std::vector<int> K;
  int Km = 0;
  long long count = 0;
  long long cut_count = 0;
  // Images from this position on are chosen by the search itself and checked by the cut.
  size_t first_chosen = 0;

  int bl() const { return static_cast<int>(base.size()); }
  bool keeps_marks(const std::vector<int>& images) const {
    for (size_t j = first_chosen; j < images.size(); ++j) {
      if ((data[images[j] - 1] != 0) != (data[base[j] - 1] != 0)) return false;
    }
    return true;
  }
  std::vector<int> basic_orbit(int depth) const {
    const std::vector<int> fixing = dravel_test::generators_fixing(
        base.data(), depth - 1, gens.data(), dravel_test::generator_count(gens, n), n);
    std::vector<int> orbit(n);
    int len = 0;
    dravel::one_orbit(base[depth - 1], fixing.data(), dravel_test::generator_count(fixing, n), n,
                      orbit.data(), &len);
    orbit.resize(len);
    return orbit;
  }
  void generate(int depth, const std::vector<int>& prefix, int& found_flag) {
    Perm g(n);
    dravel::from_base_image(prefix.data(), static_cast<int>(prefix.size()), base.data(), bl(),
                            gens.data(), dravel_test::generator_count(gens, n), n, g.data());
    if (depth == bl() + 1) {
      ++count;
      if (type == 4 && keeps_marks(prefix)) ++cut_count;
      if (!dravel_test::is_identity(g) &&
          dravel::property(g.data(), n, type, data.data(), datalen)) {
        dravel_test::append(K, g);
        ++Km;
        found_flag = 1;
      }
      return;
    }
    for (int x : basic_orbit(depth)) {
      const int gamma = g[x - 1];
      if (type == 1 && static_cast<int>(prefix.size()) < datalen &&
          gamma != data[prefix.back() - 1]) {
        continue;
      }
      std::vector<int> longer = prefix;
      longer.push_back(gamma);
      generate(depth + 1, longer, found_flag);
      if (found_flag == 1) break;
    }
  }
  void search() {
    for (int d = bl(); d >= 1; --d) {
      const std::vector<int> orbit = basic_orbit(d);
      for (size_t i = 1; i < orbit.size(); ++i) {
        std::vector<int> k_orbit(n), sorted(n);
        int len = 0;
        dravel::one_orbit(orbit[i], K.data(), Km, n, k_orbit.data(), &len);
        dravel::sortB(k_orbit.data(), sorted.data(), len, base.data(), bl());
        if (sorted[0] != orbit[i]) continue;
        std::vector<int> prefix(base.begin(), base.begin() + d - 1);
        prefix.push_back(orbit[i]);
        int found_flag = 0;
        generate(d + 1, prefix, found_flag);
      }
    }
    // With nothing marked the whole search is cut: no element can have the property.
    if (std::none_of(data.begin(), data.end(), [](int mark) { return mark != 0; })) cut_count = 0;
  }
};

TEST(SetStabilizerSearch, MeetsTheNodesOfThePlainBacktrack) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 200; ++trial) {
    const int n = 2 + trial % 7;
    const Sgs sgs = strong_generating_set({}, random_group(rng, n), n);
    const int m = dravel_test::generator_count(sgs.gens, n);
    const int bl = static_cast<int>(sgs.base.size());
    // Set marks, or a permutation to commute with whose first base points follow it or not.
    const int type = trial % 3 == 0 ? 1 : 4;
    std::vector<int> data(n);
    if (type == 1) {
      data = dravel_test::random_perm(rng, n);
    } else {
      for (int& mark : data) mark = static_cast<int>(rng() % 2);
    }
    const int datalen = static_cast<int>(rng() % (n + 1));
    SCOPED_TRACE(::testing::Message() << "trial " << trial << ", type " << type);

    Reference plain{sgs.base, sgs.gens, n, type, data, datalen, {}, 0, 0, 0, 0};
    plain.search();
    std::vector<int> K(sgs.gens.size());
    int Km = -1;
    long long count = 0;
    dravel::search(sgs.base.data(), bl, sgs.gens.data(), m, n, type, data.data(), datalen, 1, K,
                   &Km, &count);
    EXPECT_EQ(Km, plain.Km);
    EXPECT_EQ(K, plain.K);
    if (type == 4) {
      EXPECT_LE(count, plain.cut_count);
      EXPECT_GE(count, Km);
    } else {
      EXPECT_EQ(count, plain.count);
    }

    // generate on its own, below any list of points, base image or not.
    for (int depth = 2; depth <= bl + 1; ++depth) {
      std::vector<int> prefix(depth - 1);
      for (int& p : prefix) p = 1 + static_cast<int>(rng() % n);
      Reference below{
          sgs.base, sgs.gens, n, type, data, datalen, {}, 0, 0, 0, static_cast<size_t>(depth - 1)};
      int expected_flag = 0;
      below.generate(depth, prefix, expected_flag);
      std::vector<int> found;
      int found_m = 0;
      int found_flag = 0;
      long long found_count = 0;
      dravel::generate(sgs.base.data(), bl, sgs.gens.data(), m, n, type, data.data(), datalen, 1,
                       depth, prefix.data(), depth - 1, found, &found_m, &found_flag, &found_count);
      EXPECT_EQ(found, below.K);
      EXPECT_EQ(found_flag, expected_flag);
      if (type == 4) {
        EXPECT_LE(found_count, below.cut_count);
        EXPECT_GE(found_count, found_m);
      } else {
        EXPECT_EQ(found_count, below.count);
      }
    }
  }
}

// Imprimitive groups and tensor slot groups, where marked points off the base let the search
// skip subtrees by the orbits of a level's group: over every set of points it must find the
// plain backtrack's generators in the plain backtrack's order, and test fewer base images.
TEST(SetStabilizerSearch, KeepsThePlainBacktracksGeneratorsWhereOrbitsCutSubtrees) {
  using dravel_test::cycles;
  struct Case {
    const char* name;
    int n;
    std::vector<std::vector<std::vector<int>>> gens;  // each generator as its cycles
  };
  const Case cases[] = {
      {"Sym(2) wr Sym(3)", 6, {{{1, 2}}, {{1, 3, 5}, {2, 4, 6}}, {{1, 3}, {2, 4}}}},
      {"Sym(3) wr Sym(2)", 6, {{{1, 2, 3}}, {{1, 2}}, {{1, 4}, {2, 5}, {3, 6}}}},
      {"two Riemann tensors",
       10,
       {{{1, 2}, {9, 10}},
        {{3, 4}, {9, 10}},
        {{1, 3}, {2, 4}},
        {{1, 5}, {2, 6}, {3, 7}, {4, 8}},
        {{5, 6}, {9, 10}},
        {{7, 8}, {9, 10}},
        {{5, 7}, {6, 8}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = c.n;
    std::vector<int> gens;
    for (const auto& g : c.gens) dravel_test::append(gens, cycles(n, g));
    const Sgs sgs = strong_generating_set({}, gens, n);
    const int m = dravel_test::generator_count(sgs.gens, n);
    long long tested = 0, plain_tested = 0;
    for (int set = 1; set < 1 << n; ++set) {
      std::vector<int> marks(n);
      for (int p = 0; p < n; ++p) marks[p] = set >> p & 1;
      SCOPED_TRACE(::testing::PrintToString(marks));
      Reference plain{sgs.base, sgs.gens, n, 4, marks, n, {}, 0, 0, 0, 0};
      plain.search();
      std::vector<int> K;
      int Km = -1;
      long long count = 0;
      dravel::search(sgs.base.data(), static_cast<int>(sgs.base.size()), sgs.gens.data(), m, n, 4,
                     marks.data(), n, 1, K, &Km, &count);
      EXPECT_EQ(Km, plain.Km);
      EXPECT_EQ(K, plain.K);
      tested += count;
      plain_tested += plain.cut_count;
    }
    EXPECT_LT(tested, plain_tested);
  }
}

// The centraliser search prunes every image that an element commuting with data could not
// have; on a base that runs along a cycle of data it loses none of them.
TEST(CentraliserSearch, BaseAlongACycleOfDataFindsTheCentraliser) {
  std::mt19937 rng(77);
  for (int trial = 0; trial < 300; ++trial) {
    const int n = 2 + trial % 6;
    const std::vector<int> gens = random_group(rng, n);
    const Group group = dravel_test::closure(gens, n);
    // Half the trials take data from the group, the others any permutation of the points.
    Perm data;
    if (trial % 2 == 0) {
      auto it = group.begin();
      std::advance(it, rng() % group.size());
      data = *it;
    } else {
      data = dravel_test::random_perm(rng, n);
    }
    // The longest cycle of data, listed along data from its smallest point.
    std::vector<int> cycle;
    for (int start = 1; start <= n; ++start) {
      std::vector<int> c = {start};
      while (data[c.back() - 1] != start) c.push_back(data[c.back() - 1]);
      if (c.size() > cycle.size()) cycle = c;
    }
    const Sgs sgs = strong_generating_set(cycle, gens, n);
    SCOPED_TRACE(::testing::Message() << "trial " << trial << ", degree " << n);
    ASSERT_TRUE(std::equal(cycle.begin(), cycle.end(), sgs.base.begin()));

    std::vector<int> K;
    int Km = -1;
    long long count = 0;
    dravel::search(sgs.base.data(), static_cast<int>(sgs.base.size()), sgs.gens.data(),
                   dravel_test::generator_count(sgs.gens, n), n, 1, data.data(),
                   static_cast<int>(cycle.size()), 1, K, &Km, &count);

    Group centraliser;
    for (const Perm& g : group) {
      if (dravel_test::compose(g, data) == dravel_test::compose(data, g)) centraliser.insert(g);
    }
    EXPECT_EQ(generated(K, Km, n), centraliser);
  }
}

TEST(FromBaseImage, BuildsTheElementOfABaseImage) {
  struct Case {
    std::vector<int> images;
    Perm expected;
  };
  const Case cases[] = {
      {{2, 1}, {2, 1, 3, 4}},
      {{3}, {3, 4, 1, 2}},
      {{4, 3, 1}, {4, 3, 1, 2}},
      {{}, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    Perm out(4, 0);
    dravel::from_base_image(c.images.data(), static_cast<int>(c.images.size()), kBase4.data(), 3,
                            kSym4.data(), 4, 4, out.data());
    EXPECT_EQ(out, c.expected);
  }
}

TEST(SortedSchreierVector, RootsEveryOrbitAtItsLeastPointInBaseOrder) {
  // a exchanges 2 and 3, b exchanges 1 and 2: orbits {1,2,3} and {4}.
  const std::vector<int> gens = {1, 3, 2, 4, 2, 1, 3, 4};
  const std::vector<int> order = {3};
  std::vector<int> nu(16, -1);
  std::vector<int> w(4, -1);
  dravel::sorted_schreier_vector(4, order.data(), 1, gens.data(), 2, 4, nu.data(), w.data());
  EXPECT_EQ(w, (std::vector<int>{2, 3, 0, 0}));
  EXPECT_EQ(nu, (std::vector<int>{2, 1, 3, 4, 1, 3, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// from_base_image builds only the orbit it traces; it must agree with the element built from
// the Schreier data of every orbit, also for lists that are no base image.
Perm from_base_image_reference(const std::vector<int>& images, const std::vector<int>& base,
                               const std::vector<int>& gens, int n) {
  const int m = static_cast<int>(gens.size()) / n;
  const int bl = static_cast<int>(base.size());
  std::vector<int> working = images;
  Perm out(n), u(n), u_inv(n), next(n);
  dravel::range(out.data(), n);
  std::vector<int> level(gens.size()), nu(n * n), w(n);
  for (int i = 1; i <= static_cast<int>(images.size()); ++i) {
    int level_m = 0;
    dravel::stabilizer(base.data(), i - 1, gens.data(), m, n, level.data(), &level_m);
    dravel::sorted_schreier_vector(working[i - 1], base.data() + i - 1, bl - i + 1, level.data(),
                                   level_m, n, nu.data(), w.data());
    dravel::trace_schreier(working[i - 1], nu.data(), w.data(), u.data(), n);
    dravel::product(u.data(), out.data(), next.data(), n);
    out = next;
    dravel::inverse(u.data(), u_inv.data(), n);
    for (int& p : working) p = dravel::onpoints(p, u_inv.data(), n);
  }
  return out;
}

TEST(FromBaseImage, AgreesWithTheSchreierDataOfEveryOrbit) {
  // Every list of up to three points of 1..4, repeats included, on two groups: all
  // permutations, and one with several orbits at every level.
  const std::vector<int> two_orbits_base = {1, 3};
  const std::vector<int> two_orbits = {2, 1, 3, 4, 1, 2, 4, 3};
  struct Group {
    const std::vector<int>& base;
    const std::vector<int>& gens;
  };
  for (const Group& g : {Group{kBase4, kSym4}, Group{two_orbits_base, two_orbits}}) {
    const int bl = static_cast<int>(g.base.size());
    for (int code = 0; code < 4 * 4 * 4; ++code) {
      for (int k = 0; k <= bl; ++k) {
        std::vector<int> images;
        for (int i = 0, c = code; i < k; ++i, c /= 4) images.push_back(c % 4 + 1);
        Perm out(4, 0);
        dravel::from_base_image(images.data(), k, g.base.data(), bl, g.gens.data(),
                                static_cast<int>(g.gens.size()) / 4, 4, out.data());
        EXPECT_EQ(out, from_base_image_reference(images, g.base, g.gens, 4));
      }
    }
  }
}

TEST(Property, TypesOtherThanCommutingAndSetMappingNeverHold) {
  const Perm id = {1, 2, 3, 4};
  const Perm swap34 = {1, 2, 4, 3};
  const std::vector<int> none = {0, 0, 0, 0};
  const std::vector<int> pair = {1, 1, 0, 0};
  EXPECT_EQ(dravel::property(id.data(), 4, 4, none.data(), 4), 0);
  EXPECT_EQ(dravel::property(swap34.data(), 4, 4, none.data(), 4), 0);
  EXPECT_NE(dravel::property(swap34.data(), 4, 4, pair.data(), 4), 0);
  EXPECT_EQ(dravel::property(kSym4.data(), 4, 4, pair.data(), 4), 0);  // (2,3,4,1) moves 2 to 3
  for (int type : {0, 2, 3, 5}) EXPECT_EQ(dravel::property(id.data(), 4, type, id.data(), 4), 0);
  const Perm swap12 = {2, 1, 3, 4};
  const Perm cycle = {2, 3, 4, 1};
  EXPECT_EQ(dravel::property(swap34.data(), 4, 1, swap12.data(), 0), 1);
  EXPECT_EQ(dravel::property(swap34.data(), 4, 1, cycle.data(), 0), 0);
}

}  // namespace
