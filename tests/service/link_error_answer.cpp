// MLCanonicalPerm's answer when the link is in error once the canonical form is computed.
//
// Our link layer refuses every put while the link is in error, and nothing between the
// reader and the writer can put it in error, so the branch cannot be reached through a real
// call. The test wraps MLError and MLErrorMessage at link time (--wrap) to report an error on
// a sound link, which lets the writer's answer reach the peer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link_peer.h"
#include "service.h"

namespace {

const char* reported_error = nullptr;  // while set, the link reports this error text

}  // namespace

extern "C" {
int __real_MLError(MLINK link);
const char* __real_MLErrorMessage(MLINK link);

int __wrap_MLError(MLINK link) { return reported_error ? MLEDEAD : __real_MLError(link); }
const char* __wrap_MLErrorMessage(MLINK link) {
  return reported_error ? reported_error : __real_MLErrorMessage(link);
}
}

namespace {

using linktest::Bytes;
using linktest::RawPeer;
using linktest::Wire;

// Runs ML_canonical_perm on degree 4 (slots 1 and 2, no symmetry, the free index 1) on a
// link to a raw peer, ends the packet and returns the bytes the peer received (one more than
// `expected` asks for, when there are more).
Bytes answer_of_canonical_perm(const Bytes& expected) {
  RawPeer peer;
  MLENV env = MLInitialize(nullptr);
  MLINK link = peer.open(env);
  EXPECT_NE(link, nullptr);
  std::vector<int> perm = {2, 1, 3, 4};
  std::vector<int> freeps = {1};
  int none = 0;
  stdlink = link;
  ML_canonical_perm(perm.data(), 4, 4, 1, &none, 0, &none, 0, freeps.data(), 1, &none, 0, &none, 0,
                    &none, 0, &none, 0, &none, 0);
  reported_error = nullptr;
  EXPECT_TRUE(MLEndPacket(link));
  Bytes got = peer.receive(expected.size() + 1, 200);
  MLClose(link);
  MLDeinitialize(env);
  return got;
}

TEST(MLCanonicalPerm, LinkInErrorAfterTheComputationAnswersPrintOfItsText) {
  reported_error = "the link broke \"meanwhile\"";
  const Bytes print = Wire().F("Print", 1).S("the link broke \"meanwhile\"").E().bytes;
  EXPECT_EQ(answer_of_canonical_perm(print), print);
}

TEST(MLCanonicalPerm, SoundLinkAnswersTheCanonicalForm) {
  const Bytes to_sign =
      Wire().F("Quilo`Dravel`Private`ToSign", 2).F("Images", 1).L({2, 1, 3, 4}).I(2).E().bytes;
  EXPECT_EQ(answer_of_canonical_perm(to_sign), to_sign);
}

}  // namespace
