// The fixture of the tests that drive one of our links from a raw peer on the far end.
#ifndef TESTS_SUPPORT_PEER_LINK_TEST_H
#define TESTS_SUPPORT_PEER_LINK_TEST_H

#include <gtest/gtest.h>

#include "link_peer.h"

namespace linktest {

// peer_ plays the far end of link_, which is open and has greeted the peer by SetUp's end.
// A fixture adding to SetUp calls this one first, under ASSERT_NO_FATAL_FAILURE.
class PeerLinkTest : public ::testing::Test, protected PeerLink {
 protected:
  void SetUp() override {
    ASSERT_NE(link_, nullptr);
    ASSERT_EQ(peer_.greeting(), kHandshake);
  }
};

}  // namespace linktest

#endif  // TESTS_SUPPORT_PEER_LINK_TEST_H
