// Generators of the dummy group and the set edits of the double-coset search.
#include <gtest/gtest.h>

#include <vector>

#include "engine.h"

using dravel::dropdummyset;
using dravel::droprepeatedset;
using dravel::movedummyset;
using dravel::moverepeatedset;
using dravel::SGSD;
using dravel::SGSofdummyset;
using dravel::SGSofrepeatedset;
using V = std::vector<int>;

namespace {

// Permutations lie back to back in gens, n images each, so entry k * n + i - 1 is the image of
// point i under generator k. The degree isn't stored, so a reader must know n.
struct Group {
  V gens;
  V base;
};

Group dummy_set_group(const V& set, int mQ, int n) {
  // The arrays have room for n permutations and n base points, and m and bl start at -1, so a
  // count the call failed to write can't pass for an empty group. The resizes then cut away the
  // unused filler, which lets the tests compare whole vectors.
  V gens(static_cast<size_t>(n) * n, -1), base(n, -1);
  int m = -1, bl = -1;
  SGSofdummyset(set.data(), static_cast<int>(set.size()), mQ, n, gens.data(), &m, base.data(), &bl);
  gens.resize(static_cast<size_t>(m) * n);
  base.resize(bl);
  return {gens, base};
}

}  // namespace

TEST(SGSofdummyset, TwoPairsWithSignGiveExchangeThenSignedSwaps) {
  Group g = dummy_set_group({3, 4, 5, 6}, -1, 8);
  // The exchange maps 3 to 5 and 4 to 6 and back, leaving the sign points 7 and 8 alone. Each swap
  // within a pair also swaps 7 and 8, because mQ is -1.
  EXPECT_EQ(g.gens, (V{1, 2, 5, 6, 3, 4, 7, 8,  //
                       1, 2, 4, 3, 5, 6, 8, 7,  //
                       1, 2, 3, 4, 6, 5, 8, 7}));
  EXPECT_EQ(g.base, (V{3, 5}));
}

// The base is {1} even for mQ 0, where a single pair yields no generator at all. Base points
// therefore can't be inferred from the points that the generators move.
TEST(SGSofdummyset, OnePairForEachPairSymmetry) {
  struct Case {
    int mQ;
    V gens;
  } cases[] = {
      {1, {2, 1, 3, 4, 5}},
      {-1, {2, 1, 3, 5, 4}},
      {0, {}},
  };
  for (const Case& c : cases) {
    Group g = dummy_set_group({1, 2}, c.mQ, 5);
    EXPECT_EQ(g.gens, c.gens) << "mQ " << c.mQ;
    EXPECT_EQ(g.base, V{1}) << "mQ " << c.mQ;
  }
}

TEST(SGSofdummyset, NoPairSwapsWhenPairsMayNotBeExchanged) {
  // The pairs are (1,4), (2,3) and (5,6), neither sorted nor adjacent in value. Exchanging the
  // first two sends 1 to 2 and 4 to 3, member by member, which gives 2 1 4 3. The base takes the
  // first member of each pair.
  Group g = dummy_set_group({1, 4, 2, 3, 5, 6}, 0, 8);
  EXPECT_EQ(g.gens, (V{2, 1, 4, 3, 5, 6, 7, 8,  //
                       1, 5, 6, 4, 2, 3, 7, 8}));
  EXPECT_EQ(g.base, (V{1, 2, 5}));
  EXPECT_TRUE(dummy_set_group({}, 1, 4).gens.empty());
}

// Each generator swaps two neighbours in list order, not in numeric order: {4, 1, 2} gives 4 with
// 1, then 1 with 2. The base leaves out the last entry, which is fixed once the others are.
TEST(SGSofrepeatedset, NeighbourTranspositions) {
  struct Case {
    V set;
    V gens;
    V base;
  } cases[] = {
      {{}, {}, {}},
      {{2}, {}, {}},
      {{3, 1}, {3, 2, 1, 4}, {3}},
      {{4, 1, 2}, {4, 2, 3, 1, 2, 1, 3, 4}, {4, 1}},
  };
  for (const Case& c : cases) {
    const int n = 4;
    V gens(n * n, -1), base(n, -1);
    int m = -1, bl = -1;
    SGSofrepeatedset(c.set.data(), static_cast<int>(c.set.size()), n, gens.data(), &m, base.data(),
                     &bl);
    gens.resize(static_cast<size_t>(m) * n);
    base.resize(bl);
    EXPECT_EQ(gens, c.gens);
    EXPECT_EQ(base, c.base);
  }
}

