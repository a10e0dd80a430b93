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
// the generators found are those of rebuilding every element.
//
// Subtrees that provably hold no element with the property are not entered: the search is
// depth first, so the first element found in a subtree it does enter stays the same, and the
// count drops by the full base images of the skipped ones. For a set stabiliser the proof is
// that the elements below a node are h·g with h in the group of the node's level, which keeps
// each of its orbits: a marked set that h cannot carry onto g^-1(M) orbit by orbit rules the
// whole subtree out. Set points far down the base (or on no base point) are thereby met at the
// first level whose group stops moving them, not only where a base image lands on them.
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
// Only levels whose basic orbit holds more than the base point have one: at the others every
// node has a single child, with its parent's element.
struct Level {
  std::vector<int> orbit;
  std::vector<int> parent;      // position in orbit of the point orbit[i] was reached from
  std::vector<int> reached_by;  // index in GS of the generator of that step
  std::vector<int> child;       // the element of the child being searched; made on first entry
  // The orbits of the level's generators (type 4 only): the number of each point's orbit and
  // the number of marked points in each orbit.
  std::vector<int> orbit_of;
  std::vector<int> marked_in;
  bool test_orbits = false;  // false when the images chosen above already decide the test
};

// Orbits as a union-find forest over the points 1..n, merged one generator at a time.
struct PointForest {
  std::vector<int> root;

  explicit PointForest(int n) : root(n + 1) {
    for (int p = 0; p <= n; ++p) root[p] = p;
  }
  int find(int p) {
    while (root[p] != p) p = root[p] = root[root[p]];
    return p;
  }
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
  std::vector<Level> levels;
  std::vector<int> level_at;    // level_at[D - 1]: the Level of depth D in levels, or -1
  std::vector<int> next_level;  // next_level[D]: the first depth from D on that has a Level,
                                // or bl + 1
  std::vector<int> path;

