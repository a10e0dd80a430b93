// Dummy and repeated indices: the double-coset search of the canonical form.
//
// The search keeps, level by level, every way (s, d) of putting the names chosen so far on
// the first dummy slots. All records stay in one table until the end; a record's path of
// slots leads to it from the root through the child links.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "canonical_detail.h"
#include "engine.h"
#include "schreier_tree.h"

namespace dravel {

namespace {

// The search records of one level, one after another: a record is the pair (s, d) of
// permutations of degree n, s first. A level's records are made from the level before's
// only, and the answer is read from the last level's first record, so two levels are held
// at a time: which records led to which (the paths of the table) is never read.
struct Records {
  std::vector<int> data;
  int count = 0;
  int* s(int r, int n) { return data.data() + 2 * static_cast<size_t>(r) * n; }
  int* d(int r, int n) { return s(r, n) + n; }
};

// 1 when no positive and no negative permutation of the block agree on every slot.
// Hashing the positive slot images replaces the pairwise scan; the answer is the same.
struct ConsistencyWork {
  std::vector<const int*> positive, negative;
  std::vector<int> head, next;
};

int consistency(const int* block, int count, int n, ConsistencyWork& work) {
  const int slots = n - 2;
  std::vector<const int*>& positive = work.positive;
  std::vector<const int*>& negative = work.negative;
  positive.clear();
  negative.clear();
  for (int k = 0; k < count; ++k) {
    const int* p = block + static_cast<size_t>(k) * n;
    (p[n - 2] < p[n - 1] ? positive : negative).push_back(p);
  }
  if (positive.empty() || negative.empty()) return 1;
  // The slot images of the positive ones in a hash table; a negative one is looked up and
  // compared only where a hash matches.
  auto hash = [slots](const int* p) {
    std::uint64_t h = 1469598103934665603ull;
    for (int i = 0; i < slots; ++i) h = (h ^ static_cast<std::uint32_t>(p[i])) * 1099511628211ull;
    return h;
  };
  size_t buckets = 1;
  while (buckets < 2 * positive.size()) buckets *= 2;
  std::vector<int>& head = work.head;
  std::vector<int>& next = work.next;
  head.assign(buckets, -1);
  next.assign(positive.size(), 0);
  for (size_t k = 0; k < positive.size(); ++k) {
    const size_t b = hash(positive[k]) & (buckets - 1);
    next[k] = head[b];
    head[b] = static_cast<int>(k);
  }
  for (const int* q : negative) {
    for (int k = head[hash(q) & (buckets - 1)]; k >= 0; k = next[k]) {
      if (equal_list(positive[k], q, slots)) return 0;
    }
  }
  return 1;
}

// The orbit numbers that all_orbits gives for the dummy group of the sets as they stand (what
// SGSD builds with no name moved first), orbits numbered 1, 2, ... by their least points; and
// the points of every orbit, in increasing order: label L's points are
// points[start[L-1] .. start[L]-1].
//
// The orbits are read off the sets instead of being traced through the generators: a dummy
// set's exchanges of neighbouring pairs join its first members and its second members, the
// swaps within pairs (mQ 1 or -1) join each pair, and with mQ -1 the sign pair too; a
// repeated set's neighbour exchanges join all of it. Those are exactly the points that the
// generators link, so the partition is the same.
struct OrbitLabelWork {
  explicit OrbitLabelWork(int n) : root(n + 1), number(n + 1), fill(n + 2) {}
  std::vector<int> root, number, fill;
};

void dummy_group_orbits(const int* vds, int vdsl, const int* dummies, const int* mQ, const int* vrs,
                        int vrsl, const int* repes, bool any_names, int n, int* labels, int* start,
                        int* points, OrbitLabelWork& work) {
  std::vector<int>& root = work.root;
  for (int p = 1; p <= n; ++p) root[p] = p;
  auto find = [&root](int p) {
    while (root[p] != p) p = root[p] = root[root[p]];
    return p;
  };
  auto join = [&](int x, int y) {
    const int a = find(x), b = find(y);
    if (a != b) root[std::max(a, b)] = std::min(a, b);
  };
  // SGSD makes no generator at all when no dummy or repeated name is left.
  if (any_names) {
    int o = 0;
    for (int i = 0; i < vdsl; ++i) {
      const int* set = dummies + o;
      const int k = vds[i] / 2;
      for (int j = 0; j + 1 < k; ++j) {
        join(set[2 * j], set[2 * j + 2]);
        join(set[2 * j + 1], set[2 * j + 3]);
      }
      if (mQ[i] != 0) {
        for (int j = 0; j < k; ++j) join(set[2 * j], set[2 * j + 1]);
        if (mQ[i] == -1 && k > 0) join(n - 1, n);
      }
      o += vds[i];
    }
    o = 0;
    for (int i = 0; i < vrsl; ++i) {
      const int* set = repes + o;
      for (int j = 0; j + 1 < vrs[i]; ++j) join(set[j], set[j + 1]);
      o += vrs[i];
    }
  }
  // Roots are the least points of their orbits, so numbering roots in increasing order
  // numbers the orbits by their least points.
  std::vector<int>& number = work.number;
  std::fill(number.begin(), number.end(), 0);
  int count = 0;
  for (int p = 1; p <= n; ++p) {
    const int r = find(p);
    if (number[r] == 0) number[r] = ++count;
    labels[p - 1] = number[r];
  }
  // start[L] = the number of points with a label up to L; filling in increasing order then
  // leaves each orbit's points ascending.
  std::fill(start, start + count + 1, 0);
  for (int p = 1; p <= n; ++p) ++start[labels[p - 1]];
  for (int l = 1; l <= count; ++l) start[l] += start[l - 1];
  std::vector<int>& fill = work.fill;
  std::fill(fill.begin(), fill.begin() + count + 1, 0);
  for (int p = 1; p <= n; ++p) {
    const int l = labels[p - 1];
    points[start[l - 1] + fill[l]++] = p;
  }
}

// The transversal elements of one Schreier tree (or, given the inverses of its generators,
// their inverses), each formed once from its parent's and kept while room lasts; beyond
// that, formed into the caller's scratch array.
class Transversals {
 public:
  explicit Transversals(int n) : n_(n), slot_(static_cast<size_t>(n) + 1, -1) { path_.reserve(n); }

