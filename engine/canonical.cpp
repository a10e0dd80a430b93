// Entry points of the canonical form: the slot group as a strong generating set, the free
// indices by the coset step, then dummy and repeated indices by the double-coset search.
#include <vector>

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

  inverse(perm, coset.data(), n);
  for (int i = 0; i < fl; ++i) freeslots[i] = onpoints(freeps[i], coset.data(), n);

  coset_rep(perm, n, work_base.data(), work_bl, work_GS.data(), &work_m, freeslots.data(), fl,
            coset.data());

  if (dl + rl == 0) {
    copy_list(coset.data(), cperm, n);
    return;
  }

  // The double-coset step works on the slots that the free indices left.
  int reduced_bl = 0;
  complement(work_base.data(), work_bl, freeslots.data(), fl, 1, points.data(), &reduced_bl);
  copy_list(points.data(), work_base.data(), reduced_bl);
  stabilizer(freeslots.data(), fl, work_GS.data(), work_m, n, work_GS.data(), &work_m);

  double_coset_rep(coset.data(), n, work_base.data(), reduced_bl, work_GS.data(), work_m, vds, vdsl,
                   dummies, dl, mQ, vrs, vrsl, repes, rl, double_coset.data(), level_records);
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
