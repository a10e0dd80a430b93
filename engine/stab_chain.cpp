// Stabiliser chains: building the level lists, orbits under one level, conjugation and
// appending a level.
#include <algorithm>
#include <cstddef>
#include <numeric>

#include "engine.h"

namespace dravel {

namespace {

const int* generator(const int* GS, int k, int n) {
  return GS + static_cast<std::size_t>(k) * static_cast<std::size_t>(n);
}

}  // namespace

void stab_chain(const int* base, int bl, const int* GS, int m, int n,
                std::vector<std::vector<int>>& chain_gens, std::vector<int>& chain_lens) {
  // Counting every level from zero here, rather than trusting the caller's counts, keeps a
  // stale count from describing entries that were never written.
  chain_gens.assign(bl > 0 ? bl : 0, {});
  chain_lens.assign(bl > 0 ? bl : 0, 0);
  if (bl < 1) return;
  chain_gens[0].resize(m);
  std::iota(chain_gens[0].begin(), chain_gens[0].end(), 0);
  chain_lens[0] = m;
  for (int i = 1; i < bl; ++i) {
    const int fixed = base[i - 1];
    const std::vector<int>& above = chain_gens[i - 1];
    std::vector<int>& level = chain_gens[i];
    level.reserve(above.size());
    for (int k : above) {
      // onpoints(fixed, g) == fixed, inline: this test runs for every generator and level.
      if (fixed > n || generator(GS, k, n)[fixed - 1] == fixed) level.push_back(k);
    }
    chain_lens[i] = static_cast<int>(chain_gens[i].size());
  }
}

// Breadth-first orbit under the listed generators. The seen marks give the same orbit as a
// scan of the orbit found so far, in the same order, without the quadratic cost. When
// record is set, the generator that first reached a point and the point it came from are
// stored as Schreier data.
static void chain_orbit(int point, const int* GS, const int* index_list, int index_len, int n,
                        int* orbit, int* orbit_len, int* nu, int* w) {
  orbit[0] = point;
  int len = 1;
  // Generators of degree n fix every point above it, and a point below 1 is no point of
  // theirs: either forms an orbit of its own.
  if (point >= 1 && point <= n) {
    std::vector<char> seen(static_cast<std::size_t>(n) + 1, 0);
    seen[point] = 1;
    for (int s = 0; s < len; ++s) {
      const int x = orbit[s];
      for (int j = 0; j < index_len; ++j) {
        const int* g = generator(GS, index_list[j], n);
        const int y = g[x - 1];
        if (seen[y]) continue;
        seen[y] = 1;
        orbit[len++] = y;
        if (nu != nullptr) {
          copy_list(g, nu + static_cast<std::size_t>(y - 1) * static_cast<std::size_t>(n), n);
          w[y - 1] = x;
        }
      }
    }
  }
  *orbit_len = len;
}

void one_orbit_chain(int point, const int* GS, const int* index_list, int index_len, int n,
                     int* orbit, int* orbit_len) {
  chain_orbit(point, GS, index_list, index_len, n, orbit, orbit_len, nullptr, nullptr);
}

void one_schreier_orbit_chain(int point, const int* GS, const int* index_list, int index_len, int n,
                              int* orbit, int* orbit_len, int* nu, int* w, int init) {
  zeros(orbit, n);
  if (init) {
    std::fill(nu, nu + static_cast<std::size_t>(n) * static_cast<std::size_t>(n), 0);
    zeros(w, n);
  }
  chain_orbit(point, GS, index_list, index_len, n, orbit, orbit_len, nu, w);
}

void conjugate_chain(int* base, int bl, int* GS, int m, int n, const int* t) {
  for (int i = 0; i < bl; ++i) base[i] = onpoints(base[i], t, n);
  // t^-1 * g * t sends t(x) to t(g(x)): one pass per generator.
  std::vector<int> conjugated(n);
  for (int k = 0; k < m; ++k) {
    int* g = GS + static_cast<std::size_t>(k) * static_cast<std::size_t>(n);
    for (int x = 0; x < n; ++x) conjugated[t[x] - 1] = t[g[x] - 1];
    copy_list(conjugated.data(), g, n);
  }
}

void appendbasepoint_chain(std::vector<int>& base, int& bl,
                           std::vector<std::vector<int>>& chain_gens, std::vector<int>& chain_lens,
                           int point) {
  ++bl;
  base.resize(bl);
  chain_lens.resize(bl);
  chain_gens.resize(bl);
  base[bl - 1] = point;
  chain_lens[bl - 1] = 0;
  chain_gens[bl - 1].clear();
}

}  // namespace dravel
