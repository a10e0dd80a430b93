// Encoding and decoding of every token, the limits, reads of the wrong type and
// malformed input.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "peer_link_test.h"

namespace {

using linktest::Bytes;
using linktest::RawPeer;
using linktest::Wire;

// The largest payload in bytes that a string, a symbol or a head name may have. The limit is
// inclusive: 16777216 bytes pass, and one more is refused in both directions.
constexpr uint32_t kMaxText = 16u * 1024 * 1024;
// The inclusive limit, 67108864, shared by a function's argument count and a list's entry count.
// It fits an int, so the casts of it and of kMaxCount + 1 below lose nothing.
constexpr uint32_t kMaxCount = 1u << 26;

class LinkTest : public linktest::PeerLinkTest {
 protected:
  // Sends `wire` and closes the peer's sending side, so that reads past it see the end.
  void feed(const Wire &wire) {
    peer_.send(wire);
    peer_.close_write();
  }
};

// One put and the exact bytes it must produce. `put` gives true only if its whole chain of calls
// succeeds, so a refused piece in the middle fails the case.
struct PutCase {
  const char *name;
  std::function<bool(MLINK)> put;
  Wire expected;
};

TEST_F(LinkTest, PutsEncodeTheirTokens) {
  const int list[] = {1, -2, INT_MAX, INT_MIN};
  const std::vector<PutCase> cases = {
      {"function", [](MLINK l) { return MLPutFunction(l, "CallPacket", 2); },
       Wire().F("CallPacket", 2)},
      {"negative integer", [](MLINK l) { return MLPutInteger(l, -5); }, Wire().I(-5)},
      {"64-bit integer", [](MLINK l) { return MLPutInteger64(l, INT64_MIN); }, Wire().I(INT64_MIN)},
      {"real", [](MLINK l) { return MLPutReal64(l, -1.5); }, Wire().R(-1.5)},
      {"string", [](MLINK l) { return MLPutString(l, "h\xc3\xa9llo"); }, Wire().S("h\xc3\xa9llo")},
      {"symbol", [](MLINK l) { return MLPutSymbol(l, "$Failed"); }, Wire().Y("$Failed")},
      {"integer list", [&](MLINK l) { return MLPutIntegerList(l, list, 4); },
       Wire().L({1, -2, INT_MAX, INT_MIN})},
      {"empty list", [](MLINK l) { return MLPutIntegerList(l, nullptr, 0); }, Wire().L({})},
      {"end of packet", [](MLINK l) { return MLEndPacket(l); }, Wire().E()},
      {"message", [](MLINK l) { return MLPutMessageWithArgument(l, 2, 7); }, Wire().M(2, 7)},
      {"string in pieces",
       [](MLINK l) {
         const auto *b = reinterpret_cast<const unsigned char *>("abcde");
         // The second argument is how many bytes are still to come after this piece: 3 after "ab",
         // 1 after "cd", 0 after "e". The first piece therefore settles the total, 3 + 2 = 5, and
         // the peer sees one ordinary string token.
         return MLPutNext(l, MLTKSTR) && MLPut8BitCharacters(l, 3, b, 2) &&
                MLPut8BitCharacters(l, 1, b + 2, 2) && MLPut8BitCharacters(l, 0, b + 4, 1);
       },
       Wire().S("abcde")},
      {"empty string in one piece",
       [](MLINK l) {
         // Nothing given and nothing to come completes the string at once, with length 0. Without
         // this call the string would stay announced and the next token would be out of sequence.
         return MLPutNext(l, MLTKSTR) &&
                MLPut8BitCharacters(l, 0, reinterpret_cast<const unsigned char *>(""), 0);
       },
       Wire().S("")},
      {"empty first piece",
       [](MLINK l) {
         const auto *b = reinterpret_cast<const unsigned char *>("xy");
         // The first piece carries no bytes but announces 2, so the total is 0 + 2. An empty piece
         // must not be taken for the end of the string.
         return MLPutNext(l, MLTKSTR) && MLPut8BitCharacters(l, 2, b, 0) &&
                MLPut8BitCharacters(l, 0, b, 2);
       },
       Wire().S("xy")},
  };
  for (const PutCase &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.put(link_));
    ASSERT_TRUE(MLFlush(link_));
    EXPECT_EQ(peer_.receive(c.expected.bytes.size()), c.expected.bytes);
    // The cases share one link, so a surplus byte is caught here, in the case that wrote it,
    // instead of shifting the bytes the next case compares.
    EXPECT_TRUE(peer_.receive(1, 20).empty());
    EXPECT_EQ(MLError(link_), MLEOK);
  }
}

