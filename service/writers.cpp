// Result writers of MLSchreierSims, MLOrbit and MLCanonicalPerm.
//
// Each writer checks the values the engine relies on, runs one engine operation and puts
// exactly one expression on stdlink: the answer, or the bare symbol $Failed when a value
// breaks a precondition, memory runs out or the answer would hold a list longer than the link
// carries (only the generators of MLSchreierSims can be: an orbit and a canonical form are
// no longer than a received list). Ending the packet and giving the received lists
// back are the dispatch's. The received lists are only read.
#include <vector>

#include "engine.h"
#include "preconditions.h"
#include "service.h"

using dravel::service::are_permutations;
using dravel::service::checked_run;
using dravel::service::DistinctPoints;
using dravel::service::fits_answer_list;
using dravel::service::fits_int;
using dravel::service::product_fits_int;
using dravel::service::sizes_add_up;

namespace {

void put_failed() { MLPutSymbol(stdlink, "$Failed"); }

}  // namespace

void ML_schreier_sims(int* base, long bl, int* GS, long GSlen, int n) {
  std::vector<int> newbase;
  std::vector<int> newGS;
  int newbl = 0;
  int newm = 0;
  bool computed = checked_run([&] {
    if (n < 1 || !fits_int(bl) || !fits_int(GSlen)) return false;
    long m = GSlen / n;
    // The Schreier data of a level is an n×n array, and the base cannot outgrow n points.
    if (!product_fits_int(n, n) || !product_fits_int(m, n)) return false;
    if (!are_permutations(GS, m, n, true) || !DistinctPoints(n).take(base, bl)) return false;
    newbase.resize(static_cast<std::size_t>(n));
    newGS.reserve(static_cast<std::size_t>(m) * n);
    long long num = 0;
    dravel::schreier_sims(base, static_cast<int>(bl), GS, static_cast<int>(m), n, newbase.data(),
                          &newbl, newGS, &newm, &num);
    return fits_answer_list(newm, n);
  });
  if (!computed) return put_failed();

  MLPutFunction(stdlink, "StrongGenSet", 3);
  MLPutIntegerList(stdlink, newbase.data(), newbl);
  MLPutIntegerList(stdlink, newGS.data(), static_cast<long>(newm * n));
  MLPutInteger(stdlink, n);
}

void ML_orbit(int point, int* GS, long GSlen, int n) {
  std::vector<int> orbit;
  int orbit_len = 0;
  bool computed = checked_run([&] {
    // A point above n is fixed by every generator and answers itself; below 1 it is no
    // point at all.
    if (n < 1 || point < 1 || !fits_int(GSlen)) return false;
    long m = GSlen / n;
    if (!are_permutations(GS, m, n, false)) return false;
    // Without generators the orbit is the point alone, whatever the degree: no n-entry
    // buffer is needed then, and a huge degree keeps its answer.
    orbit.resize(m == 0 ? 1 : static_cast<std::size_t>(n));
    dravel::one_orbit(point, GS, static_cast<int>(m), n, orbit.data(), &orbit_len);
    return true;
  });
  if (!computed) return put_failed();

  MLPutIntegerList(stdlink, orbit.data(), orbit_len);
}

namespace {

// The index-slot description and slot group of one canonicalisation, as the engine needs
// them. perm is a signed permutation of degree deg; the slots are 1..deg-2.
bool canonical_arguments_ok(const int* perm, long permlen, int deg, int SGSQ, const int* base,
                            long bl, const int* GS, long GSlen, const int* freeps, long fl,
                            const int* vds, long vdsl, const int* dummies, long dl, const int* mQ,
                            long mQlen, const int* vrs, long vrsl, const int* repes, long rl) {
  if (deg < 2 || permlen != deg) return false;
  for (long length : {bl, GSlen, fl, vdsl, dl, mQlen, vrsl, rl}) {
    if (!fits_int(length)) return false;
  }
  long m = GSlen / deg;
  // The dummy group and the Schreier data are n×n arrays; generator offsets reach m·n.
  if (!product_fits_int(deg, deg) || !product_fits_int(m, deg)) return false;
  if (!are_permutations(perm, 1, deg, false)) return false;
  // Computing a strong generating set needs a moved point of every generator.
  if (!are_permutations(GS, m, deg, SGSQ == 0)) return false;
  if (!DistinctPoints(deg).take(base, bl)) return false;

  // Free, dummy and repeated names: all distinct, none of them in the sign pair.
  DistinctPoints names(deg - 2);
  if (!names.take(freeps, fl) || !names.take(dummies, dl) || !names.take(repes, rl)) {
    return false;
  }
  if (!sizes_add_up(vds, vdsl, dl, true) || !sizes_add_up(vrs, vrsl, rl, false)) return false;
  // The engine reads one mQ entry per dummy set.
  if (mQlen < vdsl) return false;
  for (long i = 0; i < vdsl; ++i) {
    if (mQ[i] < -1 || mQ[i] > 1) return false;
  }
  return true;
}

}  // namespace

void ML_canonical_perm(int* perm, long permlen, int deg, int SGSQ, int* base, long bl, int* GS,
                       long GSlen, int* freeps, long fl, int* vds, long vdsl, int* dummies, long dl,
                       int* mQ, long mQlen, int* vrs, long vrsl, int* repes, long rl) {
  std::vector<int> cperm;
  bool computed = checked_run([&] {
    if (!canonical_arguments_ok(perm, permlen, deg, SGSQ, base, bl, GS, GSlen, freeps, fl, vds,
                                vdsl, dummies, dl, mQ, mQlen, vrs, vrsl, repes, rl)) {
      return false;
    }
    // The engine edits the four set lists in place, but received lists may be read-only
    // buffers of the link: it works on copies.
    std::vector<int> vds_copy(vds, vds + vdsl);
    std::vector<int> dummies_copy(dummies, dummies + dl);
    std::vector<int> vrs_copy(vrs, vrs + vrsl);
    std::vector<int> repes_copy(repes, repes + rl);
    cperm.resize(static_cast<std::size_t>(permlen));
    dravel::canonical_perm_ext(perm, deg, SGSQ, base, static_cast<int>(bl), GS,
                               static_cast<int>(GSlen / deg), freeps, static_cast<int>(fl),
                               vds_copy.data(), static_cast<int>(vdsl), dummies_copy.data(),
                               static_cast<int>(dl), mQ, vrs_copy.data(), static_cast<int>(vrsl),
                               repes_copy.data(), static_cast<int>(rl), cperm.data());
    return true;
  });
  if (!computed) return put_failed();

  if (MLError(stdlink) != MLEOK) {
    MLPutFunction(stdlink, "Print", 1);
    MLPutString(stdlink, MLErrorMessage(stdlink));
    return;
  }
  MLPutFunction(stdlink, "Quilo`Dravel`Private`ToSign", 2);
  MLPutFunction(stdlink, "Images", 1);
  MLPutIntegerList(stdlink, cperm.data(), deg);
  MLPutInteger(stdlink, deg - 2);
}
