// Exchange of two neighbouring base points of a stabiliser chain.
//
// With b1 = base[i-1] and b2 = base[i], the new level i is the stabiliser of b2 in the group
// G of level i-1. Its basic orbit (of b1) has length |b1^G_b2| = |b2^G_b1|·|b1^G| / |b2^G|,
// known before the search. Elements of that stabiliser are built as y·x from a transversal
// element x of b1^G (b1 -> γ) and one y of b2^G_b1 that undoes what x does to b2, until
// the orbit of b1 under the elements found reaches that length.
#include <cstddef>
#include <utility>
#include <vector>

#include "engine.h"
#include "schreier_tree.h"

namespace dravel {

namespace {

std::size_t offset(int k, int n) {
  return static_cast<std::size_t>(k) * static_cast<std::size_t>(n);
}

// The orbit partition of a growing set of permutations of degree n: a union-find forest whose
// roots hold each class's size and a linked list of its points.
class OrbitPartition {
 public:
  explicit OrbitPartition(int n)
      : n_(n), root_(n + 1), size_(n + 1, 1), head_(n + 1), tail_(n + 1), next_(n + 1, 0) {
    for (int p = 1; p <= n; ++p) root_[p] = head_[p] = tail_[p] = p;
  }
  void take_in(const int* g) {
    for (int p = 1; p <= n_; ++p) join(p, g[p - 1]);
  }
  int size(int point) { return size_[find(point)]; }
  int first(int point) { return head_[find(point)]; }
  int next(int point) const { return next_[point]; }

