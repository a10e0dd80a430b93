// How each remote function's engine work is run on a corpus input, shared by the program
// that writes the corpus and the test that replays it: the answer of a case is whatever
// these functions give, so both sides must call the engine the same way.
//
// Inputs and answers, array by array (n the degree, m = |GS| / n):
//   orbit          in: [point, n], GS                         out: orbit
//   schreier_sims  in: [n], base, GS                          out: base, GS, [num mod 2^30, num /
//   2^30] set_stabilizer in: [n], base, GS, points of the set       out: generators found
//   basechange     in: [n], base, GS, newbase                 out: base, GS, level lengths, then
//                                                                  each level's generator list
//   canonical      in: [n, SGSQ], perm, base, GS, freeps, vds, dummies, mQ, vrs, repes
//                                                             out: canonical permutation
// The set stabiliser and base change are given strong generating sets, as their remote
// functions are; the calls follow the result writers (marks from the point list, the data
// length the list's length, depth 1; a stabiliser chain built by stab_chain and then changed).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "engine.h"
#include "golden_format.h"

namespace golden {

inline int count_of(const Array& gs, int n) { return n == 0 ? 0 : static_cast<int>(gs.size()) / n; }

inline Record run_orbit(const Record& in) {
  const int point = in[0][0], n = in[0][1];
  const Array& gs = in[1];
  Array orbit(static_cast<std::size_t>(n) + 1);
  int len = 0;
  dravel::one_orbit(point, gs.data(), count_of(gs, n), n, orbit.data(), &len);
  orbit.resize(len);
  return {orbit};
}

inline Record run_schreier_sims(const Record& in) {
  const int n = in[0][0];
  const Array &base = in[1], &gs = in[2];
  Array outbase(n);
  std::vector<int> newGS(gs.size());
  int newbl = 0, newm = 0;
  long long num = 0;
  dravel::schreier_sims(base.data(), static_cast<int>(base.size()), gs.data(), count_of(gs, n), n,
                        outbase.data(), &newbl, newGS, &newm, &num);
  outbase.resize(newbl);
  newGS.resize(static_cast<std::size_t>(newm) * n);
  return {outbase, newGS, {static_cast<int>(num % (1 << 30)), static_cast<int>(num >> 30)}};
}

inline Record run_set_stabilizer(const Record& in) {
  const int n = in[0][0];
  const Array &base = in[1], &gs = in[2], &points = in[3];
  Array marks(n, 0);
  for (int p : points) marks[p - 1] = 1;
  std::vector<int> K(gs.size());
  int Km = 0;
  long long count = 0;
  dravel::search(base.data(), static_cast<int>(base.size()), gs.data(), count_of(gs, n), n, 4,
                 marks.data(), static_cast<int>(points.size()), 1, K, &Km, &count);
  K.resize(static_cast<std::size_t>(Km) * n);
  return {K};
}

inline Record run_basechange(const Record& in) {
  const int n = in[0][0];
  std::vector<int> base = in[1], gs = in[2];
  const Array& newbase = in[3];
  int bl = static_cast<int>(base.size()), m = count_of(gs, n);
  std::vector<std::vector<int>> chain_gens;
  std::vector<int> chain_lens;
  dravel::stab_chain(base.data(), bl, gs.data(), m, n, chain_gens, chain_lens);
  dravel::basechange_chain(base, bl, gs, m, n, chain_gens, chain_lens, newbase.data(),
                           static_cast<int>(newbase.size()));
  base.resize(bl);
  gs.resize(static_cast<std::size_t>(m) * n);
  Record out{base, gs, Array(chain_lens.begin(), chain_lens.begin() + bl)};
  for (int i = 0; i < bl; ++i) out.push_back(chain_gens[i]);
  return out;
}

inline Record run_canonical(const Record& in) {
  const int n = in[0][0], SGSQ = in[0][1];
  const Array &perm = in[1], &base = in[2], &gs = in[3], &freeps = in[4], &mQ = in[7];
  // The engine edits the set lists in place; the writer hands it copies.
  Array vds = in[5], dummies = in[6], vrs = in[8], repes = in[9];
  Array cperm(n);
  dravel::canonical_perm_ext(
      perm.data(), n, SGSQ, base.data(), static_cast<int>(base.size()), gs.data(), count_of(gs, n),
      freeps.data(), static_cast<int>(freeps.size()), vds.data(), static_cast<int>(vds.size()),
      dummies.data(), static_cast<int>(dummies.size()), mQ.data(), vrs.data(),
      static_cast<int>(vrs.size()), repes.data(), static_cast<int>(repes.size()), cperm.data());
  return {cperm};
}

struct Kind {
  const char* name;  // also the corpus file: NAME.bin
  Record (*run)(const Record&);
};

inline const Kind kKinds[] = {
    {"orbit", run_orbit},
    {"schreier_sims", run_schreier_sims},
    {"set_stabilizer", run_set_stabilizer},
    {"basechange", run_basechange},
    {"canonical", run_canonical},
};

}  // namespace golden
