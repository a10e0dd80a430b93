// Private to the engine: the stabiliser chain as one value, for the operations above the chain
// topic that rebase a strong generating set of their own.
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

}  // namespace dravel::detail
