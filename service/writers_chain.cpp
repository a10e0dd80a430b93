// Result writers of the stabiliser-chain remote functions: MLBaseChangeStabilizerChain,
// MLBaseChange and MLStabilizerSGS.
//
// Each builds the stabiliser chain of the received base and generators (taken as a strong
// generating set without a test), changes its base so that it begins with the requested
// points, and answers levels of the changed chain as StrongGenSet[base tail, generators of
// the level, deg]. A set that is not strong still gives a finite base change and a chain to
// answer from; values the engine would index out of bounds with are answered $Failed first.
#include <algorithm>
#include <cstddef>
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

namespace {

// ---- value checks ----------------------------------------------------------------------

// The received chain: a non-empty base of distinct points (the chain has a level per base
// point, level 0 always), generators that are permutations, and sizes the engine can
// address in int. The requested points are checked by the callers.
bool chain_arguments_ok(int deg, const int* base, long bl, const int* GS, long GSlen) {
  if (deg < 1 || bl < 1 || !fits_int(bl) || !fits_int(GSlen)) return false;
  const long m = GSlen / deg;
  if (!product_fits_int(deg, deg) || !product_fits_int(m, deg)) return false;
  return DistinctPoints(deg).take(base, bl) && are_permutations(GS, m, deg, false);
}

// Points a base change may ask for: distinct, from 1 to deg.
bool requested_points_ok(int deg, const int* points, long count) {
  return fits_int(count) && DistinctPoints(deg).take(points, count);
}

// ---- the changed chain -------------------------------------------------------------------

struct Chain {
  std::vector<int> base;
  int bl = 0;
  std::vector<int> GS;
  int m = 0;
  int n = 0;
  std::vector<std::vector<int>> gens;  // the level lists
  std::vector<int> lens;
  std::vector<int> level_buffer;  // the generators of one level, back to back
};

// Builds the chain of (base, GS) and changes its base to begin with the requested points.
// False when the changed generating set is too large for the level buffer, or when level
// `answered` (0 for the answers that hold every level: it lists every generator) has more
// generators than one answer list carries.
bool change_base(Chain& chain, int deg, const int* base, long bl, const int* GS, long GSlen,
                 const int* requested, int requested_len, int answered) {
  chain.n = deg;
  chain.bl = static_cast<int>(bl);
  chain.m = static_cast<int>(GSlen / deg);
  dravel::stab_chain(base, chain.bl, GS, chain.m, deg, chain.gens, chain.lens);
  chain.base.assign(base, base + bl);
  chain.GS.assign(GS, GS + GSlen);
  dravel::basechange_chain(chain.base, chain.bl, chain.GS, chain.m, deg, chain.gens, chain.lens,
                           requested, requested_len);
  if (!product_fits_int(chain.m, deg)) return false;
  if (answered < chain.bl && !fits_answer_list(chain.lens[answered], deg)) return false;
  // Room for every generator of the changed set, reused for each level answered.
  chain.level_buffer.resize(static_cast<std::size_t>(chain.m) * static_cast<std::size_t>(deg));
  return true;
}

// Puts StrongGenSet of level `level`: the base from that level on and the level's generators
// in list order.
void put_level(Chain& chain, int level) {
  const int n = chain.n;
  const int count = chain.lens[level];
  for (int j = 0; j < count; ++j) {
    const std::size_t from = static_cast<std::size_t>(chain.gens[level][j]) * n;
    std::copy_n(chain.GS.data() + from, n,
                chain.level_buffer.data() + static_cast<std::size_t>(j) * n);
  }
  MLPutFunction(stdlink, "StrongGenSet", 3);
  MLPutIntegerList(stdlink, chain.base.data() + level, chain.bl - level);
  MLPutIntegerList(stdlink, chain.level_buffer.data(), static_cast<long>(count * n));
  MLPutInteger(stdlink, n);
}

void put_failed() { MLPutSymbol(stdlink, "$Failed"); }

// The chain of a call of MLBaseChangeStabilizerChain or MLBaseChange, changed to begin
// with newbase.
bool newbase_chain(Chain& chain, int deg, const int* base, long bl, const int* GS, long GSlen,
                   const int* newbase, long nbl) {
  return checked_run([&] {
    if (!chain_arguments_ok(deg, base, bl, GS, GSlen) || !requested_points_ok(deg, newbase, nbl)) {
      return false;
    }
    return change_base(chain, deg, base, bl, GS, GSlen, newbase, static_cast<int>(nbl), 0);
  });
}

}  // namespace

// ---- the writers -------------------------------------------------------------------------

void ML_basechangestabchain(int deg, int* base, long bl, int* GS, long GSlen, int* newbase,
                            long nbl) {
  Chain chain;
  if (!newbase_chain(chain, deg, base, bl, GS, GSlen, newbase, nbl)) return put_failed();
  MLPutFunction(stdlink, "List", chain.bl);
  for (int level = 0; level < chain.bl; ++level) put_level(chain, level);
}

void ML_basechange(int deg, int* base, long bl, int* GS, long GSlen, int* newbase, long nbl) {
  Chain chain;
  if (!newbase_chain(chain, deg, base, bl, GS, GSlen, newbase, nbl)) return put_failed();
  put_level(chain, 0);
}

void ML_stabsgs(int deg, int* base, long bl, int* GS, long GSlen, int* pts, long ptslen) {
  Chain chain;
  bool computed = checked_run([&] {
    if (!chain_arguments_ok(deg, base, bl, GS, GSlen) || !requested_points_ok(deg, pts, ptslen)) {
      return false;
    }
    // pts first, then the base points that pts lacks, in base order: both lists are
    // distinct, so the requested base is too.
    std::vector<int> requested(pts, pts + ptslen);
    for (long i = 0; i < bl; ++i) {
      if (dravel::position(base[i], pts, static_cast<int>(ptslen)) == 0) {
        requested.push_back(base[i]);
      }
    }
    return change_base(chain, deg, base, bl, GS, GSlen, requested.data(),
                       static_cast<int>(requested.size()), static_cast<int>(ptslen));
  });
  if (!computed) return put_failed();

  // The level after pts; when the changed base holds nothing beyond pts, that stabiliser is
  // the trivial group.
  const int level = static_cast<int>(ptslen);
  if (chain.bl > level) return put_level(chain, level);
  MLPutFunction(stdlink, "StrongGenSet", 3);
  MLPutIntegerList(stdlink, nullptr, 0);
  MLPutIntegerList(stdlink, nullptr, 0);
  MLPutInteger(stdlink, deg);
}
