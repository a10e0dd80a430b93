// The double-coset search and the canonicalisation entries on small configurations
// whose answers can be followed by hand.
#include <gtest/gtest.h>

#include <vector>

#include "engine.h"

using V = std::vector<int>;

namespace {

struct Config {
  V g;
  V base;
  V GS;
  V vds, dummies, mQ, vrs, repes;
};

struct Outcome {
  V dcr;
  V records;
  Config after;  // the lists as the search left them
};

Outcome run_double_coset(Config c) {
  const int n = static_cast<int>(c.g.size());
  Outcome out;
  out.dcr.assign(n, -1);
  const int dl = static_cast<int>(c.dummies.size()), rl = static_cast<int>(c.repes.size());
  dravel::double_coset_rep(c.g.data(), n, c.base.data(), static_cast<int>(c.base.size()),
                           c.GS.data(), static_cast<int>(c.GS.size()) / n, c.vds.data(),
                           static_cast<int>(c.vds.size()), c.dummies.data(), dl, c.mQ.data(),
                           c.vrs.data(), static_cast<int>(c.vrs.size()), c.repes.data(), rl,
                           out.dcr.data(), &out.records);
  out.after = c;
  return out;
}

const V kZero4 = {0, 0, 0, 0};

}  // namespace

TEST(double_coset_rep, OnePairOnTwoSlots) {
  const V id = {1, 2, 3, 4}, antisym = {2, 1, 4, 3}, sym = {2, 1, 3, 4};
  struct Case {
    const char* what;
    V GS;
    int mQ;
    V dcr;
    V records;
  } cases[] = {
      // Exchanging the slots costs a sign, renaming the pair does not: zero at level 1,
      // and level 2 is never run.
      {"antisymmetric slots, symmetric metric", antisym, 1, kZero4, {2}},
      {"symmetric slots, symmetric metric", sym, 1, id, {2, 2}},
      {"symmetric slots, antisymmetric metric", sym, -1, kZero4, {2}},
      {"antisymmetric slots, antisymmetric metric", antisym, -1, id, {2, 2}},
  };
  for (const Case& c : cases) {
    Outcome o = run_double_coset({id, {1}, c.GS, {2}, {1, 2}, {c.mQ}, {}, {}});
    EXPECT_EQ(o.dcr, c.dcr) << c.what;
    EXPECT_EQ(o.records, c.records) << c.what;
  }
}

TEST(double_coset_rep, SecondMemberChosenFlipsThePairBeforeItIsDropped) {
  Outcome o = run_double_coset({{2, 1, 3, 4}, {}, {}, {2}, {1, 2}, {0}, {}, {}});
  EXPECT_EQ(o.dcr, (V{2, 1, 3, 4}));
  EXPECT_EQ(o.records, (V{1, 1}));
  EXPECT_EQ(o.after.dummies, (V{2, 1}));
  EXPECT_EQ(o.after.vds, V{0});
}

TEST(double_coset_rep, NamesFollowTheBaseOrderOfTheirSlots) {
  // Base 2: slot 2 is settled first and gets the larger of the two names, since the
  // i-th smallest slot goes with the i-th smallest name.
  const V id = {1, 2, 3, 4};
  Outcome o = run_double_coset({id, {2}, {2, 1, 3, 4}, {2}, {1, 2}, {1}, {}, {}});
  EXPECT_EQ(o.dcr, id);
  Outcome swapped = run_double_coset({{2, 1, 3, 4}, {2}, {2, 1, 3, 4}, {2}, {1, 2}, {1}, {}, {}});
  EXPECT_EQ(swapped.dcr, id);
}

TEST(double_coset_rep, NothingToRenameGivesTheConfiguration) {
  const V g = {3, 1, 2, 4, 5};
  Outcome o = run_double_coset({g, {1, 2}, {2, 1, 3, 4, 5}, {0}, {}, {1}, {}, {}});
  EXPECT_EQ(o.dcr, g);
  EXPECT_TRUE(o.records.empty());
}

