// Dummy and repeated indices: the double-coset search of the canonical form.
//
// The search keeps, level by level, every way (s, d) of putting the names chosen so far on
// the first dummy slots. All records stay in one table until the end; a record's path of
// slots leads to it from the root through the child links.
#include <algorithm>
#include <vector>

#include "canonical_detail.h"
#include "engine.h"

namespace dravel {

namespace {

// Layout of one search record in the table: L (n), L_len (1), s (n), d (n), child (n).
struct tab_record {
  int* L;
  int* L_len;
  int* s;
  int* d;
  int* child;
};

size_t record_size(int n) { return 4 * static_cast<size_t>(n) + 1; }

tab_record record_at(std::vector<int>& tab, int index, int n) {
  int* r = tab.data() + static_cast<size_t>(index) * record_size(n);
  return {r, r + n, r + n + 1, r + 2 * n + 1, r + 3 * n + 1};
}

// 1 when no positive and no negative permutation of the block agree on every slot.
// Sorting the positive slot images replaces the pairwise scan; the answer is the same.
int consistency(const int* block, int count, int n) {
  const int slots = n - 2;
  std::vector<const int*> positive, negative;
  for (int k = 0; k < count; ++k) {
    const int* p = block + static_cast<size_t>(k) * n;
    (p[n - 2] < p[n - 1] ? positive : negative).push_back(p);
  }
  if (positive.empty() || negative.empty()) return 1;
  auto less = [slots](const int* a, const int* b) {
    return std::lexicographical_compare(a, a + slots, b, b + slots);
  };
  std::sort(positive.begin(), positive.end(), less);
  for (const int* q : negative) {
    auto it = std::lower_bound(positive.begin(), positive.end(), q, less);
    if (it != positive.end() && equal_list(*it, q, slots)) return 0;
  }
  return 1;
}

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
  const size_t nn = static_cast<size_t>(n) * n;
  const int name_count = dl + rl;

  // Everything the levels need is obtained here once; only the table grows.
  std::vector<int> names(n), scratch1(n), scratch2(n);
  std::vector<int> dummy_slots(n), name_order(n);
  std::vector<int> S(GS, GS + static_cast<size_t>(m) * n);
  int sm = m;
  std::vector<int> S_nu(nn), S_w(n), delta(n);
  std::vector<int> D_gens(nn), D_base(n), labels(n), D_nu(nn), D_w(n), O(n);
  std::vector<int> candidates(n), sorted_candidates(n), label_seen(n + 1);
  std::vector<int> chosen(n);
  std::vector<int> P(n), path(n), s(n), d(n), s_delta(n), gd(n), gd_inverse(n), in_preimage(n);
  std::vector<int> s_inverse(n), u(n), v(n), v_inverse(n), s_new(n), d_new(n);
  std::vector<int> F2_scratch(n), sgd(n);
  std::vector<int> level_start(std::max(n, name_count + 2));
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

  std::vector<int> tab(record_size(n));
  {
    tab_record root = record_at(tab, 0, n);
    *root.L_len = 0;
    range(root.s, n);
    range(root.d, n);
  }
  level_start[0] = 0;
  level_start[1] = 1;
  int record_count = 1;
  bool consistent = true;

  int delta_len = 0, D_m = 0, D_bl = 0, candidate_count = 0, O_len = 0;

  auto F2 = [&](const int* p, const int* q, const int* r, int* out, int degree) {
    product(p, q, F2_scratch.data(), degree);
    product(F2_scratch.data(), r, out, degree);
  };

  auto TAB = [&](const int* L, int L_len, int* s_out, int* d_out, int degree) {
    int index = 0;
    for (int k = 0; k < L_len; ++k) index = record_at(tab, index, degree).child[L[k] - 1];
    tab_record r = record_at(tab, index, degree);
    copy_list(r.s, s_out, degree);
    copy_list(r.d, d_out, degree);
  };

  // Every point lies in exactly one D-orbit, so a label once seen has all its points in
  // the list already: marking labels gives the same list as testing each point.
  auto F1 = [&](const int* L, int L_len, const int* config, int* cand, int* cand_count,
                int degree) {
    TAB(L, L_len, s.data(), d.data(), degree);
    F2(s.data(), config, d.data(), sgd.data(), degree);
    for (int j = 0; j < delta_len; ++j) {
      const int label = labels[sgd[delta[j] - 1] - 1];
      if (label_seen[label]) continue;
      label_seen[label] = 1;
      for (int q = 1; q <= degree; ++q)
        if (labels[q - 1] == label) cand[(*cand_count)++] = q;
    }
  };