TEST_F(LinkTest, ReadsDecodeEveryToken) {
  // The reads below consume this stream strictly in order, so a token added here needs its read at
  // the same place. Lists come in both wire forms: the packed one of L, and a List head followed
  // by separate integers.
  feed(Wire()
           .I(7)
           .I(INT32_MIN)
           .I(int64_t{1} << 40)
           .R(2.25)
           .S("x y")
           .Y("End")
           .L({3, -4})
           .F("List", 2)
           .I(5)
           .I(6)
           .F("List", 0)
           .L({8, 9})
           .F("Foo", 1)
           .S("")
           .F("List", 1)
           .I(-1));
  int value = 0;
  mlint64 wide = 0;
  double real = 0;
  const char *text = nullptr;
  int *data = nullptr;
  long count = -1;
  int argc = -1;
  long wide_argc = -1;

  // Asking for the type consumes nothing: the 7 is still there for the read that follows.
  EXPECT_EQ(MLGetType(link_), MLTKINT);
  ASSERT_TRUE(MLGetInteger(link_, &value));
  EXPECT_EQ(value, 7);
  ASSERT_TRUE(MLGetInteger(link_, &value));
  EXPECT_EQ(value, INT32_MIN);
  ASSERT_TRUE(MLGetInteger64(link_, &wide));
  EXPECT_EQ(wide, int64_t{1} << 40);
  EXPECT_EQ(MLGetType(link_), MLTKREAL);
  ASSERT_TRUE(MLGetReal64(link_, &real));
  EXPECT_EQ(real, 2.25);
  EXPECT_EQ(MLGetType(link_), MLTKSTR);
  ASSERT_TRUE(MLGetString(link_, &text));
  EXPECT_STREQ(text, "x y");
  MLReleaseString(link_, text);
  EXPECT_EQ(MLGetType(link_), MLTKSYM);
  ASSERT_TRUE(MLGetSymbol(link_, &text));
  EXPECT_STREQ(text, "End");
  MLReleaseSymbol(link_, text);

  // A packed list reports itself as a function, since it stands for an expression with the head
  // List. MLGetIntegerList takes this form and, in the next read, the head with 5 and 6 after it,
  // and gives an array for both.
  EXPECT_EQ(MLGetType(link_), MLTKFUNC);
  ASSERT_TRUE(MLGetIntegerList(link_, &data, &count));
  EXPECT_EQ(std::vector<int>(data, data + count), (std::vector<int>{3, -4}));
  MLReleaseInteger32List(link_, data, static_cast<int>(count));
  ASSERT_TRUE(MLGetIntegerList(link_, &data, &count));
  EXPECT_EQ(std::vector<int>(data, data + count), (std::vector<int>{5, 6}));
  MLDisownIntegerList(link_, data, count);
  ASSERT_TRUE(MLGetIntegerList(link_, &data, &count));
  EXPECT_EQ(count, 0);
  // An empty list still yields a pointer that is not null, and it is released like the others,
  // with a count of 0.
  EXPECT_NE(data, nullptr);
  MLReleaseInteger32List(link_, data, 0);

  // An integer list read by its head: the entries follow as integers.
  ASSERT_TRUE(MLTestHead(link_, "List", &argc));
  EXPECT_EQ(argc, 2);
  ASSERT_TRUE(MLGetInteger(link_, &value));
  EXPECT_EQ(value, 8);
  ASSERT_TRUE(MLGetInteger(link_, &value));
  EXPECT_EQ(value, 9);

  // Only the head is consumed. Its one argument, the empty string, stays in the stream as a token
  // of its own and has to be read separately.
  ASSERT_TRUE(MLGetFunction(link_, &text, &argc));
  EXPECT_STREQ(text, "Foo");
  EXPECT_EQ(argc, 1);
  MLReleaseSymbol(link_, text);
  ASSERT_TRUE(MLGetString(link_, &text));
  EXPECT_STREQ(text, "");
  MLReleaseString(link_, text);
  ASSERT_TRUE(MLCheckFunction(link_, "List", &wide_argc));
  EXPECT_EQ(wide_argc, 1);
  ASSERT_TRUE(MLGetInteger(link_, &value));
  EXPECT_EQ(value, -1);
  EXPECT_EQ(MLError(link_), MLEOK);
}