TEST(double_coset_rep, RepeatedIndicesAreSortedOntoTheirSlots) {
  // No slot symmetry: renaming the repeated indices alone must bring 1, 2, 3 onto
  // slots 1, 2, 3; each level settles one name and drops it from its set.
  Outcome o = run_double_coset({{3, 1, 2, 4, 5}, {}, {}, {}, {}, {}, {3}, {1, 2, 3}});
  EXPECT_EQ(o.dcr, (V{1, 2, 3, 4, 5}));
  EXPECT_EQ(o.records, (V{1, 1, 1}));
  EXPECT_EQ(o.after.vrs, V{0});
}

TEST(double_coset_rep, ZeroStopsAtTheInconsistentLevelAfterItsMove) {
  // Slots 1, 2 antisymmetric and holding the pair (3, 4) listed as 4, 3, with the pair
  // (1, 2) on the symmetric slots 3, 4. The first level (slot 1) moves 3 to the front of
  // its set and finds the configuration zero; that level's drop is not made.
  const int n = 6;
  Config c;
  c.g = {3, 4, 1, 2, 5, 6};
  c.base = {1, 3};
  c.GS = {2, 1, 3, 4, 6, 5, 1, 2, 4, 3, 5, 6};
  c.vds = {2, 2};
  c.dummies = {1, 2, 4, 3};
  c.mQ = {1, 1};
  Outcome o = run_double_coset(c);
  EXPECT_EQ(o.dcr, V(n, 0));
  EXPECT_EQ(o.records, V{2});
  EXPECT_EQ(o.after.dummies, (V{1, 2, 3, 4}));
  EXPECT_EQ(o.after.vds, (V{2, 2}));
}

namespace {

V canonical(const V& perm, int SGSQ, const V& base, const V& GS, const V& freeps, V vds, V dummies,
            const V& mQ, V vrs, V repes, V* records = nullptr) {
  const int n = static_cast<int>(perm.size());
  V cperm(n, -1);
  dravel::canonical_perm_ext(
      perm.data(), n, SGSQ, base.data(), static_cast<int>(base.size()), GS.data(),
      static_cast<int>(GS.size()) / n, freeps.data(), static_cast<int>(freeps.size()), vds.data(),
      static_cast<int>(vds.size()), dummies.data(), static_cast<int>(dummies.size()), mQ.data(),
      vrs.data(), static_cast<int>(vrs.size()), repes.data(), static_cast<int>(repes.size()),
      cperm.data(), records);
  return cperm;
}

}  // namespace

TEST(canonical_perm_ext, FreeIndicesOnlyGiveTheCosetRepresentative) {
  // Riemann-symmetric slots 1..4 holding free indices 4, 3, 2, 1: the least name goes to
  // slot 1 and the sign follows the symmetry used.
  const V riemann = {2, 1, 3, 4, 6, 5, 1, 2, 4, 3, 6, 5, 3, 4, 1, 2, 5, 6};
  const V perm = {4, 3, 2, 1, 5, 6};
  EXPECT_EQ(canonical(perm, 1, {1, 2, 3}, riemann, {1, 2, 3, 4}, {}, {}, {}, {}, {}),
            (V{1, 2, 3, 4, 5, 6}));
  // No free index and no dummy: nothing moves.
  EXPECT_EQ(canonical(perm, 1, {1, 2, 3}, riemann, {}, {}, {}, {}, {}, {}), perm);
  // No generators at all.
  EXPECT_EQ(canonical(perm, 1, {}, {}, {1, 2, 3, 4}, {}, {}, {}, {}, {}), perm);
}

TEST(canonical_perm_ext, SchreierSimsFirstWhenNotAStrongGeneratingSet) {
  // Sym on slots 1..3 from a 3-cycle and a transposition: not strong for base 1, 2.
  const V GS = {2, 3, 1, 4, 5, 2, 1, 3, 4, 5};
  const V perm = {3, 2, 1, 4, 5};
  EXPECT_EQ(canonical(perm, 0, {}, GS, {1, 2, 3}, {}, {}, {}, {}, {}), (V{1, 2, 3, 4, 5}));
}