  void reset(const detail::SchreierTree* tree, const detail::GeneratorList& gens,
             const int* inverse_gens) {
    for (int p : kept_points_) slot_[p] = -1;
    kept_points_.clear();
    store_.clear();
    tree_ = tree;
    gens_ = gens;
    inverse_gens_ = inverse_gens;
    // Room for every orbit point, unless that is more than a few million ints.
    const size_t want = tree->orbit().size() * static_cast<size_t>(n_);
    store_.reserve(std::min(want, kRoom));
  }

  const int* get(int point, int* scratch) {
    if (tree_->parent(point) == 0) {  // the root: the identity
      range(scratch, n_);
      return scratch;
    }
    if (slot_[point] >= 0) return store_.data() + slot_[point];
    // The points from point up to a kept one (or the root), nearest the root last.
    path_.clear();
    int p = point;
    for (; tree_->parent(p) != 0 && slot_[p] < 0; p = tree_->parent(p)) path_.push_back(p);
    const int* above = tree_->parent(p) == 0 ? nullptr : store_.data() + slot_[p];
    const bool keep = store_.size() + path_.size() * static_cast<size_t>(n_) <= store_.capacity();
    if (!keep && work_.size() < 2 * static_cast<size_t>(n_))
      work_.resize(2 * static_cast<size_t>(n_));
    int turn = 0;
    for (auto it = path_.rbegin(); it != path_.rend(); ++it) {
      int* out;
      if (keep) {
        slot_[*it] = static_cast<long>(store_.size());
        kept_points_.push_back(*it);
        store_.resize(store_.size() + static_cast<size_t>(n_));  // within capacity: no move
        out = store_.data() + slot_[*it];
      } else {
        out = work_.data() + static_cast<size_t>(turn) * n_;
        turn = 1 - turn;
      }
      const int label = tree_->label(*it);
      if (inverse_gens_ == nullptr) {
        const int* g = gens_[label];  // u_x = u_parent · g
        for (int x = 0; x < n_; ++x) out[x] = above == nullptr ? g[x] : g[above[x] - 1];
      } else {  // u_x^-1 = g^-1 · u_parent^-1
        const int* g_inverse = inverse_gens_ + static_cast<size_t>(gens_.index[label]) * n_;
        for (int x = 0; x < n_; ++x)
          out[x] = above == nullptr ? g_inverse[x] : above[g_inverse[x] - 1];
      }
      above = out;
    }
    if (keep) return above;
    copy_list(above, scratch, n_);
    return scratch;
  }

