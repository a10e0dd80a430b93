// An expression whose writing stops halfway at a failed put: once the error is cleared the
// peer must never see its start glued to what is written next. Unsent, it is dropped; partly
// sent, the link is dead. An expression that lost nothing is kept.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "peer_link_test.h"

namespace {

using linktest::Bytes;
using linktest::RawPeer;
using linktest::Wire;

constexpr long kMaxCount = 1L << 26;

class UnfinishedOutputTest : public linktest::PeerLinkTest {
 protected:
  // A complete answer, {1, 2, 3} and the end of its packet; true when both puts succeed.
  bool put_answer() {
    const int entries[] = {1, 2, 3};
    return MLPutIntegerList(link_, entries, 3) && MLEndPacket(link_);
  }
};

// The service's reply to a resume packet without the guard it keeps around the transfer:
// nothing here tests a put's result, so a resume packet without its expression leaves the
// reply cut short, and the link alone has to keep that start from reaching the peer. (The
// service's own reply, which stays whole, is tested against the program itself.)
void put_unguarded_resume_reply(MLINK link) {
  MLPutFunction(link, "EvaluatePacket", 1);
  MLPutFunction(link, "Module", 2);
  MLPutFunction(link, "List", 1);
  MLPutFunction(link, "Set", 2);
  MLPutSymbol(link, "me");
  MLPutSymbol(link, "$ParentLink");
  MLPutFunction(link, "CompoundExpression", 3);
  MLPutFunction(link, "Set", 2);
  MLPutSymbol(link, "$ParentLink");
  MLTransferExpression(link, link);
  MLPutFunction(link, "Message", 2);
  MLPutFunction(link, "MessageName", 2);
  MLPutSymbol(link, "$ParentLink");
  MLPutString(link, "notfe");
  MLPutSymbol(link, "me");
  MLPutSymbol(link, "me");
  MLEndPacket(link);
}

TEST_F(UnfinishedOutputTest, ResumeReplyCutShortByAFailedTransferNeverReachesThePeer) {
  const std::vector<std::pair<const char *, std::function<int(MLINK)>>> clearings = {
      {"MLNewPacket", [](MLINK l) { return MLNewPacket(l); }},
      {"MLClearError, then MLNewPacket", [](MLINK l) { return MLClearError(l) && MLNewPacket(l); }},
  };
  for (const auto &[name, clear] : clearings) {
    SCOPED_TRACE(name);
    peer_.send(Wire().F("ResumePacket", 0).E().F("CallPacket", 1).I(1).E());
    ASSERT_EQ(MLNextPacket(link_), RESUMEPKT);
    put_unguarded_resume_reply(link_);
    EXPECT_EQ(MLError(link_), MLEGSEQ);
    ASSERT_EQ(clear(link_), 1);
    EXPECT_EQ(MLError(link_), MLEOK);
    ASSERT_EQ(MLNextPacket(link_), CALLPKT);
    ASSERT_TRUE(MLNewPacket(link_));
    ASSERT_TRUE(put_answer());
    const Bytes expected = Wire().L({1, 2, 3}).E().bytes;
    EXPECT_EQ(peer_.receive(expected.size() + 1, 200), expected);
  }
}

TEST_F(UnfinishedOutputTest, UnsentExpressionIsDroppedWhenItsErrorIsCleared) {
  const int entry = 0;
  const auto *bytes = reinterpret_cast<const unsigned char *>("ab");
  struct Case {
    const char *name;
    std::function<int(MLINK)> puts;  // stops halfway at a failing put, whose result it gives
    int error;
    Bytes kept;  // what was complete before the expression began
  };
  const std::vector<Case> cases = {
      {"a list over the limit",
       [&](MLINK l) {
         return MLPutFunction(l, "List", 2) && MLPutInteger(l, 1) &&
                MLPutIntegerList(l, &entry, kMaxCount + 1);
       },
       MLEPBIG,
       {}},
      {"an end of packet inside the expression",
       [](MLINK l) { return MLPutFunction(l, "f", 2) && MLPutInteger(l, 1) && MLEndPacket(l); },
       MLEPSEQ,
       {}},
      {"a null string deep inside",
       [](MLINK l) {
         return MLPutFunction(l, "a", 1) && MLPutFunction(l, "b", 2) && MLPutInteger(l, 1) &&
                MLPutString(l, nullptr);
       },
       MLEBADARG,
       {}},
      {"a token inside a string in pieces",
       [&](MLINK l) {
         return MLPutFunction(l, "f", 1) && MLPutNext(l, MLTKSTR) &&
                MLPut8BitCharacters(l, 2, bytes, 2) && MLPutInteger(l, 1);
       },
       MLEPSEQ,
       {}},
      {"after a complete expression and a completed string",
       [&](MLINK l) {
         return MLPutFunction(l, "g", 1) && MLPutInteger(l, 5) && MLPutFunction(l, "h", 2) &&
                MLPutNext(l, MLTKSTR) && MLPut8BitCharacters(l, 0, bytes, 2) &&
                MLPutIntegerList(l, &entry, -1);
       },
       MLEBADARG, Wire().F("g", 1).I(5).bytes},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.puts(link_), 0);
    EXPECT_EQ(MLError(link_), c.error);
    EXPECT_EQ(MLEndPacket(link_), 0) << "refused while the link is in error";
    ASSERT_EQ(MLClearError(link_), 1);
    ASSERT_TRUE(put_answer());
    const Bytes expected = Wire().raw(c.kept).L({1, 2, 3}).E().bytes;
    EXPECT_EQ(peer_.receive(expected.size() + 1, 200), expected);
  }
}

