// Point lists, permutations, generator filters and printing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "engine.h"
#include "group_testing.h"

using namespace dravel;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using V = std::vector<int>;

// Positions count from 1, which leaves 0 free to mean absent. With 2 at both ends of the list the
// answer is 3, not 1.
TEST(PointLists, PositionFindsTheLastOccurrence) {
  V list{2, 5, 2};
  EXPECT_EQ(position(2, list.data(), 3), 3);
  EXPECT_EQ(position(5, list.data(), 3), 2);
  EXPECT_EQ(position(7, list.data(), 3), 0);
  EXPECT_EQ(position(2, list.data(), 0), 0);
}

TEST(PointLists, PositionListComparesWholeBlocks) {
  V blocks{1, 2, 3, 1, 2, 4, 1, 2, 3};
  V block{1, 2, 3};
  V other{1, 2, 5};
  // The result is a block number, not an entry index: the last match starts at the seventh entry
  // but is block 3. With a count of 2 that block is out of reach and the answer falls back to 1.
  EXPECT_EQ(position_list(blocks.data(), 3, block.data(), 3), 3);
  EXPECT_EQ(position_list(blocks.data(), 2, block.data(), 3), 1);
  EXPECT_EQ(position_list(blocks.data(), 3, other.data(), 3), 0);
  EXPECT_EQ(position_list(blocks.data(), 0, block.data(), 3), 0);
}

TEST(PointLists, EqualListAndZeroLengths) {
  V a{1, 2, 3}, b{1, 2, 4};
  EXPECT_EQ(equal_list(a.data(), b.data(), 2), 1);
  EXPECT_EQ(equal_list(a.data(), b.data(), 3), 0);
  EXPECT_EQ(equal_list(a.data(), b.data(), 0), 1);
  EXPECT_EQ(isid(a.data(), 0), 1);
}

// The first argument is the source. A plain ascending copy would smear the 1 over the whole first
// list, and a descending one would smear the 5 over the second, so the overlap needs care in both
// directions.
TEST(PointLists, CopyListHandlesOverlapInBothDirections) {
  V forward{1, 2, 3, 4, 5};
  copy_list(forward.data(), forward.data() + 1, 4);
  EXPECT_EQ(forward, (V{1, 1, 2, 3, 4}));
  V backward{1, 2, 3, 4, 5};
  copy_list(backward.data() + 1, backward.data(), 4);
  EXPECT_EQ(backward, (V{2, 3, 4, 5, 5}));
}

TEST(PointLists, ZerosAndRangeWriteOnlyTheirEntries) {
  V list{7, 7, 7, 7};
  zeros(list.data(), 2);
  EXPECT_EQ(list, (V{0, 0, 7, 7}));
  range(list.data(), 3);
  EXPECT_EQ(list, (V{1, 2, 3, 7}));
}

TEST(PointLists, ComplementKeepsRepeatsAndWorksOnBlocks) {
  V first{1, 2, 3, 2}, second{3};
  V out(4, -1);
  int count = -1;
  // Both 2s survive and the fourth slot keeps its -1, so nothing is written past the count.
  complement(first.data(), 4, second.data(), 1, 1, out.data(), &count);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(out, (V{1, 2, 2, -1}));

  // Width 3: removing permutations from a list of permutations.
  V perms{2, 1, 3, 1, 3, 2, 2, 1, 3, 3, 2, 1}, drop{2, 1, 3};
  V kept(12, 0);
  // The count is in blocks, not entries. Both copies of {2, 1, 3} go, leaving two permutations in
  // their old order.
  complement(perms.data(), 4, drop.data(), 1, 3, kept.data(), &count);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(V(kept.begin(), kept.begin() + 6), (V{1, 3, 2, 3, 2, 1}));
}

TEST(PointLists, IntersectionWritesEachValueOnceInFirstOrder) {
  V first{3, 1, 3, 2}, second{2, 3, 3};
  V out(4, -1);
  int count = -1;
  // The order comes from the first list: 3 precedes 2 although the second list starts with 2. The
  // repeated 3 is written once, unlike in complement.
  intersection(first.data(), 4, second.data(), 3, out.data(), &count);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(out, (V{3, 2, -1, -1}));
  intersection(first.data(), 0, second.data(), 3, out.data(), &count);
  EXPECT_EQ(count, 0);
}

TEST(PointLists, SortKeepsRepeatsAndLeavesSource) {
  V source{4, 1, 3, 1};
  V out(4);
  sort(source.data(), out.data(), 4);
  EXPECT_EQ(out, (V{1, 1, 3, 4}));
  EXPECT_EQ(source, (V{4, 1, 3, 1}));
}