  Search(const int* base, int bl, const int* GS, int m, int n, int type, const int* data,
         int datalen, int first_depth);
  // child = u_x·g for the point x at position `at` of the level's basic orbit.
  void element_below(const Level& level, int at, const int* g, int* child);
  // Whether an element below a node may map base[depth - 1] to gamma; last_image is the image
  // of the base point before it.
  bool admissible(int depth, int gamma, int last_image) const;
  // Type 4: whether some element of the level's group may map the marked set M onto g^-1(M),
  // which every element below a node with element g that keeps M needs.
  bool may_keep_marks(const Level& level, const int* g);
  std::vector<int> marked_seen;  // per orbit of a level, scratch of may_keep_marks
  // Fills orbit_of and marked_in of the levels from depth first on.
  void count_marks_by_orbit(int first);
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
      level_at(bl > 0 ? bl : 0, -1),
      next_level(bl > 0 ? bl + 2 : 2, bl > 0 ? bl + 1 : 1) {
  const int first = first_depth < 1 ? 1 : first_depth;
  // The level's generators as indices into GS: the tree then names the generator of each
  // edge directly. The scan is one_schreier_orbit's (same orbit order, same first generator
  // per point), so the transversal elements are those its Schreier data would give.
  std::vector<int> level_index;
  for (int k = 0; k < m; ++k) level_index.push_back(k);
  detail::SchreierTree tree(first <= bl && m > 0 ? n : 0);
  std::vector<int> position;  // position of each point in the orbit just built
  for (int depth = 1; depth <= bl && !level_index.empty(); ++depth) {
    if (depth > 1) detail::keep_fixers(level_index, base[depth - 2], GS, n);
    if (depth < first || level_index.empty()) continue;
    tree.build(base[depth - 1], detail::GeneratorList{GS, level_index.data(),
                                                      static_cast<int>(level_index.size()), n});
    const std::vector<int>& orbit = tree.orbit();
    if (orbit.size() < 2) continue;
    level_at[depth - 1] = static_cast<int>(levels.size());
    levels.emplace_back();
    Level& level = levels.back();
    level.orbit = orbit;
    const int orbit_len = static_cast<int>(orbit.size());
    // Positions instead of points keep the level's storage to its orbit's length.
    if (position.empty()) position.resize(n);
    for (int i = 0; i < orbit_len; ++i) position[orbit[i] - 1] = i;
    level.parent.assign(orbit_len, 0);
    level.reached_by.assign(orbit_len, -1);
    for (int i = 1; i < orbit_len; ++i) {
      const int y = orbit[i];
      level.parent[i] = position[tree.parent(y) - 1];
      level.reached_by[i] = level_index[tree.label(y)];
    }
  }
  for (int depth = bl; depth >= 1; --depth) {
    next_level[depth] = level_at[depth - 1] >= 0 ? depth : next_level[depth + 1];
  }
  if (type == 4 && !levels.empty()) count_marks_by_orbit(first);
}

// The level generators of depth D are those fixing base[0..D-2], so each level's list holds
// the next one's: walked from the deepest level up, one forest takes in every generator once,
// at the deepest level whose list holds it.
void Search::count_marks_by_orbit(int first) {
  std::vector<std::vector<int>> joining(bl + 1);  // joining[D]: the generators in lists 1..D only
  for (int k = 0; k < m; ++k) {
    const int* g = GS + block_size(k, n);
    int depth = 1;
    while (depth < bl && g[base[depth - 1] - 1] == base[depth - 1]) ++depth;
    joining[depth].push_back(k);
  }
  // A node that search reaches at depth D has had the image of every base point above it
  // checked against the marks (admissible). When those points hold all of M, or all of its
  // complement, its element maps that part into itself, so g(M) = M and the orbit test would
  // pass: such levels skip it (a skipped test never loses an element).
  int marked = 0;
  for (int p = 1; p <= n; ++p) marked += data[p - 1] != 0;
  std::vector<int> marked_above(bl + 1, 0);  // marked_above[D]: marked points in base[0..D-2]
  for (int depth = 2; depth <= bl; ++depth) {
    marked_above[depth] = marked_above[depth - 1] + (data[base[depth - 2] - 1] != 0);
  }
  PointForest forest(n);
  std::vector<int> number(n + 1, -1);
  for (int depth = bl; depth >= first; --depth) {
    for (int k : joining[depth]) {
      const int* g = GS + block_size(k, n);
      for (int p = 1; p <= n; ++p) {
        const int a = forest.find(p), b = forest.find(g[p - 1]);
        if (a != b) forest.root[b] = a;
      }
    }
    if (level_at[depth - 1] < 0) continue;
    Level& level = levels[level_at[depth - 1]];
    const int unmarked_above = depth - 1 - marked_above[depth];
    level.test_orbits = marked_above[depth] < marked && unmarked_above < n - marked;
    if (!level.test_orbits) continue;
    level.orbit_of.resize(n);
    level.marked_in.clear();
    for (int p = 1; p <= n; ++p) {
      int& orbit = number[forest.find(p)];
      if (orbit < 0) {
        orbit = static_cast<int>(level.marked_in.size());
        level.marked_in.push_back(0);
      }
      level.orbit_of[p - 1] = orbit;
      if (data[p - 1] != 0) ++level.marked_in[orbit];
    }
    for (int p = 1; p <= n; ++p) number[p] = -1;
  }
}

void Search::element_below(const Level& level, int at, const int* g, int* child) {
  path.clear();
  for (int i = at; i != 0; i = level.parent[i]) path.push_back(level.reached_by[i]);
  for (int point = 1; point <= n; ++point) {
    int image = point;
    // The step nearest the root acts first.
    for (auto it = path.rbegin(); it != path.rend(); ++it)
      image = GS[block_size(*it, n) + image - 1];
    child[point - 1] = g[image - 1];
  }
}

// Type 4: every element below maps base[depth - 1] to gamma, and an element mapping the marked
// set into itself maps it onto itself, so a marked point must go to a marked one and an
// unmarked point to an unmarked one. Type 1: an element commuting with data maps data(b) to
// data(image of b); when the base follows a cycle of data, that fixes the next image.
bool Search::admissible(int depth, int gamma, int last_image) const {
  const int plen = depth - 1;
  if (type == 1) return !(plen > 0 && plen < datalen) || gamma == onpoints(last_image, data, n);
  if (type == 4) return (data[gamma - 1] != 0) == (data[base[depth - 1] - 1] != 0);
  return true;
}

// An element h·g with h in the level's group maps M onto itself only when h maps M onto
// g^-1(M); h keeps every orbit of its group, so each orbit must meet M and g^-1(M) in as many
// points. As both sets have |M| points, no orbit may meet g^-1(M) in more points than M.
bool Search::may_keep_marks(const Level& level, const int* g) {
  marked_seen.assign(level.marked_in.size(), 0);
  for (int q = 1; q <= n; ++q) {
    if (data[g[q - 1] - 1] == 0) continue;
    const int orbit = level.orbit_of[q - 1];
    if (++marked_seen[orbit] > level.marked_in[orbit]) return false;
  }
  return true;
}

// The backtrack below a node at `depth` whose element is g; last_image is the last point of the
// node's base image.
//
// A branch is cut as soon as an image it chooses is not admissible, and for type 4 also where
// the orbits of its level's group cannot carry the marks (may_keep_marks). The cut subtrees
// hold no element with the property, so the first one found in a branch, and with it every
// generator and their order, is what the full search finds; `count` then counts only the full
// base images actually tested.
void Search::descend(int depth, const int* g, int last_image, std::vector<int>& K, int* Km,
                     int* found_flag, long long* count) {
  const int branching = depth > bl ? bl + 1 : next_level[depth];
  for (; depth < branching; ++depth) {
    const int gamma = onpoints(base[depth - 1], g, n);
    if (!admissible(depth, gamma, last_image)) return;
    last_image = gamma;
  }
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
  Level& level = levels[level_at[depth - 1]];
  if (level.test_orbits && !may_keep_marks(level, g)) return;
  if (level.child.empty()) level.child.resize(n);
  int* child = level.child.data();
  const int orbit_len = static_cast<int>(level.orbit.size());
  for (int i = 0; i < orbit_len; ++i) {
    const int gamma = onpoints(level.orbit[i], g, n);
    if (!admissible(depth, gamma, last_image)) continue;
    element_below(level, i, g, child);
    descend(depth + 1, child, gamma, K, Km, found_flag, count);
    if (*found_flag == 1) break;
  }
}

// The orbits of the generators found so far, kept as a union-find forest that takes each new
// generator in once, with the least point of every orbit in the base order of the whole base
// (base points first, in base order, then the others by value): the point that sorting the
// orbit with sortB would put first.
struct FoundOrbits {
  PointForest forest;
  std::vector<int> least, rank;
  int merged = 0;  // generators of K taken in so far

