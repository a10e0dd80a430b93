// Base change of a stabiliser chain to the reversed base and to a shuffled base, for the
// symmetric groups of degree 8, 16 and 32 and for a random group of degree 100.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

#include "engine.h"
#include "group_testing.h"

namespace {

using namespace dravel;

struct Sgs {
  int n = 0;
  std::vector<int> base;
  std::vector<int> GS;
};

Sgs strong_generating_set(int n, const std::vector<int>& generators) {
  Sgs sgs;
  sgs.n = n;
  std::vector<int> outbase(n);
  int newbl = 0, newm = 0;
  long long num = 0;
  std::vector<int> newGS(generators.size());
  const int no_base = 0;
  schreier_sims(&no_base, 0, generators.data(), static_cast<int>(generators.size()) / n, n,
                outbase.data(), &newbl, newGS, &newm, &num);
  sgs.base.assign(outbase.begin(), outbase.begin() + newbl);
  sgs.GS.assign(newGS.begin(), newGS.begin() + static_cast<std::size_t>(newm) * n);
  return sgs;
}

Sgs symmetric_group(int n) {
  std::vector<int> gens(2 * n);
  std::iota(gens.begin(), gens.begin() + n, 1);
  std::swap(gens[0], gens[1]);
  for (int i = 0; i < n; ++i) gens[n + i] = i + 2 > n ? 1 : i + 2;
  return strong_generating_set(n, gens);
}

// Random blocks of 3 to 8 points covering all n points, each with the group of two random
// permutations of its points: many orbits, so a reversed or shuffled base is not reached
// by conjugation alone and the base change interchanges.
Sgs random_group(int n) {
  std::mt19937 rng(100);
  std::vector<int> points(n);
  std::iota(points.begin(), points.end(), 1);
  std::shuffle(points.begin(), points.end(), rng);
  std::vector<int> gens;
  for (std::size_t first = 0; first < points.size();) {
    std::size_t size = std::min<std::size_t>(3 + rng() % 6, points.size() - first);
    if (points.size() - first - size < 3) size = points.size() - first;
    const std::vector<int> block(points.begin() + first, points.begin() + first + size);
    for (int k = 0; k < 2; ++k)
      dravel_test::append(gens, dravel_test::random_perm_on(rng, n, block));
    first += size;
  }
  return strong_generating_set(n, gens);
}

// Strong generating sets are built once per degree, outside the timed region.
const Sgs& group(int kind, int n) {
  static std::map<std::pair<int, int>, Sgs> cache;
  auto it = cache.find({kind, n});
  if (it == cache.end()) {
    it = cache.emplace(std::make_pair(kind, n), kind == 0 ? symmetric_group(n) : random_group(n))
             .first;
  }
  return it->second;
}

enum Order { kReversed, kShuffled };

void run(benchmark::State& state, int kind, Order order) {
  const Sgs& sgs = group(kind, static_cast<int>(state.range(0)));
  const int n = sgs.n;
  std::vector<int> newbase = sgs.base;
  if (order == kReversed) {
    std::reverse(newbase.begin(), newbase.end());
  } else {
    std::mt19937 rng(7);
    std::shuffle(newbase.begin(), newbase.end(), rng);
  }
  int final_m = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<int> base = sgs.base, GS = sgs.GS;
    int bl = static_cast<int>(base.size()), m = static_cast<int>(GS.size()) / n;
    std::vector<std::vector<int>> chain_gens;
    std::vector<int> chain_lens;
    stab_chain(base.data(), bl, GS.data(), m, n, chain_gens, chain_lens);
    state.ResumeTiming();
    basechange_chain(base, bl, GS, m, n, chain_gens, chain_lens, newbase.data(),
                     static_cast<int>(newbase.size()));
    benchmark::DoNotOptimize(GS.data());
    final_m = m;
  }
  state.counters["base_len"] = static_cast<double>(sgs.base.size());
  state.counters["gens_before"] = static_cast<double>(sgs.GS.size() / n);
  state.counters["gens_after"] = final_m;
}

void BM_Symmetric_Reversed(benchmark::State& state) { run(state, 0, kReversed); }
void BM_Symmetric_Shuffled(benchmark::State& state) { run(state, 0, kShuffled); }
void BM_Random100_Reversed(benchmark::State& state) { run(state, 1, kReversed); }
void BM_Random100_Shuffled(benchmark::State& state) { run(state, 1, kShuffled); }

BENCHMARK(BM_Symmetric_Reversed)->Arg(8)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Symmetric_Shuffled)->Arg(8)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Random100_Reversed)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Random100_Shuffled)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
