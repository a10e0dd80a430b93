// Free indices: the coset step of the canonical form.
#include <algorithm>
#include <numeric>
#include <vector>

#include "canonical_detail.h"
#include "engine.h"
#include "schreier_tree.h"

namespace dravel {

void coset_rep(const int* perm, int n, const int* base, int bl, std::vector<int>& GS, int* m,
               int* freeslots, int fl, int* cr, int* left_base, int* left_bl) {
  // Without free indices no base point's orbit holds one: every base point is passed with
  // perm, the generators and the base as they are.
  if (*m == 0 || fl == 0) {
    copy_list(perm, cr, n);
    copy_list(base, left_base, bl);
    *left_bl = bl;
    return;
  }
  std::vector<int> current(perm, perm + n);
  std::vector<int> H(GS.begin(), GS.begin() + static_cast<size_t>(*m) * n);
  int h = *m;
  std::vector<int> H_index(h);
  std::iota(H_index.begin(), H_index.end(), 0);
  // The base that (current base, H) form a strong generating set for, from current_head on.
  // Keeping only the generators that fix a point gives its stabiliser only when the point
  // comes first here.
  std::vector<int> current_base(base, base + bl);
  std::size_t current_head = 0;

  // Names compare in the base order of the whole base: its points first, in its order, then
  // every other name by value. The least name is the one of least rank.
  std::vector<int> rank(static_cast<size_t>(n) + 1);
  for (int x = 1; x <= n; ++x) rank[x] = bl + x;
  for (int i = 0; i < bl; ++i) rank[base[i]] = i;
  std::vector<char> is_free(static_cast<size_t>(n) + 1, 0);
  for (int j = 0; j < fl; ++j) is_free[freeslots[j]] = 1;

  detail::SchreierTree tree(n);
  std::vector<int> u(n), u_inverse(n), moved(n);
  int i = 0;
  for (; i < bl && h > 0; ++i) {
    const int b = base[i];
    const detail::GeneratorList gens{H.data(), H_index.data(), h, n};
    tree.build(b, gens);
    int p = 0;
    for (int x : tree.orbit()) {
      if (is_free[x] && (p == 0 || rank[current[x - 1]] < rank[current[p - 1]])) p = x;
    }
    // A base point that no free index can reach leaves H whole: its generators still
    // serve the orbits of the later base points.
    if (p == 0) continue;

    // With the least name already on b the transversal element is the identity.
    if (p != b) {
      tree.trace(p, gens, u.data());
      product(u.data(), current.data(), moved.data(), n);
      copy_list(moved.data(), current.data(), n);
      inverse(u.data(), u_inverse.data(), n);
      for (int j = 0; j < fl; ++j) is_free[freeslots[j]] = 0;
      for (int j = 0; j < fl; ++j) {
        freeslots[j] = onpoints(freeslots[j], u_inverse.data(), n);
        is_free[freeslots[j]] = 1;
      }
    }

    if (current_head < current_base.size() && current_base[current_head] == b) {
      int kept_count = 0;
      stabilizer(&b, 1, H.data(), h, n, H.data(), &kept_count);
      h = kept_count;
      ++current_head;
    } else {
      detail::StrongChain chain = detail::rebased_chain(
          current_base.data() + current_head, static_cast<int>(current_base.size() - current_head),
          H.data(), h, n, &b, 1);
      h = chain.bl >= 2 ? chain.chain_lens[1] : 0;
      H.resize(static_cast<size_t>(h) * n);
      for (int k = 0; k < h; ++k)
        copy_list(chain.GS.data() + static_cast<size_t>(chain.chain_gens[1][k]) * n,
                  H.data() + static_cast<size_t>(k) * n, n);
      current_base.assign(chain.base.begin() + 1, chain.base.begin() + chain.bl);
      current_head = 0;
    }
    H_index.resize(h);
    std::iota(H_index.begin(), H_index.end(), 0);
  }

  // Once no generator is left, every later base point is its own orbit: a free index on it
  // stays where it is, and the stabiliser of the point is the trivial group on the base in
  // force without that point.
  std::vector<char> placed(static_cast<size_t>(n) + 1, 0);
  for (; i < bl; ++i) placed[base[i]] = is_free[base[i]];
  current_base.erase(std::remove_if(current_base.begin() + current_head, current_base.end(),
                                    [&](int x) { return placed[x] != 0; }),
                     current_base.end());

  copy_list(current.data(), cr, n);
  GS.assign(H.begin(), H.begin() + static_cast<size_t>(h) * n);
  *m = h;
  const int left = static_cast<int>(current_base.size() - current_head);
  copy_list(current_base.data() + current_head, left_base, left);
  *left_bl = left;
}

}  // namespace dravel