 private:
  int find(int p) {
    while (root_[p] != p) p = root_[p] = root_[root_[p]];
    return p;
  }
  void join(int a, int b) {
    a = find(a);
    b = find(b);
    if (a == b) return;
    if (size_[a] < size_[b]) std::swap(a, b);
    root_[b] = a;
    size_[a] += size_[b];
    next_[tail_[a]] = head_[b];
    tail_[a] = tail_[b];
  }
  int n_;
  std::vector<int> root_, size_, head_, tail_, next_;
};

// Exchanges base[i-1] and base[i]; level i becomes the generators of level i-1 that fix the
// point now in front of it. Level i's trees are dropped.
void swap_points(std::vector<int>& base, int i, const std::vector<int>& GS, int n,
                 std::vector<std::vector<int>>& chain_gens, std::vector<int>& chain_lens,
                 detail::LevelTrees& trees) {
  std::swap(base[i - 1], base[i]);
  const int front = base[i - 1];
  std::vector<int> level_i;
  for (int k : chain_gens[i - 1]) {
    if (onpoints(front, GS.data() + offset(k, n), n) == front) level_i.push_back(k);
  }
  trees.changed(i);
  chain_gens[i] = std::move(level_i);
  chain_lens[i] = static_cast<int>(chain_gens[i].size());
}

}  // namespace

void interchange_chain(std::vector<int>& base, int bl, std::vector<int>& GS, int& m, int n,
                       std::vector<std::vector<int>>& chain_gens, std::vector<int>& chain_lens,
                       int i) {
  detail::LevelTrees trees(n);
  detail::interchange_chain(base, bl, GS, m, n, chain_gens, chain_lens, i, trees);
}

namespace detail {

void interchange_chain(std::vector<int>& base, int bl, std::vector<int>& GS, int& m, int n,
                       std::vector<std::vector<int>>& chain_gens, std::vector<int>& chain_lens,
                       int i, LevelTrees& trees) {
  if (i < 1 || i >= bl) return;
  trees.trim();
  const int b1 = base[i - 1];
  const int b2 = base[i];
  const int m0 = m;

  // The Schreier data stay private to this call, so they are kept as trees of generator
  // numbers rather than n-by-n copies: the same orbits, membership and transversal
  // elements as one_schreier_orbit_chain and trace_schreier give, in O(n) space.
  const detail::GeneratorList level_b{GS.data(), chain_gens[i].data(), chain_lens[i], n};
  const detail::GeneratorList level_a{GS.data(), chain_gens[i - 1].data(), chain_lens[i - 1], n};
  // The orbit of b2 under level i-1 is kept as a tree too: when this exchange adds no
  // generator, the next one (moving b2 further forward) needs exactly that tree.
  const detail::SchreierTree& delta_b = trees.get(i, b2, level_b);
  const int len_b_under_a = static_cast<int>(trees.get(i - 1, b2, level_a).orbit().size());
  const detail::SchreierTree& delta_a = trees.get(i - 1, b1, level_a);
  const int len_a = static_cast<int>(delta_a.orbit().size());
  const int len_b = static_cast<int>(delta_b.orbit().size());
  const int target_len = (len_b * len_a) / len_b_under_a;
  // The stabiliser of b2 fixes b1: there is nothing to search for, and no generator to add.
  if (target_len <= 1) {
    GS.resize(offset(m, n));  // the block holds exactly m generators after every exchange
    swap_points(base, i, GS, n, chain_gens, chain_lens, trees);
    return;
  }

  // T, the generators of the stabiliser of b2 in level i-1 as they are found. Those of level
  // i+1 already fix b1 and b2, so they seed it.
  std::vector<int> stabilizer_gens;
  int stabilizer_count = 0;
  int seed_count = 0;
  if (i + 1 < bl) {
    seed_count = chain_lens[i + 1];
    stabilizer_gens.resize(offset(seed_count, n));
    for (int j = 0; j < seed_count; ++j) {
      copy_list(GS.data() + offset(chain_gens[i + 1][j], n), stabilizer_gens.data() + offset(j, n),
                n);
    }
    stabilizer_count = seed_count;
  }

  // Candidates in increasing order; a removed mark stands for deletion from the list, and the
  // least remaining candidate is the first unmarked one, so the cursor only moves forward.
  std::vector<int> sorted_a(len_a);
  sort(delta_a.orbit().data(), sorted_a.data(), len_a);
  std::vector<int> candidates;
  for (int point : sorted_a) {
    if (point != b1 && point != b2) candidates.push_back(point);
  }
  std::vector<char> removed(static_cast<std::size_t>(n) + 1, 0);
  std::size_t cursor = 0;

  // The orbits of T, kept as classes that merge as T grows, each with the list of its points:
  // the orbit of b1 (Γ) and that of a rejected candidate are then read off instead of being
  // traced anew over all of T. An orbit under T is a class of the points joined by T's
  // generators, so the points removed and the length of Γ are those of tracing them.
  OrbitPartition orbits(n);
  for (int f = 0; f < stabilizer_count; ++f) orbits.take_in(stabilizer_gens.data() + offset(f, n));
  auto remove_orbit_of = [&](int point) {
    for (int p = orbits.first(point); p != 0; p = orbits.next(p)) removed[p] = 1;
  };

  // p = x^-1(b2) only needs the inverses of the edges on γ's path, applied from γ inwards.
  std::vector<int> inverse_gens(offset(level_a.count, n));
  for (int j = 0; j < level_a.count; ++j) {
    inverse(level_a[j], inverse_gens.data() + offset(j, n), n);
  }

  std::vector<int> x(n), y(n), r(n);
  int gamma_len = 1;
  while (gamma_len < target_len) {
    while (cursor < candidates.size() && removed[candidates[cursor]]) ++cursor;
    // Only a chain that is not a strong generating set runs out of candidates here; the
    // elements found so far are all the search can give.
    if (cursor == candidates.size()) break;
    const int gamma = candidates[cursor++];
    int p = b2;
    for (int at = gamma; at != b1; at = delta_a.parent(at)) {
      p = inverse_gens[offset(delta_a.label(at), n) + static_cast<std::size_t>(p - 1)];
    }
    if (delta_b.contains(p)) {
      delta_a.trace(gamma, level_a, x.data());
      delta_b.trace(p, level_b, y.data());
      product(y.data(), x.data(), r.data(), n);
      stabilizer_gens.insert(stabilizer_gens.end(), r.begin(), r.end());
      ++stabilizer_count;
      orbits.take_in(r.data());
      gamma_len = orbits.size(b1);
      remove_orbit_of(b1);
    } else {
      remove_orbit_of(gamma);
    }
  }

  // An element that is already a generator of level i-1 needs no new number. GS is still
  // as on entry here, so the level's generators are compared where they stand.
  std::vector<int> batch;
  int q = 0;
  for (int f = seed_count; f < stabilizer_count; ++f) {
    const int* element = stabilizer_gens.data() + offset(f, n);
    bool listed = false;
    for (int j = 0; j < level_a.count && !listed; ++j) {
      listed = equal_list(element, level_a[j], n) != 0;
    }
    if (listed) continue;
    batch.insert(batch.end(), element, element + n);
    ++q;
  }

  GS.resize(offset(m0 + q, n));
  copy_list(batch.data(), GS.data() + offset(m0, n), static_cast<int>(offset(q, n)));
  m = m0 + q;

  for (int l = 0; l < i; ++l) {
    for (int k = m0; k < m0 + q; ++k) chain_gens[l].push_back(k);
    chain_lens[l] += q;
  }
  // delta_a and delta_b may be dropped from here on.
  if (q > 0) {
    for (int l = 0; l < i; ++l) trees.changed(l);
  }
  swap_points(base, i, GS, n, chain_gens, chain_lens, trees);
}

}  // namespace detail

}  // namespace dravel
