// The permutation-group engine: plain functions over arrays of 32-bit ints.
//
// Conventions that hold for every function declared here:
//   - A point is an int from 1 to the degree n. A permutation of degree n is its image
//     list: entry i-1 holds the image of point i; the identity is 1, 2, ..., n.
//     A permutation of degree n fixes every point above n.
//   - Products: in p·q, p acts first. Entry i-1 of product(p, q) is q[p[i-1]-1].
//     Example: p = (2,3,1), q = (2,1,3) give p·q = (1,3,2).
//   - A generating set of m permutations of degree n is one block of m·n ints;
//     generator k starts at entry k·n.
//   - Signed permutations: the last two points n-1 and n are the sign pair; a
//     permutation that exchanges them carries a minus sign.
//   - Inputs the caller owns are const int* with their counts; outputs that the caller
//     sizes are int*. A block that an operation may enlarge is a std::vector passed by
//     reference; no pointer into such a block survives a call that can grow it.
//   - Nothing checks its arguments: the callers guarantee the preconditions. Everywhere,
//     lengths and counts are at least 0 and every array holds the entries its count names;
//     what a function needs beyond that is the contract line above its declaration.
//   - Nothing keeps state between calls. Working storage lives on the heap.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

namespace dravel {

// ---------------------------------------------------------------------------
// Point lists
// ---------------------------------------------------------------------------

int equal_list(const int* a, const int* b, int length);
// The two ranges may overlap.
void copy_list(const int* source, int* destination, int length);
int position(int value, const int* list, int length);
int position_list(const int* blocks, int count, const int* block, int width);
void zeros(int* list, int length);
void range(int* list, int n);
// out: room for count1 blocks of width ints, sharing no storage with second.
void complement(const int* first, int count1, const int* second, int count2, int width, int* out,
                int* out_count);
void sort(const int* source, int* out, int length);
// out: room for length, sharing no storage with list or order. A point of order that occurs
// more than once in list prints "Error in sortB" and leaves the tail of out as it was.
void sortB(const int* list, int* out, int length, const int* order, int order_length);
// out: room for count1, sharing no storage with second.
void intersection(const int* first, int count1, const int* second, int count2, int* out,
                  int* out_count);
// length at least 1.
int minim(const int* list, int length);
// length at least 1.
int maxim(const int* list, int length);

// ---------------------------------------------------------------------------
// Permutations
// ---------------------------------------------------------------------------

int isid(const int* perm, int n);
// point at least 1; a point above n is its own image.
int onpoints(int point, const int* perm, int n);
// r shares no storage with p or q.
void product(const int* p, const int* q, int* r, int n);
// q shares no storage with p.
void inverse(const int* p, int* q, int n);
// out: room for n points.
void stable_points(const int* perm, int n, int* out, int* out_count);
int first_nonstable_point(const int* perm, int n);

// ---------------------------------------------------------------------------
// Generating sets
// ---------------------------------------------------------------------------

// base: distinct points; out: room for n points (every point appended is new). An identity
// generator, which has no moved point, appends nothing.
void nonstable_points(const int* base, int bl, const int* GS, int m, int n, int* out,
                      int* out_length);
// out: room for m·n ints; it may be GS itself, which is then filtered in place.
void stabilizer(const int* points, int k, const int* GS, int m, int n, int* out, int* out_count);

// ---------------------------------------------------------------------------
// Printing
// ---------------------------------------------------------------------------

void print_perm(const int* perm, int n, int newline);
void print_list(const int* list, int length, int newline);
void print_array_perm(const int* perms, int count, int n, int newline);
void print_array(const int* lists, int count, int length, int newline);
#ifndef DRAVEL_NO_STREAM_PRINT
void fprint_perm(std::FILE* stream, const int* perm, int n, int newline);
void fprint_list(std::FILE* stream, const int* list, int length, int newline);
#endif

// ---------------------------------------------------------------------------
// Orbits, Schreier data, order and membership
// ---------------------------------------------------------------------------

// point at least 1 (a point above n is an orbit of its own); orbit: room for n points.
void one_orbit(int point, const int* GS, int m, int n, int* orbit, int* orbit_len);
// labels: room for n.
void all_orbits(const int* GS, int m, int n, int* labels);
// As one_orbit, with nu (n·n ints) and w (n). All n entries of orbit are cleared first,
// whatever init says; init clears nu and w too, without it the rows and w entries of points
// outside the orbit keep what they held.
void one_schreier_orbit(int point, const int* GS, int m, int n, int* orbit, int* orbit_len, int* nu,
                        int* w, int init);
// point from 1 to n; nu: n·n ints, w: n.
void schreier_vector(int point, const int* GS, int m, int n, int* nu, int* w);
// point from 1 to n in consistent Schreier data (as one_schreier_orbit and its chain variant
// build it); out: room for n, sharing no storage with nu or w.
void trace_schreier(int point, const int* nu, const int* w, int* out, int n);
// Every generator moves some point of base (as in a strong generating set: the product ends
// when the generators run out, bl is not read), and the order fits in 64 bits.
std::int64_t order_of_group(const int* base, int bl, const int* GS, int m, int n);
// (base, GS) a strong generating set; on any other the answer 0 may be wrong.
int perm_member(const int* perm, const int* base, int bl, const int* GS, int m, int n);

// ---------------------------------------------------------------------------
// Schreier-Sims
// ---------------------------------------------------------------------------

// newGS: on return holds the newm generators (newm·n ints); its previous contents are
// replaced. num only grows: one for every Schreier generator formed.
// base: distinct points of 1..n; no generator is the identity; outbase: room for n points.
void schreier_sims(const int* base, int bl, const int* GS, int m, int n, int* outbase, int* newbl,
                   std::vector<int>& newGS, int* newm, long long* num);
// One level (1 <= level <= bl) of schreier_sims, the rest as there: the levels below it are
// complete, and newgens are generators of GS fixing base[0..level-2] whose Schreier
// generators are still untested.
void schreier_sims_step(const int* base, int bl, const int* GS, int m, int n, int level,
                        const int* newgens, int newgensm, int* outbase, int* newbl,
                        std::vector<int>& newGS, int* newm, long long* num);

// ---------------------------------------------------------------------------
// Canonical form of an index configuration
// ---------------------------------------------------------------------------

// Brings the free indices onto the base points, each the least name (in the base order
// of `base`) that the remaining slot symmetries can bring there. cr = g·perm with g in
// <GS>; (base, GS) must be a strong generating set. After each placement on a base point b
// only the stabiliser of b is kept: its generators replace GS/m (the block may grow when b
// did not come first in the base still in force, which then needs a base change) and the
// base it is strong for goes to left_base/left_bl (room for bl points). freeslots follow
// their indices.
void coset_rep(const int* perm, int n, const int* base, int bl, std::vector<int>& GS, int* m,
               int* freeslots, int fl, int* cr, int* left_base, int* left_bl);

// The dummy group: renamings of dummy pairs (mQ 1: pair swap allowed, -1: swap with sign,
// 0: no swap) and of repeated indices, as generators of degree n with a base. set: len
// distinct names of 1..n-2 (an even len for a dummy set, mQ 1, -1 or 0); gens: room for
// len·n ints, base for len points.
void SGSofdummyset(const int* set, int len, int mQ, int n, int* gens, int* m, int* base, int* bl);
void SGSofrepeatedset(const int* set, int len, int n, int* gens, int* m, int* base, int* bl);
// Moves the pair of name to the front of the set, name first (flipping every pair when
// name is a second member; len even). mQ is not read.
void movedummyset(int name, int* set, int len, int mQ);
void moverepeatedset(int name, int* set, int len);
// Remove the first pair / entry of the first non-empty set that starts with name. dl (rl):
// the sum of the set sizes, lowered with the drop.
void dropdummyset(int name, int* vds, int vdsl, int* dummies, int* dl);
void droprepeatedset(int name, int* vrs, int vrsl, int* repes, int* rl);
// Moves firstd to the front of its set (0 moves nothing), then writes the dummy group of
// all sets: gens needs (dl+rl)·n ints, base dl/2+rl. dl and rl are the sums of vds and vrs,
// every vds size is even, mQ holds 1, -1 or 0 for each dummy set, and the names are distinct
// points of 1..n-2.
void SGSD(const int* vds, int vdsl, int* dummies, int dl, const int* mQ, const int* vrs, int vrsl,
          int* repes, int rl, int n, int firstd, int* gens, int* m, int* base, int* bl);

// Canonical representative of the double coset S·g·D, or the zero result (n zeros) when g
// equals its own negative there. vds, dummies, vrs and repes are edited in place; dl and
// rl are the caller's and stay as they are. When level_records is given, it receives the
// number of search records made at each level (instrumentation; results are the same).
// g and GS: signed permutations of degree n; base: distinct points; the sets as for SGSD,
// with dl+rl <= n-2.
// Throws std::bad_alloc when the records of a level would not fit in memory_headroom();
// everything the call obtained is given back then too.
void double_coset_rep(const int* g, int n, const int* base, int bl, const int* GS, int m, int* vds,
                      int vdsl, int* dummies, int dl, const int* mQ, int* vrs, int vrsl, int* repes,
                      int rl, int* dcr, std::vector<int>* level_records = nullptr);

// Canonical form of one index configuration into cperm (n ints), or the zero result.
// With SGSQ 0 a strong generating set is computed from base and GS first. Every slot is
// visited by the free-index step, and the slot stabilisers of both steps are exact, so
// that equivalent configurations get one answer; a slot group holding the bare exchange
// of the sign pair gives the zero result. perm, base, GS, freeps and mQ are only read;
// when dl+rl > 0, vds, dummies, vrs and repes are edited in place (see double_coset_rep).
// level_records as in double_coset_rep (emptied when there are no dummy or repeated
// indices). n >= 2; perm a permutation; base: distinct points; with SGSQ 0 no generator is the
// identity, otherwise (base, GS) is already a strong generating set; the free, dummy and
// repeated names are distinct points of 1..n-2, the sets as for double_coset_rep. Throws
// std::bad_alloc as double_coset_rep does.
void canonical_perm_ext(const int* perm, int n, int SGSQ, const int* base, int bl, const int* GS,
                        int m, const int* freeps, int fl, int* vds, int vdsl, int* dummies, int dl,
                        const int* mQ, int* vrs, int vrsl, int* repes, int rl, int* cperm,
                        std::vector<int>* level_records = nullptr);

// One dummy set of npairs pairs (pair symmetry pairsym), no repeated indices; perm and
// cperm in inverse form (index name to slot). unused is never read. Edits nothing of the
// caller's. The rest as for canonical_perm_ext, with 2·npairs names in dummies.
void canonical_perm(const int* perm, int SGSQ, const int* base, int bl, const int* GS, int m, int n,
                    const int* freeps, int fl, const int* dummies, int npairs, int unused,
                    int pairsym, int* cperm);

// ---------------------------------------------------------------------------
// Memory
// ---------------------------------------------------------------------------

// The bytes this process may still obtain before something ends it or refuses it memory: the
// least of its control groups' limits less their usage (cgroup v2 memory.max less
// memory.current, v1 memory.limit_in_bytes less memory.usage_in_bytes, for its own group and
// every group above it), its address-space limit (RLIMIT_AS) less what it has mapped, and the
// machine's MemAvailable. The environment variable DRAVEL_MEMORY_BUDGET (bytes) lowers it
// further. Reads the files afresh on every call. The double-coset search consults it once
// it would hold more than 8 MiB and throws std::bad_alloc when a level's records would not fit.
std::int64_t memory_headroom();

// ---------------------------------------------------------------------------
// Set stabiliser by backtrack search
// ---------------------------------------------------------------------------

// Generators of the elements of the group of the strong generating set (base, GS) that have
// a property, found by a backtrack search over base images; the caller starts at depth 1.
// Property types: 1 commutes with the permutation data; 4 maps every point marked non-zero
// in data (n entries) to a marked point, with at least one point marked; any other type
// never holds. datalen only limits the pruning of type 1 (see generate).
// K: its contents on entry are discarded; on return it holds the *Km generators found
// (*Km·n ints), non-identity elements in the order found. count only grows: one for every
// full base image tested. data: n entries for types 1 and 4, a permutation for type 1; the
// base points are distinct.
void search(const int* base, int bl, const int* GS, int m, int n, int type, const int* data,
            int datalen, int depth, std::vector<int>& K, int* Km, long long* count);
// The backtrack below prefix (plen = depth-1 base images): appends to K the first
// non-identity element with the property and sets *found_flag to 1, which ends the loops of
// the whole branch. K holds *Km generators on entry and grows when it has no room for one
// more. Type 1 follows an image of base point depth only when it is the image under data of
// the last point of prefix, or when plen >= datalen. searchdepth is passed on, never read.
void generate(const int* base, int bl, const int* GS, int m, int n, int type, const int* data,
              int datalen, int searchdepth, int depth, const int* prefix, int plen,
              std::vector<int>& K, int* Km, int* found_flag, long long* count);
// out = an element of the group that maps base[j] to images[j] for j < k, when images is a
// base image (k <= bl); for any other list still a group element.
void from_base_image(const int* images, int k, const int* base, int bl, const int* GS, int m, int n,
                     int* out);
// Non-zero when g has the property (type, data); datalen is not read. data as for search.
int property(const int* g, int n, int type, const int* data, int datalen);
// The Schreier data of the orbit of point under GS, rooted at its least point in the base
// order of order (order_length points) instead of at point; init as in one_schreier_orbit.
void sorted_schreier_orbit(int point, const int* order, int order_length, const int* GS, int m,
                           int n, int* orbit, int* orbit_len, int* nu, int* w, int init);
// The Schreier data of every orbit of GS, the orbit of point first, each rooted at its least
// point in the base order of order. point from 1 to n; nu and w as for schreier_vector.
void sorted_schreier_vector(int point, const int* order, int order_length, const int* GS, int m,
                            int n, int* nu, int* w);

// ---------------------------------------------------------------------------
// Stabiliser chains and base change
// ---------------------------------------------------------------------------

// A stabiliser chain is a base of bl points, m generators of degree n in GS, and one index list
// per base level: chain_gens[i] holds, ascending, the numbers (from 0) of the generators that
// fix base[0] .. base[i-1], and chain_lens[i] its length. Level 0 lists every generator. A
// level appended by appendbasepoint_chain starts with an empty list until an interchange
// rebuilds it. bl and m are the counts in force; base and GS must hold at least bl and m·n
// entries. appendbasepoint_chain resizes base, chain_gens and chain_lens to the new bl, and
// interchange_chain resizes GS to the new m·n; nothing else changes the blocks' sizes.
//
// Degree limits: m·n and n·n must stay below 2^31.

// Builds the level lists of the chain of base and GS (bl >= 1). chain_gens and chain_lens
// are replaced by bl lists and their lengths, whatever they held before.
void stab_chain(const int* base, int bl, const int* GS, int m, int n,
                std::vector<std::vector<int>>& chain_gens, std::vector<int>& chain_lens);

// The orbit of point under the generators of GS whose numbers index_list holds (a level's
// list), breadth first in list order. orbit has room for n entries; entries from orbit_len
// on keep what they held. The Schreier variant clears orbit (and, with init, nu and w) first.
void one_orbit_chain(int point, const int* GS, const int* index_list, int index_len, int n,
                     int* orbit, int* orbit_len);
void one_schreier_orbit_chain(int point, const int* GS, const int* index_list, int index_len, int n,
                              int* orbit, int* orbit_len, int* nu, int* w, int init);

// Replaces every base point b by its image under t and every generator g by t^-1·g·t.
// The level lists stay right for the mapped base; t must lie in the group to keep it.
void conjugate_chain(int* base, int bl, int* GS, int m, int n, const int* t);

// Appends point as a new last level with an empty list; the caller makes sure point is not
// a base point yet.
void appendbasepoint_chain(std::vector<int>& base, int& bl,
                           std::vector<std::vector<int>>& chain_gens, std::vector<int>& chain_lens,
                           int point);

// Exchanges base[i-1] and base[i] (1 <= i <= bl-1) and appends to GS the strong generators
// that the new order needs; levels 0 .. i are brought up to date, levels above i are kept.
// On a chain that is not a strong generating set the search for generators stops when
// every candidate point is used up; the chain is then as complete as the search got it.
void interchange_chain(std::vector<int>& base, int bl, std::vector<int>& GS, int& m, int n,
                       std::vector<std::vector<int>>& chain_gens, std::vector<int>& chain_lens,
                       int i);

// Changes the base of the chain so that it begins with the nbl distinct points of newbase,
// in order, keeping the group: leading points are reached by conjugating with one group
// element, the others appended where missing and moved forward by interchanges. Base points
// not in newbase follow in their order; no base point or generator is removed.
// newbase: points of 1..n; (base, GS) a strong generating set, its level lists as stab_chain
// builds them and the operations here keep them.
void basechange_chain(std::vector<int>& base, int& bl, std::vector<int>& GS, int& m, int n,
                      std::vector<std::vector<int>>& chain_gens, std::vector<int>& chain_lens,
                      const int* newbase, int nbl);

}  // namespace dravel