TEST(PointLists, MinimAndMaxim) {
  V list{4, -2, 9, 3};
  // The negative entry shows that the minimum doesn't start from 0; length 1 must return the first
  // entry without looking further.
  EXPECT_EQ(minim(list.data(), 4), -2);
  EXPECT_EQ(maxim(list.data(), 4), 9);
  EXPECT_EQ(minim(list.data(), 1), 4);
  EXPECT_EQ(maxim(list.data(), 1), 4);
}

struct SortBCase {
  V list;
  V order;
  V expected;  // the whole out array, initialised to -1
  std::string printed;
};

// Points named in order come first, in that order, and the rest follow ascending. For {5, 3, 7, 1}
// with order {7, 2, 5}, the absent 2 is skipped, giving 7, 5, then 1, 3. A repeated point is
// written once if it is in order but keeps its repeats if not, so {4, 4, 2} with order {4} fills
// only two of three slots and the message is printed.
TEST(PointLists, SortBOrdersListedPointsFirst) {
  const SortBCase cases[] = {
      {{5, 3, 7, 1}, {7, 2, 5}, {7, 5, 1, 3}, ""},
      {{4, 4, 2}, {4}, {4, 2, -1}, "Error in sortB\n"},
      {{3, 3, 1}, {}, {1, 3, 3}, ""},
      {{}, {1, 2}, {}, ""},
      {{2, 9, 9, 1}, {1, 8}, {1, 2, 9, 9}, ""},
      {{1, 6, 6, 6, 2}, {6, 2}, {6, 2, 1, -1, -1}, "Error in sortB\n"},
  };
  for (const auto& c : cases) {
    V out(c.list.size(), -1);
    CaptureStdout();
    sortB(c.list.data(), out.data(), static_cast<int>(c.list.size()), c.order.data(),
          static_cast<int>(c.order.size()));
    EXPECT_EQ(GetCapturedStdout(), c.printed);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(Permutations, ProductInverseAndPoints) {
  V p{2, 3, 1}, q{2, 1, 3}, r(3), inv(3);
  // The product applies p first, then q: 1 goes to 2 and back to 1, while 2 goes to 3 and stays
  // there. The other order would give {3, 2, 1}.
  product(p.data(), q.data(), r.data(), 3);
  EXPECT_EQ(r, (V{1, 3, 2}));
  inverse(p.data(), inv.data(), 3);
  EXPECT_EQ(inv, (V{3, 1, 2}));
  // A point beyond the degree is returned unchanged rather than looked up in the list.
  EXPECT_EQ(onpoints(5, p.data(), 3), 5);
  EXPECT_EQ(onpoints(1, p.data(), 3), 2);

  V t{1, 3, 2}, id{1, 2, 3}, stable(3, -1);
  int count = -1;
  EXPECT_EQ(first_nonstable_point(t.data(), 3), 2);
  EXPECT_EQ(first_nonstable_point(id.data(), 3), 0);
  EXPECT_EQ(first_nonstable_point(id.data(), 0), 0);
  stable_points(t.data(), 3, stable.data(), &count);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(stable[0], 1);
  EXPECT_EQ(isid(id.data(), 3), 1);
  EXPECT_EQ(isid(t.data(), 3), 0);
}

TEST(Permutations, ProductAndInverseAgreeWithReferenceOnRandomPermutations) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 50; ++trial) {
    // Degrees run from 1 to 9, so the trivial degree is tried too, and the fixed seed makes a
    // failure repeatable.
    int n = 1 + trial % 9;
    auto p = dravel_test::random_perm(rng, n), q = dravel_test::random_perm(rng, n);
    V r(n), inv(n), back(n);
    product(p.data(), q.data(), r.data(), n);
    EXPECT_EQ(r, dravel_test::compose(p, q));
    inverse(p.data(), inv.data(), n);
    product(p.data(), inv.data(), back.data(), n);
    EXPECT_EQ(isid(back.data(), n), 1);
  }
}

TEST(GeneratingSets, NonstablePointsExtendsTheBase) {
  // The generators are the swap of 1 and 2, the swap of 3 and 4, and both at once. The first adds
  // 1, the second fixes 1 and so adds 3, and the third already moves 1 and adds nothing.
  V gs{2, 1, 3, 4, 1, 2, 4, 3, 2, 1, 4, 3};
  V out(4, -1);
  int len = -1;
  nonstable_points(nullptr, 0, gs.data(), 3, 4, out.data(), &len);
  ASSERT_EQ(len, 2);
  EXPECT_EQ(V(out.begin(), out.begin() + 2), (V{1, 3}));

  // A given base stays first; only generators fixing all of it contribute.
  V base{4};
  nonstable_points(base.data(), 1, gs.data(), 3, 4, out.data(), &len);
  // Only the first generator fixes 4, so it alone contributes, adding its first moved point 1.
  ASSERT_EQ(len, 2);
  EXPECT_EQ(V(out.begin(), out.begin() + 2), (V{4, 1}));
  nonstable_points(base.data(), 1, gs.data(), 0, 4, out.data(), &len);
  EXPECT_EQ(len, 1);

  // An identity generator (which callers never pass) has no moved point: it adds nothing,
  // rather than the non-point 0.
  V with_identity{1, 2, 3, 4, 1, 3, 2, 4};
  nonstable_points(nullptr, 0, with_identity.data(), 2, 4, out.data(), &len);
  ASSERT_EQ(len, 1);
  EXPECT_EQ(out[0], 2);
}

