// Writers whose answer would hold a list longer than the link carries answer $Failed, and
// nothing of the answer they cannot finish reaches the link.
//
// A real answer that long needs over 256 MiB and minutes of search, so the engine operations
// are wrapped at link time (--wrap): they run as usual and then report one generator more
// than fits. The reported generators are never put, so none of them is made; the chain's
// level list names the one real generator again and again, which keeps an unchecked writer
// in bounds too.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "link_peer.h"
#include "service.h"

namespace {

constexpr long long kLinkLimit = 1LL << 26;  // entries of one list on our link
bool oversize = false;                       // while set, the wrapped operations overreport

int past_the_limit(int width) { return static_cast<int>(kLinkLimit / width + 1); }

}  // namespace

extern "C" {
void __real__ZN6dravel13schreier_simsEPKiiS1_iiPiS2_RSt6vectorIiSaIiEES2_Px(
    const int*, int, const int*, int, int, int*, int*, std::vector<int>&, int*, long long*);
void __real__ZN6dravel6searchEPKiiS1_iiiS1_iiRSt6vectorIiSaIiEEPiPx(const int*, int, const int*,
                                                                    int, int, int, const int*, int,
                                                                    int, std::vector<int>&, int*,
                                                                    long long*);
void __real__ZN6dravel16basechange_chainERSt6vectorIiSaIiEERiS3_S4_iRS0_IS2_SaIS2_EES3_PKii(
    std::vector<int>&, int&, std::vector<int>&, int&, int, std::vector<std::vector<int>>&,
    std::vector<int>&, const int*, int);

void __wrap__ZN6dravel13schreier_simsEPKiiS1_iiPiS2_RSt6vectorIiSaIiEES2_Px(
    const int* base, int bl, const int* GS, int m, int n, int* outbase, int* newbl,
    std::vector<int>& newGS, int* newm, long long* num) {
  __real__ZN6dravel13schreier_simsEPKiiS1_iiPiS2_RSt6vectorIiSaIiEES2_Px(
      base, bl, GS, m, n, outbase, newbl, newGS, newm, num);
  if (oversize) *newm = past_the_limit(n);
}

void __wrap__ZN6dravel6searchEPKiiS1_iiiS1_iiRSt6vectorIiSaIiEEPiPx(
    const int* base, int bl, const int* GS, int m, int n, int type, const int* data, int datalen,
    int depth, std::vector<int>& K, int* Km, long long* count) {
  __real__ZN6dravel6searchEPKiiS1_iiiS1_iiRSt6vectorIiSaIiEEPiPx(base, bl, GS, m, n, type, data,
                                                                 datalen, depth, K, Km, count);
  if (oversize) *Km = past_the_limit(n);
}

void __wrap__ZN6dravel16basechange_chainERSt6vectorIiSaIiEERiS3_S4_iRS0_IS2_SaIS2_EES3_PKii(
    std::vector<int>& base, int& bl, std::vector<int>& GS, int& m, int n,
    std::vector<std::vector<int>>& chain_gens, std::vector<int>& chain_lens, const int* newbase,
    int nbl) {
  __real__ZN6dravel16basechange_chainERSt6vectorIiSaIiEERiS3_S4_iRS0_IS2_SaIS2_EES3_PKii(
      base, bl, GS, m, n, chain_gens, chain_lens, newbase, nbl);
  if (!oversize) return;
  m = past_the_limit(n);
  chain_lens[0] = m;
  chain_gens[0].assign(static_cast<std::size_t>(m), 0);
}
}

namespace {

using linktest::Bytes;
using linktest::RawPeer;
using linktest::Wire;

TEST(AnswerLimit, WriterWhoseListWouldPassTheLinksLimitAnswersFailed) {
  constexpr int n = 4096;  // many entries per generator: few reported generators pass the limit
  std::vector<int> swap(n);
  for (int i = 0; i < n; ++i) swap[i] = i + 1;
  std::swap(swap[0], swap[1]);
  std::vector<int> base = {1, 3};
  std::vector<int> point = {1};
  const long gslen = n;
  struct Case {
    const char* name;
    std::function<void()> write;
    Bytes head;  // how the answer begins without the overreport
  };
  const Bytes one_level = Wire().F("StrongGenSet", 3).bytes;
  const Bytes two_levels = Wire().F("List", 2).F("StrongGenSet", 3).bytes;
  const std::vector<Case> cases = {
      {"MLSchreierSims", [&] { ML_schreier_sims(base.data(), 1, swap.data(), gslen, n); },
       one_level},
      {"MLSetStabilizer",
       [&] { ML_set_stabilizer(point.data(), 1, n, base.data(), 1, swap.data(), gslen); },
       one_level},
      {"MLBaseChangeStabilizerChain",
       [&] { ML_basechangestabchain(n, base.data(), 2, swap.data(), gslen, point.data(), 0); },
       two_levels},
      {"MLBaseChange",
       [&] { ML_basechange(n, base.data(), 2, swap.data(), gslen, point.data(), 0); }, one_level},
      {"MLStabilizerSGS, level 0",
       [&] { ML_stabsgs(n, base.data(), 2, swap.data(), gslen, point.data(), 0); }, one_level},
  };
  MLENV env = MLInitialize(nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawPeer peer;
    MLINK link = peer.open(env);
    ASSERT_NE(link, nullptr);
    stdlink = link;
    oversize = true;
    c.write();
    oversize = false;
    EXPECT_EQ(MLError(link), MLEOK);
    EXPECT_TRUE(MLEndPacket(link));
    const Bytes failed = Wire().Y("$Failed").E().bytes;
    EXPECT_EQ(peer.receive(failed.size() + 1, 200), failed);
    // The same call without the overreport keeps its answer.
    c.write();
    EXPECT_TRUE(MLEndPacket(link));
    EXPECT_EQ(peer.receive(c.head.size()), c.head);
    MLClose(link);
  }
  MLDeinitialize(env);
}

}  // namespace
