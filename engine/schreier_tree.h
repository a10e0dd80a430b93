// Private to the engine: Schreier data kept compactly for the operations that build and
// discard it internally (sifting, Schreier-Sims). Instead of a full n-by-n copy of the
// generator that reached each point, a point keeps the index of that generator in a list
// the caller owns. Orbit order, parents and transversal elements are exactly those of
// one_schreier_orbit and trace_schreier on the same generators.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace dravel::detail {

// A generator list: generator k is base + index[k] * n. Indices stay valid while a block
// grows by appending, which pointers into it do not.
struct GeneratorList {
  const int* base;
  const int* index;
  int count;
  int n;
  const int* operator[](int k) const {
    return base + static_cast<std::size_t>(index[k]) * static_cast<std::size_t>(n);
  }
};

class SchreierTree {
 public:
  explicit SchreierTree(int n);

  // Breadth-first orbit of root under gens, in the order of one_schreier_orbit; parent and
  // label (the position in gens of the generator that first reached a point) are recorded.
  void build(int root, const GeneratorList& gens);
  // The same scan, stopped as soon as target is reached: the orbit is then cut short, but
  // target's path to the root, and so its transversal element, is that of the full tree.
  // contains(target) tells whether the orbit holds it.
  void build_until(int root, const GeneratorList& gens, int target);

  bool contains(int point) const { return point == root_ || parent_[point - 1] != 0; }
  const std::vector<int>& orbit() const { return orbit_; }
  int root() const { return root_; }
  int parent(int point) const { return parent_[point - 1]; }
  int label(int point) const { return label_[point - 1]; }
  void set_edge(int point, int parent, int label) {
    parent_[point - 1] = parent;
    label_[point - 1] = label;
    clear_cache();
  }

  // out = the transversal element of point: the product of the generators on the path from
  // the root, the one nearest the root acting first. Iterative, whatever the orbit length.
  void trace(int point, const GeneratorList& gens, int* out) const;

  // perm = perm * (transversal element of point)^-1, given the inverses of the generators
  // (listed with the same indices): one pass per edge from point to the root, which is the
  // same permutation as tracing, inverting and multiplying.
  void divide_by_transversal(int point, const GeneratorList& inverses, int* perm) const;

  // The same division by one pass over perm: the inverse transversal element of point is
  // formed once, from its parent's, and kept until the tree is built again or an edge is set.
  // Points beyond the cache's room (see set_cache_room) are divided edge by edge as above.
  void divide_by_cached_transversal(int point, const GeneratorList& inverses, int* perm);
  // The kept inverse transversal element of point into *out (nullptr for the root, whose
  // element is the identity); false when the cache has no room for it.
  bool inverse_transversal(int point, const GeneratorList& inverses, const int** out) {
    if (parent_[point - 1] == 0) {
      *out = nullptr;
      return true;
    }
    *out = cached_inverse(point, inverses);
    return *out != nullptr;
  }
  // Room for kept inverse transversals, in ints, drawn from a budget shared by the caller's
  // trees (nullptr: none kept).
  void set_cache_budget(std::size_t* budget) { cache_budget_ = budget; }
  // Gives the kept elements' room back to the budget.
  void release_cache() { clear_cache(); }

 private:
  int n_;
  int root_ = 0;
  std::vector<int> orbit_;
  std::vector<int> parent_;  // 0 for the root and for points off the orbit
  std::vector<int> label_;
  mutable std::vector<int> path_;

  // Kept inverse transversals: slot_[p - 1] is the offset of p's in cache_, or -1.
  const int* cached_inverse(int point, const GeneratorList& inverses);
  void clear_cache();
  // Empties the tree and makes root its orbit; false when the orbit is complete at once (the
  // root is the target, or lies outside 1..n).
  bool start_orbit(int root, int target);
  std::vector<long> slot_;
  std::vector<int> cache_;
  std::size_t* cache_budget_ = nullptr;
};

// Schreier trees of the levels of one stabiliser chain, each kept while its level's generator
// list stays as it was: consecutive interchanges ask for the same orbit again (the point being
// moved forward, under the level it moves into). The caller reports every change of a list.
class LevelTrees {
 public:
  explicit LevelTrees(int n) : n_(n) {}
  // The tree of root under the level's list gens; built unless kept. The reference stays valid
  // until changed() drops it or trim() runs.
  const SchreierTree& get(int level, int root, const GeneratorList& gens);
  void changed(int level);
  // Keeps only the most recent trees, so that a long base change holds a few trees, not all.
  void trim();

 private:
  struct Entry {
    int level;
    int root;
    std::unique_ptr<SchreierTree> tree;
  };
  void drop(std::vector<Entry>::iterator first, std::vector<Entry>::iterator last);
  int n_;
  std::vector<Entry> entries_;
  std::vector<std::unique_ptr<SchreierTree>> spare_;  // dropped trees, rebuilt when reused
};

// Drops from index every generator that moves point; the others keep their order.
void keep_fixers(std::vector<int>& index, int point, const int* gens_base, int n);

// 1 when perm lies in the group of gens with the strong base base[0..bl-1], by sifting.
// perm is overwritten with the sifted residue.
int sift_member(int* perm, const int* base, int bl, const GeneratorList& gens);

// interchange_chain with the trees of the chain's levels kept in trees across calls.
void interchange_chain(std::vector<int>& base, int bl, std::vector<int>& GS, int& m, int n,
                       std::vector<std::vector<int>>& chain_gens, std::vector<int>& chain_lens,
                       int i, LevelTrees& trees);

}  // namespace dravel::detail
