// Opening links: the options, both modes, the handshake, and every way an open fails.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "link_peer.h"

namespace {

using linktest::Bytes;
using linktest::RawPeer;
using linktest::Wire;

// Opens links from option strings and argument vectors and checks either the error code or the
// connection that results. RawPeer plays the other end byte by byte where the exact stream
// matters, and LinkPair joins two links of this library. An open that succeeds has not yet checked
// the peer's handshake: that happens in MLConnect or in the first read, so a bad greeting shows up
// later as a link error and not as a null link. The fixture gives a test its own environment, and
// the tests close their links before TearDown releases it.
class OpenTest : public ::testing::Test {
 protected:
  void SetUp() override { env_ = MLInitialize(nullptr); }
  void TearDown() override { MLDeinitialize(env_); }
  MLENV env_ = nullptr;
};

// A port nobody listens on: bound (so no one else takes it) but never listening.
class ClosedPort {
 public:
  // The port is filled in by the constructor body, after both member initialisers have run. In an
  // initialiser for fd_ the call would come first, and the initialiser of port_ would then reset
  // the number to 0.
  ClosedPort() { fd_ = linktest::bound_loopback_socket(port_); }
  ~ClosedPort() { close(fd_); }
  std::string port() const { return std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST_F(OpenTest, FailedOpensGiveAnErrorCodeWithItsOwnText) {
  ClosedPort closed;
  RawPeer busy;  // listening already, so a second listener cannot bind
  const std::string busy_port = std::to_string(busy.port());
  struct Case {
    std::string options;
    int error;
  };
  // The bad names probe the edges of the port number: 0 and 65536 lie just outside the range 1 to
  // 65535, 123456789012 overflows 32 bits, and "12a" starts with digits but does not end with
  // them. An empty part on either side of the @ is refused as well.
  const std::vector<Case> cases = {
      {"", MLENONAME},
      {"-linkmode connect", MLENONAME},
      {"-linkname", MLENOVALUE},
      {"-linkname 4000 -linkmode", MLENOVALUE},
      {"-linkname 0", MLEBADNAME},
      {"-linkname 65536", MLEBADNAME},
      {"-linkname 123456789012", MLEBADNAME},
      {"-linkname port", MLEBADNAME},
      {"-linkname 12a", MLEBADNAME},
      {"-linkname 4000@", MLEBADNAME},
      {"-linkname @localhost", MLEBADNAME},
      {"-linkmode launch -linkname 4000", MLEBADMODE},
      {"-linkmode LAUNCH -linkname 4000", MLEBADMODE},
      {"-linkprotocol SharedMemory -linkname 4000", MLEBADPROTOCOL},
      {"-linkname 4000@no-such-host.invalid", MLEBADHOST},
      {"-linkname 4000 -linkhost no-such-host.invalid", MLEBADHOST},
      {"-linkname " + closed.port(), MLECONNECT},
      {"-linkmode listen -linkname " + busy_port, MLEBIND},
      {"-linkmode listen -linkname 4000@192.0.2.1", MLEBIND},  // not an address of ours
  };
  // A set of copied texts, so cases that share a code count once. The table yields eight different
  // codes and the null environment below adds the ninth.
  std::set<std::string> texts;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.options);
    // Set afresh in each round, so that a code left by the previous case cannot pass for this one.
    int error = -1;
    EXPECT_EQ(MLOpenString(env_, c.options.c_str(), &error), nullptr);
    EXPECT_EQ(error, c.error);
    texts.insert(MLErrorString(env_, error));
  }
  int error = -1;
  EXPECT_EQ(MLOpenString(nullptr, "-linkname 4000", &error), nullptr);
  EXPECT_EQ(error, MLEINIT);
  texts.insert(MLErrorString(env_, error));
  // Every distinct failure reads differently, and none is the fallback text.
  EXPECT_EQ(texts.size(), 9u);
  EXPECT_EQ(texts.count(MLErrorString(env_, 12345)), 0u);
  EXPECT_EQ(texts.count(MLErrorString(env_, MLEOK)), 0u);
}

TEST_F(OpenTest, OptionsAreCaseInsensitiveAndOtherWordsIgnored) {
  RawPeer peer;
  const std::string port = std::to_string(peer.port());
  std::vector<std::string> words = {"program", "-LinkName",     port,   "-verbose", "-LINKMODE",
                                    "Connect", "-linkprotocol", "tcpip"};
  std::vector<char *> argv;
  // The pointers lead into the strings of `words`, which must not grow or change while argv is in
  // use.
  for (std::string &word : words) argv.push_back(word.data());
  int error = -1;
  MLINK link = MLOpenArgcArgv(env_, static_cast<int>(argv.size()), argv.data(), &error);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(error, MLEOK);
  peer.accept_only();
  MLClose(link);

  // The same words given as a begin and end pointer instead of a count; the peer accepts a second
  // connection on the same port.
  link = MLOpenArgv(env_, argv.data(), argv.data() + argv.size(), &error);
  ASSERT_NE(link, nullptr);
  peer.accept_only();
  MLClose(link);

  // Only the range is read: without its last two words the name is missing.
  EXPECT_EQ(MLOpenArgv(env_, argv.data(), argv.data() + 2, &error), nullptr);
  // The range holds "program" and "-LinkName". The port is the next word in memory but lies past
  // the end, so the option counts as having no value.
  EXPECT_EQ(error, MLENOVALUE);
  // An empty range has no option at all, which is a missing name and not a missing value.
  EXPECT_EQ(MLOpenArgv(env_, argv.data(), argv.data(), &error), nullptr);
  EXPECT_EQ(error, MLENONAME);
}

TEST_F(OpenTest, HostInTheNameOrAsAnOption) {
  RawPeer peer;
  const std::string port = std::to_string(peer.port());
  // The third case shows which host wins: the one in the name is used, since the host given as an
  // option would not resolve and the open would fail.
  for (const std::string &options :
       {"-linkname " + port + "@127.0.0.1", "-linkname " + port + " -linkhost localhost",
        "-linkname " + port + "@localhost -linkhost no-such-host.invalid"}) {
    SCOPED_TRACE(options);
    int error = -1;
    MLINK link = MLOpenString(env_, options.c_str(), &error);
    ASSERT_NE(link, nullptr) << MLErrorString(env_, error);
    peer.accept_only();
    MLClose(link);
  }
}

TEST_F(OpenTest, ListeningLinkAcceptsOnePeerInConnect) {
  const std::string port = std::to_string(linktest::free_port());
  int error = -1;
  MLINK link = MLOpenString(env_, ("-linkmode listen -linkname " + port).c_str(), &error);
  ASSERT_NE(link, nullptr) << MLErrorString(env_, error);

  // A plain socket plays the peer in the same thread. This cannot block for good, because the
  // system completes the connection for a listening socket before the link accepts it.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
  // The greeting and the first integer go out together and wait in the socket until the link
  // reads, so the link must not lose bytes that arrive along with the handshake.
  const Bytes greeting = Wire().raw(linktest::kHandshake).I(11).bytes;
  ASSERT_EQ(send(fd, greeting.data(), greeting.size(), 0), static_cast<ssize_t>(greeting.size()));

  int value = 0;
  ASSERT_TRUE(MLGetInteger(link, &value));  // connects first
  EXPECT_EQ(value, 11);
  ASSERT_TRUE(MLPutInteger(link, 12) && MLFlush(link));
  // 8 bytes of handshake and 9 of one integer token make 17.
  Bytes got(17);
  size_t have = 0;
  // TCP may hand over the bytes in several pieces, so the loop collects them until the buffer is
  // full.
  while (have < got.size()) {
    const ssize_t n = recv(fd, got.data() + have, got.size() - have, 0);
    ASSERT_GT(n, 0);
    have += static_cast<size_t>(n);
  }
  EXPECT_EQ(got, Wire().raw(linktest::kHandshake).I(12).bytes);
  MLClose(link);
  close(fd);

  // The listening socket was closed once the peer was accepted.
  const int late = socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_NE(connect(late, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
  close(late);
}

TEST_F(OpenTest, LinksOfOurOwnTalkToEachOther) {
  for (const char *host : {"", "127.0.0.1", "::1", "[::1]"}) {
    SCOPED_TRACE(host);
    linktest::LinkPair pair(host);
    ASSERT_NE(pair.listener, nullptr);
    ASSERT_NE(pair.connector, nullptr);
    // Nothing flushes between this write and the read below, and both run in one thread, so
    // MLEndPacket itself has to send the packet.
    ASSERT_TRUE(MLPutFunction(pair.connector, "CallPacket", 1) && MLPutInteger(pair.connector, 3) &&
                MLEndPacket(pair.connector));
    ASSERT_EQ(MLNextPacket(pair.listener), CALLPKT);
    int value = 0;
    ASSERT_TRUE(MLGetInteger(pair.listener, &value));
    EXPECT_EQ(value, 3);
  }
}

TEST_F(OpenTest, BadHandshakeLeavesTheLinkDead) {
  const std::vector<std::pair<const char *, Bytes>> greetings = {
      {"wrong version", {'D', 'L', 'N', 'K', 2, 0, 0, 0}},
      {"wrong magic", {'d', 'l', 'n', 'k', 1, 0, 0, 0}},
      {"nonzero padding", {'D', 'L', 'N', 'K', 1, 0, 0, 1}},
  };
  for (const auto &[name, greeting] : greetings) {
    SCOPED_TRACE(name);
    RawPeer peer;
    MLINK link = peer.open(env_, greeting);
    ASSERT_NE(link, nullptr);
    // The link sends its own greeting even though the one it gets is bad.
    EXPECT_EQ(peer.greeting(), linktest::kHandshake);
    EXPECT_EQ(MLError(link), MLEHANDSHAKE);
    // A failed handshake cannot be cleared, and later calls on the link keep failing; closing it
    // is all that is left.
    EXPECT_EQ(MLClearError(link), 0);
    EXPECT_EQ(MLConnect(link), 0);
    EXPECT_EQ(MLPutInteger(link, 1), 0);
    MLClose(link);
  }

  // A peer that closes before answering.
  RawPeer peer;
  int error = -1;
  MLINK link = MLOpenString(env_, ("-linkname " + std::to_string(peer.port())).c_str(), &error);
  ASSERT_NE(link, nullptr);
  peer.accept_only();
  // Two of the eight handshake bytes, then the end of the stream: the link must report the same
  // error as for a wrong greeting instead of waiting for the other six.
  peer.send(Bytes{'D', 'L'});
  peer.close_write();
  EXPECT_EQ(MLConnect(link), 0);
  EXPECT_EQ(MLError(link), MLEHANDSHAKE);
  MLClose(link);
}

TEST_F(OpenTest, CloseSendsWhatIsBuffered) {
  RawPeer peer;
  MLINK link = peer.open(env_);
  // The symbol is left in the output buffer without a flush, so MLClose is what has to send it.
  ASSERT_TRUE(MLPutSymbol(link, "End"));
  MLClose(link);
  const Bytes expected = Wire().Y("End").bytes;
  EXPECT_EQ(peer.receive(expected.size()), expected);
  // Checked after the symbol has been read, so this sees the end of the stream right behind the
  // last byte.
  EXPECT_TRUE(peer.sees_close());
}

TEST_F(OpenTest, AlertWritesTheTextAndANewlineOnStandardError) {
  // Capture starts before the alert and ends when the text is fetched, so the comparison covers
  // the whole output: one text and one newline.
  testing::internal::CaptureStderr();
  MLAlert(env_, MLErrorString(env_, MLENONAME));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            std::string(MLErrorString(env_, MLENONAME)) + "\n");
}

}  // namespace
