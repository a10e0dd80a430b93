// The entry points that the program itself never calls: MLMainArgv and MLMainString, driven
// against a listening socket that plays the kernel just far enough to see whether, and from
// what, the service opened its link.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "link_peer.h"
#include "service.h"

namespace {

class Listener {
 public:
  Listener() {
    fd_ = linktest::bound_loopback_socket(port_);
    if (fd_ < 0 || listen(fd_, 1) != 0) ADD_FAILURE() << "cannot listen on the loopback address";
  }
  ~Listener() { close(fd_); }

  std::string port() const { return std::to_string(port_); }

  // The accepted peer, or -1 when none connected within timeout_ms.
  int accept_within(int timeout_ms) {
    pollfd waiting{fd_, POLLIN, 0};
    if (poll(&waiting, 1, timeout_ms) != 1) return -1;
    return accept(fd_, nullptr, nullptr);
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// The kernel's side for a moment: exchange the handshake, then close without the terminate
// message, so that the service ends with status 1.
bool shake_hands_and_close(int peer) {
  const char handshake[8] = {'D', 'L', 'N', 'K', 1, 0, 0, 0};
  bool sent = write(peer, handshake, sizeof handshake) == sizeof handshake;
  char reply[8];
  std::size_t got = 0;
  pollfd waiting{peer, POLLIN, 0};
  while (got < sizeof reply && poll(&waiting, 1, 10000) == 1) {
    ssize_t n = read(peer, reply + got, sizeof reply - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(peer);
  return sent && got == sizeof reply && std::equal(reply, reply + 8, handshake);
}

// Filler words (ignored by the link options parser) followed by the link options.
std::vector<std::string> arguments(int fillers, const std::string& port) {
  std::vector<std::string> words(static_cast<std::size_t>(fillers), "-filler");
  for (const char* option : {"-linkmode", "connect", "-linkname"}) words.emplace_back(option);
  words.push_back(port);
  return words;
}

std::vector<char*> pointers(std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  return argv;
}

// Runs the service on another thread while this one plays the kernel; its exit status.
template <class Run>
int serve_once(Listener& listener, Run run) {
  auto status = std::async(std::launch::async, run);
  int peer = listener.accept_within(10000);
  EXPECT_GE(peer, 0) << "the service did not connect";
  if (peer >= 0) {
    EXPECT_TRUE(shake_hands_and_close(peer));
  }
  EXPECT_EQ(status.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  return status.get();
}

TEST(MLMainArgv, PastTheLimitOpensNoLink) {
  Listener listener;
  std::vector<std::string> words = arguments(125, listener.port());  // 129 words
  std::vector<char*> argv = pointers(words);
  EXPECT_EQ(MLMainArgv(argv.data(), argv.data() + argv.size()), 1);
  EXPECT_EQ(listener.accept_within(0), -1);
}

TEST(MLMainArgv, AtTheLimitOpensTheLinkFromTheCopiedArguments) {
  Listener listener;
  std::vector<std::string> words = arguments(124, listener.port());  // 128 words
  std::vector<char*> argv = pointers(words);
  EXPECT_EQ(serve_once(listener, [&] { return MLMainArgv(argv.data(), argv.data() + 128); }), 1);
}

TEST(MLMainArgv, EmptyRangeHasNoLinkName) {
  char* none[1] = {nullptr};
  EXPECT_EQ(MLMainArgv(none, none), 1);
}

TEST(MLMainString, OpensTheLinkFromTheString) {
  Listener listener;
  std::string line = "-linkmode connect -linkname " + listener.port();
  EXPECT_EQ(serve_once(listener, [&] { return MLMainString(line.c_str()); }), 1);
}

TEST(MLMainString, ShowsTheLinkLayersTextForAnOpenFailure) {
  // Each line fails to open with its own error code; the alert carries that code's text.
  struct Case {
    const char* line;
    int code;
  };
  for (Case c : {Case{"-linkmode launch -linkname 1", MLEBADMODE},
                 Case{"-linkmode listen", MLENONAME}, Case{"-linkname 0", MLEBADNAME}}) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(MLMainString(c.line), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string(MLErrorString(nullptr, c.code)) + "\n")
        << c.line;
  }
}

}  // namespace