  for (int i = 1; i <= t; ++i) {
    const int b = dummy_slots[i - 1];

    schreier_vector(b, S.data(), sm, n, S_nu.data(), S_w.data());
    one_orbit(b, S.data(), sm, n, delta.data(), &delta_len);

    SGSD(vds, vdsl, dummies, own_dl, mQ, vrs, vrsl, repes, own_rl, n, 0, D_gens.data(), &D_m,
         D_base.data(), &D_bl);
    all_orbits(D_gens.data(), D_m, n, labels.data());

    candidate_count = 0;
    std::fill(label_seen.begin(), label_seen.end(), 0);
    for (int r = level_start[i - 1]; r < level_start[i]; ++r) {
      tab_record rec = record_at(tab, r, n);
      F1(rec.L, *rec.L_len, g, candidates.data(), &candidate_count, n);
    }

    sortB(candidates.data(), sorted_candidates.data(), candidate_count, name_order.data(), t);
    const int c = sorted_candidates[0];
    chosen[i - 1] = c;

    if (own_dl >= 1 || own_rl >= 1)
      SGSD(vds, vdsl, dummies, own_dl, mQ, vrs, vrsl, repes, own_rl, n, c, D_gens.data(), &D_m,
           D_base.data(), &D_bl);
    schreier_vector(c, D_gens.data(), D_m, n, D_nu.data(), D_w.data());
    one_orbit(c, D_gens.data(), D_m, n, O.data(), &O_len);

    level_start[i + 1] = level_start[i];
    for (int r = level_start[i - 1]; r < level_start[i]; ++r) {
      int path_len = 0;
      {
        tab_record rec = record_at(tab, r, n);
        path_len = *rec.L_len;
        copy_list(rec.L, path.data(), path_len);
        copy_list(rec.s, s.data(), n);
        copy_list(rec.d, d.data(), n);
      }
      for (int j = 0; j < delta_len; ++j) s_delta[j] = s[delta[j] - 1];
      product(g, d.data(), gd.data(), n);
      inverse(gd.data(), gd_inverse.data(), n);
      // Marks stand in for the membership scan of the intersection; s(delta) holds
      // distinct points, so the order and the result are those of the scan.
      for (int j = 0; j < O_len; ++j) in_preimage[gd_inverse[O[j] - 1] - 1] = 1;
      int P_len = 0;
      for (int j = 0; j < delta_len; ++j)
        if (in_preimage[s_delta[j] - 1]) P[P_len++] = s_delta[j];
      for (int j = 0; j < O_len; ++j) in_preimage[gd_inverse[O[j] - 1] - 1] = 0;
      if (P_len == 0) continue;

      inverse(s.data(), s_inverse.data(), n);
      for (int j = 0; j < P_len; ++j) {
        const int p = P[j];
        trace_schreier(s_inverse[p - 1], S_nu.data(), S_w.data(), u.data(), n);
        product(u.data(), s.data(), s_new.data(), n);
        trace_schreier(gd[p - 1], D_nu.data(), D_w.data(), v.data(), n);
        inverse(v.data(), v_inverse.data(), n);
        product(d.data(), v_inverse.data(), d_new.data(), n);

        const int k = level_start[i + 1];
        record_at(tab, r, n).child[p - 1] = k;
        ++level_start[i + 1];
        ++record_count;
        // std::vector grows its capacity geometrically, so the table is not
        // reallocated for every record.
        tab.resize(static_cast<size_t>(record_count) * record_size(n));
        tab_record made = record_at(tab, k, n);
        copy_list(path.data(), made.L, path_len);
        made.L[path_len] = p;
        *made.L_len = path_len + 1;
        copy_list(s_new.data(), made.s, n);
        copy_list(d_new.data(), made.d, n);
      }
    }

    const int made_count = level_start[i + 1] - level_start[i];
    if (level_records) level_records->push_back(made_count);
    {
      std::vector<int> block(static_cast<size_t>(made_count) * n);
      for (int k = 0; k < made_count; ++k) {
        tab_record rec = record_at(tab, level_start[i] + k, n);
        F2(rec.s, g, rec.d, block.data() + static_cast<size_t>(k) * n, n);
      }
      if (!consistency(block.data(), made_count, n)) {
        consistent = false;
        break;
      }
    }

    stabilizer(&b, 1, S.data(), sm, n, S.data(), &sm);
    dropdummyset(c, vds, vdsl, dummies, &own_dl);
    droprepeatedset(c, vrs, vrsl, repes, &own_rl);
  }

  if (consistent) {
    tab_record first = record_at(tab, level_start[t], n);
    F2(first.s, g, first.d, dcr, n);
  } else {
    zeros(dcr, n);
  }
}

}  // namespace dravel