 private:
  static constexpr size_t kRoom = size_t{1} << 22;
  int n_;
  const detail::SchreierTree* tree_ = nullptr;
  detail::GeneratorList gens_{nullptr, nullptr, 0, 0};
  const int* inverse_gens_ = nullptr;
  std::vector<long> slot_;
  std::vector<int> kept_points_, path_, store_, work_;
};

// The working arrays of double_coset_rep, kept by each thread from one call to the next.
// fresh() hands out the arrays in the order a call asks for them, each zeroed to its size;
// end() gives memory back when a call has grown them beyond a small search's needs.
class Workspace {
 public:
  void begin(int n) {
    used_ = 0;
    if (n != n_) {
      n_ = n;
      S_tree = std::make_unique<detail::SchreierTree>(n);
      D_tree = std::make_unique<detail::SchreierTree>(n);
      S_transversals = std::make_unique<Transversals>(n);
      D_transversals = std::make_unique<Transversals>(n);
      label_work = std::make_unique<OrbitLabelWork>(n);
    }
  }
  std::vector<int>& fresh(size_t size) {
    if (used_ == arrays_.size()) arrays_.emplace_back();
    std::vector<int>& a = arrays_[used_++];
    a.assign(size, 0);
    return a;
  }
  void end() {
    size_t held = parents.data.capacity() + children.data.capacity();
    for (const std::vector<int>& a : arrays_) held += a.capacity();
    if (held > kKept) *this = Workspace();
  }

  std::unique_ptr<detail::SchreierTree> S_tree, D_tree;
  std::unique_ptr<Transversals> S_transversals, D_transversals;
  std::unique_ptr<OrbitLabelWork> label_work;
  Records parents, children;
  ConsistencyWork consistency;

