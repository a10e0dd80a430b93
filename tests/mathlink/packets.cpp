// Packets, messages, the terminate message, expression transfer, the peer going away
// and the lists handed out by the link.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "peer_link_test.h"

namespace {

using linktest::Bytes;
using linktest::Wire;

// Global because the handler is a plain function with no pointer back to the fixture. It outlives
// a single test, so SetUp empties it before a new link can deliver anything.
std::vector<std::pair<int, int>> received;  // messages seen by the handler, in order

void record(MLINK, int message, int argument) { received.emplace_back(message, argument); }

class PacketTest : public linktest::PeerLinkTest {
 protected:
  // The handler goes in before a test sends its bytes, so no message of the test can be missed. A
  // fatal failure in the base SetUp returns here, and the handler is not set on a link that was
  // never opened.
  void SetUp() override {
    received.clear();
    ASSERT_NO_FATAL_FAILURE(PeerLinkTest::SetUp());
    MLSetMessageHandler(link_, record);
  }

  // Folds a failed read into the value -999, so a test can check success and value in one
  // comparison. No test may send -999 itself, as it would look like a failure.
  int integer() {
    int value = -999;
    return MLGetInteger(link_, &value) ? value : -999;
  }
};

TEST_F(PacketTest, NextPacketGivesTheCodeOfEveryPacketHead) {
  // The order is the rule under test: the head at index i must give code i + 1, so CallPacket at
  // index 6 gives 7.
  const char *heads[] = {"InputPacket",
                         "TextPacket",
                         "ReturnPacket",
                         "ReturnTextPacket",
                         "MessagePacket",
                         "MenuPacket",
                         "CallPacket",
                         "InputNamePacket",
                         "OutputNamePacket",
                         "SyntaxPacket",
                         "DisplayPacket",
                         "DisplayEndPacket",
                         "EvaluatePacket",
                         "EnterTextPacket",
                         "EnterExpressionPacket",
                         "ReturnExpressionPacket",
                         "SuspendPacket",
                         "ResumePacket",
                         "BeginDialogPacket",
                         "EndDialogPacket",
                         "InputStringPacket"};
  Wire wire;
  for (const char *head : heads) wire.F(head, 1).I(0).E();
  peer_.send(wire);
  peer_.close_write();
  // Nothing reads the packets' arguments or calls MLNewPacket here, so from the second call on
  // MLNextPacket must itself drop the 0 and the end left by the packet before.
  for (int code = 1; code <= 21; ++code) EXPECT_EQ(MLNextPacket(link_), code) << heads[code - 1];
  EXPECT_EQ(MLError(link_), MLEOK);
  static_assert(CALLPKT == 7 && EVALUATEPKT == 13 && SUSPENDPKT == 17 && RESUMEPKT == 18);
}

TEST_F(PacketTest, NextPacketDropsTheRestOfThePacketAndStrayEnds) {
  // Two ends stand before the first packet and one too many follows it. The call's second argument
  // stays unread with a string and a list inside, so the skip has to go through nested arguments
  // and not just to the next token.
  peer_.send(Wire()
                 .E()
                 .E()
                 .F("CallPacket", 2)
                 .I(1)
                 .F("List", 2)
                 .S("unread")
                 .L({1, 2})
                 .E()
                 .E()
                 .F("EvaluatePacket", 1)
                 .I(2)
                 .E());
  peer_.close_write();
  EXPECT_EQ(MLNextPacket(link_), CALLPKT);
  EXPECT_EQ(integer(), 1);
  EXPECT_EQ(MLNextPacket(link_), EVALUATEPKT);
  EXPECT_EQ(integer(), 2);
}

TEST_F(PacketTest, ReaderAndDispatchTogetherDropOnePacket) {
  peer_.send(Wire().F("CallPacket", 2).I(1).L({}).E().F("CallPacket", 2).I(2).L({}).E());
  peer_.close_write();
  ASSERT_EQ(MLNextPacket(link_), CALLPKT);
  EXPECT_EQ(integer(), 1);
  EXPECT_TRUE(MLNewPacket(link_));  // the reader's
  // If this second call dropped a packet too, the call with index 2 would be lost and the next
  // MLNextPacket would not find it.
  EXPECT_TRUE(MLNewPacket(link_));  // the dispatch's, between packets: nothing
  ASSERT_EQ(MLNextPacket(link_), CALLPKT);
  EXPECT_EQ(integer(), 2);
}

TEST_F(PacketTest, SomethingElseThanAPacketCanBeDropped) {
  peer_.send(Wire().F("Foo", 1).I(3).E().L({1}).E().F("CallPacket", 1).I(4).E());
  peer_.close_write();
  // Foo is no packet head, so the answer is 0 with MLEGSEQ. MLNewPacket then does two things: it
  // clears that error and drops Foo[3] with its end.
  EXPECT_EQ(MLNextPacket(link_), 0);
  EXPECT_EQ(MLError(link_), MLEGSEQ);
  EXPECT_TRUE(MLNewPacket(link_));
  EXPECT_EQ(MLError(link_), MLEOK);
  EXPECT_EQ(MLNextPacket(link_), 0);
  // Clearing the error alone drops nothing: the list can still be opened by its head. The
  // following MLNextPacket then skips the unread entry 1 and the end before it reaches the call.
  ASSERT_TRUE(MLClearError(link_));
  int count = 0;
  EXPECT_TRUE(MLTestHead(link_, "List", &count)) << "the non-packet was left unread";
  ASSERT_EQ(MLNextPacket(link_), CALLPKT);
  EXPECT_EQ(integer(), 4);
}

TEST_F(PacketTest, MessagesAreDeliveredAsTheyAreReadAndCountAsNoToken) {
  // Messages stand before the packet head, before an argument, before the list and between its
  // entries. The one sent without an argument arrives as {3, 0}.
  peer_.send(Wire()
                 .M(2, 5)
                 .F("CallPacket", 2)
                 .M(3)
                 .I(1)
                 .M(2, 7)
                 .F("List", 3)
                 .I(4)
                 .M(2, 8)
                 .I(5)
                 .M(2, 9)
                 .I(6)
                 .E());
  ASSERT_EQ(MLNextPacket(link_), CALLPKT);
  EXPECT_EQ(received, (std::vector<std::pair<int, int>>{{2, 5}}));
  EXPECT_EQ(integer(), 1);
  // Only two so far: {2, 7} lies behind the integer 1 and is not delivered until a read gets that
  // far.
  EXPECT_EQ(received.size(), 2u);
  int *data = nullptr;
  long count = 0;
  ASSERT_TRUE(MLGetIntegerList(link_, &data, &count));
  EXPECT_EQ(std::vector<int>(data, data + count), (std::vector<int>{4, 5, 6}));
  MLReleaseInteger32List(link_, data, static_cast<int>(count));
  EXPECT_EQ(received, (std::vector<std::pair<int, int>>{{2, 5}, {3, 0}, {2, 7}, {2, 8}, {2, 9}}));
  EXPECT_TRUE(MLNewPacket(link_));
}

TEST_F(PacketTest, MessageInsideAFailedReadIsDeliveredOnce) {
  // The list read passes 1 and the message before it fails on the string. The failed read must
  // leave the list unread, so the same tokens are gone through a second time, now one by one, and
  // the message must not reach the handler again.
  peer_.send(Wire().F("List", 2).I(1).M(2, 1).S("x"));
  int *data = nullptr;
  long count = 0;
  EXPECT_FALSE(MLGetIntegerList(link_, &data, &count));
  ASSERT_TRUE(MLClearError(link_));
  int argc = 0;
  ASSERT_TRUE(MLTestHead(link_, "List", &argc));
  EXPECT_EQ(integer(), 1);
  const char *text = nullptr;
  ASSERT_TRUE(MLGetString(link_, &text));
  MLReleaseString(link_, text);
  EXPECT_EQ(received, (std::vector<std::pair<int, int>>{{2, 1}}));
}

TEST_F(PacketTest, WaitDeliversMessagesAtTheHeadAndSeesTheEnd) {
  peer_.send(Wire().M(2, 0).M(3, 0).I(3));
  // The wait goes past both messages and stops at the integer, which stays unread for the next
  // read. With the stream at its end it gives 0 instead, and that error cannot be cleared.
  EXPECT_EQ(MLWaitForLinkActivity(link_), 1);
  EXPECT_EQ(received.size(), 2u);
  EXPECT_EQ(integer(), 3);
  peer_.close_write();
  EXPECT_EQ(MLWaitForLinkActivity(link_), 0);
  EXPECT_EQ(MLError(link_), MLECLOSED);
  EXPECT_EQ(MLClearError(link_), 0);
}

TEST_F(PacketTest, TerminateEndsInputButTheAnswerUnderWayGoesOut) {
  // The second call is already in the stream behind the terminate message, so the 0 from
  // MLNextPacket below shows that it is refused and not merely absent.
  peer_.send(Wire().F("CallPacket", 1).I(1).E().M(MLTerminateMessage).F("CallPacket", 1).I(2).E());
  ASSERT_EQ(MLNextPacket(link_), CALLPKT);
  EXPECT_EQ(integer(), 1);
  ASSERT_TRUE(MLNewPacket(link_));
  ASSERT_TRUE(MLPutInteger(link_, 9));  // buffered, not yet sent
  EXPECT_EQ(MLWaitForLinkActivity(link_), 0) << "no input is taken after the terminate message";
  EXPECT_EQ(received, (std::vector<std::pair<int, int>>{{MLTerminateMessage, 0}}));
  EXPECT_EQ(MLError(link_), MLECLOSED);
  EXPECT_EQ(MLClearError(link_), 0);
  EXPECT_EQ(MLNextPacket(link_), 0);
  const Bytes answer = Wire().I(9).bytes;
  // Asking for one byte more than expected makes any surplus output fail the comparison.
  EXPECT_EQ(peer_.receive(answer.size() + 1, 200), answer);
}

TEST_F(PacketTest, TransferCopiesOneExpressionWithoutItsMessages) {
  // The four arguments of Foo are the string, the list, g[1.5] and x. The input holds the same
  // expression with one message before the list and another inside g; both must go to the handler
  // and neither into the copy.
  const Wire expression = Wire().F("Foo", 4).S("a").L({1, 2}).F("g", 1).R(1.5).Y("x");
  Wire input;
  input.F("ResumePacket", 1).F("Foo", 4).S("a").M(2).L({1, 2}).F("g", 1).M(3).R(1.5).Y("x").E();
  peer_.send(input.I(7));
  ASSERT_EQ(MLNextPacket(link_), RESUMEPKT);
  ASSERT_TRUE(MLPutFunction(link_, "EvaluatePacket", 1));
  ASSERT_TRUE(MLTransferExpression(link_, link_));
  ASSERT_TRUE(MLEndPacket(link_));
  const Bytes expected = Wire().F("EvaluatePacket", 1).raw(expression.bytes).E().bytes;
  EXPECT_EQ(peer_.receive(expected.size() + 1, 200), expected);
  EXPECT_EQ(received.size(), 2u);
  // Only the end of the resume packet is left for this call to drop; the 7 behind it must survive.
  EXPECT_TRUE(MLNewPacket(link_));
  EXPECT_EQ(integer(), 7) << "exactly the packet was consumed";
}

TEST_F(PacketTest, TransferOfListEntriesAndToAnotherLink) {
  linktest::LinkPair pair;
  peer_.send(Wire().L({5, 6}).F("h", 0));
  int argc = 0;
  // Opening the list by its head turns its entries into separate expressions, so a transfer moves
  // one integer and not the whole list.
  ASSERT_TRUE(MLTestHead(link_, "List", &argc));
  ASSERT_TRUE(MLTransferExpression(pair.connector, link_));  // entry 5 alone
  ASSERT_TRUE(MLTransferExpression(pair.connector, link_));
  ASSERT_TRUE(MLTransferExpression(nullptr, link_));  // h[] dropped
  // The transfers may still sit in the connector's buffer. Both ends are driven from this one
  // thread, so a read on the listener could wait for bytes that nobody is left to send.
  ASSERT_TRUE(MLFlush(pair.connector));
  int value = 0;
  ASSERT_TRUE(MLGetInteger(pair.listener, &value));
  EXPECT_EQ(value, 5);
  ASSERT_TRUE(MLGetInteger(pair.listener, &value));
  EXPECT_EQ(value, 6);
  EXPECT_EQ(MLError(link_), MLEOK);
}

TEST_F(PacketTest, PeerGoingAwayKillsTheLinkNotTheProcess) {
  peer_.close_all();
  // One write may still succeed after the peer has closed, so large blocks are sent until one
  // fails. The bound of 100 ends the test if the loss is never noticed.
  std::vector<int> block(1 << 16, 1);
  int attempts = 0;
  while (attempts < 100 && MLPutIntegerList(link_, block.data(), static_cast<long>(block.size())) &&
         MLFlush(link_))
    ++attempts;
  EXPECT_LT(attempts, 100);
  EXPECT_TRUE(MLError(link_) == MLECLOSED || MLError(link_) == MLEDEAD) << MLError(link_);
  EXPECT_EQ(MLClearError(link_), 0);
  EXPECT_EQ(MLGetType(link_), MLTKERROR);
}

TEST_F(PacketTest, ReadsWaitingForInputSendWhatIsBuffered) {
  ASSERT_TRUE(MLPutInteger(link_, 42));
  // The peer answers only after it has received 42, and nothing here calls MLFlush. Unless the
  // waiting read sends the buffer first, both sides wait for each other. The peer needs its own
  // thread because integer() blocks this one.
  std::thread answer([&] {
    const Bytes got = peer_.receive(9);
    EXPECT_EQ(got, Wire().I(42).bytes);
    peer_.send(Wire().I(43));
  });
  EXPECT_EQ(integer(), 43);
  answer.join();
}

TEST_F(PacketTest, HandedOutListsAreTheLinksAndOutliveLaterReads) {
  // The middle list is sent as a List head with a separate entry, the other two as packed lists;
  // all must come out as integer buffers.
  peer_.send(Wire().L({1, 2, 3}).F("List", 1).I(4).L({5}));
  int *first = nullptr, *second = nullptr, *third = nullptr;
  long n1 = 0, n2 = 0, n3 = 0;
  ASSERT_TRUE(MLGetIntegerList(link_, &first, &n1));
  ASSERT_TRUE(MLGetIntegerList(link_, &second, &n2));
  ASSERT_TRUE(MLGetIntegerList(link_, &third, &n3));
  first[0] = 100;  // the caller may edit the buffer in place
  EXPECT_EQ(std::vector<int>(first, first + n1), (std::vector<int>{100, 2, 3}));
  // Read after the first buffer was edited and a third list was fetched, so the buffers must not
  // share storage.
  EXPECT_EQ(second[0], 4);
  MLReleaseInteger32List(link_, third, static_cast<int>(n3));
  MLDisownIntegerList(link_, first, n1);
  int foreign = 0;
  MLReleaseInteger32List(link_, &foreign, 1);  // not the link's: ignored
  MLReleaseInteger32List(link_, third, 1);     // already given back: ignored
  // `second` is still out; MLClose gives it back.
}

// A nonzero result tells the waiting link to give up.
int give_up(MLINK, MLYieldParameters) { return 1; }

TEST_F(PacketTest, YieldFunctionCanAbandonAWaitingRead) {
  ASSERT_TRUE(MLSetYieldFunction(link_, give_up));
  EXPECT_EQ(MLGetYieldFunction(link_), give_up);
  // The peer has sent nothing, so this read has to wait and runs the yield function. Unlike a
  // closed link, an abandoned read leaves an error that can be cleared.
  EXPECT_EQ(integer(), -999);
  EXPECT_EQ(MLError(link_), MLEABANDONED);
  ASSERT_TRUE(MLClearError(link_));
  // Taken out before the next read, which would otherwise be abandoned if it had to wait for the
  // 8.
  ASSERT_TRUE(MLSetYieldFunction(link_, nullptr));
  peer_.send(Wire().I(8));
  EXPECT_EQ(integer(), 8);
}

// A separate record, since handlers of the older interface take an unsigned long and a long where
// record takes two ints.
std::vector<std::pair<unsigned long, long>> received_old;

void record_old(MLINK, unsigned long message, long argument) {
  received_old.emplace_back(message, argument);
}

TEST_F(PacketTest, OlderInterfaceHandlerObjects) {
  received_old.clear();
  MLMessageHandlerObject handler = MLCreateMessageHandler(env_, record_old, nullptr);
  ASSERT_NE(handler, nullptr);
  // Creating a handler twice for one function gives the same object, so the single destroy at the
  // end matches both calls.
  EXPECT_EQ(MLCreateMessageHandler(env_, record_old, nullptr), handler);
  ASSERT_TRUE(MLSetMessageHandler(link_, handler));
  EXPECT_EQ(MLGetMessageHandler(link_), handler);
  // The argument -4 checks that the sign survives the widening to long; the interrupt message
  // carries no argument and must report 0.
  peer_.send(Wire().M(MLAbortMessage, -4).I(1).M(MLInterruptMessage).I(2));
  EXPECT_EQ(integer(), 1);
  EXPECT_EQ(integer(), 2);
  EXPECT_EQ(received_old, (std::vector<std::pair<unsigned long, long>>{{3ul, -4l}, {2ul, 0l}}));
  MLDestroyMessageHandler(handler);
}

}  // namespace
