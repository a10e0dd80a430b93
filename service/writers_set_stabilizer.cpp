// Result writer of MLSetStabilizer: the stabiliser of a point set by backtrack search over
// the base images of a strong generating set that the kernel hands over.
//
// The base and generators are taken as strong without a test; a set that is not strong
// still gives a finite search and some answer, only not the stabiliser. Values the search
// would index out of bounds with are answered $Failed before it runs.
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

// The point set may repeat points, but each marks an entry of a deg-entry array. The base
// points must be distinct: the search orders candidates by the base. An empty base is a
// search of depth 0 and answers no generator.
bool set_stabilizer_arguments_ok(const int* list, long listlen, int deg, const int* base, long bl,
                                 const int* GS, long GSlen) {
  if (deg < 1 || !fits_int(listlen) || !fits_int(bl) || !fits_int(GSlen)) return false;
  const long m = GSlen / deg;
  // The search keeps Schreier data of n×n entries and addresses generators up to m·n.
  if (!product_fits_int(deg, deg) || !product_fits_int(m, deg)) return false;
  for (long i = 0; i < listlen; ++i) {
    if (list[i] < 1 || list[i] > deg) return false;
  }
  return DistinctPoints(deg).take(base, bl) && are_permutations(GS, m, deg, false);
}

}  // namespace

// ---- the writer --------------------------------------------------------------------------

void ML_set_stabilizer(int* list, long listlen, int deg, int* base, long bl, int* GS, long GSlen) {
  std::vector<int> K;
  int Km = 0;
  bool computed = checked_run([&] {
    if (!set_stabilizer_arguments_ok(list, listlen, deg, base, bl, GS, GSlen)) return false;
    const int m = static_cast<int>(GSlen / deg);
    // Room for the m received generators; the search grows it when it finds more.
    K.reserve(static_cast<std::size_t>(m) * static_cast<std::size_t>(deg));
    std::vector<int> marks(static_cast<std::size_t>(deg), 0);
    for (long i = 0; i < listlen; ++i) marks[list[i] - 1] = 1;
    long long count = 0;
    dravel::search(base, static_cast<int>(bl), GS, m, deg, 4, marks.data(),
                   static_cast<int>(listlen), 1, K, &Km, &count);
    return fits_answer_list(Km, deg);
  });
  if (!computed) {
    MLPutSymbol(stdlink, "$Failed");
    return;
  }

  // The base goes back as it came, whatever the search found.
  MLPutFunction(stdlink, "StrongGenSet", 3);
  MLPutIntegerList(stdlink, base, bl);
  MLPutIntegerList(stdlink, K.data(), static_cast<long>(Km * deg));
  MLPutInteger(stdlink, deg);
}
