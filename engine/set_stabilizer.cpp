// Subgroups of elements with a property (set stabilisers, centralisers) by a backtrack search
// over base images of a strong generating set.
//
// The element of a node is derived from its parent's instead of being rebuilt from the base
// image. Rebuilding the image list prefix + (g(x)) level by level repeats the parent's steps
// exactly and then, at the new level D, traces the point g^-1(g(x)) = x in the Schreier data of
// the level's generators rooted at the least point of x's orbit in the base order of
// base[D-1..]. That orbit is the basic orbit Delta_D and its least point is base[D-1], so the
// traced element is the transversal element u_x of a Schreier tree that depends on D alone,
// and the child's element is u_x·g. The trees are built once per search; every node then
// costs O(n · tree depth) instead of O(D · n^2). The nodes, their order, their elements and so
// the generators found and the count are those of rebuilding every element.
#include <algorithm>
#include <cstddef>
#include <vector>

#include "engine.h"
#include "schreier_tree.h"

namespace dravel {

namespace {

std::size_t block_size(int count, int n) {
  return static_cast<std::size_t>(count) * static_cast<std::size_t>(n);
}

// What every node at one depth shares: the basic orbit in discovery order and a Schreier tree
// of it rooted at the level's base point, with the generator of each edge as its index in GS.
struct Level {
  std::vector<int> orbit;
  int orbit_len = 0;
  std::vector<int> parent;      // the point each orbit point was reached from; 0 at the root
  std::vector<int> reached_by;  // index in GS of the generator of that step
};

struct Search {
  const int* base;
  int bl;
  const int* GS;
  int m;
  int n;
  int type;
  const int* data;
  int datalen;
  std::vector<Level> levels;               // levels[D - 1] for depth D
  std::vector<std::vector<int>> children;  // children[D - 1]: the child elements made at depth D
  std::vector<int> path;

  Search(const int* base, int bl, const int* GS, int m, int n, int type, const int* data,
         int datalen, int first_depth);
  // child = u_x·g for the point x of the basic orbit at depth D.
  void element_below(const Level& level, int x, const int* g, int* child);
  void descend(int depth, const int* g, int last_image, std::vector<int>& K, int* Km,
               int* found_flag, long long* count);
};

Search::Search(const int* base, int bl, const int* GS, int m, int n, int type, const int* data,
               int datalen, int first_depth)
    : base(base),
      bl(bl),
      GS(GS),
      m(m),
      n(n),
      type(type),
      data(data),
      datalen(datalen),
      levels(bl > 0 ? bl : 0),
      children(bl > 0 ? bl : 0, std::vector<int>(n)) {
  const int first = first_depth < 1 ? 1 : first_depth;
  if (first > bl) return;
  // The level's generators as indices into GS: the tree then names the generator of each
  // edge directly. The scan is one_schreier_orbit's (same orbit order, same first generator
  // per point), so the transversal elements are those its Schreier data would give.
  std::vector<int> level_index;
  for (int k = 0; k < m; ++k) level_index.push_back(k);
  for (int depth = 1; depth <= bl; ++depth) {
    if (depth > 1) detail::keep_fixers(level_index, base[depth - 2], GS, n);
    if (depth < first) continue;
    Level& level = levels[depth - 1];
    detail::SchreierTree tree(n);
    tree.build(base[depth - 1], detail::GeneratorList{GS, level_index.data(),
                                                      static_cast<int>(level_index.size()), n});
    level.orbit = tree.orbit();
    level.orbit_len = static_cast<int>(level.orbit.size());
    level.parent.assign(n, 0);
    level.reached_by.assign(n, -1);
    for (int i = 1; i < level.orbit_len; ++i) {
      const int y = level.orbit[i];
      level.parent[y - 1] = tree.parent(y);
      level.reached_by[y - 1] = level_index[tree.label(y)];
    }
  }
}

void Search::element_below(const Level& level, int x, const int* g, int* child) {
  path.clear();
  for (int p = x; level.parent[p - 1] != 0; p = level.parent[p - 1]) path.push_back(p);
  for (int point = 1; point <= n; ++point) {
    int image = point;
    // The step nearest the root acts first.
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
      image = onpoints(image, GS + block_size(level.reached_by[*it - 1], n), n);
    }
    child[point - 1] = onpoints(image, g, n);
  }
}

// The backtrack below a node at `depth` whose element is g; last_image is the last point of the
// node's base image.
//
// Type 4 cuts a branch as soon as the image chosen for a base point breaks the property: every
// element below maps that base point to that image, and an element mapping the marked set into
// itself maps it onto itself, so a marked point must go to a marked one and an unmarked point
// to an unmarked one. The cut subtrees hold no element with the property, so the first one
// found in a branch, and with it every generator and their order, is what the full search
// finds; `count` then counts only the full base images actually tested.
void Search::descend(int depth, const int* g, int last_image, std::vector<int>& K, int* Km,
                     int* found_flag, long long* count) {
  if (depth > bl) {
    ++*count;
    if (!isid(g, n) && property(g, n, type, data, datalen)) {
      if (K.size() < block_size(*Km + 1, n)) K.resize(block_size(*Km + 1, n));
      copy_list(g, K.data() + block_size(*Km, n), n);
      ++*Km;
      *found_flag = 1;
    }
    return;
  }
  const Level& level = levels[depth - 1];
  const int plen = depth - 1;
  // An element commuting with data maps data(b) to data(image of b); when the base follows a
  // cycle of data, that fixes the next image.
  const bool prune = type == 1 && plen > 0 && plen < datalen;
  const int forced = prune ? onpoints(last_image, data, n) : 0;
  const bool keep_marks = type == 4;
  const bool base_point_marked = keep_marks && data[base[depth - 1] - 1] != 0;
  int* child = children[depth - 1].data();
  for (int i = 0; i < level.orbit_len; ++i) {
    const int x = level.orbit[i];
    const int gamma = onpoints(x, g, n);
    if (prune && gamma != forced) continue;
    if (keep_marks && (data[gamma - 1] != 0) != base_point_marked) continue;
    element_below(level, x, g, child);
    descend(depth + 1, child, gamma, K, Km, found_flag, count);
    if (*found_flag == 1) break;
  }
}

// The orbits of the generators found so far, kept as a union-find forest that takes each new
// generator in once, with the least point of every orbit in the base order of the whole base
// (base points first, in base order, then the others by value): the point that sorting the
// orbit with sortB would put first.
struct FoundOrbits {
  std::vector<int> root, least, rank;
  int merged = 0;  // generators of K taken in so far