struct WrongTypeCase {
  const char *name;
  Wire input;
  std::function<int(MLINK)> wrong;  // must fail and leave the token
  std::function<int(MLINK)> right;  // then reads it
};

int get_int(MLINK l) {
  int v;
  return MLGetInteger(l, &v);
}
int get_string(MLINK l) {
  const char *s;
  // A failed read hands out no string, so the release belongs to the success path alone. get_list
  // follows the same rule.
  if (!MLGetString(l, &s)) return 0;
  MLReleaseString(l, s);
  return 1;
}
int get_list(MLINK l) {
  int *d;
  long n;
  if (!MLGetIntegerList(l, &d, &n)) return 0;
  MLReleaseInteger32List(l, d, static_cast<int>(n));
  return 1;
}
int test_list(MLINK l) {
  int n;
  return MLTestHead(l, "List", &n);
}
int get_real(MLINK l) {
  double v;
  return MLGetReal64(l, &v);
}

TEST_F(LinkTest, WrongTypeReadIsClearableAndLeavesTheToken) {
  const std::vector<WrongTypeCase> cases = {
      {"string for an integer", Wire().S("5"), get_int, get_string},
      {"integer for a string", Wire().I(5), get_string, get_int},
      {"integer for a list", Wire().I(5), get_list, get_int},
      {"integer for a List head", Wire().I(5), test_list, get_int},
      {"list for an integer", Wire().L({1}), get_int, get_list},
      {"integer beyond 32 bits", Wire().I(int64_t{1} << 31), get_int,
       [](MLINK l) {
         // 2^31 is 2147483648, one more than INT_MAX. The 32-bit read has to refuse it rather than
         // truncate it, and the 64-bit read must then find the value intact.
         mlint64 v;
         return MLGetInteger64(l, &v) && v == int64_t{1} << 31;
       }},
      {"real for an integer", Wire().R(1.0), get_int, get_real},
      {"other head for List", Wire().F("Foo", 0), test_list,
       [](MLINK l) {
         int n;
         return MLTestHead(l, "Foo", &n);
       }},
      {"List holding a string", Wire().F("List", 2).I(1).S("x"), get_list,
       [](MLINK l) { return test_list(l) && get_int(l) && get_string(l); }},
      {"List holding a wide integer", Wire().F("List", 1).I(int64_t{1} << 40), get_list,
       [](MLINK l) {
         mlint64 v;
         // The list read can only fail on the entry, after the head has gone by, yet this starts
         // again at the head. A failed list read must therefore give back everything it passed,
         // not just the token it stumbled on.
         return test_list(l) && MLGetInteger64(l, &v);
       }},
      {"entry of a list opened by its head", Wire().L({4}),
       [](MLINK l) { return test_list(l) && get_list(l); }, get_int},
      {"end of packet for an expression", Wire().E().F("CallPacket", 0).E(),
       [](MLINK l) { return MLTransferExpression(nullptr, l); },
       [](MLINK l) { return static_cast<int>(MLNextPacket(l) == CALLPKT); }},
  };
  for (const WrongTypeCase &c : cases) {
    SCOPED_TRACE(c.name);
    RawPeer peer;
    MLINK link = peer.open(env_);
    peer.send(c.input);
    EXPECT_EQ(c.wrong(link), 0);
    EXPECT_EQ(MLError(link), MLEGSEQ);
    // The correct read is tried once while the error stands. It must fail without consuming
    // anything, because the same read has to succeed after the clear.
    EXPECT_EQ(c.right(link), 0) << "reads must fail until the error is cleared";
    EXPECT_EQ(MLClearError(link), 1);
    EXPECT_EQ(MLError(link), MLEOK);
    EXPECT_NE(c.right(link), 0);
    MLClose(link);
  }
}

