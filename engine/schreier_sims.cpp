// Incremental Schreier-Sims: a strong generating set that extends the given base and
// generators, level by level from the deepest base point up.
//
// The work is the same as rebuilding everything for every Schreier generator, and the
// results (generators, base points, count) are identical; only the bookkeeping is cheaper:
//   - Schreier data is kept as parent and generator-index arrays (schreier_tree.h) rather
//     than n-by-n copies of generators;
//   - generators and base points are only ever appended, so the generators fixing a prefix
//     of the base only grow at their end: they are gathered once per prefix, and sifting
//     keeps one Schreier tree per base level until that level's generators change;
//   - a Schreier generator along a tree edge (y reached from x by g) is the identity
//     without tracing; other transversals are divided out edge by edge with the
//     generators' inverses instead of being traced, inverted and multiplied.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine.h"
#include "schreier_tree.h"

namespace dravel {

namespace {

// onpoints for points of 1..n, inlined in the loops that form Schreier generators.
inline int image_of(int point, const int* perm) { return perm[point - 1]; }

// A hash of a permutation, so that most unequal pairs are told apart without a comparison.
std::uint64_t perm_hash(const int* perm, int n) {
  std::uint64_t h = 1469598103934665603ull;
  for (int i = 0; i < n; ++i) h = (h ^ static_cast<std::uint32_t>(perm[i])) * 1099511628211ull;
  return h;
}

// The strong generating set being built, in the caller's outputs (which only grow), with what
// is kept per base level to sift against it.
struct GrowingSgs {
  GrowingSgs(int n, int* outbase, int* newbl, std::vector<int>& newGS, int* newm, long long* num)
      : n(n), outbase(outbase), newbl(newbl), newGS(newGS), newm(newm), num(num) {}
  int n;
  int* outbase;
  int* newbl;
  std::vector<int>& newGS;
  int* newm;
  long long* num;

  // Per base level L (0-based): the generators of newGS that fix outbase[0..L-1], in their
  // order, and the Schreier tree of outbase[L] under them. Sifting through the levels from
  // some level on filters the generators by exactly these prefixes, so the trees it would
  // build are these; they are rebuilt only when their generator list has grown.
  std::vector<std::vector<int>> level_gens;
  std::vector<int> level_scanned;
  std::vector<std::unique_ptr<detail::SchreierTree>> level_tree;
  std::vector<std::size_t> level_tree_size;
  std::vector<int> inverse_gens;      // the inverses of newGS, generator by generator
  std::vector<std::uint64_t> hashes;  // perm_hash of newGS, generator by generator
  // Room, in ints, for the inverse transversal elements that the trees keep: dividing by a
  // kept one is one pass over n points instead of one per edge up to the root.
  std::size_t cache_budget = std::size_t{1} << 23;

  const int* gen(int k) const {
    return newGS.data() + static_cast<std::size_t>(k) * static_cast<std::size_t>(n);
  }
  std::uint64_t hash(int k) {
    while (hashes.size() <= static_cast<std::size_t>(k)) {
      hashes.push_back(perm_hash(gen(static_cast<int>(hashes.size())), n));
    }
    return hashes[k];
  }
  bool fixes_prefix(int k, int prefix) const {
    const int* g = gen(k);
    for (int i = 0; i < prefix; ++i) {
      if (image_of(outbase[i], g) != outbase[i]) return false;
    }
    return true;
  }

  const std::vector<int>& gens_fixing(int prefix) {
    if (level_gens.size() > static_cast<std::size_t>(prefix) && level_scanned[prefix] == *newm) {
      return level_gens[prefix];
    }
    if (level_gens.size() <= static_cast<std::size_t>(prefix)) {
      level_gens.resize(prefix + 1);
      level_scanned.resize(prefix + 1, 0);
      level_tree.resize(prefix + 1);
      level_tree_size.resize(prefix + 1, 0);
    }
    for (int& k = level_scanned[prefix]; k < *newm; ++k) {
      if (fixes_prefix(k, prefix)) level_gens[prefix].push_back(k);
    }
    return level_gens[prefix];
  }

  detail::GeneratorList list(const std::vector<int>& index) const {
    return detail::GeneratorList{newGS.data(), index.data(), static_cast<int>(index.size()), n};
  }

  detail::GeneratorList inverse_list(const std::vector<int>& index) {
    std::size_t have = inverse_gens.size() / static_cast<std::size_t>(n);
    inverse_gens.resize(static_cast<std::size_t>(*newm) * static_cast<std::size_t>(n));
    for (std::size_t k = have; k < static_cast<std::size_t>(*newm); ++k) {
      inverse(gen(static_cast<int>(k)), inverse_gens.data() + k * static_cast<std::size_t>(n), n);
    }
    return detail::GeneratorList{inverse_gens.data(), index.data(), static_cast<int>(index.size()),
                                 n};
  }

