// The sockets under a link, with the system's own calls or the portable ones
// (DRAVEL_PORTABLE_SOCKETS): none is inherited by a program the process executes, and a send
// that the peer can no longer take fails the link without a SIGPIPE, whatever the program
// does with that signal, and leaves the program's own SIGPIPE alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "link_internal.h"
#include "link_peer.h"

namespace {

using linktest::RawPeer;

bool close_on_exec(int fd) {
  const int flags = fcntl(fd, F_GETFD);
  return flags >= 0 && (flags & FD_CLOEXEC) != 0;
}

TEST(LinkSockets, EverySocketIsCloseOnExec) {
  MLENV env = MLInitialize(nullptr);
  RawPeer peer;
  MLINK connecting = peer.open(env);
  ASSERT_NE(connecting, nullptr);
  EXPECT_TRUE(close_on_exec(connecting->fd)) << "connecting";
  MLClose(connecting);

  const std::string name = std::to_string(linktest::free_port());
  int error = -1;
  MLINK listening = MLOpenString(env, ("-linkmode listen -linkname " + name).c_str(), &error);
  ASSERT_NE(listening, nullptr) << error;
  EXPECT_TRUE(close_on_exec(listening->listen_fd)) << "listening";
  MLINK other = MLOpenString(env, ("-linkmode connect -linkname " + name).c_str(), &error);
  ASSERT_NE(other, nullptr) << error;
  std::thread handshake([&] { MLConnect(other); });
  EXPECT_EQ(MLConnect(listening), 1);
  handshake.join();
  EXPECT_TRUE(close_on_exec(listening->fd)) << "accepted";
  MLClose(other);
  MLClose(listening);
  MLDeinitialize(env);
}

int handled = 0;
void count_signal(int) { ++handled; }

bool pipe_pending() {
  sigset_t pending;
  sigpending(&pending);
  return sigismember(&pending, SIGPIPE) == 1;
}

TEST(LinkSockets, SendToAClosedStreamRaisesNoSignalAndKeepsTheProgramsOwn) {
  struct Case {
    const char *name;
    void (*action)(int);
    bool blocked_and_pending;  // the program blocks SIGPIPE and has raised one itself
  };
  const std::vector<Case> cases = {
      {"the default action, which ends the process", SIG_DFL, false},
      {"the program's handler", count_signal, false},
      {"blocked by the program, one of its own pending", count_signal, true},
  };
  MLENV env = MLInitialize(nullptr);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    struct sigaction wanted {
    }, saved{};
    wanted.sa_handler = c.action;
    sigemptyset(&wanted.sa_mask);
    sigaction(SIGPIPE, &wanted, &saved);
    sigset_t pipe_only, mask_before, mask_after;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    pthread_sigmask(c.blocked_and_pending ? SIG_BLOCK : SIG_UNBLOCK, &pipe_only, &mask_before);
    pthread_sigmask(SIG_SETMASK, nullptr, &mask_before);
    if (c.blocked_and_pending) raise(SIGPIPE);
    handled = 0;

    RawPeer peer;
    MLINK link = peer.open(env);
    ASSERT_NE(link, nullptr);
    // Our side can no longer write: the next send fails with EPIPE, and raises SIGPIPE
    // unless the layer keeps it from doing so.
    shutdown(link->fd, SHUT_WR);
    EXPECT_TRUE(MLPutInteger(link, 1));
    EXPECT_EQ(MLFlush(link), 0);
    EXPECT_EQ(MLError(link), MLECLOSED);
    MLClose(link);

    EXPECT_EQ(handled, 0);
    EXPECT_EQ(pipe_pending(), c.blocked_and_pending);
    pthread_sigmask(SIG_SETMASK, nullptr, &mask_after);
    EXPECT_EQ(sigismember(&mask_after, SIGPIPE), sigismember(&mask_before, SIGPIPE));
    if (pipe_pending()) {
      int taken = 0;
      sigwait(&pipe_only, &taken);
    }
    pthread_sigmask(SIG_UNBLOCK, &pipe_only, nullptr);
    sigaction(SIGPIPE, &saved, nullptr);
  }
  MLDeinitialize(env);
}

}  // namespace