struct BrokenCase {
  const char *name;
  Wire input;
  int error;
  const char *text;  // part of the link's error message
};

// Where the stream stops decides the error: inside a token it is MLEPROTOCOL, between tokens
// MLECLOSED. A complete message is no token for the reader, so an end right after one counts as
// between tokens. The cases over a limit send a header and no payload, and must still report the
// limit, which shows that the size is checked before the payload is awaited.
TEST_F(LinkTest, MalformedOrTruncatedInputKillsTheLink) {
  const std::vector<BrokenCase> cases = {
      {"unknown tag", Wire().tag('Z'), MLEPROTOCOL, "unknown token tag 0x5a"},
      {"truncated integer", Wire().tag('I').u32(1), MLEPROTOCOL, "inside a token"},
      {"truncated real", Wire().tag('R'), MLEPROTOCOL, "inside a token"},
      {"truncated string header", Wire().tag('S').tag(1), MLEPROTOCOL, "inside a token"},
      {"truncated string", Wire().tag('S').u32(10).tag('a'), MLEPROTOCOL, "inside a token"},
      {"truncated function name", Wire().tag('F').u32(0).u32(4).tag('L'), MLEPROTOCOL,
       "inside a token"},
      {"truncated list", Wire().tag('L').u32(2).u32(1), MLEPROTOCOL, "inside a token"},
      {"truncated message", Wire().tag('M').u32(1), MLEPROTOCOL, "inside a token"},
      {"string over the limit", Wire().tag('S').u32(kMaxText + 1), MLEPROTOCOL, "16 MiB"},
      {"symbol over the limit", Wire().tag('Y').u32(kMaxText + 1), MLEPROTOCOL, "16 MiB"},
      {"head name over the limit", Wire().tag('F').u32(0).u32(kMaxText + 1), MLEPROTOCOL, "16 MiB"},
      {"argument count over the limit", Wire().tag('F').u32(kMaxCount + 1).u32(0), MLEPROTOCOL,
       "2^26"},
      {"list over the limit", Wire().tag('L').u32(kMaxCount + 1), MLEPROTOCOL, "2^26"},
      // At the limit the header is accepted; what fails is the missing payload.
      {"list at the limit, no entries", Wire().tag('L').u32(kMaxCount), MLEPROTOCOL,
       "inside a token"},
      {"string at the limit, no bytes", Wire().tag('S').u32(kMaxText), MLEPROTOCOL,
       "inside a token"},
      {"end of stream", Wire(), MLECLOSED, "closed"},
      {"end of stream after a message", Wire().M(2), MLECLOSED, "closed"},
  };
  for (const BrokenCase &c : cases) {
    SCOPED_TRACE(c.name);
    RawPeer peer;
    MLINK link = peer.open(env_);
    peer.send(c.input);
    // Without the close, a truncated token would look like one still on its way, and the read
    // would go on waiting instead of failing.
    peer.close_write();
    // Asking for the type is enough to expose a broken payload: the list that announces two
    // entries and brings one already fails here.
    EXPECT_EQ(MLGetType(link), MLTKERROR);
    EXPECT_EQ(MLError(link), c.error);
    EXPECT_NE(std::string(MLErrorMessage(link)).find(c.text), std::string::npos)
        << MLErrorMessage(link);
    EXPECT_EQ(MLClearError(link), 0);
    // The failure came from reading, but it ends the link in both directions: puts and packet
    // calls are refused too, and none of them may replace the first error.
    EXPECT_EQ(MLPutInteger(link, 1), 0);
    EXPECT_EQ(MLNewPacket(link), 0);
    EXPECT_EQ(MLNextPacket(link), 0);
    EXPECT_EQ(MLError(link), c.error) << "the first error stays";
    MLClose(link);
  }
}