  // The points of 1..n that are not base points, kept for the current base length.
  std::vector<int> off_base;
  int off_base_for = -1;
  bool fixes_all_but_base(const int* perm) {
    if (off_base_for != *newbl) {
      std::vector<char> in_base(static_cast<std::size_t>(n) + 1, 0);
      for (int b = 0; b < *newbl; ++b) in_base[outbase[b]] = 1;
      off_base.clear();
      for (int p = 1; p <= n; ++p) {
        if (!in_base[p]) off_base.push_back(p);
      }
      off_base_for = *newbl;
    }
    for (int p : off_base) {
      if (image_of(p, perm) != p) return false;
    }
    return true;
  }

  // perm_member of perm with the base outbase[level..] and the generators fixing
  // outbase[0..level-1]; perm is overwritten with the sifted residue.
  //
  // A level whose base point perm fixes divides by the identity, so it is passed without
  // looking at its generators. That gives perm_member's answer also where a level has no
  // generators: perm_member then answers isid(perm) at once, and skipping on finds the same,
  // since the deeper levels have none either and perm does not change on the way.
  bool sifts(int* perm, int level) {
    for (int depth = level;; ++depth) {
      while (depth < *newbl && image_of(outbase[depth], perm) == outbase[depth]) ++depth;
      // perm fixes every base point now, so it is the identity when it fixes the others.
      if (depth == *newbl) return fixes_all_but_base(perm);
      const std::vector<int>& gens = gens_fixing(depth);
      // perm moves this base point: it is not the identity.
      if (gens.empty()) return false;
      auto& tree = level_tree[depth];
      if (!tree) {
        tree = std::make_unique<detail::SchreierTree>(n);
        tree->set_cache_budget(&cache_budget);
      }
      if (level_tree_size[depth] != gens.size()) {
        tree->build(outbase[depth], list(gens));
        level_tree_size[depth] = gens.size();
      }
      const int image = image_of(outbase[depth], perm);
      if (!tree->contains(image)) return false;
      tree->divide_by_cached_transversal(image, inverse_list(gens), perm);
    }
  }
};

// The first of perms (count of degree n, with their hashes) equal to perm, or -1.
int first_equal(const int* perm, std::uint64_t hash, const int* perms,
                const std::vector<std::uint64_t>& hashes, int count, int n) {
  for (int k = 0; k < count; ++k) {
    if (hashes[k] == hash && equal_list(perm, perms + static_cast<std::size_t>(k) * n, n)) return k;
  }
  return -1;
}

// The working state of one level, on the heap: levels nest as deep as the base is long.
struct LevelWork {
  explicit LevelWork(int n) : tree(n), old_tree(n), u_x(n), schreier(n), residue(n) {}
  std::vector<int> old_gens, old_position;
  detail::SchreierTree tree, old_tree;
  std::vector<int> u_x, schreier, residue;
};

// Completes level `level` (1-based) of sgs.outbase with the generators of sgs.newGS, given
// that newgens (among the level's generators, owned by the caller and left intact) are the
// generators whose Schreier generators are still untested.
void complete_level(GrowingSgs& sgs, int level, const int* newgens, int newgensm) {
  const int n = sgs.n;
  const int base_point = sgs.outbase[level - 1];

  // The level's generators T as indices into newGS (which only grows at its end), and the
  // old ones T_old among them, remembered by their position in T. Equal permutations share a
  // name, the first of newgens equal to them (-1: equal to none), so that "is g the generator
  // of this tree edge" is one comparison of names.
  const std::vector<int> level_gens = sgs.gens_fixing(level - 1);
  // A level without generators forms no Schreier generator: its orbit is its base point and
  // no generator is tried there. Its degree-sized working state is not even set up, which
  // matters for long bases of big degree whose deep levels are all like that.
  if (level_gens.empty() && newgensm == 0) return;
  auto work = std::make_unique<LevelWork>(n);
  auto& [old_gens, old_position, tree, old_tree, u_x, schreier, residue] = *work;
  std::vector<int> new_name(newgensm), level_name(level_gens.size());
  std::vector<std::uint64_t> new_hash(newgensm);
  for (int k = 0; k < newgensm; ++k) {
    const int* g = newgens + static_cast<std::size_t>(k) * n;
    new_hash[k] = perm_hash(g, n);
    new_name[k] = first_equal(g, new_hash[k], newgens, new_hash, k + 1, n);
  }
  for (std::size_t t = 0; t < level_gens.size(); ++t) {
    level_name[t] = first_equal(sgs.gen(level_gens[t]), sgs.hash(level_gens[t]), newgens, new_hash,
                                newgensm, n);
    if (level_name[t] < 0) {
      old_gens.push_back(level_gens[t]);
      old_position.push_back(static_cast<int>(t));
    }
  }
  auto level_list = [&] {
    return detail::GeneratorList{sgs.newGS.data(), level_gens.data(),
                                 static_cast<int>(level_gens.size()), n};
  };

  tree.set_cache_budget(&sgs.cache_budget);
  tree.build(base_point, level_list());
  old_tree.build(base_point, detail::GeneratorList{sgs.newGS.data(), old_gens.data(),
                                                   static_cast<int>(old_gens.size()), n});
  // Where the old generators reached a point from elsewhere, their edge wins, so that the
  // transversal of a point already handled in an earlier pass stays what it was.
  for (int p : old_tree.orbit()) {
    if (p == base_point || old_tree.parent(p) == tree.parent(p)) continue;
    tree.set_edge(p, old_tree.parent(p), old_position[old_tree.label(p)]);
  }

  const std::vector<int>& orbit = tree.orbit();
  for (int x : orbit) {
    const bool new_only = old_tree.contains(x);
    const int count = new_only ? newgensm : static_cast<int>(level_gens.size());
    bool u_x_traced = false;  // traced on first use: most pairs are tree edges
    for (int k = 0; k < count; ++k) {
      ++*sgs.num;
      const int* g = new_only ? newgens + static_cast<std::size_t>(k) * n : sgs.gen(level_gens[k]);
      const int y = image_of(x, g);
      // When the tree reaches y from x by g itself, u_y = u_x * g and the Schreier generator
      // is the identity: no need to trace it, however deep y lies.
      if (y != base_point && tree.parent(y) == x &&
          (new_only ? level_name[tree.label(y)] == new_name[k] : tree.label(y) == k)) {
        continue;
      }
      if (!u_x_traced) {
        tree.trace(x, level_list(), u_x.data());
        u_x_traced = true;
      }
      // s = u_x * g * u_y^-1, in one pass when u_y^-1 is kept.
      const int* u_y_inverse = nullptr;
      bool identity = true;
      if (tree.inverse_transversal(y, sgs.inverse_list(level_gens), &u_y_inverse)) {
        for (int i = 0; i < n; ++i) {
          int v = g[u_x[i] - 1];
          if (u_y_inverse != nullptr) v = u_y_inverse[v - 1];
          schreier[i] = v;
          identity = identity && v == i + 1;
        }
      } else {
        for (int i = 0; i < n; ++i) schreier[i] = g[u_x[i] - 1];
        tree.divide_by_transversal(y, sgs.inverse_list(level_gens), schreier.data());
        identity = isid(schreier.data(), n) != 0;
      }
      if (identity) continue;
      if (!sgs.gens_fixing(level).empty()) {
        residue = schreier;
        if (sgs.sifts(residue.data(), level)) continue;
      }

      sgs.newGS.insert(sgs.newGS.end(), schreier.begin(), schreier.end());
      ++*sgs.newm;
      int moved_at = 0;
      for (int b = 0; b < *sgs.newbl && moved_at == 0; ++b) {
        if (onpoints(sgs.outbase[b], schreier.data(), n) != sgs.outbase[b]) moved_at = b + 1;
      }
      if (moved_at == 0) {
        sgs.outbase[(*sgs.newbl)++] = first_nonstable_point(schreier.data(), n);
        moved_at = *sgs.newbl;
      }
      for (int deeper = moved_at; deeper > level; --deeper) {
        complete_level(sgs, deeper, schreier.data(), 1);
      }
    }
  }
  tree.release_cache();
}

}  // namespace

void schreier_sims(const int* base, int bl, const int* GS, int m, int n, int* outbase, int* newbl,
                   std::vector<int>& newGS, int* newm, long long* num) {
  nonstable_points(base, bl, GS, m, n, outbase, newbl);
  // Copied before assigning: GS may live in newGS itself.
  std::vector<int> given(GS, GS + static_cast<std::size_t>(m) * static_cast<std::size_t>(n));
  newGS.swap(given);
  *newm = m;
  if (*newbl == 0) return;

  GrowingSgs sgs(n, outbase, newbl, newGS, newm, num);
  std::vector<int> level_gens;
  for (int level = *newbl; level >= 1; --level) {
    level_gens.resize(static_cast<std::size_t>(*newm) * n);
    int count = 0;
    stabilizer(outbase, level - 1, newGS.data(), *newm, n, level_gens.data(), &count);
    complete_level(sgs, level, level_gens.data(), count);
  }
}

void schreier_sims_step(const int* base, int bl, const int* GS, int m, int n, int level,
                        const int* newgens, int newgensm, int* outbase, int* newbl,
                        std::vector<int>& newGS, int* newm, long long* num) {
  // Every argument may alias an output: take copies before anything is written.
  std::vector<int> pending(
      newgens, newgens + static_cast<std::size_t>(newgensm) * static_cast<std::size_t>(n));
  std::vector<int> given(GS, GS + static_cast<std::size_t>(m) * static_cast<std::size_t>(n));
  copy_list(base, outbase, bl);
  *newbl = bl;
  newGS.swap(given);
  *newm = m;
  GrowingSgs sgs(n, outbase, newbl, newGS, newm, num);
  complete_level(sgs, level, pending.data(), newgensm);
}

}  // namespace dravel
