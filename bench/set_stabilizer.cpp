// Cost of the set-stabiliser search against the order of the group searched.
//
// Each run reports, besides the time, the group order, the number of full base images the
// search tested ("count") and the number of generators found ("gens").
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "../tests/support/group_testing.h"
#include "engine.h"

namespace {

struct Sgs {
  int n = 0;
  std::vector<int> base;
  std::vector<int> gens;
  int m = 0;
};

Sgs strong_generating_set(const std::vector<int>& gens, int n) {
  Sgs sgs;
  sgs.n = n;
  sgs.base.resize(n);
  int bl = 0;
  std::vector<int> out = gens;
  long long num = 0;
  dravel::schreier_sims(nullptr, 0, gens.data(), static_cast<int>(gens.size()) / n, n,
                        sgs.base.data(), &bl, out, &sgs.m, &num);
  sgs.base.resize(bl);
  out.resize(static_cast<size_t>(sgs.m) * n);
  sgs.gens = out;
  return sgs;
}

// The symmetric group of degree n, from an n-cycle and a transposition.
Sgs symmetric(int n) {
  std::vector<int> all_points(n);
  dravel::range(all_points.data(), n);
  std::vector<int> gens;
  dravel_test::append(gens, dravel_test::cycles(n, {all_points}));
  dravel_test::append(gens, dravel_test::cycles(n, {{1, 2}}));
  return strong_generating_set(gens, n);
}

// The first `marked` points form the set.
void run(benchmark::State& state, const Sgs& sgs, int marked) {
  std::vector<int> marks(sgs.n, 0);
  for (int p = 0; p < marked; ++p) marks[p] = 1;
  const int bl = static_cast<int>(sgs.base.size());
  long long count = 0;
  int Km = 0;
  for (auto _ : state) {
    std::vector<int> K(sgs.gens.size());
    count = 0;
    dravel::search(sgs.base.data(), bl, sgs.gens.data(), sgs.m, sgs.n, 4, marks.data(), marked, 1,
                   K, &Km, &count);
    benchmark::DoNotOptimize(K.data());
  }
  state.counters["order"] = static_cast<double>(
      dravel::order_of_group(sgs.base.data(), bl, sgs.gens.data(), sgs.m, sgs.n));
  state.counters["count"] = static_cast<double>(count);
  state.counters["gens"] = Km;
}

void BM_SymmetricHalfSet(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  run(state, symmetric(n), n / 2);
}
BENCHMARK(BM_SymmetricHalfSet)->DenseRange(6, 10)->Unit(benchmark::kMillisecond);

// Commuting Riemann-symmetric tensors, exchangeable with each other; the set is the first half
// of the slots.
void BM_RiemannProductHalfSlots(benchmark::State& state) {
  const int tensors = static_cast<int>(state.range(0));
  const dravel_test::SlotGroup slots = dravel_test::riemann_product(tensors);
  run(state, strong_generating_set(slots.gens, slots.n), 2 * tensors);
}
BENCHMARK(BM_RiemannProductHalfSlots)->DenseRange(1, 5)->Unit(benchmark::kMillisecond);

// The trivial group on a base of every point, the set {1}: a search whose levels all have
// orbits of one point, so that it should cost the base's length, not length times degree.
void BM_TrivialGroupFullBase(benchmark::State& state) {
  Sgs sgs;
  sgs.n = static_cast<int>(state.range(0));
  sgs.base.resize(sgs.n);
  dravel::range(sgs.base.data(), sgs.n);
  run(state, sgs, 1);
}
BENCHMARK(BM_TrivialGroupFullBase)
    ->RangeMultiplier(2)
    ->Range(1250, 20000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
