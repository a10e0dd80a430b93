#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "chain_testing.h"
#include "engine.h"

namespace dravel {
namespace {

using dravel_test::Chain;
using Lists = std::vector<std::vector<int>>;

// The chain after an operation: base, generators in order and level lists.
struct Expected {
  std::vector<int> base;
  std::vector<int> GS;
  Lists levels;
};

void expect_chain(const Chain& chain, const Expected& want) {
  EXPECT_EQ(chain.bl, static_cast<int>(want.base.size()));
  EXPECT_EQ(chain.base, want.base);
  EXPECT_EQ(chain.m * chain.n, static_cast<int>(want.GS.size()));
  EXPECT_EQ(chain.GS, want.GS);
  EXPECT_EQ(chain.chain_gens, want.levels);
  ASSERT_EQ(chain.chain_lens.size(), want.levels.size());
  for (std::size_t i = 0; i < want.levels.size(); ++i) {
    EXPECT_EQ(chain.chain_lens[i], static_cast<int>(want.levels[i].size())) << "level " << i;
  }
}

struct InterchangeCase {
  const char* name;
  int n;
  std::vector<int> base;
  std::vector<int> GS;
  int i;
  Expected after;
};

// Shown by the case's name wherever GoogleTest prints the parameter (its listing, a failure).
void PrintTo(const InterchangeCase& c, std::ostream* out) { *out << c.name; }

class Interchange : public ::testing::TestWithParam<InterchangeCase> {};

TEST_P(Interchange, ExchangesThePointsAndAddsTheMissingGenerators) {
  const InterchangeCase& c = GetParam();
  Chain chain(c.n, c.base, c.GS);
  chain.interchange(c.i);
  expect_chain(chain, c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Interchange,
    ::testing::Values(
        // 3 is rejected (4 is not in the orbit of 1 under level 1), 4 gives (1,4,3,2).
        InterchangeCase{"rejects_then_finds",
                        4,
                        {2, 1},
                        {2, 3, 4, 1, 3, 2, 1, 4},
                        1,
                        {{1, 2}, {2, 3, 4, 1, 3, 2, 1, 4, 1, 4, 3, 2}, {{0, 1, 2}, {2}}}},
        // Level 2's generator seeds the search; one new element completes the orbit.
        InterchangeCase{"seeded_by_the_next_level",
                        4,
                        {1, 2, 3},
                        {2, 1, 3, 4, 1, 3, 2, 4, 1, 2, 4, 3},
                        1,
                        {{2, 1, 3},
                         {2, 1, 3, 4, 1, 3, 2, 4, 1, 2, 4, 3, 3, 2, 1, 4},
                         {{0, 1, 2, 3}, {2, 3}, {2}}}},
        // The element found is generator 0 itself: nothing is added, level 1 gains it.
        InterchangeCase{"finds_an_old_generator",
                        4,
                        {1, 4},
                        {2, 3, 1, 4},
                        1,
                        {{4, 1}, {2, 3, 1, 4}, {{0}, {0}}}},
        // The only generator exchanges the two points: the target length is 1, no search.
        InterchangeCase{
            "nothing_to_search", 3, {1, 2}, {2, 1, 3}, 1, {{2, 1}, {2, 1, 3}, {{0}, {}}}},
        // A deeper pair: levels 0 and 1 gain the new generator, level 3 is left alone.
        InterchangeCase{"middle_of_the_base",
                        4,
                        {4, 1, 2, 3},
                        {2, 1, 3, 4, 1, 3, 2, 4, 1, 2, 4, 3},
                        2,
                        {{4, 2, 1, 3},
                         {2, 1, 3, 4, 1, 3, 2, 4, 1, 2, 4, 3, 3, 2, 1, 4},
                         {{0, 1, 2, 3}, {0, 1, 3}, {3}, {}}}},
        // Not a strong generating set: the group is the symmetric group, but level 1 holds
        // only (3 4). Both candidates are rejected while the orbit is still short of its
        // target; the search ends there.
        InterchangeCase{"non_strong_runs_out_of_candidates",
                        4,
                        {1, 3},
                        {1, 2, 4, 3, 2, 3, 4, 1},
                        1,
                        {{3, 1}, {1, 2, 4, 3, 2, 3, 4, 1}, {{0, 1}, {}}}}),
    [](const auto& info) { return info.param.name; });

struct BasechangeCase {
  const char* name;
  int n;
  std::vector<int> base;
  std::vector<int> GS;
  std::vector<int> newbase;
  Expected after;
};

void PrintTo(const BasechangeCase& c, std::ostream* out) { *out << c.name; }

class Basechange : public ::testing::TestWithParam<BasechangeCase> {};

TEST_P(Basechange, GivesTheSpecifiedChain) {
  const BasechangeCase& c = GetParam();
  Chain chain(c.n, c.base, c.GS);
  chain.basechange(c.newbase);
  expect_chain(chain, c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Basechange,
    ::testing::Values(
        BasechangeCase{"empty_request",
                       3,
                       {1, 2},
                       {2, 1, 3, 1, 3, 2},
                       {},
                       {{1, 2}, {2, 1, 3, 1, 3, 2}, {{0, 1}, {1}}}},
        BasechangeCase{"same_base",
                       3,
                       {1, 2},
                       {2, 1, 3, 1, 3, 2},
                       {1, 2},
                       {{1, 2}, {2, 1, 3, 1, 3, 2}, {{0, 1}, {1}}}},
        BasechangeCase{"prefix_of_the_base",
                       4,
                       {1, 2, 3},
                       {2, 1, 3, 4, 1, 3, 2, 4, 1, 2, 4, 3},
                       {1, 2},
                       {{1, 2, 3}, {2, 1, 3, 4, 1, 3, 2, 4, 1, 2, 4, 3}, {{0, 1, 2}, {1, 2}, {2}}}},
        // t = (3,1,2) maps 1 to 3; conjugation alone places the point.
        BasechangeCase{"by_conjugation",
                       3,
                       {1, 2},
                       {2, 1, 3, 1, 3, 2},
                       {3},
                       {{3, 1}, {3, 2, 1, 2, 1, 3}, {{0, 1}, {1}}}},
        // 3 is outside the orbit of 1: one interchange brings it forward.
        BasechangeCase{"by_interchange",
                       4,
                       {1, 3},
                       {2, 1, 3, 4, 1, 2, 4, 3},
                       {3},
                       {{3, 1}, {2, 1, 3, 4, 1, 2, 4, 3}, {{0, 1}, {0}}}},
        BasechangeCase{
            "append_then_interchange", 3, {1}, {2, 1, 3}, {3, 1}, {{3, 1}, {2, 1, 3}, {{0}, {0}}}},
        BasechangeCase{"appended_level_stays_empty",
                       3,
                       {1},
                       {2, 1, 3},
                       {1, 3},
                       {{1, 3}, {2, 1, 3}, {{0}, {}}}},
        // One element, (3,2,1), maps 1 to 3 and 2 to 2: no interchange at all.
        BasechangeCase{"conjugation_matches_two_levels",
                       3,
                       {1, 2},
                       {2, 1, 3, 1, 3, 2},
                       {3, 2},
                       {{3, 2}, {1, 3, 2, 2, 1, 3}, {{0, 1}, {1}}}},
        // (2,1,3,4) places 2, but level 1 cannot reach 1; 1 is appended and moved forward.
        BasechangeCase{"conjugation_then_interchange",
                       4,
                       {1, 3},
                       {2, 1, 3, 4, 1, 2, 4, 3},
                       {2, 1},
                       {{2, 1, 3}, {2, 1, 3, 4, 1, 2, 4, 3}, {{0, 1}, {1}, {1}}}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace dravel