 private:
  static constexpr size_t kKept = size_t{1} << 18;  // ints
  int n_ = -1;
  size_t used_ = 0;
  std::deque<std::vector<int>> arrays_;  // growing keeps the arrays handed out in place
};

}  // namespace

namespace detail {

void dummy_slot_order(const int* g, int n, const int* base, int bl, const int* dummies, int dl,
                      const int* repes, int rl, int* out, int* out_len) {
  const int name_count = dl + rl;
  std::vector<int> g_inverse(n), slots(name_count), outside_base(name_count);
  inverse(g, g_inverse.data(), n);
  for (int k = 0; k < dl; ++k) slots[k] = onpoints(dummies[k], g_inverse.data(), n);
  for (int k = 0; k < rl; ++k) slots[dl + k] = onpoints(repes[k], g_inverse.data(), n);
  int in_base = 0, outside = 0;
  intersection(base, bl, slots.data(), name_count, out, &in_base);
  complement(slots.data(), name_count, base, bl, 1, outside_base.data(), &outside);
  sort(outside_base.data(), out + in_base, outside);
  *out_len = in_base + outside;
}

}  // namespace detail

void double_coset_rep(const int* g, int n, const int* base, int bl, const int* GS, int m, int* vds,
                      int vdsl, int* dummies, int dl, const int* mQ, int* vrs, int vrsl, int* repes,
                      int rl, int* dcr, std::vector<int>* level_records) {
  if (level_records) level_records->clear();
  const int name_count = dl + rl;

  // Everything the levels need is obtained here once; only the table grows. The arrays
  // live in this thread's workspace, so that a run of small calls allocates nothing; each
  // starts zeroed as a new one would.
  thread_local Workspace work;
  work.begin(n);
  std::vector<int>& names = work.fresh(n);
  std::vector<int>& scratch1 = work.fresh(n);
  std::vector<int>& scratch2 = work.fresh(n);
  std::vector<int>& dummy_slots = work.fresh(n);
  std::vector<int>& name_order = work.fresh(n);
  std::vector<int>& S = work.fresh(0);
  S.assign(GS, GS + static_cast<size_t>(m) * n);
  int sm = m;
  std::vector<int>& delta = work.fresh(n);
  // The dummy group has at most one generator per dummy or repeated name.
  const size_t D_room = static_cast<size_t>(name_count + 1) * n;
  std::vector<int>& D_gens = work.fresh(D_room);
  std::vector<int>& D_base = work.fresh(n);
  std::vector<int>& labels = work.fresh(n);
  std::vector<int>& O = work.fresh(n);
  std::vector<int>& candidates = work.fresh(n);
  std::vector<int>& label_seen = work.fresh(static_cast<size_t>(n) + 1);
  std::vector<int>& chosen = work.fresh(n);
  std::vector<int>& F2_scratch = work.fresh(n);
  std::vector<int>& u_scratch = work.fresh(n);
  std::vector<int>& v_scratch = work.fresh(n);
  int own_dl = dl, own_rl = rl;

  copy_list(dummies, names.data(), dl);
  copy_list(repes, names.data() + dl, rl);

  int t = 0;
  detail::dummy_slot_order(g, n, base, bl, dummies, dl, repes, rl, dummy_slots.data(), &t);
  // The i-th smallest slot goes with the i-th smallest name.
  sort(names.data(), scratch1.data(), name_count);
  sort(dummy_slots.data(), scratch2.data(), t);
  for (int k = 0; k < t; ++k)
    name_order[k] = scratch1[position(dummy_slots[k], scratch2.data(), t) - 1];

  Records& parents = work.parents;
  Records& children = work.children;
  parents.data.assign(2 * static_cast<size_t>(n), 0);
  parents.count = 1;
  range(parents.s(0, n), n);
  range(parents.d(0, n), n);
  std::vector<int>& block = work.fresh(0);
  bool consistent = true;

  int delta_len = 0, D_m = 0, D_bl = 0, candidate_count = 0, O_len = 0;

  auto F2 = [&](const int* p, const int* q, const int* r, int* out, int degree) {
    product(p, q, F2_scratch.data(), degree);
    product(F2_scratch.data(), r, out, degree);
  };

  // Per level, only the Schreier data of one orbit is ever traced: of b under S (the points
  // traced are s^-1(p) for p in s(delta)) and of c under the dummy group (the points traced
  // are g·d(p), which lie in O). Trees of generator numbers hold exactly that data, with the
  // transversal elements of one_schreier_orbit and trace_schreier; each element is formed
  // once per level from its parent's.
  std::vector<int>& S_index = work.fresh(static_cast<size_t>(m));
  std::vector<int>& D_index = work.fresh(static_cast<size_t>(name_count) + 1);
  for (int k = 0; k < m; ++k) S_index[k] = k;
  for (int k = 0; k <= name_count; ++k) D_index[k] = k;
  detail::SchreierTree& S_tree = *work.S_tree;
  detail::SchreierTree& D_tree = *work.D_tree;
  Transversals& S_transversals = *work.S_transversals;
  Transversals& D_transversals = *work.D_transversals;
  std::vector<int>& D_inverse = work.fresh(D_room);
  std::vector<int>& O_mark = work.fresh(static_cast<size_t>(n) + 1);
  std::vector<int>& label_start = work.fresh(static_cast<size_t>(n) + 2);
  std::vector<int>& label_points = work.fresh(n);
  std::vector<int>& rank = work.fresh(static_cast<size_t>(n) + 1);
  OrbitLabelWork& label_work = *work.label_work;
  std::vector<int>& level_P = work.fresh(0);
  std::vector<int>& level_P_start = work.fresh(0);
  // The first entry of the sorted candidates when there are none: what the last level left.
  int last_first = 0;

  for (int i = 1; i <= t; ++i) {
    const int b = dummy_slots[i - 1];

    const detail::GeneratorList S_list{S.data(), S_index.data(), sm, n};
    S_tree.build(b, S_list);
    delta_len = static_cast<int>(S_tree.orbit().size());
    copy_list(S_tree.orbit().data(), delta.data(), delta_len);
    S_transversals.reset(&S_tree, S_list, nullptr);

    // The dummy group with no name moved first serves only its orbits here.
    dummy_group_orbits(vds, vdsl, dummies, mQ, vrs, vrsl, repes, own_dl > 0 || own_rl > 0, n,
                       labels.data(), label_start.data(), label_points.data(), label_work);

    // Every point lies in exactly one D-orbit, so a label once seen has all its points in
    // the list already: marking labels gives the same list as testing each point. Only the
    // images of delta under s·g·d are looked at, so only those are formed.
    candidate_count = 0;
    std::fill(label_seen.begin(), label_seen.end(), 0);
    for (int r = 0; r < parents.count; ++r) {
      const int* rs = parents.s(r, n);
      const int* rd = parents.d(r, n);
      for (int j = 0; j < delta_len; ++j) {
        const int image = rd[g[rs[delta[j] - 1] - 1] - 1];
        const int label = labels[image - 1];
        if (label_seen[label]) continue;
        label_seen[label] = 1;
        for (int q = label_start[label - 1]; q < label_start[label]; ++q)
          candidates[candidate_count++] = label_points[q];
      }
    }

    // The first candidate in the base order of name_order, as sortB would put it first.
    int c = last_first;
    if (candidate_count > 0) {
      for (int x = 1; x <= n; ++x) rank[x] = t + x;
      for (int k = t - 1; k >= 0; --k) rank[name_order[k]] = k;
      c = candidates[0];
      for (int k = 1; k < candidate_count; ++k)
        if (rank[candidates[k]] < rank[c]) c = candidates[k];
      last_first = c;
    }
    chosen[i - 1] = c;

    D_m = 0;
    if (own_dl >= 1 || own_rl >= 1)
      SGSD(vds, vdsl, dummies, own_dl, mQ, vrs, vrsl, repes, own_rl, n, c, D_gens.data(), &D_m,
           D_base.data(), &D_bl);
    if (static_cast<int>(D_index.size()) < D_m) {
      D_index.resize(D_m);
      for (int k = 0; k < D_m; ++k) D_index[k] = k;
    }
    const detail::GeneratorList D_list{D_gens.data(), D_index.data(), D_m, n};
    D_tree.build(c, D_list);
    O_len = static_cast<int>(D_tree.orbit().size());
    copy_list(D_tree.orbit().data(), O.data(), O_len);
    for (int k = 0; k < D_m; ++k)
      inverse(D_gens.data() + static_cast<size_t>(k) * n,
              D_inverse.data() + static_cast<size_t>(k) * n, n);
    D_transversals.reset(&D_tree, D_list, D_inverse.data());
    for (int j = 0; j < O_len; ++j) O_mark[O[j]] = 1;

    // P of every record first (x in P when g·d(x) lies in O; s(delta) holds distinct points,
    // so the order is the intersection's), so that the next level is sized once.
    level_P.resize(static_cast<size_t>(parents.count) * delta_len);
    level_P_start.resize(static_cast<size_t>(parents.count) + 1);
    int made_total = 0;
    for (int r = 0; r < parents.count; ++r) {
      const int* rs = parents.s(r, n);
      const int* rd = parents.d(r, n);
      level_P_start[r] = made_total;
      for (int j = 0; j < delta_len; ++j) {
        const int x = rs[delta[j] - 1];
        // x = s(delta[j]); its index j is kept so that s^-1(x) needs no inverse of s.
        if (O_mark[rd[g[x - 1] - 1]]) level_P[made_total++] = j;
      }
    }
    level_P_start[parents.count] = made_total;
    for (int j = 0; j < O_len; ++j) O_mark[O[j]] = 0;

    children.data.resize(2 * static_cast<size_t>(made_total) * n);
    children.count = made_total;
    block.resize(static_cast<size_t>(made_total) * n);
    for (int r = 0, k = 0; r < parents.count; ++r) {
      const int* rs = parents.s(r, n);
      const int* rd = parents.d(r, n);
      for (int e = level_P_start[r]; e < level_P_start[r + 1]; ++e, ++k) {
        const int j = level_P[e];
        const int p = rs[delta[j] - 1];
        const int* u = S_transversals.get(delta[j], u_scratch.data());
        const int* v_inverse = D_transversals.get(rd[g[p - 1] - 1], v_scratch.data());
        int* made_s = children.s(k, n);
        int* made_d = children.d(k, n);
        for (int x = 0; x < n; ++x) made_s[x] = rs[u[x] - 1];          // u·s
        for (int x = 0; x < n; ++x) made_d[x] = v_inverse[rd[x] - 1];  // d·v^-1
        // s·g·d of the new record, for the consistency test.
        int* sgd = block.data() + static_cast<size_t>(k) * n;
        for (int x = 0; x < n; ++x) sgd[x] = made_d[g[made_s[x] - 1] - 1];
      }
    }

    if (level_records) level_records->push_back(made_total);
    if (!consistency(block.data(), made_total, n, work.consistency)) {
      consistent = false;
      break;
    }
    std::swap(parents, children);

    stabilizer(&b, 1, S.data(), sm, n, S.data(), &sm);
    dropdummyset(c, vds, vdsl, dummies, &own_dl);
    droprepeatedset(c, vrs, vrsl, repes, &own_rl);
  }

  if (consistent && parents.count > 0) {
    F2(parents.s(0, n), g, parents.d(0, n), dcr, n);
  } else {
    zeros(dcr, n);
  }
  work.end();
}

}  // namespace dravel
