// Replays the golden corpus: every recorded input must still give its recorded answer.
// The corpus keeps the answers of the implementation as it was when they were written;
// faster code must not change a single one.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "golden_cases.h"

namespace golden {

// Shown by its name wherever GoogleTest prints the parameter (its listing, a failure).
void PrintTo(const Kind& kind, std::ostream* out) { *out << kind.name; }

}  // namespace golden

namespace {

std::string describe(const golden::Array& a) {
  std::string s = "{";
  for (std::size_t i = 0; i < a.size() && i < 40; ++i) s += (i ? "," : "") + std::to_string(a[i]);
  return s + (a.size() > 40 ? ",...}" : "}");
}

class GoldenCorpus : public ::testing::TestWithParam<golden::Kind> {};

TEST_P(GoldenCorpus, EveryRecordedAnswerIsReproduced) {
  const golden::Kind& kind = GetParam();
  bool ok = false;
  const std::vector<golden::Record> records =
      golden::read_corpus(std::string(GOLDEN_DIR) + "/" + kind.name + ".bin", ok);
  ASSERT_TRUE(ok) << "missing or damaged corpus file for " << kind.name;
  ASSERT_FALSE(records.empty());
  ASSERT_EQ(records.size() % 2, 0u);
  int mismatches = 0;
  for (std::size_t c = 0; c + 1 < records.size(); c += 2) {
    const golden::Record answer = kind.run(records[c]);
    const golden::Record& expected = records[c + 1];
    if (answer == expected) continue;
    if (++mismatches > 5) continue;
    std::size_t part = 0;
    while (part < answer.size() && part < expected.size() && answer[part] == expected[part]) ++part;
    ADD_FAILURE() << kind.name << " case " << c / 2 << ": answer part " << part << " is "
                  << (part < answer.size() ? describe(answer[part]) : "missing") << ", recorded "
                  << (part < expected.size() ? describe(expected[part]) : "missing");
  }
  EXPECT_EQ(mismatches, 0) << "of " << records.size() / 2 << " cases";
}

INSTANTIATE_TEST_SUITE_P(AllKinds, GoldenCorpus, ::testing::ValuesIn(golden::kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
