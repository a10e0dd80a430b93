// Canonicalisation of fully contracted configurations, and of products of exchangeable
// factors with free indices handed over as a tensor package does (plain generators, no
// base). Beside the time, each case reports the search records made at each level of the
// double-coset step (label, and the counters "records" for their total and "levels").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "engine.h"

namespace {

using V = std::vector<int>;

V identity(int n) {
  V p(n);
  std::iota(p.begin(), p.end(), 1);
  return p;
}

// A slot permutation of degree n from disjoint cycles, with a sign when negative.
V cycles(int n, std::vector<std::vector<int>> cs, bool negative) {
  if (negative) cs.push_back({n - 1, n});
  V p = identity(n);
  for (const auto& c : cs)
    for (size_t i = 0; i < c.size(); ++i) p[c[i] - 1] = c[(i + 1) % c.size()];
  return p;
}

struct Case {
  int n = 0;
  int SGSQ = 1;
  V base, GS;  // with SGSQ 1 a strong generating set, base = every slot in increasing order
  V perm;      // slot to index name
  V freeps;    // free index names
  V dummies;   // one dummy set, paired as (1,2), (3,4), ...: every index that is not free
  int mQ = 1;
};

// Completes generators to a strong generating set for the base 1, 2, ..., n-2.
void make_strong(Case& c, const V& gens) {
  const int slots = c.n - 2;
  V base = identity(slots), outbase(c.n);
  int bl = 0, m = 0;
  long long num = 0;
  dravel::schreier_sims(base.data(), slots, gens.data(), static_cast<int>(gens.size()) / c.n, c.n,
                        outbase.data(), &bl, c.GS, &m, &num);
  c.GS.resize(static_cast<size_t>(m) * c.n);
  c.base.assign(outbase.begin(), outbase.begin() + bl);
}

void contract_all(Case& c, std::mt19937& rng) {
  const int slots = c.n - 2;
  c.perm = identity(c.n);
  std::shuffle(c.perm.begin(), c.perm.begin() + slots, rng);
  c.dummies = identity(slots);
}

void canonicalise(const Case& c, V& cperm, V& records);

// The plain generators of a product of k Riemann tensors (degree n = 4k + 2): each factor
// antisymmetric in both slot pairs and symmetric under their exchange, neighbouring factors
// exchangeable.
V riemann_generators(int k, int n) {
  V gens;
  auto add = [&](const V& g) { gens.insert(gens.end(), g.begin(), g.end()); };
  for (int t = 0; t < k; ++t) {
    const int a = 4 * t + 1;
    add(cycles(n, {{a, a + 1}}, true));
    add(cycles(n, {{a + 2, a + 3}}, true));
    add(cycles(n, {{a, a + 2}, {a + 1, a + 3}}, false));
    if (t > 0) add(cycles(n, {{a - 4, a}, {a - 3, a + 1}, {a - 2, a + 2}, {a - 1, a + 3}}, false));
  }
  return gens;
}

Case riemann_product(int k, std::mt19937& rng) {
  Case c;
  c.n = 4 * k + 2;
  make_strong(c, riemann_generators(k, c.n));
  // Most random pairings of Riemann indices vanish at the first level (a pair within
  // one antisymmetric slot pair, for one); keep drawing until the search has to go deep.
  V cperm(c.n), records;
  do {
    contract_all(c, rng);
    canonicalise(c, cperm, records);
  } while (cperm[0] == 0);
  return c;
}

Case one_block(int slots, bool antisymmetric, std::mt19937& rng) {
  Case c;
  c.n = slots + 2;
  V gens;
  for (int s = 1; s < slots; ++s) {
    V g = cycles(c.n, {{s, s + 1}}, antisymmetric);
    gens.insert(gens.end(), g.begin(), g.end());
  }
  make_strong(c, gens);
  contract_all(c, rng);
  return c;
}

// One canonicalisation on fresh copies of the index lists (the search edits them).
void canonicalise(const Case& c, V& cperm, V& records) {
  V vds = {static_cast<int>(c.dummies.size())}, dummies = c.dummies;
  dravel::canonical_perm_ext(
      c.perm.data(), c.n, c.SGSQ, c.base.data(), static_cast<int>(c.base.size()), c.GS.data(),
      static_cast<int>(c.GS.size()) / c.n, c.freeps.data(), static_cast<int>(c.freeps.size()),
      vds.data(), 1, dummies.data(), static_cast<int>(dummies.size()), &c.mQ, nullptr, 0, nullptr,
      0, cperm.data(), &records);
}

void run(benchmark::State& state, const Case& c) {
  V cperm(c.n), records;
  for (auto _ : state) {
    canonicalise(c, cperm, records);
    benchmark::DoNotOptimize(cperm.data());
  }
  std::string label;
  double total = 0;
  for (int r : records) {
    label += (label.empty() ? "" : ",") + std::to_string(r);
    total += r;
  }
  if (cperm[0] == 0) label += " zero";
  state.SetLabel(label);
  state.counters["records"] = total;
  state.counters["levels"] = static_cast<double>(records.size());
}

void BM_RiemannProduct(benchmark::State& state) {
  std::mt19937 rng(1000 + static_cast<unsigned>(state.range(0)));
  run(state, riemann_product(static_cast<int>(state.range(0)), rng));
}
BENCHMARK(BM_RiemannProduct)
    ->DenseRange(1, 8)
    ->Arg(10)
    ->Arg(15)
    ->Arg(20)
    ->Arg(25)
    ->Unit(benchmark::kMillisecond);

// The configurations of BM_RiemannProduct handed over as plain generators with SGSQ 0, as a
// tensor package does: with the slots in order as the base (second argument 1), and with an
// empty base (0), which leaves the base to Schreier-Sims: the first moved point of each
// generator, 1, 3, 5, ... The canonical form is the least in the base's order, and with the
// picked base the search grows steeply: at 6 factors a level keeps about a million records
// (half a gigabyte); from 7 on it does not fit in 4 GB.
void BM_RiemannProductPlain(benchmark::State& state) {
  const int k = static_cast<int>(state.range(0));
  std::mt19937 rng(1000 + static_cast<unsigned>(k));
  Case c = riemann_product(k, rng);
  c.SGSQ = 0;
  c.GS = riemann_generators(k, c.n);
  c.base = state.range(1) ? identity(c.n - 2) : V();
  run(state, c);
}
BENCHMARK(BM_RiemannProductPlain)
    ->ArgsProduct({{1, 2, 3, 4, 5, 6, 8, 10, 15, 20}, {1}})
    ->ArgsProduct({{1, 2, 3, 4, 5, 6}, {0}})
    ->Unit(benchmark::kMillisecond);

void BM_SymmetricContracted(benchmark::State& state) {
  std::mt19937 rng(2000 + static_cast<unsigned>(state.range(0)));
  run(state, one_block(2 * static_cast<int>(state.range(0)), false, rng));
}
// The search keeps every record of a level: the last level of 2k symmetric slots holds
// 2^k k! of them, 645120 at k = 7 (under a second) and 10321920 at k = 8 (two levels of
// that size take more than a gigabyte).
BENCHMARK(BM_SymmetricContracted)->DenseRange(1, 7)->Unit(benchmark::kMillisecond);

void BM_AntisymmetricZero(benchmark::State& state) {
  std::mt19937 rng(3000 + static_cast<unsigned>(state.range(0)));
  run(state, one_block(2 * static_cast<int>(state.range(0)), true, rng));
}
BENCHMARK(BM_AntisymmetricZero)->DenseRange(1, 10)->Unit(benchmark::kMillisecond);

// k exchangeable factors of `width` slots, each symmetric in its last two slots (a
// connection Γ^x_ab for width 3), with `free` free indices and all other indices contracted
// in pairs; the configuration is drawn at random until it is not zero.
Case free_factor_product(int k, int width, int free, std::mt19937& rng) {
  Case c;
  c.n = k * width + 2;
  c.SGSQ = 0;
  for (int t = 0; t < k; ++t) {
    const int last = (t + 1) * width;
    V sym = cycles(c.n, {{last - 1, last}}, false);
    c.GS.insert(c.GS.end(), sym.begin(), sym.end());
    if (t > 0) {
      std::vector<std::vector<int>> cs;
      for (int s = 1; s <= width; ++s) cs.push_back({last - 2 * width + s, last - width + s});
      V exchange = cycles(c.n, cs, false);
      c.GS.insert(c.GS.end(), exchange.begin(), exchange.end());
    }
  }
  const int slots = c.n - 2;
  V cperm(c.n), records;
  do {
    c.perm = identity(c.n);
    std::shuffle(c.perm.begin(), c.perm.begin() + slots, rng);
    c.freeps.clear();
    for (int f = 0; f < free; ++f) c.freeps.push_back(slots - f);
    c.dummies = identity(slots - free);
    canonicalise(c, cperm, records);
  } while (cperm[0] == 0);
  return c;
}

void BM_ConnectionProductFree(benchmark::State& state) {
  std::mt19937 rng(4000 + static_cast<unsigned>(state.range(0)));
  const int k = static_cast<int>(state.range(0));
  run(state, free_factor_product(k, 3, k, rng));
}
BENCHMARK(BM_ConnectionProductFree)->DenseRange(2, 8, 2)->Unit(benchmark::kMillisecond);

void BM_RiemannProductFree(benchmark::State& state) {
  std::mt19937 rng(5000 + static_cast<unsigned>(state.range(0)));
  const int k = static_cast<int>(state.range(0));
  Case c = riemann_product(k, rng);
  c.SGSQ = 0;
  c.base.clear();
  c.GS = riemann_generators(k, c.n);
  // Two free indices, the names of the last two slots' indices; the rest stay contracted.
  const int slots = c.n - 2;
  V cperm(c.n), records;
  do {
    c.perm = identity(c.n);
    std::shuffle(c.perm.begin(), c.perm.begin() + slots, rng);
    c.freeps = {slots - 1, slots};
    c.dummies = identity(slots - 2);
    canonicalise(c, cperm, records);
  } while (cperm[0] == 0);
  run(state, c);
}
BENCHMARK(BM_RiemannProductFree)->DenseRange(2, 6, 2)->Unit(benchmark::kMillisecond);

// One transposition (slots 1 and 2) as the slot group, one free index and nothing else,
// SGSQ 0, at degree n, called as the program's result writer calls it (empty dummy and
// repeated lists). The free index stands on slot 1, where the first base point takes it and
// leaves no generator, or (second argument 1) on slot n/2, a point the group fixes.
void BM_TranspositionOneFreeIndex(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  V perm = identity(n), transposition = cycles(n, {{1, 2}}, false);
  std::mt19937 rng(6000 + static_cast<unsigned>(n));
  std::shuffle(perm.begin(), perm.begin() + (n - 2), rng);
  const int free_name = perm[state.range(1) == 0 ? 0 : n / 2 - 1];
  V cperm(n);
  for (auto _ : state) {
    dravel::canonical_perm_ext(perm.data(), n, 0, nullptr, 0, transposition.data(), 1, &free_name,
                               1, nullptr, 0, nullptr, 0, nullptr, nullptr, 0, nullptr, 0,
                               cperm.data());
    benchmark::DoNotOptimize(cperm.data());
  }
}
BENCHMARK(BM_TranspositionOneFreeIndex)
    ->ArgsProduct({{1000, 2000, 4000, 8000, 20000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