TEST(GeneratingSets, StabilizerFiltersInPlaceAsWithSeparateOutput) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 20; ++trial) {
    int n = 5, m = 6;
    V gs;
    for (int g = 0; g < m; ++g) {
      // Odd generators are drawn on points 2 to 5 and even ones on 1 to 3, so neither set holds
      // both 1 and 5, the points being stabilised.
      dravel_test::append(gs,
                          dravel_test::random_perm_on(rng, n, g % 2 ? V{2, 3, 4, 5} : V{1, 2, 3}));
    }
    V points{1, 5};
    for (int k = 0; k <= 2; ++k) {
      V out(gs.size(), 0), in_place = gs;
      int count = -1, count_in_place = -1;
      stabilizer(points.data(), k, gs.data(), m, n, out.data(), &count);
      // Source and output are the same array here. Only the first count * n entries are compared,
      // since the rest is no part of the result.
      stabilizer(points.data(), k, in_place.data(), m, n, in_place.data(), &count_in_place);
      V expected = dravel_test::generators_fixing(points.data(), k, gs.data(), m, n);
      ASSERT_EQ(count, static_cast<int>(expected.size()) / n);
      ASSERT_EQ(count_in_place, count);
      EXPECT_EQ(V(out.begin(), out.begin() + count * n), expected);
      EXPECT_EQ(V(in_place.begin(), in_place.begin() + count * n), expected);
      // With no points to fix, every generator must be kept.
      if (k == 0) {
        EXPECT_EQ(count, m);
      }
    }
  }
}

TEST(Printing, PermutationsAndLists) {
  V t{2, 1, 3}, id{1, 2, 3};
  CaptureStdout();
  // The last argument asks for a newline. An identity prints as id, and so does a permutation of
  // length 0, whereas an empty list prints as {}.
  print_perm(t.data(), 3, 1);
  print_perm(id.data(), 3, 0);
  print_perm(id.data(), 0, 1);
  print_list(t.data(), 3, 0);
  print_list(t.data(), 0, 1);
  EXPECT_EQ(GetCapturedStdout(),
            "(2,1,3)\nid"
            "id\n"
            "{2,1,3}"
            "{}\n");
}

TEST(Printing, ArraysOnOneLineAndOnSeveral) {
  V perms{2, 1, 3, 1, 2, 3};
  V lists{1, 2, 3, 4};
  struct Case {
    int which, count, flag;
    std::string expected;
  };
  const Case cases[] = {
      {0, 2, 0, "{ (2,1,3) id }\n"},
      {0, 2, 1, "{\n (2,1,3)\n id\n}\n"},
      {0, 0, 0, "{ }\n"},
      {0, 0, 1, "{\n}\n"},
      {1, 2, 0, "{ {1,2} {3,4} }\n"},
      {1, 2, 1, "{\n {1,2}\n {3,4}\n}\n"},
      {1, 0, 0, "{ }\n"},
      {1, 0, 1, "{\n}\n"},
  };
  // The flag picks one line or one item per line, and even an empty array ends with a newline in
  // both forms.
  for (const auto& c : cases) {
    CaptureStdout();
    if (c.which == 0) {
      print_array_perm(perms.data(), c.count, 3, c.flag);
    } else {
      print_array(lists.data(), c.count, 2, c.flag);
    }
    EXPECT_EQ(GetCapturedStdout(), c.expected) << c.which << " " << c.count << " " << c.flag;
  }
}

#ifndef DRAVEL_NO_STREAM_PRINT
TEST(Printing, StreamVariantsWriteTheSameText) {
  char* text = nullptr;
  size_t size = 0;
  std::FILE* stream = open_memstream(&text, &size);
  ASSERT_NE(stream, nullptr);
  V t{2, 1, 3}, id{1, 2, 3};
  fprint_perm(stream, t.data(), 3, 0);
  fprint_perm(stream, id.data(), 3, 1);
  fprint_list(stream, t.data(), 3, 1);
  fprint_list(stream, t.data(), 0, 0);
  // The text and size of a memory stream are only dependable after a flush or close, so closing
  // must come before the comparison. The buffer outlives the stream and has to be freed by the
  // caller.
  std::fclose(stream);
  EXPECT_EQ(std::string(text, size), "(2,1,3)id\n{2,1,3}\n{}");
  std::free(text);
}
#endif
