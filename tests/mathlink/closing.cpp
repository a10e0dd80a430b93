// Closing a link sends what was put before it, but never the start of an expression whose
// rest is still owed: the peer would read the end of the stream, or whatever it takes for
// the rest, as part of it.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "link_peer.h"

namespace {

using linktest::Bytes;
using linktest::RawPeer;
using linktest::Wire;

constexpr long kMaxCount = 1L << 26;

Bytes nested_heads(int depth) {
  Wire wire;
  for (int i = 0; i < depth; ++i) wire.F("f", 1);
  return wire.I(1).bytes;
}

TEST(MLClose, SendsCompleteExpressionsAndDropsAnUnfinishedOne) {
  const auto *ab = reinterpret_cast<const unsigned char *>("ab");
  const int entry = 7;
  const std::vector<int> block(20000, 3);  // more than the buffer holds before sending
  struct Case {
    const char *name;
    Bytes input;                      // what the peer sends first
    std::function<void(MLINK)> puts;  // leaves the link as closing finds it
    Bytes expected;                   // everything the peer receives
  };
  const std::vector<Case> cases = {
      {"complete expressions, a string in pieces among them",
       {},
       [&](MLINK l) {
         MLPutFunction(l, "g", 2);
         MLPutInteger(l, 1);
         MLPutNext(l, MLTKSTR);
         MLPut8BitCharacters(l, 1, ab, 1);
         MLPut8BitCharacters(l, 0, ab + 1, 1);
         MLPutSymbol(l, "End");
       },
       Wire().F("g", 2).I(1).S("ab").Y("End").bytes},
      {"a head still owing an argument",
       {},
       [](MLINK l) {
         MLPutSymbol(l, "End");
         MLPutFunction(l, "f", 2);
         MLPutInteger(l, 1);
       },
       Wire().Y("End").bytes},
      {"a put over the limit inside an expression, the error not cleared",
       {},
       [&](MLINK l) {
         MLPutInteger(l, 4);
         MLPutFunction(l, "StrongGenSet", 3);
         MLPutIntegerList(l, &entry, 1);
         EXPECT_EQ(MLPutIntegerList(l, &entry, kMaxCount + 1), 0);
       },
       Wire().I(4).bytes},
      {"a string in pieces outside any expression, bytes still to come",
       {},
       [&](MLINK l) {
         MLPutInteger(l, 4);
         MLPutNext(l, MLTKSTR);
         MLPut8BitCharacters(l, 1, ab, 1);
       },
       Wire().I(4).bytes},
      {"a string in pieces inside an expression, bytes still to come",
       {},
       [&](MLINK l) {
         MLPutFunction(l, "f", 1);
         MLPutNext(l, MLTKSTR);
         MLPut8BitCharacters(l, 1, ab, 1);
       },
       {}},
      {"a transfer that killed the link on input nested past the limit", nested_heads(4097),
       [](MLINK l) {
         MLPutSymbol(l, "End");
         MLPutFunction(l, "EvaluatePacket", 1);
         MLPutFunction(l, "Set", 2);
         MLPutSymbol(l, "$ParentLink");
         EXPECT_EQ(MLTransferExpression(l, l), 0);
         EXPECT_EQ(MLError(l), MLEPROTOCOL);
         EXPECT_EQ(MLClearError(l), 0);
       },
       Wire().Y("End").bytes},
      {"an expression partly sent as the buffer grew: the rest stays behind",
       {},
       [&](MLINK l) {
         MLPutFunction(l, "List", 3);
         MLPutIntegerList(l, block.data(), static_cast<long>(block.size()));
         MLPutInteger(l, 5);
       },
       Wire().F("List", 3).L(std::vector<int32_t>(block.begin(), block.end())).bytes},
  };
  MLENV env = MLInitialize(nullptr);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    RawPeer peer;
    MLINK link = peer.open(env);
    ASSERT_NE(link, nullptr);
    if (!c.input.empty()) peer.send(c.input);
    c.puts(link);
    MLClose(link);
    EXPECT_EQ(peer.receive(c.expected.size() + 1, 2000), c.expected);
    EXPECT_TRUE(peer.sees_close());
  }
  MLDeinitialize(env);
}

}  // namespace