TEST(canonical_perm_ext, DummiesAfterFreeIndicesAndZero) {
  // Antisymmetric slots 1..3 holding free index 3 and the pair (1, 2): the pair on two
  // antisymmetric slots makes the configuration zero.
  const V antisym3 = {2, 1, 3, 5, 4, 1, 3, 2, 5, 4};
  V records;
  EXPECT_EQ(
      canonical({1, 3, 2, 4, 5}, 1, {1, 2}, antisym3, {3}, {2}, {1, 2}, {1}, {}, {}, &records),
      V(5, 0));
  EXPECT_EQ(records, V{2});
  // The same with the pair exchanged with a sign is no zero: 3 goes to slot 1 first.
  EXPECT_EQ(canonical({1, 3, 2, 4, 5}, 1, {1, 2}, antisym3, {3}, {2}, {1, 2}, {-1}, {}, {}),
            (V{3, 1, 2, 5, 4}));
}

TEST(canonical_perm_ext, SlotSymmetriesMovingAnUnplacedFreeIndexAreDropped) {
  // (1 2)(3 4) with base 1: the free indices on slots 3 and 4 are in no orbit of a base
  // point, so the free-index step keeps the generator; it must not reach the search,
  // which then makes a single record per level.
  V records;
  EXPECT_EQ(canonical({1, 2, 3, 4, 5, 6}, 1, {1}, {2, 1, 4, 3, 5, 6}, {3, 4}, {2}, {1, 2}, {1}, {},
                      {}, &records),
            (V{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(records, (V{1, 1}));
}

TEST(canonical_perm_ext, EditsTheCallersSets) {
  // The pair is listed as 2, 1 and dropped once 1 is placed: the caller's size list shows
  // it, while the caller's own count (passed by value) still says 2.
  const V sym = {2, 1, 3, 4};
  V vds = {2}, dummies = {2, 1}, mQ = {1};
  V cperm(4, -1);
  dravel::canonical_perm_ext(V{2, 1, 3, 4}.data(), 4, 1, V{1}.data(), 1, sym.data(), 1, nullptr, 0,
                             vds.data(), 1, dummies.data(), 2, mQ.data(), nullptr, 0, nullptr, 0,
                             cperm.data());
  EXPECT_EQ(cperm, (V{1, 2, 3, 4}));
  EXPECT_EQ(vds, V{0});
}

TEST(canonical_perm, InverseFormEntry) {
  const V antisym = {2, 1, 4, 3}, sym = {2, 1, 3, 4};
  V cperm(4, -1);
  const V dummies = {1, 2};
  // Zero result is passed on as it is.
  dravel::canonical_perm(V{1, 2, 3, 4}.data(), 1, V{1}.data(), 1, antisym.data(), 1, 4, nullptr, 0,
                         dummies.data(), 1, 0, 1, cperm.data());
  EXPECT_EQ(cperm, kZero4);
  EXPECT_EQ(dummies, (V{1, 2}));
  // Otherwise the answer is inverted back.
  dravel::canonical_perm(V{2, 1, 4, 3}.data(), 1, V{1}.data(), 1, sym.data(), 1, 4, nullptr, 0,
                         dummies.data(), 1, 0, 1, cperm.data());
  EXPECT_EQ(cperm, (V{1, 2, 4, 3}));
  // No pair: the inverse of the coset representative of perm's inverse.
  const V free = {1, 2};
  dravel::canonical_perm(V{2, 1, 4, 3}.data(), 1, V{1}.data(), 1, antisym.data(), 1, 4, free.data(),
                         2, nullptr, 0, 0, 1, cperm.data());
  EXPECT_EQ(cperm, (V{1, 2, 3, 4}));
}
