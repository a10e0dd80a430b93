/*
 * Grows one point's orbit breadth first into a tree of parents and generator positions, then turns
 * tree paths into permutations that carry the root to a chosen point, or divides by them. A build
 * must come first, and later calls need the same generator list, or its inverses in the same
 * positions, because labels are positions in it. Kept inverses draw on a shared budget and are
 * dropped on every rebuild. LevelTrees reuses trees by level and root, while sift_member rebuilds
 * one tree per depth to strip a permutation down a stabiliser chain.
 */
#include "schreier_tree.h"

#include <algorithm>

#include "engine.h"

namespace dravel::detail {

SchreierTree::SchreierTree(int n)
    : n_(n), parent_(static_cast<std::size_t>(n), 0), label_(static_cast<std::size_t>(n), 0) {
  orbit_.reserve(static_cast<std::size_t>(n));
}

// Points are numbered from 1, so target 0 matches no image and the scan covers the whole orbit.
void SchreierTree::build(int root, const GeneratorList& gens) { build_until(root, gens, 0); }

bool SchreierTree::start_orbit(int root, int target) {
  clear_cache();
  // Only the points of the previous orbit carry edges, so clearing them resets the tree.
  for (int p : orbit_) {
    // A root beyond n_ sits in orbit_ but has no entry in parent_. Old labels may stay, since the
    // path walks read them only where a parent is set.
    if (p <= n_) parent_[p - 1] = 0;
  }
  orbit_.clear();
  root_ = root;
  orbit_.push_back(root);
  // A point beyond the degree is fixed by every generator: an orbit of its own.
  return !(root == target || root < 1 || root > n_);
}

void SchreierTree::build_until(int root, const GeneratorList& gens, int target) {
  if (!start_orbit(root, target)) return;
  for (std::size_t scan = 0; scan < orbit_.size(); ++scan) {
    const int x = orbit_[scan];
    for (int k = 0; k < gens.count; ++k) {
      const int y = gens[k][x - 1];
      // The root's parent is 0, like that of an unreached point, so it needs its own test. If a
      // generator swaps root 1 with 2, then 2 gets parent 1; giving 1 the parent 2 would make
      // every path walk endless.
      if (y != root_ && parent_[y - 1] == 0) {
        orbit_.push_back(y);
        parent_[y - 1] = x;
        label_[y - 1] = k;
        if (y == target) return;
      }
    }
  }
}

void SchreierTree::trace(int point, const GeneratorList& gens, int* out) const {
  path_.clear();
  // A point off the orbit also stops at once and would give the identity, so contains must be
  // checked beforehand.
  for (int p = point; parent_[p - 1] != 0; p = parent_[p - 1]) path_.push_back(label_[p - 1]);
  // The recursive definition multiplies from the root outwards: the last label on the
  // path belongs to the edge nearest the root and acts first.
  if (path_.empty()) {
    range(out, n_);
    return;
  }
  const int* nearest_root = gens[path_.back()];
  std::copy(nearest_root, nearest_root + n_, out);
  // With edges 1 to 2 by a and 2 to 3 by b, path_ holds b, a. The copy starts with a, and this
  // loop applies b, so 1 goes to 3.
  for (auto it = path_.rbegin() + 1; it != path_.rend(); ++it) {
    const int* gen = gens[*it];
    for (int i = 0; i < n_; ++i) out[i] = gen[out[i] - 1];
  }
}

void SchreierTree::divide_by_transversal(int point, const GeneratorList& inverses,
                                         int* perm) const {
  // The transversal is the path's product from the root outwards, so its inverse applies
  // the inverted edges from point inwards.
  for (int p = point; parent_[p - 1] != 0; p = parent_[p - 1]) {
    const int* inv = inverses[label_[p - 1]];
    for (int i = 0; i < n_; ++i) perm[i] = inv[perm[i] - 1];
  }
}

void SchreierTree::clear_cache() {
  if (cache_.empty()) return;
  if (cache_budget_ != nullptr) *cache_budget_ += cache_.size();
  cache_.clear();
  std::fill(slot_.begin(), slot_.end(), -1);
}

const int* SchreierTree::cached_inverse(int point, const GeneratorList& inverses) {
  if (slot_.empty()) slot_.assign(static_cast<std::size_t>(n_), -1);
  // The root must be ruled out by the caller, as it never gets a slot. The returned pointer lasts
  // only until cache_ grows or is cleared.
  if (slot_[point - 1] >= 0) return cache_.data() + slot_[point - 1];
  // The points from point up to the first kept ancestor (or the root), nearest the root last.
  path_.clear();
  int p = point;
  for (; parent_[p - 1] != 0 && slot_[p - 1] < 0; p = parent_[p - 1]) path_.push_back(p);
  const std::size_t need = path_.size() * static_cast<std::size_t>(n_);
  // The whole missing path is charged or nothing is: three missing points at n_ = 10 need 30 ints.
  // A refusal leaves cache and budget as they were.
  if (cache_budget_ == nullptr || *cache_budget_ < need) return nullptr;
  *cache_budget_ -= need;
  long above = parent_[p - 1] == 0 ? -1 : slot_[p - 1];  // -1: the root, whose element is 1
  for (auto it = path_.rbegin(); it != path_.rend(); ++it) {
    const long at = static_cast<long>(cache_.size());
    cache_.resize(cache_.size() + static_cast<std::size_t>(n_));
    // u_p = u_parent * g, so u_p^-1 = g^-1 * u_parent^-1.
    const int* g_inverse = inverses[label_[*it - 1]];
    // Taken after the resize, which may move the storage; for the same reason ancestors are
    // remembered as offsets.
    int* out = cache_.data() + at;
    if (above < 0) {
      std::copy(g_inverse, g_inverse + n_, out);
    } else {
      const int* parent_inverse = cache_.data() + above;
      for (int i = 0; i < n_; ++i) out[i] = parent_inverse[g_inverse[i] - 1];
    }
    slot_[*it - 1] = at;
    above = at;
  }
  return cache_.data() + slot_[point - 1];
}

void SchreierTree::divide_by_cached_transversal(int point, const GeneratorList& inverses,
                                                int* perm) {
  if (parent_[point - 1] == 0) return;  // the root: the identity
  const int* u_inverse = cached_inverse(point, inverses);
  if (u_inverse == nullptr) return divide_by_transversal(point, inverses, perm);
  for (int i = 0; i < n_; ++i) perm[i] = u_inverse[perm[i] - 1];
}

const SchreierTree& LevelTrees::get(int level, int root, const GeneratorList& gens) {
  // The generators are not compared, so a tree from an altered list would be returned unless
  // changed was called for that level.
  for (const Entry& e : entries_) {
    if (e.level == level && e.root == root) return *e.tree;
  }
  std::unique_ptr<SchreierTree> tree;
  if (spare_.empty()) {
    tree = std::make_unique<SchreierTree>(n_);
  } else {
    tree = std::move(spare_.back());
    spare_.pop_back();
  }
  tree->build(root, gens);
  entries_.push_back({level, root, std::move(tree)});
  return *entries_.back().tree;
}

void LevelTrees::drop(std::vector<Entry>::iterator first, std::vector<Entry>::iterator last) {
  for (auto it = first; it != last; ++it) spare_.push_back(std::move(it->tree));
  entries_.erase(first, last);
}

void LevelTrees::changed(int level) {
  // The stable partition keeps the surviving entries in order of building, which trim relies on.
  drop(std::stable_partition(entries_.begin(), entries_.end(),
                             [level](const Entry& e) { return e.level != level; }),
       entries_.end());
}

void LevelTrees::trim() {
  constexpr std::size_t kKept = 8;
  // New entries go to the back, so with 11 entries the 3 built first are dropped, however recently
  // they were used.
  if (entries_.size() > kKept) drop(entries_.begin(), entries_.end() - kKept);
}

void keep_fixers(std::vector<int>& index, int point, const int* gens_base, int n) {
  std::size_t kept = 0;
  for (int k : index) {
    if (onpoints(point, gens_base + static_cast<std::size_t>(k) * n, n) == point) index[kept++] = k;
  }
  index.resize(kept);
}

int sift_member(int* perm, const int* base, int bl, const GeneratorList& gens) {
  int n = gens.n;
  std::vector<int> level(gens.index, gens.index + gens.count);
  SchreierTree tree(n);
  std::vector<int> transversal(static_cast<std::size_t>(n));
  std::vector<int> inverse_transversal(static_cast<std::size_t>(n));
  for (int depth = 0;; ++depth) {
    // With no base points or generators left, only the identity remains in the group, so the
    // residue decides membership.
    if (depth == bl || level.empty()) return isid(perm, n);
    GeneratorList level_gens{gens.base, level.data(), static_cast<int>(level.size()), n};
    int point = base[depth];
    tree.build(point, level_gens);
    int image = onpoints(point, perm, n);
    if (!tree.contains(image)) return 0;
    tree.trace(image, level_gens, transversal.data());
    inverse(transversal.data(), inverse_transversal.data(), n);
    // If perm sends point to 4, the inverse sends 4 back to point, so perm now fixes it. Earlier
    // base points stay fixed, since this level's generators fix them.
    for (int i = 0; i < n; ++i) perm[i] = inverse_transversal[perm[i] - 1];
    // This compacts the array level_gens reads, so it must follow the trace.
    keep_fixers(level, point, gens.base, n);
  }
}

}  // namespace dravel::detail