TEST_F(LinkTest, LimitsAreAcceptedAtTheirValue) {
  const std::string longest(kMaxText, 'q');
  // None of the announced arguments follow. The head must be accepted on its count alone, without
  // waiting for them.
  peer_.send(Wire().S(longest).F("f", kMaxCount));
  const char *text = nullptr;
  ASSERT_TRUE(MLGetString(link_, &text));
  EXPECT_EQ(std::string(text), longest);
  MLReleaseString(link_, text);
  int argc = 0;
  ASSERT_TRUE(MLGetFunction(link_, &text, &argc));
  EXPECT_EQ(argc, static_cast<int>(kMaxCount));
  MLReleaseSymbol(link_, text);

  // The put runs on its own thread because 16 MiB can exceed what the sockets buffer: it may block
  // until the peer reads, which this thread does meanwhile.
  std::thread put([&] { EXPECT_TRUE(MLPutString(link_, longest.c_str()) && MLFlush(link_)); });
  // The 5 bytes ahead of the text are the tag and the 32-bit length.
  const Bytes got = peer_.receive(5 + longest.size(), 20000);
  put.join();
  EXPECT_EQ(got, Wire().S(longest).bytes);
}

TEST_F(LinkTest, PutsBeyondTheLimitsFailClearablyAndWriteNothing) {
  const std::string too_long(kMaxText + 1, 'q');
  // A single int stands behind a claimed count of 2^26 + 1, so the put has to refuse the count
  // before it reads any entry.
  const int entry = 0;
  const auto *bytes = reinterpret_cast<const unsigned char *>("ab");
  const std::vector<std::pair<const char *, std::function<int()>>> cases = {
      {"string", [&] { return MLPutString(link_, too_long.c_str()); }},
      {"symbol", [&] { return MLPutSymbol(link_, too_long.c_str()); }},
      {"head", [&] { return MLPutFunction(link_, too_long.c_str(), 0); }},
      {"argument count",
       [&] { return MLPutFunction(link_, "f", static_cast<int>(kMaxCount) + 1); }},
      {"list", [&] { return MLPutIntegerList(link_, &entry, long{kMaxCount} + 1); }},
      {"string in pieces",
       [&] { return MLPutNext(link_, MLTKSTR) && MLPut8BitCharacters(link_, kMaxText, bytes, 1); }},
  };
  for (const auto &[name, put] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(put(), 0);
    EXPECT_EQ(MLError(link_), MLEPBIG);
    EXPECT_EQ(MLClearError(link_), 1);
  }
  // The string in pieces was never begun, so it cannot be continued.
  EXPECT_EQ(MLPutIntegerList(link_, &entry, 1), 0);
  // The MLPutNext of the last case outlives the clear: the link still expects a string, which
  // makes a list out of sequence. For the same reason the pieces below are accepted without
  // another MLPutNext.
  EXPECT_EQ(MLError(link_), MLEPSEQ);
  ASSERT_EQ(MLClearError(link_), 1);
  ASSERT_TRUE(MLPut8BitCharacters(link_, 0, bytes, 2));
  ASSERT_TRUE(MLPutInteger(link_, 3) && MLFlush(link_));
  const Bytes expected = Wire().S("ab").I(3).bytes;
  // One byte more than expected is asked for, so anything left behind by a refused put would show
  // up as a difference.
  EXPECT_EQ(peer_.receive(expected.size() + 1, 200), expected);
}

