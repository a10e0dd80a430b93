// Base change of a stabiliser chain.
//
// Conjugating the whole chain by an element t of the group maps base[k] to t(base[k]) for
// free, so the longest prefix of newbase that one element can reach is taken that way: t
// is built level by level as u_k·...·u_1·u_0, each u_k a transversal element of level k that
// fixes the earlier base points. The rest of newbase is moved into place by interchanges,
// which cost generators.
#include <algorithm>
#include <cstddef>
#include <numeric>
#include <vector>

#include "chain_detail.h"
#include "engine.h"
#include "schreier_tree.h"

namespace dravel {

namespace {

// The Schreier trees of the conjugation phase, one level after another. Each point keeps the
// numbers of the generators that move it, ascending; a level's breadth-first scan follows
// those of its own generators, which for a level list in ascending order is the order of
// one_schreier_orbit. Edges record generator numbers, and the transversal element of the
// point looked for goes straight into t, one edge at a time through the points it moves.
class ConjugatorSearch {
 public:
  ConjugatorSearch(const int* GS, int m, int n)
      : GS_(GS),
        n_(n),
        move_start_(static_cast<std::size_t>(m) + 1, 0),
        member_(static_cast<std::size_t>(m), -1),
        parent_(static_cast<std::size_t>(n) + 1, 0),
        label_(static_cast<std::size_t>(n) + 1, 0),
        on_tree_(static_cast<std::size_t>(n) + 1, 0) {
    // Strong generators mostly move few points: each keeps the pairs (x, g(x)) it moves.
    moves_.reserve(static_cast<std::size_t>(m) * 8);
    std::size_t widest = 0;
    for (int g = 0; g < m; ++g) {
      const int* perm = GS + offset(g);
      for (int x = 1; x <= n; ++x) {
        if (perm[x - 1] != x) {
          moves_.push_back(x);
          moves_.push_back(perm[x - 1]);
        }
      }
      move_start_[g + 1] = static_cast<int>(moves_.size());
      widest = std::max(widest, moves_.size() - static_cast<std::size_t>(move_start_[g]));
    }
    images_.resize(widest / 2);
    power_.resize(static_cast<std::size_t>(n) + 1);
    cycle_.reserve(widest / 2);
    incidence(nullptr, m, all_start_, all_);
    orbit_.reserve(static_cast<std::size_t>(n));
  }

  // The tree of root under the generators listed in gens[0..count-1], scanned until target
  // is reached; true when target lies on root's orbit.
  bool reach(int root, const int* gens, int count, int level, int target) {
    bool ascending = true;
    for (int k = 0; k < count; ++k) {
      member_[gens[k]] = level;
      if (k > 0 && gens[k] <= gens[k - 1]) ascending = false;
    }
    // Another order of the list changes which generator reaches a point first: such a list
    // gets lists of its own, in its order.
    if (!ascending) incidence(gens, count, own_start_, own_);
    const int* start = ascending ? all_start_.data() : own_start_.data();
    const Move* incident = ascending ? all_.data() : own_.data();

    // A point is on the tree being built when its mark is this scan's.
    ++scan_mark_;
    orbit_.clear();
    root_ = root;
    orbit_.push_back(root);
    if (root == target) return true;
    if (root < 1 || root > n_ || target < 1 || target > n_) return false;
    on_tree_[root] = scan_mark_;
    for (std::size_t scan = 0; scan < orbit_.size(); ++scan) {
      const int x = orbit_[scan];
      for (const Move* e = incident + start[x]; e != incident + start[x + 1]; ++e) {
        if (member_[e->generator] != level) continue;
        const int y = e->image;
        if (on_tree_[y] != scan_mark_) {
          on_tree_[y] = scan_mark_;
          orbit_.push_back(y);
          parent_[y] = x;
          label_[y] = e->generator;
          if (y == target) return true;
        }
      }
    }
    return false;
  }

  // t becomes u·t (u acting first), and t_inverse with it, u the transversal element of
  // point in the last tree:
  // the edges from point up to the root, each changing t only where its generator moves.
  // A run of k edges with one generator g is applied as g^k, read off g's cycles: a long
  // cycle walked once, rather than k times.
  void multiply_by_transversal(int point, int* t, int* t_inverse) {
    for (int y = point; y != root_;) {
      const int g = label_[y];
      int k = 0;
      for (; y != root_ && label_[y] == g; y = parent_[y]) ++k;
      const int* first = moves_.data() + move_start_[g];
      const int* last = moves_.data() + move_start_[g + 1];
      int* images = images_.data();
      if (k == 1) {
        for (const int* e = first; e != last; e += 2) *images++ = t[e[1] - 1];
      } else {
        power_images(g, k, first, last);
        for (const int* e = first; e != last; e += 2) *images++ = t[power_[e[0]] - 1];
      }
      images = images_.data();
      for (const int* e = first; e != last; e += 2, ++images) {
        t[e[0] - 1] = *images;
        t_inverse[*images - 1] = e[0];
      }
    }
  }

