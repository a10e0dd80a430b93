// The double-coset search against a literal rendering of its algorithm: every record kept
// as a struct of its own, candidates gathered point by point with a membership scan, the
// slot list P by intersection, the table grown one record at a time and the consistency test
// by the pairwise scan. The engine's search must give the same answer, the same number of
// records at each level and the same edits of the caller's set lists, on inputs that meet
// its preconditions but need not come from a canonicalisation.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine.h"
#include "group_testing.h"

using V = std::vector<int>;

namespace {

// A node of the search tree. Level 0 is the root; a record at level i stands for the configuration
// s·g·d in which the first i slots of the order are settled, and L lists the slots picked on the
// way to it.
struct Record {
  V L;
  int L_len = 0;
  V s, d;
  // Indexed by slot minus one; holds the child's index in the table, or -1 when that slot was not
  // picked.
  V child;
};

// The sets lie end to end in their lists: vds {2, 2} with dummies {1, 2, 4, 3} means the pairs (1,
// 2) and (4, 3). mQ has one entry for each entry of vds, and vrs cuts up repes in the same way.
struct Input {
  V g, base, GS;
  V vds, dummies, mQ, vrs, repes;
};

// The lists are kept at full length even after drops, so comparing them also compares the order of
// entries past the current set sizes.
struct Answer {
  V dcr;
  V records;  // records made at each level
  V vds, dummies, vrs, repes;
};

// The left factor acts first: entry i is q[p[i] - 1]. With p = 2, 1, 3 and q = 3, 1, 2 the product
// is 1, 3, 2.
V mul(const V& p, const V& q) {
  V r(p.size());
  dravel::product(p.data(), q.data(), r.data(), static_cast<int>(p.size()));
  return r;
}

V inv(const V& p) {
  V q(p.size());
  dravel::inverse(p.data(), q.data(), static_cast<int>(p.size()));
  return q;
}

// Returns 0 when two rows agree on the first n-2 points but have opposite signs, the sign being
// read from the order of the last two points. For n = 4 the rows 1, 2, 3, 4 and 1, 2, 4, 3 give 0.
// Rows of one sign only, or no rows, give 1.
int literal_consistency(const V& block, int count, int n) {
  std::vector<V> positive, negative;
  for (int k = 0; k < count; ++k) {
    V p(block.begin() + k * n, block.begin() + (k + 1) * n);
    (p[n - 2] < p[n - 1] ? positive : negative).push_back(p);
  }
  int result = 1;
  for (const V& q : negative) {
    for (const V& p : positive) {
      if (dravel::equal_list(p.data(), q.data(), n - 2)) {
        result = 0;
        break;
      }
    }
  }
  return result;
}

// Takes its input by value because the search edits the set lists; the edited copies become part
// of the answer.
Answer literal(Input in) {
  const int n = static_cast<int>(in.g.size());
  const int bl = static_cast<int>(in.base.size());
  const int vdsl = static_cast<int>(in.vds.size()), vrsl = static_cast<int>(in.vrs.size());
  int dl = static_cast<int>(in.dummies.size()), rl = static_cast<int>(in.repes.size());
  const int N = dl + rl;
  Answer a;

  V names = in.dummies;
  names.insert(names.end(), in.repes.begin(), in.repes.end());
  // g leads from slots to names, so finding the slot that holds a name needs the inverse.
  const V g_inverse = inv(in.g);
  V slots(N);
  for (int k = 0; k < N; ++k) slots[k] = dravel::onpoints(names[k], g_inverse.data(), n);
  V S = in.GS;
  int sm = static_cast<int>(S.size()) / n;

  // Order in which slots are settled: base points that hold a dummy or repeated name, in base
  // order, then the remaining such slots in increasing order.
  V dummy_slots(n), outside(n);
  int t = 0, outside_count = 0;
  dravel::intersection(in.base.data(), bl, slots.data(), N, dummy_slots.data(), &t);
  dravel::complement(slots.data(), N, in.base.data(), bl, 1, outside.data(), &outside_count);
  dravel::sort(outside.data(), dummy_slots.data() + t, outside_count);
  t += outside_count;
  V sorted_names(n), sorted_slots(n), name_order(n);
  dravel::sort(names.data(), sorted_names.data(), N);
  dravel::sort(dummy_slots.data(), sorted_slots.data(), t);
  // The slot of rank k among the sorted slots is matched with the name of rank k. Slots settled in
  // the order 4, 2 and holding the names 1, 3 give the name order 3, 1.
  for (int k = 0; k < t; ++k)
    name_order[k] = sorted_names[dravel::position(dummy_slots[k], sorted_slots.data(), t) - 1];

  std::vector<Record> tab(1);
  tab[0].L.assign(n, 0);
  tab[0].s = dravel_test::identity_perm(n);
  tab[0].d = dravel_test::identity_perm(n);
  tab[0].child.assign(n, -1);
  V level_start(n + 2, 0);
  // Records of level i occupy level_start[i] up to, but not including, level_start[i + 1]; the
  // root alone is level 0.
  level_start[1] = 1;
  bool consistent = true;

  V S_nu(n * n), S_w(n), delta(n), D_gens(n * n), D_base(n), labels(n), D_nu(n * n), D_w(n), O(n);
  for (int i = 1; i <= t; ++i) {
    const int b = dummy_slots[i - 1];
    int delta_len = 0, D_m = 0, D_bl = 0, O_len = 0;
    dravel::schreier_vector(b, S.data(), sm, n, S_nu.data(), S_w.data());
    dravel::one_orbit(b, S.data(), sm, n, delta.data(), &delta_len);
    // Base point 0 asks for no particular first name. The orbits are needed before c can be
    // chosen, and c is needed for the second call below.
    dravel::SGSD(in.vds.data(), vdsl, in.dummies.data(), dl, in.mQ.data(), in.vrs.data(), vrsl,
                 in.repes.data(), rl, n, 0, D_gens.data(), &D_m, D_base.data(), &D_bl);
    dravel::all_orbits(D_gens.data(), D_m, n, labels.data());

    V candidates(n);
    int cc = 0;
    for (int r = level_start[i - 1]; r < level_start[i]; ++r) {
      // TAB: follow the child links of the record's path from the root.
      int at = 0;
      // The walk ends at r itself, since a child's L is its parent's L plus the slot under which
      // the parent stores the link.
      for (int k = 0; k < tab[r].L_len; ++k) at = tab[at].child[tab[r].L[k] - 1];
      const V sgd = mul(mul(tab[at].s, in.g), tab[at].d);
      for (int j = 0; j < delta_len; ++j) {
        const int label = labels[sgd[delta[j] - 1] - 1];
        for (int q = 1; q <= n; ++q) {
          if (labels[q - 1] == label && dravel::position(q, candidates.data(), cc) == 0)
            candidates[cc++] = q;
        }
      }
    }
    // Names are ranked by name_order, not by size. The list cannot be empty: b lies in its own
    // orbit, so the name now on b is a candidate.
    V sorted(n);
    dravel::sortB(candidates.data(), sorted.data(), cc, name_order.data(), t);
    const int c = sorted[0];
    // Drops shrink dl and rl, so a late level may find both at zero; D_gens then still holds what
    // the call above produced.
    if (dl >= 1 || rl >= 1)
      dravel::SGSD(in.vds.data(), vdsl, in.dummies.data(), dl, in.mQ.data(), in.vrs.data(), vrsl,
                   in.repes.data(), rl, n, c, D_gens.data(), &D_m, D_base.data(), &D_bl);
    dravel::schreier_vector(c, D_gens.data(), D_m, n, D_nu.data(), D_w.data());
    dravel::one_orbit(c, D_gens.data(), D_m, n, O.data(), &O_len);

    level_start[i + 1] = level_start[i];
    for (int r = level_start[i - 1]; r < level_start[i]; ++r) {
      // Copies, not references: push_back below may reallocate the table while this record is
      // still in use.
      const V L = tab[r].L, s = tab[r].s, d = tab[r].d;
      const int L_len = tab[r].L_len;
      V s_delta(delta_len), preimage(O_len), P(n);
      for (int j = 0; j < delta_len; ++j) s_delta[j] = s[delta[j] - 1];
      const V gd = mul(in.g, d), gd_inverse = inv(gd), s_inverse = inv(s);
      for (int j = 0; j < O_len; ++j) preimage[j] = gd_inverse[O[j] - 1];
      int P_len = 0;
      // P holds the slots p that the slot symmetry can bring to b and whose name a renaming can
      // turn into c. As c came from some record's candidates, at least one record of the level has
      // a non-empty P.
      dravel::intersection(s_delta.data(), delta_len, preimage.data(), O_len, P.data(), &P_len);
      for (int j = 0; j < P_len; ++j) {
        const int p = P[j];
        V u(n), v(n);
        dravel::trace_schreier(s_inverse[p - 1], S_nu.data(), S_w.data(), u.data(), n);
        dravel::trace_schreier(gd[p - 1], D_nu.data(), D_w.data(), v.data(), n);
        Record made;
        made.L = L;
        made.L[L_len] = p;
        made.L_len = L_len + 1;
        // u takes b to the point that s sends to p, and inv(v) takes the name on p to c. The new
        // s·g·d therefore has c on slot b.
        made.s = mul(u, s);
        made.d = mul(d, inv(v));
        made.child.assign(n, -1);
        // The counter equals the table's size at this moment, so the link names the record that
        // push_back adds next.
        tab[r].child[p - 1] = level_start[i + 1]++;
        tab.push_back(made);
      }
    }
    const int made_count = level_start[i + 1] - level_start[i];
    a.records.push_back(made_count);
    V block;
    for (int k = level_start[i]; k < level_start[i + 1]; ++k) {
      const V sgd = mul(mul(tab[k].s, in.g), tab[k].d);
      block.insert(block.end(), sgd.begin(), sgd.end());
    }
    // Tested before the drops: an inconsistent level leaves c's set undropped, though edits
    // already made by SGSD remain.
    if (!literal_consistency(block, made_count, n)) {
      consistent = false;
      break;
    }
    // Later levels may use only slot symmetries that fix b, and renamings that fix c; otherwise
    // they would disturb what is already settled.
    dravel::stabilizer(&b, 1, S.data(), sm, n, S.data(), &sm);
    dravel::dropdummyset(c, in.vds.data(), vdsl, in.dummies.data(), &dl);
    dravel::droprepeatedset(c, in.vrs.data(), vrsl, in.repes.data(), &rl);
  }
  if (consistent) {
    // With nothing to rename t is 0 and this is the root, so the answer is g itself.
    const Record& first = tab[level_start[t]];
    a.dcr = mul(mul(first.s, in.g), first.d);
  } else {
    a.dcr.assign(n, 0);
  }
  a.vds = in.vds;
  a.dummies = in.dummies;
  a.vrs = in.vrs;
  a.repes = in.repes;
  return a;
}

Answer engine(Input in) {
  const int n = static_cast<int>(in.g.size());
  Answer a;
  // No valid answer contains -1, so an entry left unwritten shows up as a mismatch.
  a.dcr.assign(n, -1);
  dravel::double_coset_rep(in.g.data(), n, in.base.data(), static_cast<int>(in.base.size()),
                           in.GS.data(), static_cast<int>(in.GS.size()) / n, in.vds.data(),
                           static_cast<int>(in.vds.size()), in.dummies.data(),
                           static_cast<int>(in.dummies.size()), in.mQ.data(), in.vrs.data(),
                           static_cast<int>(in.vrs.size()), in.repes.data(),
                           static_cast<int>(in.repes.size()), a.dcr.data(), &a.records);
  a.vds = in.vds;
  a.dummies = in.dummies;
  a.vrs = in.vrs;
  a.repes = in.repes;
  return a;
}

// Slot groups from symmetric, antisymmetric and Riemann blocks (sometimes exchangeable),
// given as they are or completed to a strong generating set, with a base that is a random
// selection of slots in random order; the names on the slots split at random into names
// left alone, dummy sets and repeated-index sets.
Input random_input(std::mt19937& rng, int slots) {
  using dravel_test::Block;
  using dravel_test::Symmetry;
  std::vector<Block> blocks;
  int used = 0;
  while (used < slots) {
    const int room = slots - used;
    const int kind = static_cast<int>(rng() % 4);
    // Sizes run from 1 to 5, cut to the room left. Kind 0, and kind 3 with fewer than four slots
    // left, stay without symmetry.
    Block b{Symmetry::None, std::min(room, 1 + static_cast<int>(rng() % 5))};
    if (kind == 1) b.symmetry = Symmetry::Symmetric;
    if (kind == 2) b.symmetry = Symmetry::Antisymmetric;
    if (kind == 3 && room >= 4) b = {Symmetry::Riemann, 4};
    // A single slot has nothing to be exchanged with.
    if (b.symmetry != Symmetry::None && b.symmetry != Symmetry::Riemann && b.slots < 2)
      b.symmetry = Symmetry::None;
    blocks.push_back(b);
    used += b.slots;
  }
  dravel_test::SlotGroup group = dravel_test::slot_group(blocks, rng() % 2 == 0);
  const int n = group.n;
  Input in;
  in.GS = group.gens;
  if (rng() % 2 && group.m() > 0) {
    V outbase(n);
    int newbl = 0, newm = 0;
    long long num = 0;
    dravel::schreier_sims(nullptr, 0, group.gens.data(), group.m(), n, outbase.data(), &newbl,
                          in.GS, &newm, &num);
  }
  V points(slots);
  for (int i = 0; i < slots; ++i) points[i] = i + 1;
  std::shuffle(points.begin(), points.end(), rng);
  // The length runs from 0 to all slots; with an empty base the slots are settled in increasing
  // order.
  in.base.assign(points.begin(), points.begin() + static_cast<long>(rng() % (slots + 1)));

  in.g = dravel_test::identity_perm(n);
  std::shuffle(points.begin(), points.end(), rng);
  for (int i = 0; i < slots; ++i) in.g[i] = points[i];
  // Exchanging the last two points gives about half the inputs a negative sign.
  if (rng() % 2) std::swap(in.g[n - 2], in.g[n - 1]);

  std::shuffle(points.begin(), points.end(), rng);
  // With two slots this can skip both names, which covers the search that has no level at all.
  size_t next = rng() % 3;  // names left to no set
  while (next < points.size()) {
    const int left = static_cast<int>(points.size() - next);
    if (left >= 2 && rng() % 3 != 0) {
      // At least one pair and at most all that fit: five names left allow one or two pairs. A lone
      // last name falls to the other branch.
      const int pairs = 1 + static_cast<int>(rng() % (left / 2));
      in.vds.push_back(2 * pairs);
      in.dummies.insert(in.dummies.end(), points.begin() + static_cast<long>(next),
                        points.begin() + static_cast<long>(next) + 2 * pairs);
      // Gives -1, 0 or 1; the cast comes first so that the subtraction is signed.
      in.mQ.push_back(static_cast<int>(rng() % 3) - 1);
      next += 2 * pairs;
    } else {
      const int size = 1 + static_cast<int>(rng() % left);
      in.vrs.push_back(size);
      in.repes.insert(in.repes.end(), points.begin() + static_cast<long>(next),
                      points.begin() + static_cast<long>(next) + size);
      next += size;
    }
    // An empty set now and then, which the edits must step over.
    if (rng() % 5 == 0) {
      in.vds.push_back(0);
      // Keeps mQ in step with vds, which the search reads side by side.
      in.mQ.push_back(1);
    }
  }
  return in;
}

}  // namespace

TEST(double_coset_rep, AgreesWithTheLiteralSearchOnRandomInputs) {
  std::mt19937 rng(4711);
  int zeros = 0;
  for (int trial = 0; trial < 400; ++trial) {
    // Cycles through 2 to 10 slots.
    const int slots = 2 + trial % 9;
    const Input in = random_input(rng, slots);
    const Answer want = literal(in);
    const Answer got = engine(in);
    SCOPED_TRACE("trial " + std::to_string(trial));
    EXPECT_EQ(got.dcr, want.dcr);
    EXPECT_EQ(got.records, want.records);
    EXPECT_EQ(got.vds, want.vds);
    EXPECT_EQ(got.dummies, want.dummies);
    EXPECT_EQ(got.vrs, want.vrs);
    EXPECT_EQ(got.repes, want.repes);
    // Names start at 1, so a leading 0 occurs only in the all-zero answer.
    zeros += want.dcr[0] == 0;
  }
  // Both outcomes must have been exercised, or the comparison says little.
  EXPECT_GT(zeros, 20);
  EXPECT_LT(zeros, 380);
}