TEST_F(UnfinishedOutputTest, PartlySentExpressionKillsTheLinkWhenItsErrorIsCleared) {
  const int entry = 0;
  const std::vector<int> block(20000, 7);  // more than the buffer holds before sending
  struct Case {
    const char *name;
    std::function<void(MLINK, RawPeer &)> puts;  // sends part, then fails clearably
    Bytes sent;
  };
  const std::vector<Case> cases = {
      {"flushed",
       [&](MLINK l, RawPeer &) {
         EXPECT_TRUE(MLPutFunction(l, "List", 2) && MLPutInteger(l, 1) && MLFlush(l));
         EXPECT_EQ(MLPutString(l, nullptr), 0);
       },
       Wire().F("List", 2).I(1).bytes},
      {"sent as the buffer grew",
       [&](MLINK l, RawPeer &) {
         EXPECT_TRUE(MLPutFunction(l, "List", 2) &&
                     MLPutIntegerList(l, block.data(), static_cast<long>(block.size())));
         EXPECT_EQ(MLPutIntegerList(l, &entry, kMaxCount + 1), 0);
       },
       Wire().F("List", 2).L(std::vector<int32_t>(block.begin(), block.end())).bytes},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    RawPeer peer;
    MLINK link = peer.open(env_);
    ASSERT_NE(link, nullptr);
    c.puts(link, peer);
    EXPECT_NE(MLError(link), MLEOK);
    EXPECT_EQ(MLClearError(link), 0);
    EXPECT_EQ(MLError(link), MLEDEAD);
    EXPECT_EQ(MLNewPacket(link), 0);
    EXPECT_EQ(MLPutInteger(link, 1), 0);
    EXPECT_EQ(MLEndPacket(link), 0);
    MLClose(link);
    EXPECT_EQ(peer.receive(c.sent.size() + 1, 2000), c.sent);
    EXPECT_TRUE(peer.sees_close());
  }
}

TEST_F(UnfinishedOutputTest, ReadThatWaitsSendsOnlyWhatPrecedesAnUnfinishedExpression) {
  struct Case {
    const char *name;
    Bytes late;      // what the peer sends once the transfer waits
    bool transfers;  // whether the transfer then succeeds
    Bytes after;     // what the peer receives after that
  };
  const std::vector<Case> cases = {
      {"the expression comes: the reply goes out whole", Wire().I(5).E().bytes, true,
       Wire().F("EvaluatePacket", 1).I(5).E().bytes},
      {"the packet ends instead: the reply is finished without it", Wire().E().bytes, false,
       Wire().F("EvaluatePacket", 1).Y("me").E().bytes},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    peer_.send(Wire().F("ResumePacket", 1));  // its expression comes later
    ASSERT_EQ(MLNextPacket(link_), RESUMEPKT);
    ASSERT_TRUE(MLPutSymbol(link_, "End") && MLPutFunction(link_, "EvaluatePacket", 1));
    int transferred = -1;
    std::thread transfer([&] { transferred = MLTransferExpression(link_, link_); });
    const Bytes complete = Wire().Y("End").bytes;
    EXPECT_EQ(peer_.receive(complete.size() + 1, 300), complete);
    peer_.send(c.late);
    transfer.join();
    ASSERT_EQ(transferred, c.transfers ? 1 : 0);
    if (!c.transfers) {
      // As the service does: a resume packet without its expression is answered with "me".
      EXPECT_EQ(MLError(link_), MLEGSEQ);
      ASSERT_EQ(MLClearError(link_), 1);
      ASSERT_TRUE(MLPutSymbol(link_, "me"));
    }
    EXPECT_TRUE(MLEndPacket(link_));
    EXPECT_EQ(MLNewPacket(link_), 1);
    EXPECT_EQ(peer_.receive(c.after.size() + 1, 300), c.after);
  }
}

TEST_F(UnfinishedOutputTest, ExpressionThatLostNothingIsKeptWhenAnErrorIsCleared) {
  peer_.send(Wire().I(4).S("x").F("ResumePacket", 0).E());
  ASSERT_TRUE(MLPutFunction(link_, "f", 4) && MLPutInteger(link_, 1));
  EXPECT_EQ(MLClearError(link_), 1) << "no error";
  EXPECT_EQ(MLNewPacket(link_), 1) << "between packets, no error";
  int value = 0;
  ASSERT_TRUE(MLGetInteger(link_, &value));
  ASSERT_TRUE(MLPutInteger(link_, value) && MLFlush(link_));
  // A failed read costs the expression nothing: the caller clears it and writes on.
  EXPECT_EQ(MLGetInteger(link_, &value), 0);
  EXPECT_EQ(MLError(link_), MLEGSEQ);
  ASSERT_EQ(MLClearError(link_), 1);
  const char *text = nullptr;
  ASSERT_TRUE(MLGetString(link_, &text));
  MLReleaseString(link_, text);
  // So does a transfer whose source has no expression, the resume reply's case.
  ASSERT_EQ(MLNextPacket(link_), RESUMEPKT);
  EXPECT_EQ(MLTransferExpression(link_, link_), 0);
  EXPECT_EQ(MLError(link_), MLEGSEQ);
  ASSERT_EQ(MLClearError(link_), 1);
  ASSERT_TRUE(MLPutSymbol(link_, "me") && MLPutString(link_, "x") && MLEndPacket(link_));
  const Bytes expected = Wire().F("f", 4).I(1).I(4).Y("me").S("x").E().bytes;
  EXPECT_EQ(peer_.receive(expected.size() + 1, 200), expected);
}

}  // namespace