  FoundOrbits(const int* base, int bl, int n) : root(n + 1), least(n + 1), rank(n + 1) {
    for (int p = 1; p <= n; ++p) {
      root[p] = p;
      least[p] = p;
      rank[p] = bl + p;
    }
    for (int i = bl - 1; i >= 0; --i) rank[base[i]] = i;
  }
  int find(int p) {
    while (root[p] != p) p = root[p] = root[root[p]];
    return p;
  }
  void take_in(const std::vector<int>& K, int Km, int n) {
    for (; merged < Km; ++merged) {
      const int* g = K.data() + block_size(merged, n);
      for (int p = 1; p <= n; ++p) {
        const int a = find(p), b = find(g[p - 1]);
        if (a == b) continue;
        root[b] = a;
        if (rank[least[b]] < rank[least[a]]) least[a] = least[b];
      }
    }
  }
  bool is_least(int f) { return least[find(f)] == f; }
};

// The levels from `depth` on, the deepest first, so that the generators found below already
// merge the candidates of a level into K-orbits.
void search_from(Search& s, int depth, std::vector<int>& K, int* Km, FoundOrbits& orbits,
                 long long* count) {
  if (depth > s.bl) {
    *Km = 0;
    K.clear();
    return;
  }
  search_from(s, depth + 1, K, Km, orbits, count);

  const Level& level = s.levels[depth - 1];
  const int n = s.n;
  std::vector<int> identity(n);
  std::vector<int> element(n);
  range(identity.data(), n);
  const bool keep_marks = s.type == 4;
  const bool base_point_marked = keep_marks && s.data[s.base[depth - 1] - 1] != 0;
  for (int i = 1; i < level.orbit_len; ++i) {
    const int f = level.orbit[i];
    // The cut of descend, one level up: no element that maps the base point to f keeps the set.
    if (keep_marks && (s.data[f - 1] != 0) != base_point_marked) continue;
    // Elements found so far already reach every other point of f's K-orbit.
    orbits.take_in(K, *Km, n);
    if (!orbits.is_least(f)) continue;
    // The base image base[0..depth-2], f belongs to u_f.
    s.element_below(level, f, identity.data(), element.data());
    int found_flag = 0;
    s.descend(depth + 1, element.data(), f, K, Km, &found_flag, count);
  }
}

}  // namespace

