// One answer for every configuration of a double coset, whatever the slot group and its
// generating set: factors whose first slot has no symmetry, strong generating sets whose
// generators fix no base prefix, and slot groups holding the bare exchange of the sign pair.
// Checked against the double coset enumerated element by element.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "canonical_testing.h"
#include "engine.h"
#include "group_testing.h"

using dravel_test::canonical_form;
using dravel_test::closure;
using dravel_test::compose;
using dravel_test::Group;
using dravel_test::invert;
using dravel_test::negated;
using dravel_test::Perm;
using V = std::vector<int>;

namespace {

using Call = dravel_test::IndexConfiguration;

Perm zero(int n) { return Perm(static_cast<size_t>(n), 0); }

struct Example {
  const char* what;
  Call call;
  Perm perm;
  Perm expected;
};

// A call with one dummy set (or none) and no repeated indices.
Call one_dummy_set(int SGSQ, int n, V base, V GS, V freeps, V dummies, int mQ) {
  Call c;
  c.SGSQ = SGSQ;
  c.n = n;
  c.base = std::move(base);
  c.GS = std::move(GS);
  c.freeps = std::move(freeps);
  if (!dummies.empty()) {
    c.vds = {static_cast<int>(dummies.size())};
    c.mQ = {mQ};
  }
  c.dummies = std::move(dummies);
  return c;
}

// Two factors Γ^x_ab Γ^y_ab, each symmetric in its last two slots, exchangeable.
Call gamma_gamma() {
  return one_dummy_set(0, 8, {},
                       {1, 3, 2, 4, 5, 6, 7, 8, 1, 2, 3, 4, 6, 5, 7, 8, 4, 5, 6, 1, 2, 3, 7, 8},
                       {1, 2}, {3, 4, 5, 6}, 1);
}

// M_ax M^a_y: two exchangeable factors of two slots without symmetry.
Call m_m() { return one_dummy_set(0, 6, {}, {3, 4, 1, 2, 5, 6}, {1, 2}, {3, 4}, 1); }

// A strong generating set for base 1, 2, 3, 4 none of whose generators fixes slot 3,
// though the stabiliser of slot 3 is not trivial.
Call no_generator_fixes_slot_3() {
  return one_dummy_set(1, 6, {1, 2, 3, 4}, {1, 2, 4, 3, 6, 5, 2, 1, 4, 3, 5, 6}, {2, 4}, {3, 1}, 1);
}

Call bare_sign_exchange() { return one_dummy_set(0, 3, {}, {1, 3, 2}, {1}, {}, 0); }

}  // namespace

TEST(canonical_perm_ext, EquivalentConfigurationsOfFormerlyMissedCases) {
  const Example examples[] = {
      {"ΓΓ", gamma_gamma(), {1, 3, 5, 2, 4, 6, 7, 8}, {2, 3, 6, 1, 5, 4, 7, 8}},
      {"ΓΓ, factors exchanged", gamma_gamma(), {2, 3, 5, 1, 4, 6, 7, 8}, {2, 3, 6, 1, 5, 4, 7, 8}},
      {"MM", m_m(), {3, 1, 4, 2, 5, 6}, {3, 1, 4, 2, 5, 6}},
      {"MM, factors exchanged", m_m(), {3, 2, 4, 1, 5, 6}, {3, 1, 4, 2, 5, 6}},
      {"slot 3 unfixed", no_generator_fixes_slot_3(), {1, 3, 4, 2, 6, 5}, zero(6)},
      {"slot 3 unfixed, equivalent", no_generator_fixes_slot_3(), {1, 3, 4, 2, 5, 6}, zero(6)},
      {"bare sign exchange", bare_sign_exchange(), {1, 2, 3}, zero(3)},
  };
  for (const Example& e : examples) EXPECT_EQ(canonical_form(e.call, e.perm), e.expected) << e.what;
}

TEST(canonical_perm_ext, BareSignExchangeAmongDummies) {
  // The zero result also with dummy indices to rename, when the double-coset search on
  // its own would find nothing wrong.
  Call c = one_dummy_set(0, 4, {}, {1, 2, 4, 3}, {}, {1, 2}, 0);
  EXPECT_EQ(canonical_form(c, {2, 1, 3, 4}), zero(4));
  // As a strong generating set its base holds a point of the sign pair.
  c.SGSQ = 1;
  c.base = {3};
  EXPECT_EQ(canonical_form(c, {2, 1, 3, 4}), zero(4));
}