TEST_F(LinkTest, PiecesOutOfSequenceAreRefused) {
  const auto *bytes = reinterpret_cast<const unsigned char *>("abcdef");
  EXPECT_EQ(MLPut8BitCharacters(link_, 0, bytes, 1), 0) << "no MLPutNext";
  EXPECT_EQ(MLError(link_), MLEPSEQ);
  ASSERT_TRUE(MLClearError(link_));
  EXPECT_EQ(MLPutNext(link_, MLTKINT), 0);
  ASSERT_TRUE(MLClearError(link_));

  ASSERT_TRUE(MLPutNext(link_, MLTKSTR));
  // This fixes the total at 2 + 4 = 6 bytes, and each later piece must account for exactly what is
  // still due.
  ASSERT_TRUE(MLPut8BitCharacters(link_, 4, bytes, 2));
  EXPECT_EQ(MLPutInteger(link_, 1), 0) << "a token inside the string";
  EXPECT_EQ(MLError(link_), MLEPSEQ);
  ASSERT_TRUE(MLClearError(link_));
  // Here 2 given and 1 to come make 3, while 4 are due. The refused piece does not count, so the
  // next one can offer the same bytes again: 3 given and 1 to come make 4.
  EXPECT_EQ(MLPut8BitCharacters(link_, 1, bytes + 2, 2), 0) << "4 announced, 3 given";
  ASSERT_TRUE(MLClearError(link_));
  ASSERT_TRUE(MLPut8BitCharacters(link_, 1, bytes + 2, 3));
  ASSERT_TRUE(MLPut8BitCharacters(link_, 0, bytes + 5, 1));
  ASSERT_TRUE(MLEndPacket(link_));
  const Bytes expected = Wire().S("abcdef").E().bytes;
  EXPECT_EQ(peer_.receive(expected.size() + 1, 200), expected);
}

// Builds `depth` nested heads f[f[...f[1]...]].
Wire nested(int depth) {
  // The integer at the bottom adds no depth: nested(2) is f[f[1]], two heads deep.
  Wire wire;
  for (int i = 0; i < depth; ++i) wire.F("f", 1);
  return wire.I(1);
}

TEST_F(LinkTest, NestingDepthLimitHoldsForEveryRead) {
  struct Reader {
    const char *name;
    std::function<int(MLINK, int)> read;  // reads an expression of the given depth
    int prefix;                           // heads the stream holds before it
  };
  const std::vector<Reader> readers = {
      {"transfer", [](MLINK l, int) { return MLTransferExpression(nullptr, l); }, 0},
      {"heads one by one",
       [](MLINK l, int depth) {
         // Each head is read by a separate call, so the link itself has to carry the depth from
         // one call to the next. At 4097 it is the last of these calls that must fail.
         for (int i = 0; i < depth; ++i) {
           int n;
           if (!MLTestHead(l, "f", &n)) return 0;
         }
         return get_int(l);
       },
       0},
      // The packet head counts as depth 1.
      {"skipping a packet",
       [](MLINK l, int) { return MLNextPacket(l) == CALLPKT && MLNewPacket(l); }, 1},
  };
  for (const Reader &reader : readers) {
    // The last depth accepted and the first one refused.
    for (const int depth : {4096, 4097}) {
      SCOPED_TRACE(std::string(reader.name) + " at depth " + std::to_string(depth));
      RawPeer peer;
      MLINK link = peer.open(env_);
      Wire wire;
      if (reader.prefix) wire.F("CallPacket", 1);
      // The prefix is taken off so that the total stays the same for each reader: behind a
      // CallPacket head, depth 4096 leaves 4095 nested heads. The end of packet gives the skipping
      // reader a place to stop.
      wire.raw(nested(depth - reader.prefix).bytes).E().I(5);
      peer.send(wire);
      const bool fits = depth <= 4096;
      EXPECT_EQ(reader.read(link, depth - reader.prefix) != 0, fits);
      if (fits) {
        EXPECT_EQ(MLError(link), MLEOK);
      } else {
        EXPECT_EQ(MLError(link), MLEPROTOCOL);
        // Too deep an expression is fatal, unlike a read of the wrong type, whose error can be
        // cleared.
        EXPECT_EQ(MLClearError(link), 0);
      }
      MLClose(link);
    }
  }
}

}  // namespace