void search(const int* base, int bl, const int* GS, int m, int n, int type, const int* data,
            int datalen, int depth, std::vector<int>& K, int* Km, long long* count) {
  // With no point marked no element has the property of type 4: nothing to search.
  if (type == 4 && std::none_of(data, data + n, [](int mark) { return mark != 0; })) {
    *Km = 0;
    K.clear();
    return;
  }
  Search s(base, bl, GS, m, n, type, data, datalen, depth);
  FoundOrbits orbits(base, bl, n);
  search_from(s, depth, K, Km, orbits, count);
}

void generate(const int* base, int bl, const int* GS, int m, int n, int type, const int* data,
              int datalen, int /*searchdepth*/, int depth, const int* prefix, int plen,
              std::vector<int>& K, int* Km, int* found_flag, long long* count) {
  std::vector<int> g(n);
  from_base_image(prefix, plen, base, bl, GS, m, n, g.data());
  Search s(base, bl, GS, m, n, type, data, datalen, depth);
  s.descend(depth, g.data(), plen > 0 ? prefix[plen - 1] : 0, K, Km, found_flag, count);
}

void from_base_image(const int* images, int k, const int* base, int bl, const int* GS, int m, int n,
                     int* out) {
  std::vector<int> working(k > bl ? k : bl);
  copy_list(images, working.data(), k);
  range(out, n);

  std::vector<int> level_gens(block_size(m, n));
  std::vector<int> nu(block_size(n, n));
  std::vector<int> w(n);
  std::vector<int> orbit(n);
  std::vector<int> u(n);
  std::vector<int> u_inv(n);
  std::vector<int> next(n);
  for (int i = 1; i <= k; ++i) {
    int level_m = 0;
    stabilizer(base, i - 1, GS, m, n, level_gens.data(), &level_m);
    // Only the orbit of the traced point matters: the Schreier data of the other orbits that
    // sorted_schreier_vector would add touches neither its rows nor its w entries, so building
    // that one orbit gives the same transversal element.
    int orbit_len = 0;
    sorted_schreier_orbit(working[i - 1], base + (i - 1), bl - i + 1, level_gens.data(), level_m, n,
                          orbit.data(), &orbit_len, nu.data(), w.data(), 1);
    trace_schreier(working[i - 1], nu.data(), w.data(), u.data(), n);
    product(u.data(), out, next.data(), n);
    copy_list(next.data(), out, n);
    inverse(u.data(), u_inv.data(), n);
    for (int j = 0; j < k; ++j) working[j] = onpoints(working[j], u_inv.data(), n);
  }
}

int property(const int* g, int n, int type, const int* data, int /*datalen*/) {
  if (type == 1) {
    std::vector<int> g_then_data(n);
    std::vector<int> data_then_g(n);
    product(g, data, g_then_data.data(), n);
    product(data, g, data_then_g.data(), n);
    return equal_list(g_then_data.data(), data_then_g.data(), n);
  }
  if (type == 4) {
    // The mark of the last image looked at: 0 when nothing is marked or a marked point left
    // the set.
    int result = 0;
    for (int p = 1; p <= n; ++p) {
      if (data[p - 1] == 0) continue;
      result = data[onpoints(p, g, n) - 1];
      if (result == 0) break;
    }
    return result;
  }
  return 0;
}

void sorted_schreier_orbit(int point, const int* order, int order_length, const int* GS, int m,
                           int n, int* orbit, int* orbit_len, int* nu, int* w, int init) {
  std::vector<int> plain(n);
  std::vector<int> sorted(n);
  int len = 0;
  one_orbit(point, GS, m, n, plain.data(), &len);
  sortB(plain.data(), sorted.data(), len, order, order_length);
  one_schreier_orbit(sorted[0], GS, m, n, orbit, orbit_len, nu, w, init);
}

void sorted_schreier_vector(int point, const int* order, int order_length, const int* GS, int m,
                            int n, int* nu, int* w) {
  std::vector<int> orbit(n);
  std::vector<char> covered(n, 0);
  int orbit_len = 0;
  sorted_schreier_orbit(point, order, order_length, GS, m, n, orbit.data(), &orbit_len, nu, w, 1);
  for (int i = 0; i < orbit_len; ++i) covered[orbit[i] - 1] = 1;
  for (int j = 1; j <= n; ++j) {
    if (covered[j - 1]) continue;
    sorted_schreier_orbit(j, order, order_length, GS, m, n, orbit.data(), &orbit_len, nu, w, 0);
    for (int i = 0; i < orbit_len; ++i) covered[orbit[i] - 1] = 1;
  }
}

}  // namespace dravel