TEST(movedummyset, BringsNameToTheFront) {
  struct Case {
    int name;
    V before;
    V after;
  } cases[] = {
      {1, {1, 2, 3, 4}, {1, 2, 3, 4}},  // already first
      {9, {1, 2, 3, 4}, {1, 2, 3, 4}},  // absent
      {0, {1, 2, 3, 4}, {1, 2, 3, 4}},  // nothing to move
      {2, {1, 2, 3, 4}, {2, 1, 4, 3}},  // second member of the first pair: flip only
      {5, {1, 2, 3, 4, 5, 6}, {5, 6, 3, 4, 1, 2}},
      {6, {3, 4, 5, 6}, {6, 5, 4, 3}},  // flip, then exchange pairs
  };
  for (const Case& c : cases) {
    // The result must not depend on mQ: the flip is made even for 0, where the group itself has no
    // swap within a pair.
    for (int mQ : {1, -1, 0}) {
      V set = c.before;
      movedummyset(c.name, set.data(), static_cast<int>(set.size()), mQ);
      EXPECT_EQ(set, c.after) << "name " << c.name << " mQ " << mQ;
    }
  }
}

// This is an exchange and not a rotation: bringing 7 forward in {4, 2, 7} gives {7, 2, 4}, with 2
// staying in the middle.
TEST(moverepeatedset, ExchangesNameWithTheFirst) {
  struct Case {
    int name;
    V before;
    V after;
  } cases[] = {
      {4, {4, 2, 7}, {4, 2, 7}},
      {7, {4, 2, 7}, {7, 2, 4}},
      {2, {4, 2, 7}, {2, 4, 7}},
      {5, {4, 2, 7}, {4, 2, 7}},
  };
  for (const Case& c : cases) {
    V set = c.before;
    moverepeatedset(c.name, set.data(), static_cast<int>(set.size()));
    EXPECT_EQ(set, c.after) << "name " << c.name;
  }
}

TEST(dropdummyset, RemovesTheFirstPairOfTheFirstSetStartingWithName) {
  struct Case {
    int name;
    V vds;
    V dummies;
    V vds_after;
    V dummies_after;
  } cases[] = {
      {6, {4}, {6, 5, 4, 3}, {2}, {4, 3}},
      {3, {0, 2, 2}, {3, 4, 5, 6}, {0, 0, 2}, {5, 6}},  // the empty set is skipped
      {5, {2, 2, 0}, {3, 4, 5, 6}, {2, 0, 0}, {3, 4}},
      {4, {2, 2}, {3, 4, 5, 6}, {2, 2}, {3, 4, 5, 6}},  // second entry: not matched
      {9, {2, 2}, {3, 4, 5, 6}, {2, 2}, {3, 4, 5, 6}},
      {3, {2, 0, 0}, {5, 6}, {2, 0, 0}, {5, 6}},  // trailing empty sets read nothing
  };
  for (const Case& c : cases) {
    V vds = c.vds, dummies = c.dummies;
    int dl = static_cast<int>(dummies.size());
    // The lengths and names are edited in place and dl is both input and output. A removed pair
    // lowers its set's length by 2, but the set keeps its slot in vds, so later sets keep their
    // numbers.
    dropdummyset(c.name, vds.data(), static_cast<int>(vds.size()), dummies.data(), &dl);
    EXPECT_EQ(vds, c.vds_after) << "name " << c.name;
    ASSERT_EQ(dl, static_cast<int>(c.dummies_after.size())) << "name " << c.name;
    EXPECT_EQ(V(dummies.begin(), dummies.begin() + dl), c.dummies_after) << "name " << c.name;
  }
}

TEST(droprepeatedset, RemovesOneEntryAndKeepsEmptiedSets) {
  // The lengths 1 and 3 split repes into {2} and {5, 6, 7}. The three calls share this state, so
  // the last one must get past the set that the first one emptied.
  V vrs = {1, 3}, repes = {2, 5, 6, 7};
  int rl = 4;
  droprepeatedset(2, vrs.data(), 2, repes.data(), &rl);
  EXPECT_EQ(vrs, (V{0, 3}));
  EXPECT_EQ(rl, 3);
  EXPECT_EQ(V(repes.begin(), repes.begin() + 3), (V{5, 6, 7}));
  droprepeatedset(6, vrs.data(), 2, repes.data(), &rl);  // not first in its set
  EXPECT_EQ(rl, 3);
  droprepeatedset(5, vrs.data(), 2, repes.data(), &rl);
  EXPECT_EQ(vrs, (V{0, 2}));
  EXPECT_EQ(V(repes.begin(), repes.begin() + rl), (V{6, 7}));
}