 private:
  std::size_t offset(int g) const {
    return static_cast<std::size_t>(g) * static_cast<std::size_t>(n_);
  }
  // power_[x] = g^k(x) for the points x that g moves, one cycle at a time.
  void power_images(int g, int k, const int* first, const int* last) {
    const int* perm = GS_ + offset(g);
    for (const int* e = first; e != last; e += 2) power_[e[0]] = 0;
    for (const int* e = first; e != last; e += 2) {
      if (power_[e[0]] != 0) continue;
      cycle_.clear();
      for (int x = e[0]; cycle_.empty() || x != e[0]; x = perm[x - 1]) cycle_.push_back(x);
      const std::size_t len = cycle_.size();
      const std::size_t shift = static_cast<std::size_t>(k) % len;
      for (std::size_t i = 0; i < len; ++i) power_[cycle_[i]] = cycle_[(i + shift) % len];
    }
  }
  // One generator's move of a point x: the generator and the image of x.
  struct Move {
    int generator;
    int image;
  };
  // For every point, the generators (of gens, or all m when gens is null) that move it, in
  // list order, with its image under each.
  void incidence(const int* gens, int count, std::vector<int>& start, std::vector<Move>& out) {
    start.assign(static_cast<std::size_t>(n_) + 2, 0);
    auto number = [gens](int k) { return gens == nullptr ? k : gens[k]; };
    for (int k = 0; k < count; ++k) {
      const int g = number(k);
      for (int e = move_start_[g]; e < move_start_[g + 1]; e += 2) ++start[moves_[e] + 1];
    }
    for (int p = 1; p <= n_ + 1; ++p) start[p] += start[p - 1];
    out.resize(static_cast<std::size_t>(start[n_ + 1]));
    fill_.assign(start.begin(), start.end());
    for (int k = 0; k < count; ++k) {
      const int g = number(k);
      for (int e = move_start_[g]; e < move_start_[g + 1]; e += 2) {
        out[fill_[moves_[e]]++] = Move{g, moves_[e + 1]};
      }
    }
  }

  const int* GS_;
  int n_;
  std::vector<int> move_start_, moves_;
  std::vector<int> member_;  // the last level whose list named the generator
  std::vector<int> parent_, label_, orbit_, on_tree_;
  int scan_mark_ = 0;
  int root_ = 0;
  std::vector<int> all_start_, own_start_, fill_, images_, power_, cycle_;
  std::vector<Move> all_, own_;
};

}  // namespace

void basechange_chain(std::vector<int>& base, int& bl, std::vector<int>& GS, int& m, int n,
                      std::vector<std::vector<int>>& chain_gens, std::vector<int>& chain_lens,
                      const int* newbase, int nbl) {
  int pos = 1;
  if (nbl >= 1 && bl >= 1) {
    // The first level is scanned under every generator, as a strong generating set's group.
    std::vector<int> all_gens(m);
    std::iota(all_gens.begin(), all_gens.end(), 0);
    ConjugatorSearch search(GS.data(), m, n);
    bool found = search.reach(base[0], all_gens.data(), m, 0, newbase[0]);
    if (found) {
      std::vector<int> t(n), t_inverse(n);
      range(t.data(), n);
      range(t_inverse.data(), n);
      search.multiply_by_transversal(newbase[0], t.data(), t_inverse.data());
      while (found && pos < bl && pos < nbl) {
        const int z = onpoints(newbase[pos], t_inverse.data(), n);
        found = search.reach(base[pos], chain_gens[pos].data(), chain_lens[pos], pos, z);
        if (found) search.multiply_by_transversal(z, t.data(), t_inverse.data());
        ++pos;
      }
      conjugate_chain(base.data(), bl, GS.data(), m, n, t.data());
    }
  }

  detail::LevelTrees trees(n);
  for (int k = pos - 1; k < nbl; ++k) {
    int j = position(newbase[k], base.data(), bl);
    if (j == 0) {
      appendbasepoint_chain(base, bl, chain_gens, chain_lens, newbase[k]);
      j = bl;
    }
    while (j != k + 1 && j > 1) {
      --j;
      detail::interchange_chain(base, bl, GS, m, n, chain_gens, chain_lens, j, trees);
    }
  }
}

namespace detail {

StrongChain rebased_chain(const int* base, int bl, const int* GS, int m, int n, const int* newbase,
                          int nbl) {
  StrongChain chain;
  chain.base.assign(base, base + bl);
  chain.bl = bl;
  chain.GS.assign(GS, GS + static_cast<size_t>(m) * n);
  chain.m = m;
  stab_chain(chain.base.data(), chain.bl, chain.GS.data(), chain.m, n, chain.chain_gens,
             chain.chain_lens);
  basechange_chain(chain.base, chain.bl, chain.GS, chain.m, n, chain.chain_gens, chain.chain_lens,
                   newbase, nbl);
  return chain;
}

}  // namespace detail

}  // namespace dravel