  FoundOrbits(const int* base, int bl, int n) : forest(n), least(n + 1), rank(n + 1) {
    for (int p = 1; p <= n; ++p) {
      least[p] = p;
      rank[p] = bl + p;
    }
    for (int i = bl - 1; i >= 0; --i) rank[base[i]] = i;
  }
  void take_in(const std::vector<int>& K, int Km, int n) {
    for (; merged < Km; ++merged) {
      const int* g = K.data() + block_size(merged, n);
      for (int p = 1; p <= n; ++p) {
        const int a = forest.find(p), b = forest.find(g[p - 1]);
        if (a == b) continue;
        forest.root[b] = a;
        if (rank[least[b]] < rank[least[a]]) least[a] = least[b];
      }
    }
  }
  bool is_least(int f) { return least[forest.find(f)] == f; }
};

// The levels from `depth` on, the deepest first, so that the generators found below already
// merge the candidates of a level into K-orbits.
void search_from(Search& s, int depth, std::vector<int>& K, int* Km, FoundOrbits& orbits,
                 long long* count) {
  *Km = 0;
  K.clear();
  const int n = s.n;
  std::vector<int> identity;
  std::vector<int> element;
  for (int d = s.bl; d >= depth; --d) {
    if (s.level_at[d - 1] < 0) continue;  // no point besides the base point to send it to
    const Level& level = s.levels[s.level_at[d - 1]];
    if (identity.empty()) {
      identity.resize(n);
      element.resize(n);
      range(identity.data(), n);
    }
    const int orbit_len = static_cast<int>(level.orbit.size());
    for (int i = 1; i < orbit_len; ++i) {
      const int f = level.orbit[i];
      // The cut of descend, one level up: no element that maps the base point to f keeps the
      // set.
      if (s.type == 4 && !s.admissible(d, f, 0)) continue;
      // Elements found so far already reach every other point of f's K-orbit.
      orbits.take_in(K, *Km, n);
      if (!orbits.is_least(f)) continue;
      // The base image base[0..d-2], f belongs to u_f.
      s.element_below(level, i, identity.data(), element.data());
      int found_flag = 0;
      s.descend(d + 1, element.data(), f, K, Km, &found_flag, count);
    }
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

  // Only the orbit of the traced point matters: the Schreier data of the other orbits that
  // sorted_schreier_vector would add touches neither its path nor its transversal element, so
  // a tree of that one orbit, rooted where sorted_schreier_orbit roots it, gives the same.
  std::vector<int> level_index(m);
  for (int j = 0; j < m; ++j) level_index[j] = j;
  detail::SchreierTree tree(k > 0 ? n : 0);
  std::vector<int> sorted(k > 0 ? n : 0);
  std::vector<int> u(n);
  std::vector<int> u_inv(n);
  std::vector<int> next(n);
  for (int i = 1; i <= k; ++i) {
    if (i > 1) detail::keep_fixers(level_index, base[i - 2], GS, n);
    const detail::GeneratorList level_gens{GS, level_index.data(),
                                           static_cast<int>(level_index.size()), n};
    const int x = working[i - 1];
    if (x < 1 || x > n) continue;  // fixed by every permutation: the identity
    tree.build(x, level_gens);
    const std::vector<int>& orbit = tree.orbit();
    sortB(orbit.data(), sorted.data(), static_cast<int>(orbit.size()), base + (i - 1), bl - i + 1);
    tree.build(sorted[0], level_gens);
    tree.trace(x, level_gens, u.data());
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
