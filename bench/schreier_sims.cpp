// Strong generating sets of symmetric groups, tensor slot groups and a random group.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "engine.h"
#include "group_testing.h"

namespace {

void run_schreier_sims(benchmark::State& state, const std::vector<int>& gs, int n) {
  const int m = dravel_test::generator_count(gs, n);
  std::vector<int> outbase(n), newGS;
  int newbl = 0, newm = 0;
  long long num = 0;
  for (auto _ : state) {
    num = 0;
    dravel::schreier_sims(nullptr, 0, gs.data(), m, n, outbase.data(), &newbl, newGS, &newm, &num);
    benchmark::DoNotOptimize(newGS.data());
  }
  state.counters["base"] = newbl;
  state.counters["gens"] = newm;
  state.counters["schreier_gens"] = static_cast<double>(num);
}

// The symmetric group of degree n from the n-cycle and the transposition (1 2).
void BM_SymmetricGroup(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<int> gs(n);
  for (int i = 0; i < n; ++i) gs[i] = i + 2 > n ? 1 : i + 2;
  dravel_test::append(gs, dravel_test::cycles(n, {{1, 2}}));
  run_schreier_sims(state, gs, n);
}
BENCHMARK(BM_SymmetricGroup)->Arg(8)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMicrosecond);

// k Riemann tensors: their slot symmetries with the sign pair, and the exchange of tensors.
void BM_RiemannProduct(benchmark::State& state) {
  auto group = dravel_test::riemann_product(static_cast<int>(state.range(0)));
  run_schreier_sims(state, group.gens, group.n);
}
BENCHMARK(BM_RiemannProduct)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMicrosecond);

// Three random permutations of degree 100.
void BM_RandomGroup100(benchmark::State& state) {
  std::mt19937 rng(100);
  run_schreier_sims(state, dravel_test::random_generators(rng, 3, 100), 100);
}
BENCHMARK(BM_RandomGroup100)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