namespace {

// vds and vrs hold the lengths of consecutive sets within dummies and repes, and mQ has one entry
// for each dummy set.
struct Sets {
  V vds, dummies, mQ, vrs, repes;
};

// The sets come by reference because SGSD reorders the names in place, and the tests read that new
// order afterwards.
Group run_SGSD(Sets& s, int n, int firstd) {
  V gens(static_cast<size_t>(n) * n, -1), base(n, -1);
  int m = -1, bl = -1;
  SGSD(s.vds.data(), static_cast<int>(s.vds.size()), s.dummies.data(),
       static_cast<int>(s.dummies.size()), s.mQ.data(), s.vrs.data(),
       static_cast<int>(s.vrs.size()), s.repes.data(), static_cast<int>(s.repes.size()), n, firstd,
       gens.data(), &m, base.data(), &bl);
  gens.resize(static_cast<size_t>(m) * n);
  base.resize(bl);
  return {gens, base};
}

}  // namespace

TEST(SGSD, MovesFirstdThenBuildsTheMovedSet) {
  Sets s{{4}, {3, 4, 5, 6}, {-1}, {}, {}};
  // Moving 6 to the front flips both pairs and exchanges them, so the pairs become (6,5) and
  // (4,3). The swap of 5 and 6 now precedes that of 3 and 4, and the base follows with 6 and 4.
  Group g = run_SGSD(s, 8, 6);
  EXPECT_EQ(s.dummies, (V{6, 5, 4, 3}));
  EXPECT_EQ(g.gens, (V{1, 2, 5, 6, 3, 4, 7, 8,  //
                       1, 2, 3, 4, 6, 5, 8, 7,  //
                       1, 2, 4, 3, 5, 6, 8, 7}));
  EXPECT_EQ(g.base, (V{6, 4}));
  int dl = 4;
  // The drop matches only a name at the front of its set, so it relies on SGSD having moved 6
  // there.
  dropdummyset(6, s.vds.data(), 1, s.dummies.data(), &dl);
  EXPECT_EQ(s.vds, V{2});
  EXPECT_EQ(dl, 2);
  EXPECT_EQ(V(s.dummies.begin(), s.dummies.begin() + 2), (V{4, 3}));
}

TEST(SGSD, SetsInOrderDummiesBeforeRepeated) {
  const int n = 10;
  Sets s{{2, 2}, {1, 2, 3, 4}, {1, 0}, {3}, {5, 6, 7}};
  Group g = run_SGSD(s, n, 0);
  V expected;
  auto add = [&](std::initializer_list<int> images) { expected.insert(expected.end(), images); };
  add({2, 1, 3, 4, 5, 6, 7, 8, 9, 10});  // first set: its swap (mQ 0 for the second set)
  add({1, 2, 3, 4, 6, 5, 7, 8, 9, 10});  // repeated 5,6
  add({1, 2, 3, 4, 5, 7, 6, 8, 9, 10});  // repeated 6,7
  EXPECT_EQ(g.gens, expected);
  EXPECT_EQ(g.base, (V{1, 3, 5, 6}));
  EXPECT_EQ(s.dummies, (V{1, 2, 3, 4}));

  // Here firstd lies in the repeated set, so the dummies stay put while 7 and 5 change places. The
  // base then takes 7 and 6 from that set.
  Group moved = run_SGSD(s, n, 7);
  EXPECT_EQ(s.repes, (V{7, 6, 5}));
  EXPECT_EQ(moved.base, (V{1, 3, 7, 6}));
}

TEST(SGSD, EmptyWhenThereAreNoDummiesOrRepeatedIndices) {
  Sets s{{0}, {}, {1}, {0}, {}};
  Group g = run_SGSD(s, 4, 3);
  EXPECT_TRUE(g.gens.empty());
  EXPECT_TRUE(g.base.empty());
}