namespace {

// A random configuration of the names 1 .. n-2 on the call's slot group, with at most
// three free indices and dummy sets of at most four pairs.
Perm random_configuration(std::mt19937& rng, Call& c) {
  dravel_test::describe(c.text, "SGSQ", {c.SGSQ});
  dravel_test::describe(c.text, "base", c.base);
  dravel_test::describe(c.text, "GS", c.GS);
  return dravel_test::random_indices(rng, c, 3, 4, 4);
}

// k factors of `width` slots, each symmetric in its last two slots when symmetric is set,
// every two neighbours exchangeable. Given as a tensor package gives it: SGSQ 0, no base.
Call exchangeable_factors(int k, int width, bool symmetric) {
  Call c;
  c.SGSQ = 0;
  c.n = k * width + 2;
  for (int t = 0; t < k; ++t) {
    const int last = (t + 1) * width;
    if (symmetric) dravel_test::append(c.GS, dravel_test::cycles(c.n, {{last - 1, last}}));
    if (t > 0) {
      std::vector<std::vector<int>> cs;
      for (int s = 1; s <= width; ++s) cs.push_back({t * width - width + s, t * width + s});
      dravel_test::append(c.GS, dravel_test::cycles(c.n, cs));
    }
  }
  return c;
}

// A random group on a few slots, with signs, given as a strong generating set for a
// random base order, padded with further group elements and shuffled: generating sets
// whose generators rarely fix a base prefix. With sign_exchange the bare exchange of the
// sign pair is one more generator.
Call unusual_strong_set(std::mt19937& rng, bool sign_exchange) {
  Call c;
  const int slots = std::uniform_int_distribution<int>(2, 6)(rng);
  c.n = slots + 2;
  V slot_list(slots);
  for (int i = 0; i < slots; ++i) slot_list[i] = i + 1;
  V gens;
  const int count = std::uniform_int_distribution<int>(1, 3)(rng);
  for (int k = 0; k < count; ++k) {
    std::shuffle(slot_list.begin(), slot_list.end(), rng);
    const int moved = std::uniform_int_distribution<int>(2, slots)(rng);
    Perm p = dravel_test::random_perm_on(rng, c.n, V(slot_list.begin(), slot_list.begin() + moved));
    if (rng() % 2) std::swap(p[c.n - 2], p[c.n - 1]);
    dravel_test::append(gens, p);
  }
  if (sign_exchange) dravel_test::append(gens, negated(dravel_test::identity_perm(c.n)));

  std::shuffle(slot_list.begin(), slot_list.end(), rng);
  V outbase(c.n);
  int bl = 0, m = 0;
  long long num = 0;
  const int given = std::uniform_int_distribution<int>(0, slots)(rng);
  dravel::schreier_sims(slot_list.data(), given, gens.data(),
                        dravel_test::generator_count(gens, c.n), c.n, outbase.data(), &bl, c.GS, &m,
                        &num);
  c.GS.resize(static_cast<size_t>(m) * c.n);
  c.base.assign(outbase.begin(), outbase.begin() + bl);

  // Group elements added to a strong generating set keep it strong.
  std::vector<Perm> elements;
  for (int k = 0; k < m; ++k) elements.push_back(dravel_test::generator(c.GS, k, c.n));
  const int extra = m == 0 ? 0 : std::uniform_int_distribution<int>(0, 3)(rng);
  for (int k = 0; k < extra; ++k) {
    Perm e = compose(elements[rng() % m], elements[rng() % m]);
    if (!dravel_test::is_identity(e)) elements.push_back(e);
  }
  std::shuffle(elements.begin(), elements.end(), rng);
  c.GS.clear();
  for (const Perm& e : elements) dravel_test::append(c.GS, e);
  c.SGSQ = 1;
  return c;
}

// Every check that holds for a canonical form, against the double coset S·perm·D
// enumerated through S and a membership test in D. Counts the zero results.
void check_canonical(std::mt19937& rng, const Call& c, const Perm& perm, int* zeros) {
  const Group S = closure(c.GS, c.n);
  const Group D =
      closure(dravel_test::renaming_generators(c.n, c.vds, c.dummies, c.mQ, c.vrs, c.repes), c.n);
  const std::vector<Perm> S_list(S.begin(), S.end()), D_list(D.begin(), D.end());
  auto in_double_coset = [&](const Perm& x) {
    for (const Perm& s : S_list)
      if (D.count(compose(invert(compose(s, perm)), x))) return true;
    return false;
  };

  const Perm answer = canonical_form(c, perm);
  const bool holds_negative = in_double_coset(negated(perm));
  if (dravel_test::is_zero(answer)) {
    ++*zeros;
    EXPECT_TRUE(holds_negative) << "zero for a configuration unlike its negative: " << c.text;
  } else {
    EXPECT_FALSE(holds_negative) << "missed zero: " << c.text;
    EXPECT_TRUE(in_double_coset(answer)) << "answer outside the double coset: " << c.text;
  }
  for (int k = 0; k < 3; ++k) {
    const Perm& s = S_list[rng() % S_list.size()];
    const Perm& d = D_list[rng() % D_list.size()];
    const Perm moved = compose(compose(s, perm), d);
    EXPECT_EQ(canonical_form(c, moved), answer) << "s·g·d answers otherwise: " << c.text;
  }
}

}  // namespace

TEST(canonical_perm_ext, OneAnswerPerDoubleCosetForExchangeableFactors) {
  std::mt19937 rng(1221);
  struct Family {
    const char* what;
    int width;
    bool symmetric;
  } families[] = {
      {"factors symmetric in their last two slots", 3, true},
      {"factors of two slots without symmetry", 2, false},
  };
  for (const Family& f : families) {
    int zeros = 0;
    for (int trial = 0; trial < 200; ++trial) {
      Call c = exchangeable_factors(2 + trial % 3, f.width, f.symmetric);
      const Perm perm = random_configuration(rng, c);
      check_canonical(rng, c, perm, &zeros);
    }
    if (f.symmetric) {
      EXPECT_GT(zeros, 5) << f.what;
    }
  }
}

TEST(canonical_perm_ext, OneAnswerPerDoubleCosetForUnusualStrongGeneratingSets) {
  std::mt19937 rng(1104);
  for (bool sign_exchange : {false, true}) {
    int zeros = 0;
    for (int trial = 0; trial < 300; ++trial) {
      Call c = unusual_strong_set(rng, sign_exchange);
      const Perm perm = random_configuration(rng, c);
      check_canonical(rng, c, perm, &zeros);
      // The same group handed over as plain generators.
      Call plain = c;
      plain.SGSQ = 0;
      plain.base.clear();
      check_canonical(rng, plain, perm, &zeros);
    }
    if (sign_exchange) {
      EXPECT_EQ(zeros, 600);
    } else {
      EXPECT_GT(zeros, 10);
    }
  }
}
