// Private to the engine: pieces that the free-index step, the double-coset step and the
// canonicalisation entry share.
#pragma once

#include <vector>

namespace dravel::detail {

// A strong generating set together with the level lists of its stabiliser chain.
struct StrongChain {
  std::vector<int> base;
  int bl = 0;
  std::vector<int> GS;
  int m = 0;
  std::vector<std::vector<int>> chain_gens;
  std::vector<int> chain_lens;
};

// The chain of the strong generating set (base, GS) of degree n, its base changed to begin
// with the nbl points of newbase (stab_chain, then basechange_chain). The caller's arrays
// are only read.
StrongChain rebased_chain(const int* base, int bl, const int* GS, int m, int n, const int* newbase,
                          int nbl);

// The order in which the double-coset search visits the slots of the dummy and repeated
// names under g: the slots that are points of base, in base order, then the others in
// increasing order. out needs dl + rl entries; its length goes to out_len.
void dummy_slot_order(const int* g, int n, const int* base, int bl, const int* dummies, int dl,
                      const int* repes, int rl, int* out, int* out_len);

}  // namespace dravel::detail
