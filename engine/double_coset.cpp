// Dummy and repeated indices: the double-coset search of the canonical form.
//
// The search runs level by level, one level per dummy slot, and keeps every way (s, d) of
// putting the names chosen so far on the slots of the levels done. A level has three steps:
// the candidates (every name some record can bring onto the level's slot), the chosen name
// (the first candidate in the order the search prefers), and the new records (every way the
// records of the level before extend to put the chosen name there).
#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <new>
#include <numeric>
#include <utility>
#include <vector>

#include "canonical_detail.h"
#include "engine.h"
#include "memory_budget.h"
#include "schreier_tree.h"

namespace dravel {

namespace {

// The room a working block of the search gets when it must hold size entries: what it has if
// that suffices, else half as much again as asked while it is small (the levels of a search
// grow and shrink, and a small search should not allocate at every level), exactly the size
// once it is large.
size_t grown_room(size_t room, size_t size, size_t entry_bytes) {
  constexpr size_t kExactFrom = size_t{16} << 20;  // bytes
  if (room >= size) return room;
  return size * entry_bytes >= kExactFrom ? size : size + size / 2;
}

// v holding size entries. When it must grow, its old block is given back first: never both at
// once.
template <class T>
void resize_for(std::vector<T>& v, size_t size) {
  const size_t room = grown_room(v.capacity(), size, sizeof(T));
  if (room != v.capacity()) {
    std::vector<T>().swap(v);
    v.reserve(room);
  }
  v.resize(size);
}

template <class T>
std::int64_t bytes(const std::vector<T>& v) {
  return static_cast<std::int64_t>(v.capacity() * sizeof(T));
}

// The search records of one level, one after another: a record is the pair (s, d) of
// permutations of degree n, s first. A level's records are made from the level before's
// only, and the answer is read from the last level's first record, so two levels are held
// at a time: which records led to which is never read. The block is left unset when it is
// obtained, since every record is written whole before it is read: fresh memory is then
// touched once.
struct Records {
  std::unique_ptr<int[]> data;
  size_t room = 0;  // ints
  int count = 0;
  int* s(int r, int n) { return data.get() + 2 * static_cast<size_t>(r) * n; }
  int* d(int r, int n) { return s(r, n) + n; }
  const int* s(int r, int n) const { return data.get() + 2 * static_cast<size_t>(r) * n; }
  const int* d(int r, int n) const { return s(r, n) + n; }
  std::int64_t bytes() const { return static_cast<std::int64_t>(room * sizeof(int)); }
  // Room for count records; what the records held before is lost.
  void make_room(int new_count, int n) {
    const size_t ints = 2 * static_cast<size_t>(new_count) * n;
    const size_t new_room = grown_room(room, ints, sizeof(int));
    if (new_room != room) {
      data.reset();
      data.reset(new int[new_room]);
      room = new_room;
    }
    count = new_count;
  }
};

// s·g·d of a record, one slot at a time: the consistency test reads each product once or
// twice, so it is never stored.
inline int product_at(const Records& records, int r, const int* g, int n, int x) {
  return records.d(r, n)[g[records.s(r, n)[x] - 1] - 1];
}

// The consistency test's tables, kept from one level to the next of a call.
struct ConsistencyWork {
  std::vector<int> signed_order;  // the positive records, then the negative ones
  std::vector<int> head, next;
};

// The most the consistency test holds per record: its number, a chain link, and hash buckets
// for fewer than four times as many as there are positive records; half as much again where
// grown_room leaves room.
constexpr std::int64_t kConsistencyBytesPerRecord = sizeof(int) * 6 * 3 / 2;

// 1 when no positive and no negative product s·g·d of the records agree on every slot.
// Hashing the positive ones' slot images replaces the pairwise scan; the answer is the same.
int consistency(const Records& records, const int* g, int n, ConsistencyWork& work) {
  const int slots = n - 2, count = records.count;
  std::vector<int>& order = work.signed_order;
  resize_for(order, static_cast<size_t>(count));
  int positives = 0, negatives = 0;
  for (int r = 0; r < count; ++r) {
    // The sign pair n-1, n is not exchanged: positive.
    if (product_at(records, r, g, n, n - 2) < product_at(records, r, g, n, n - 1))
      order[positives++] = r;
    else
      order[count - 1 - negatives++] = r;
  }
  if (positives == 0 || negatives == 0) return 1;
  // The slot images of the positive ones in a hash table; a negative one is looked up and
  // compared only where a hash matches.
  auto hash = [&](int r) {
    std::uint64_t h = 1469598103934665603ull;
    for (int x = 0; x < slots; ++x)
      h = (h ^ static_cast<std::uint32_t>(product_at(records, r, g, n, x))) * 1099511628211ull;
    return h;
  };
  auto agree = [&](int r, int q) {
    for (int x = 0; x < slots; ++x)
      if (product_at(records, r, g, n, x) != product_at(records, q, g, n, x)) return false;
    return true;
  };
  size_t buckets = 1;
  while (buckets < 2 * static_cast<size_t>(positives)) buckets *= 2;
  resize_for(work.head, buckets);
  resize_for(work.next, static_cast<size_t>(positives));
  std::fill(work.head.begin(), work.head.end(), -1);
  for (int k = 0; k < positives; ++k) {
    const size_t b = hash(order[k]) & (buckets - 1);
    work.next[k] = work.head[b];
    work.head[b] = k;
  }
  for (int e = 0; e < negatives; ++e) {
    const int q = order[count - 1 - e];
    for (int k = work.head[hash(q) & (buckets - 1)]; k >= 0; k = work.next[k]) {
      if (agree(order[k], q)) return 0;
    }
  }
  return 1;
}

// The dummy and repeated-index sets as the search edits them, with its own counts.
struct IndexSets {
  int* vds;
  int vdsl;
  int* dummies;
  int dl;
  const int* mQ;
  int* vrs;
  int vrsl;
  int* repes;
  int rl;
};

// The orbit numbers that all_orbits gives for the dummy group of the sets as they stand (what
// SGSD builds with no name moved first), orbits numbered 1, 2, ... by their least points; and
// the points of every orbit, in increasing order: label L's points are
// points[start[L-1] .. start[L]-1].
//
// The orbits are read off the sets instead of being traced through the generators: a dummy
// set's exchanges of neighbouring pairs join its first members and its second members, the
// swaps within pairs (mQ 1 or -1) join each pair, and with mQ -1 the sign pair too; a
// repeated set's neighbour exchanges join all of it. Those are exactly the points that the
// generators link, so the partition is the same. root, number and fill are scratch lists of
// n + 2 entries.
struct DummyOrbits {
  int *labels, *start, *points;
  int *root, *number, *fill;
};

void dummy_group_orbits(const IndexSets& sets, int n, DummyOrbits& orbits) {
  const int *vds = sets.vds, *dummies = sets.dummies, *mQ = sets.mQ;
  const int *vrs = sets.vrs, *repes = sets.repes;
  const int vdsl = sets.vdsl, vrsl = sets.vrsl;
  int* labels = orbits.labels;
  int* start = orbits.start;
  int* root = orbits.root;
  for (int p = 1; p <= n; ++p) root[p] = p;
  auto find = [root](int p) {
    while (root[p] != p) p = root[p] = root[root[p]];
    return p;
  };
  auto join = [&](int x, int y) {
    const int a = find(x), b = find(y);
    if (a != b) root[std::max(a, b)] = std::min(a, b);
  };
  // SGSD makes no generator at all when no dummy or repeated name is left.
  if (sets.dl > 0 || sets.rl > 0) {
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
  int* number = orbits.number;
  std::fill(number, number + n + 1, 0);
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
  int* fill = orbits.fill;
  std::fill(fill, fill + count + 1, 0);
  for (int p = 1; p <= n; ++p) {
    const int l = labels[p - 1];
    orbits.points[start[l - 1] + fill[l]++] = p;
  }
}

// The transversal elements of one Schreier tree (or, given the inverses of its generators,
// their inverses), each formed once from its parent's and kept while room lasts; beyond
// that, formed into the caller's scratch array.
class Transversals {
 public:
  // slot, kept and path take n + 1 entries each, and the two turns of an element formed
  // without room 2n: one block.
  explicit Transversals(int n) : n_(n), lists_(5 * static_cast<size_t>(n) + 3, -1) {
    slot_ = lists_.data();
    kept_ = slot_ + n + 1;
    path_ = kept_ + n + 1;
    work_ = path_ + n + 1;
  }

  void reset(const detail::SchreierTree* tree, const detail::GeneratorList& gens,
             const int* inverse_gens) {
    for (int k = 0; k < kept_count_; ++k) slot_[kept_[k]] = -1;
    kept_count_ = 0;
    store_.clear();
    tree_ = tree;
    gens_ = gens;
    inverse_gens_ = inverse_gens;
    // Room for every orbit point, unless that is more than a few million ints.
    const size_t want = tree->orbit().size() * static_cast<size_t>(n_);
    store_.reserve(std::min(want, kRoom));
  }

  std::int64_t held_bytes() const { return bytes(lists_) + bytes(store_); }

  const int* get(int point, int* scratch) {
    if (tree_->parent(point) == 0) {  // the root: the identity
      range(scratch, n_);
      return scratch;
    }
    if (slot_[point] >= 0) return store_.data() + slot_[point];
    // The points from point up to a kept one (or the root), nearest the root last.
    int path_len = 0;
    int p = point;
    for (; tree_->parent(p) != 0 && slot_[p] < 0; p = tree_->parent(p)) path_[path_len++] = p;
    const int* above = tree_->parent(p) == 0 ? nullptr : store_.data() + slot_[p];
    const bool keep = store_.size() + path_len * static_cast<size_t>(n_) <= store_.capacity();
    int turn = 0;
    for (int e = path_len - 1; e >= 0; --e) {
      const int x = path_[e];
      int* out;
      if (keep) {
        slot_[x] = static_cast<int>(store_.size());
        kept_[kept_count_++] = x;
        store_.resize(store_.size() + static_cast<size_t>(n_));  // within capacity: no move
        out = store_.data() + slot_[x];
      } else {
        out = work_ + static_cast<size_t>(turn) * n_;
        turn = 1 - turn;
      }
      const int label = tree_->label(x);
      if (inverse_gens_ == nullptr) {
        const int* g = gens_[label];  // u_x = u_parent · g
        for (int y = 0; y < n_; ++y) out[y] = above == nullptr ? g[y] : g[above[y] - 1];
      } else {  // u_x^-1 = g^-1 · u_parent^-1
        const int* g_inverse = inverse_gens_ + static_cast<size_t>(gens_.index[label]) * n_;
        for (int y = 0; y < n_; ++y)
          out[y] = above == nullptr ? g_inverse[y] : above[g_inverse[y] - 1];
      }
      above = out;
    }
    if (keep) return above;
    copy_list(above, scratch, n_);
    return scratch;
  }

 private:
  static constexpr size_t kRoom = size_t{1} << 22;  // ints: offsets in store_ fit an int
  int n_;
  const detail::SchreierTree* tree_ = nullptr;
  detail::GeneratorList gens_{nullptr, nullptr, 0, 0};
  const int* inverse_gens_ = nullptr;
  std::vector<int> lists_;
  int* slot_;  // slot_[p]: the offset of p's element in store_, or -1
  int* kept_;  // the points whose elements are in store_
  int kept_count_ = 0;
  int* path_;
  int* work_;
  std::vector<int> store_;
};

// The rank of every point in the order in which the search prefers names (the order of
// name_order, in which sortB puts the candidates): the i-th smallest dummy slot goes with the
// i-th smallest name, and the names rank in the order their slots are visited; every other
// point ranks after them, in increasing order. rank[x] for point x (n + 1 entries); names,
// sorted_names and sorted_slots are scratch lists of dl + rl entries.
void name_ranks(const int* dummies, int dl, const int* repes, int rl, const int* dummy_slots, int t,
                int n, int* rank, int* names, int* sorted_names, int* sorted_slots) {
  copy_list(dummies, names, dl);
  copy_list(repes, names + dl, rl);
  sort(names, sorted_names, dl + rl);
  sort(dummy_slots, sorted_slots, t);
  for (int x = 1; x <= n; ++x) rank[x] = t + x;
  for (int k = t - 1; k >= 0; --k)
    rank[sorted_names[position(dummy_slots[k], sorted_slots, t) - 1]] = k;
}

// The candidates of a level: every name that a record (s, d) of the level before brings onto
// a slot x of delta (the orbit of the level's slot under the slot group left) or can rename
// it to, that is, the dummy-group orbit of d(g(s(x))). Whole orbits in order of first sight,
// record by record and slot by slot, each orbit in increasing order; none twice. Returns the
// number of candidates written.
int collect_candidates(const Records& parents, const int* g, int n, const std::vector<int>& delta,
                       const DummyOrbits& orbits, int* label_seen, int* candidates) {
  int count = 0;
  std::fill(label_seen, label_seen + n + 1, 0);
  for (int r = 0; r < parents.count; ++r) {
    const int* s = parents.s(r, n);
    const int* d = parents.d(r, n);
    for (int x : delta) {
      const int label = orbits.labels[d[g[s[x - 1] - 1] - 1] - 1];
      if (label_seen[label]) continue;
      label_seen[label] = 1;
      for (int q = orbits.start[label - 1]; q < orbits.start[label]; ++q)
        candidates[count++] = orbits.points[q];
    }
  }
  return count;
}

// The chosen name: the candidate of least rank, the one sortB would put first.
int chosen_name(const int* candidates, int count, const int* rank) {
  int c = candidates[0];
  for (int k = 1; k < count; ++k)
    if (rank[candidates[k]] < rank[c]) c = candidates[k];
  return c;
}

// The dummy group of the sets with the chosen name c moved first in its set, which SGSD edits
// the sets for (without names left, a group without generators), and the orbit of c under
// it, with the inverses of its transversal elements. gens and inverses have room for one
// generator per name and one more, index for as many numbers, base for a point per name.
struct DummyGroup {
  int* gens;
  int* inverses;
  int* index;
  int* base;
  detail::SchreierTree& tree;
  Transversals& inverse_transversals;
};

void chosen_name_orbit(int c, IndexSets& sets, int n, DummyGroup& D) {
  int D_m = 0, D_bl = 0;
  if (sets.dl >= 1 || sets.rl >= 1)
    SGSD(sets.vds, sets.vdsl, sets.dummies, sets.dl, sets.mQ, sets.vrs, sets.vrsl, sets.repes,
         sets.rl, n, c, D.gens, &D_m, D.base, &D_bl);
  const detail::GeneratorList D_list{D.gens, D.index, D_m, n};
  D.tree.build(c, D_list);
  for (int k = 0; k < D_m; ++k)
    inverse(D.gens + static_cast<size_t>(k) * n, D.inverses + static_cast<size_t>(k) * n, n);
  D.inverse_transversals.reset(&D.tree, D_list, D.inverses);
}

// What the new records of a level are made of: the orbit delta of the level's slot b under
// the slot group left, with its transversal elements u (u(b) = x for x in delta); the chosen
// name's orbit under the dummy group, marked in in_O, with the inverses of its transversal
// elements v (v(c) = y for y in the orbit).
struct LevelGroups {
  const std::vector<int>& delta;
  Transversals& S_transversals;
  const int* in_O;
  Transversals& D_inverse_transversals;
};

// The number of new records: one for every record (s, d) of the level before and slot x of
// delta such that s(x) holds, under g·d, a name of the chosen name's orbit.
std::int64_t count_new_records(const Records& parents, const int* g, int n,
                               const LevelGroups& level) {
  std::int64_t count = 0;
  for (int r = 0; r < parents.count; ++r) {
    const int* s = parents.s(r, n);
    const int* d = parents.d(r, n);
    for (int x : level.delta) count += level.in_O[d[g[s[x - 1] - 1] - 1]];
  }
  return count;
}

// Room for a level's records, weighed against the memory budget before any of it is taken
// (std::bad_alloc when it would not fit): the records of the level before stay while the new
// ones are made, and the consistency test reads them after.
void room_for_level(std::int64_t count, int n, const Records& parents, Records& children,
                    const ConsistencyWork& consistency_work, std::int64_t held_elsewhere,
                    detail::MemoryBudget& budget) {
  // No memory holds more records than an int counts, nor more bytes than a size_t does (an
  // i386 program's address space).
  const std::int64_t record_bytes = 2 * static_cast<std::int64_t>(n) * count * sizeof(int);
  if (count > INT_MAX || static_cast<std::uint64_t>(record_bytes) > SIZE_MAX / 2)
    throw std::bad_alloc();
  const size_t record_ints = 2 * static_cast<size_t>(n) * static_cast<size_t>(count);
  const std::int64_t children_after =
      static_cast<std::int64_t>(grown_room(children.room, record_ints, sizeof(int)) * sizeof(int));
  const std::int64_t consistency_now = bytes(consistency_work.signed_order) +
                                       bytes(consistency_work.head) + bytes(consistency_work.next);
  const std::int64_t held_now =
      held_elsewhere + parents.bytes() + children.bytes() + consistency_now;
  const std::int64_t held_after = held_elsewhere + parents.bytes() + children_after +
                                  std::max(consistency_now, count * kConsistencyBytesPerRecord);
  detail::require_memory(budget, held_now, held_after);
  children.make_room(static_cast<int>(count), n);
}

// The new records, parent by parent and within one parent in the order of delta: for the slot
// p = s(x), s' = u·s (u(b) = x, so that s'(b) = p) and d' = d·v^-1 (v(c) = g·d(p), so that
// g·d' maps p to c).
void make_new_records(const Records& parents, const int* g, int n, const LevelGroups& level,
                      Records& children, int* u_scratch, int* v_scratch) {
  int k = 0;
  for (int r = 0; r < parents.count; ++r) {
    const int* s = parents.s(r, n);
    const int* d = parents.d(r, n);
    for (int x : level.delta) {
      const int p = s[x - 1];
      if (!level.in_O[d[g[p - 1] - 1]]) continue;
      const int* u = level.S_transversals.get(x, u_scratch);
      const int* v_inverse = level.D_inverse_transversals.get(d[g[p - 1] - 1], v_scratch);
      int* made_s = children.s(k, n);
      int* made_d = children.d(k, n);
      for (int y = 0; y < n; ++y) made_s[y] = s[u[y] - 1];
      for (int y = 0; y < n; ++y) made_d[y] = v_inverse[d[y] - 1];
      ++k;
    }
  }
}
}  // namespace

namespace detail {

void dummy_slot_order(const int* g, int n, const int* base, int bl, const int* dummies, int dl,
                      const int* repes, int rl, int* out, int* out_len) {
  const int name_count = dl + rl;
  std::vector<int> lists(static_cast<size_t>(n) + 2 * static_cast<size_t>(name_count));
  int* g_inverse = lists.data();
  int* slots = g_inverse + n;
  int* outside_base = slots + name_count;
  inverse(g, g_inverse, n);
  for (int k = 0; k < dl; ++k) slots[k] = onpoints(dummies[k], g_inverse, n);
  for (int k = 0; k < rl; ++k) slots[dl + k] = onpoints(repes[k], g_inverse, n);
  int in_base = 0, outside = 0;
  intersection(base, bl, slots, name_count, out, &in_base);
  complement(slots, name_count, base, bl, 1, outside_base, &outside);
  sort(outside_base, out + in_base, outside);
  *out_len = in_base + outside;
}

}  // namespace detail

void double_coset_rep(const int* g, int n, const int* base, int bl, const int* GS, int m, int* vds,
                      int vdsl, int* dummies, int dl, const int* mQ, int* vrs, int vrsl, int* repes,
                      int rl, int* dcr, std::vector<int>* level_records) {
  if (level_records) level_records->clear();
  const int name_count = dl + rl;
  // The caller's counts stay as they are; the search's own drop with the names settled.
  IndexSets sets{vds, vdsl, dummies, dl, mQ, vrs, vrsl, repes, rl};

  // The lists of at most n + 2 entries, carved from one block: a small search then allocates
  // once for all of them.
  constexpr int kPointLists = 18;
  const size_t list_room = static_cast<size_t>(n) + 2;
  std::vector<int> point_lists(kPointLists * list_room);
  int* free_list = point_lists.data();
  auto point_list = [&free_list, list_room] {
    return std::exchange(free_list, free_list + list_room);
  };
  int* dummy_slots = point_list();
  int* rank = point_list();
  int t = 0;
  detail::dummy_slot_order(g, n, base, bl, dummies, dl, repes, rl, dummy_slots, &t);
  name_ranks(dummies, dl, repes, rl, dummy_slots, t, n, rank, point_list(), point_list(),
             point_list());

  // The slot group left, shrinking to the generators that fix the slots of the levels done.
  // Per level only the Schreier data of one orbit is traced, of b under it and of c under the
  // dummy group: trees of generator numbers hold exactly that data.
  std::vector<int> S(GS, GS + static_cast<size_t>(m) * n), S_index(m);
  std::iota(S_index.begin(), S_index.end(), 0);
  int sm = m;
  detail::SchreierTree S_tree(n);
  Transversals S_transversals(n);

  // The dummy group and the inverses of its generators, at most one per dummy or repeated
  // name (SGSD), in one block.
  const size_t D_room = static_cast<size_t>(name_count + 1) * n;
  std::vector<int> D_block(2 * D_room);
  detail::SchreierTree D_tree(n);
  Transversals D_inverse_transversals(n);
  DummyGroup D{D_block.data(), D_block.data() + D_room, point_list(), point_list(),
               D_tree,         D_inverse_transversals};
  std::iota(D.index, D.index + name_count + 1, 0);
  DummyOrbits orbits{point_list(), point_list(), point_list(),
                     point_list(), point_list(), point_list()};
  int* label_seen = point_list();
  int* in_O = point_list();
  int* candidates = point_list();
  int* u_scratch = point_list();
  int* v_scratch = point_list();

  Records parents, children;
  parents.make_room(1, n);
  range(parents.s(0, n), n);
  range(parents.d(0, n), n);
  ConsistencyWork consistency_work;
  detail::MemoryBudget budget;
  bool consistent = true;
  int c = 0;

  for (int i = 1; i <= t; ++i) {
    const int b = dummy_slots[i - 1];
    const detail::GeneratorList S_list{S.data(), S_index.data(), sm, n};
    S_tree.build(b, S_list);
    S_transversals.reset(&S_tree, S_list, nullptr);

    // Candidates and the chosen name. The dummy group with no name moved first serves only
    // its orbits here.
    dummy_group_orbits(sets, n, orbits);
    const int candidate_count =
        collect_candidates(parents, g, n, S_tree.orbit(), orbits, label_seen, candidates);
    // Only a level without records has no candidate; its name stays the last level's.
    if (candidate_count > 0) c = chosen_name(candidates, candidate_count, rank);

    // The new records, counted first so that they are weighed against the budget before
    // any is made.
    chosen_name_orbit(c, sets, n, D);
    for (int y : D_tree.orbit()) in_O[y] = 1;
    const LevelGroups level{S_tree.orbit(), S_transversals, in_O, D_inverse_transversals};
    const std::int64_t count = count_new_records(parents, g, n, level);
    room_for_level(count, n, parents, children, consistency_work,
                   S_transversals.held_bytes() + D_inverse_transversals.held_bytes(), budget);
    make_new_records(parents, g, n, level, children, u_scratch, v_scratch);
    for (int y : D_tree.orbit()) in_O[y] = 0;

    if (level_records) level_records->push_back(children.count);
    if (!consistency(children, g, n, consistency_work)) {
      consistent = false;
      break;
    }
    std::swap(parents, children);

    // The slot and its name are settled: the slot group keeps what fixes b, the sets lose c.
    stabilizer(&b, 1, S.data(), sm, n, S.data(), &sm);
    dropdummyset(c, sets.vds, sets.vdsl, sets.dummies, &sets.dl);
    droprepeatedset(c, sets.vrs, sets.vrsl, sets.repes, &sets.rl);
  }

  if (consistent && parents.count > 0) {
    product(parents.s(0, n), g, u_scratch, n);
    product(u_scratch, parents.d(0, n), dcr, n);
  } else {
    zeros(dcr, n);
  }
}

}  // namespace dravel
