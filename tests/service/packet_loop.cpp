// The packet loop and the evaluation requests, driven in-process on a link whose far end
// is a raw peer playing the kernel byte by byte.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "peer_link_test.h"
#include "service.h"

namespace {

using linktest::Bytes;
using linktest::Wire;

class PacketLoopTest : public linktest::PeerLinkTest {
 protected:
  void SetUp() override {
    MLDone = 0;
    MLAbort = 0;
    ASSERT_NO_FATAL_FAILURE(PeerLinkTest::SetUp());
    MLSetMessageHandler(link_, MLDefaultHandler);
  }
  void TearDown() override {
    MLDone = 0;
    MLAbort = 0;
  }

  // The result of work running on another thread, waited for a bounded time.
  static int bounded(std::future<int>& pending) {
    EXPECT_EQ(pending.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return pending.get();
  }

  static Wire orbit_call() {
    return Wire().F("CallPacket", 2).I(1).F("List", 3).I(1).L({2, 3, 1}).I(3).E();
  }
  static Bytes orbit_answer() { return Wire().L({1, 2, 3}).E().bytes; }
};

TEST_F(PacketLoopTest, AnotherPacketEndsServingWithItsCode) {
  peer_.send(orbit_call().F("EvaluatePacket", 1).I(1).E());
  auto served = std::async(std::launch::async, [&] { return MLAnswer(link_); });
  EXPECT_EQ(peer_.receive(orbit_answer().size()), orbit_answer());
  EXPECT_EQ(bounded(served), EVALUATEPKT);
}

TEST_F(PacketLoopTest, TerminateAfterAServedCallReturnsTheCallCode) {
  peer_.send(orbit_call().M(MLTerminateMessage));
  auto served = std::async(std::launch::async, [&] { return MLAnswer(link_); });
  EXPECT_EQ(peer_.receive(orbit_answer().size()), orbit_answer());
  EXPECT_EQ(bounded(served), CALLPKT);
  EXPECT_EQ(MLDone, 1);
  EXPECT_EQ(MLAbort, 0);  // cleared on return
}

TEST_F(PacketLoopTest, AFailedAnswerCountsAsServed) {
  // Index 9 is answered with $Failed; then the kernel goes away.
  peer_.send(Wire().F("CallPacket", 2).I(9).F("List", 0).E());
  auto served = std::async(std::launch::async, [&] { return MLAnswer(link_); });
  Bytes failed = Wire().Y("$Failed").E().bytes;
  EXPECT_EQ(peer_.receive(failed.size()), failed);
  peer_.close_all();
  EXPECT_EQ(bounded(served), CALLPKT);
}

TEST_F(PacketLoopTest, ACallCutShortByTheKernelReturnsZero) {
  // The link dies inside the arguments: no answer can be put, the dispatch fails.
  peer_.send(Wire().F("CallPacket", 2).I(1).F("List", 3).I(1));
  auto served = std::async(std::launch::async, [&] { return MLAnswer(link_); });
  peer_.close_all();
  EXPECT_EQ(bounded(served), ILLEGALPKT);
}

TEST_F(PacketLoopTest, EvaluateStringServesCallsUntilTheReturnPacket) {
  auto evaluated = std::async(std::launch::async, [&] { return MLEvaluateString(link_, "1+1"); });
  Bytes request = Wire().F("EvaluatePacket", 1).F("ToExpression", 1).S("1+1").E().bytes;
  EXPECT_EQ(peer_.receive(request.size()), request);
  // A call that comes before the evaluation's result is served meanwhile; other packets
  // are dropped.
  peer_.send(orbit_call());
  EXPECT_EQ(peer_.receive(orbit_answer().size()), orbit_answer());
  peer_.send(Wire().F("TextPacket", 1).S("x").E().F("ReturnPacket", 1).I(2).E());
  EXPECT_EQ(bounded(evaluated), 1);
  // Both packets were taken off the link: the next call is answered directly.
  peer_.send(orbit_call());
  auto served = std::async(std::launch::async, [&] { return MLAnswer(link_); });
  EXPECT_EQ(peer_.receive(orbit_answer().size()), orbit_answer());
  peer_.close_all();
  bounded(served);
}

TEST_F(PacketLoopTest, NoEvaluationWhileAborted) {
  MLAbort = 1;
  EXPECT_EQ(MLEvaluate(link_, "1+1"), 0);
  EXPECT_EQ(MLEvaluateString(link_, "1+1"), 0);
  MLFlush(link_);
  EXPECT_TRUE(peer_.receive(1, 200).empty());
}

TEST(MLDefaultHandler, SetsTheFlags) {
  struct Case {
    int message;
    int done, abort;
  };
  for (Case c : {Case{MLTerminateMessage, 1, 1}, Case{MLInterruptMessage, 0, 1},
                 Case{MLAbortMessage, 0, 1}, Case{7, 0, 0}}) {
    MLDone = 0;
    MLAbort = 0;
    MLDefaultHandler(nullptr, c.message, 0);
    EXPECT_EQ(MLDone, c.done) << c.message;
    EXPECT_EQ(MLAbort, c.abort) << c.message;
  }
  MLDone = 0;
  MLAbort = 0;
}

}  // namespace
