// Private to the engine: pieces that the free-index step, the double-coset step and the
// canonicalisation entry share.
#pragma once

#include <vector>

#include "chain_detail.h"

namespace dravel::detail {

// The order in which the double-coset search visits the slots of the dummy and repeated
// names under g: the slots that are points of base, in base order, then the others in
// increasing order. out needs dl + rl entries; its length goes to out_len.
void dummy_slot_order(const int* g, int n, const int* base, int bl, const int* dummies, int dl,
                      const int* repes, int rl, int* out, int* out_len);

}  // namespace dravel::detail
