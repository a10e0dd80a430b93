// Entry points of the canonical form: the slot group as a strong generating set, the free
// indices by the coset step, then dummy and repeated indices by the double-coset search.
#include <algorithm>
#include <utility>
#include <vector>

#include "canonical_detail.h"
#include "engine.h"

namespace dravel {

void canonical_perm_ext(const int* perm, int n, int SGSQ, const int* base, int bl, const int* GS,
                        int m, const int* freeps, int fl, int* vds, int vdsl, int* dummies, int dl,
                        const int* mQ, int* vrs, int vrsl, int* repes, int rl, int* cperm,
                        std::vector<int>* level_records) {
  if (level_records) level_records->clear();
  std::vector<int> freeslots(fl), coset(n), double_coset(n), work_base(n), points(n);
  std::vector<int> work_GS(GS, GS + static_cast<size_t>(m) * n);
  int work_bl = 0, work_m = 0;

  if (SGSQ != 0) {
    copy_list(base, work_base.data(), bl);
    work_bl = bl;
    work_m = m;
  } else {
    int points_len = 0;
    nonstable_points(base, bl, GS, m, n, points.data(), &points_len);
    long long num = 0;
    schreier_sims(points.data(), points_len, GS, m, n, work_base.data(), &work_bl, work_GS, &work_m,
                  &num);
  }

  // Every slot must be visited by the free-index step, also one that no generator moves
  // first. The missing slots go last and in increasing order, so the base order in which
  // names are compared and the dummy slots are ordered stays the same.
  std::vector<int> full_base(work_base.begin(), work_base.begin() + work_bl);
  {
    std::vector<char> in_base(static_cast<size_t>(n) + 1, 0);
    for (int b : full_base) in_base[b] = 1;
    for (int x = 1; x <= n - 2; ++x)
      if (!in_base[x]) full_base.push_back(x);
  }
  const int full_bl = static_cast<int>(full_base.size());

  // A slot group that holds the bare exchange of the sign pair makes every configuration
  // its own negative; neither search below would notice. Sifting that exchange leaves it
  // whole at every base point it fixes, so without a sign point in the base it is no member.
  bool degenerate = false;
  const bool sign_in_base =
      std::find(full_base.begin(), full_base.end(), n - 1) != full_base.end() ||
      std::find(full_base.begin(), full_base.end(), n) != full_base.end();
  if (work_m > 0 && sign_in_base) {
    std::vector<int> sign_exchange(n);
    range(sign_exchange.data(), n);
    std::swap(sign_exchange[n - 2], sign_exchange[n - 1]);
    degenerate = perm_member(sign_exchange.data(), full_base.data(), full_bl, work_GS.data(),
                             work_m, n) != 0;
  }

  inverse(perm, coset.data(), n);
  for (int i = 0; i < fl; ++i) freeslots[i] = onpoints(freeps[i], coset.data(), n);

  std::vector<int> left_base(full_bl);
  int left_bl = 0;
  coset_rep(perm, n, full_base.data(), full_bl, work_GS, &work_m, freeslots.data(), fl,
            coset.data(), left_base.data(), &left_bl);

  if (dl + rl == 0) {
    if (degenerate)
      zeros(cperm, n);
    else
      copy_list(coset.data(), cperm, n);
    return;
  }

  // The double-coset step works on the slots that the free indices left.
  int reduced_bl = 0;
  complement(work_base.data(), work_bl, freeslots.data(), fl, 1, points.data(), &reduced_bl);
  copy_list(points.data(), work_base.data(), reduced_bl);

  // The search keeps, level after level, the generators that fix the slot just settled;
  // that is the stabiliser only when its slots come first in the base. A base that begins
  // with them already, or a group without generators, would come out of the change as it
  // went in.
  std::vector<int> dummy_slots(static_cast<size_t>(dl) + rl);
  int t = 0;
  detail::dummy_slot_order(coset.data(), n, work_base.data(), reduced_bl, dummies, dl, repes, rl,
                           dummy_slots.data(), &t);
  const bool slots_lead = t <= left_bl && equal_list(dummy_slots.data(), left_base.data(), t);
  if (work_m > 0 && !slots_lead) {
    detail::StrongChain chain = detail::rebased_chain(left_base.data(), left_bl, work_GS.data(),
                                                      work_m, n, dummy_slots.data(), t);
    work_GS.swap(chain.GS);
    work_m = chain.m;
  }

  double_coset_rep(coset.data(), n, work_base.data(), reduced_bl, work_GS.data(), work_m, vds, vdsl,
                   dummies, dl, mQ, vrs, vrsl, repes, rl, double_coset.data(), level_records);
  if (degenerate)
    zeros(cperm, n);
  else
    copy_list(double_coset.data(), cperm, n);
}

void canonical_perm(const int* perm, int SGSQ, const int* base, int bl, const int* GS, int m, int n,
                    const int* freeps, int fl, const int* dummies, int npairs, int /*unused*/,
                    int pairsym, int* cperm) {
  std::vector<int> q(n), r(n), free_list(fl), dummy_list(2 * static_cast<size_t>(npairs));
  inverse(perm, q.data(), n);
  for (int i = 0; i < fl; ++i) free_list[i] = onpoints(freeps[i], q.data(), n);
  for (int i = 0; i < 2 * npairs; ++i) dummy_list[i] = onpoints(dummies[i], q.data(), n);

  // The search edits these one-set lists, never the caller's.
  int vds = 2 * npairs;
  const int mQ = pairsym;
  canonical_perm_ext(q.data(), n, SGSQ, base, bl, GS, m, free_list.data(), fl, &vds, 1,
                     dummy_list.data(), 2 * npairs, &mQ, nullptr, 0, nullptr, 0, r.data());

  if (r[0] == 0)
    copy_list(r.data(), cperm, n);
  else
    inverse(r.data(), cperm, n);
}

}  // namespace dravel
