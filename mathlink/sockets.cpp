// The socket calls of the layer that differ between systems. Where the build found them
// (DRAVEL_HAVE_...), a socket is made close-on-exec as it is created and a send to a peer
// that has gone raises no SIGPIPE; elsewhere the portable calls do the same in two steps.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>

#include <cerrno>

#include "link_internal.h"

namespace mllink {

namespace {

// Another thread that forks and executes a program between the two calls hands it the
// socket; the atomic calls close that gap where the system has them.
[[maybe_unused]] int with_close_on_exec(int fd) {
  if (fd < 0) return fd;
  const int flags = fcntl(fd, F_GETFD);
  if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  return fd;
}

}  // namespace

int open_stream_socket(int family, int type, int protocol) {
#ifdef DRAVEL_HAVE_SOCK_CLOEXEC
  return socket(family, type | SOCK_CLOEXEC, protocol);
#else
  return with_close_on_exec(socket(family, type, protocol));
#endif
}

int accept_peer(int listen_fd) {
#if defined(DRAVEL_HAVE_ACCEPT4) && defined(DRAVEL_HAVE_SOCK_CLOEXEC)
  return accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
#else
  return with_close_on_exec(accept(listen_fd, nullptr, nullptr));
#endif
}

void set_stream_options(int fd) {
  // Tokens are gathered in our own buffer; small packets must not wait for more.
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
#ifdef SO_NOSIGPIPE
  setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
}

ssize_t send_bytes(int fd, const uint8_t *data, size_t size) {
#if defined(DRAVEL_HAVE_MSG_NOSIGNAL)
  return send(fd, data, size, MSG_NOSIGNAL);
#elif defined(SO_NOSIGPIPE)
  return send(fd, data, size, 0);
#else
  // How the program handles SIGPIPE is the program's, not a library's to change: the signal
  // that a send to a closed peer raises is held back on this thread for the send and taken
  // off again. One that was pending before is the program's own and stays.
  sigset_t pipe_only, pending, before;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipe_only, &before);
  const ssize_t sent = send(fd, data, size, 0);
  const int send_error = errno;
  if (sent < 0 && send_error == EPIPE && !was_pending) {
    // The send's own signal is pending now, so the wait returns at once.
    sigpending(&pending);
    int taken = 0;
    if (sigismember(&pending, SIGPIPE) == 1) sigwait(&pipe_only, &taken);
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  errno = send_error;
  return sent;
#endif
}

}  // namespace mllink
