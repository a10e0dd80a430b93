// Test helpers for the link layer: a byte builder for the wire format, a raw TCP peer
// that speaks it byte by byte, a link connected to such a peer, and a pair of connected links.
#ifndef TESTS_SUPPORT_LINK_PEER_H
#define TESTS_SUPPORT_LINK_PEER_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "mathlink.h"

namespace linktest {

using Bytes = std::vector<uint8_t>;

// Builds token streams: Wire().F("List", 2).I(1).I(2).E().bytes
struct Wire {
  Bytes bytes;

  Wire &u32(uint32_t v) {
    for (int s = 0; s < 32; s += 8) bytes.push_back(static_cast<uint8_t>(v >> s));
    return *this;
  }
  Wire &u64(uint64_t v) {
    for (int s = 0; s < 64; s += 8) bytes.push_back(static_cast<uint8_t>(v >> s));
    return *this;
  }
  Wire &tag(char t) {
    bytes.push_back(static_cast<uint8_t>(t));
    return *this;
  }
  Wire &text(const std::string &s) {
    u32(static_cast<uint32_t>(s.size()));
    bytes.insert(bytes.end(), s.begin(), s.end());
    return *this;
  }
  Wire &F(const std::string &head, uint32_t count) { return tag('F').u32(count).text(head); }
  Wire &I(int64_t v) { return tag('I').u64(static_cast<uint64_t>(v)); }
  Wire &R(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return tag('R').u64(bits);
  }
  Wire &S(const std::string &s) { return tag('S').text(s); }
  Wire &Y(const std::string &s) { return tag('Y').text(s); }
  Wire &L(const std::vector<int32_t> &entries) {
    tag('L').u32(static_cast<uint32_t>(entries.size()));
    for (int32_t e : entries) u32(static_cast<uint32_t>(e));
    return *this;
  }
  Wire &E() { return tag('E'); }
  Wire &M(int32_t code, int32_t argument = 0) {
    return tag('M').u32(static_cast<uint32_t>(code)).u32(static_cast<uint32_t>(argument));
  }
  Wire &raw(const Bytes &more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return *this;
  }
};

inline const Bytes kHandshake = {'D', 'L', 'N', 'K', 1, 0, 0, 0};

// A socket bound to a loopback port that the system chose, not yet listening; the port is
// written to `port`. -1 when no socket could be bound.
inline int bound_loopback_socket(int &port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

// A loopback port that was free a moment ago.
inline int free_port() {
  int port = 0;
  const int fd = bound_loopback_socket(port);
  if (fd >= 0) close(fd);
  return port;
}

// The far end of a link under test, driven byte by byte. Sends run on a thread so that
// payloads larger than the socket buffers do not block the test's own reads.
class RawPeer {
 public:
  RawPeer() {
    listen_fd_ = bound_loopback_socket(port_);
    if (listen_fd_ < 0 || listen(listen_fd_, 1) != 0) throw std::runtime_error("cannot listen");
  }
  ~RawPeer() {
    join();
    if (fd_ >= 0) close(fd_);
    if (listen_fd_ >= 0) close(listen_fd_);
  }
  RawPeer(const RawPeer &) = delete;
  RawPeer &operator=(const RawPeer &) = delete;

  int port() const { return port_; }
  // What the link sent as its handshake.
  const Bytes &greeting() const { return greeting_; }

  // Opens a connecting link to this peer and completes the handshake with `greeting`.
  MLINK open(MLENV env, const Bytes &greeting = kHandshake) {
    int error = -1;
    const std::string options = "-linkmode connect -linkname " + std::to_string(port_);
    MLINK link = MLOpenString(env, options.c_str(), &error);
    if (link == nullptr) return nullptr;
    fd_ = accept(listen_fd_, nullptr, nullptr);
    send(greeting);
    join();
    MLConnect(link);
    greeting_ = receive(kHandshake.size());
    return link;
  }

  // Accepts a link that was opened (and connected its socket) elsewhere.
  void accept_only() { fd_ = accept(listen_fd_, nullptr, nullptr); }
  // The same, waiting at most timeout_ms for the link to connect; false when none did.
  bool accept_within(int timeout_ms) {
    pollfd entry{listen_fd_, POLLIN, 0};
    if (poll(&entry, 1, timeout_ms) != 1) return false;
    accept_only();
    return fd_ >= 0;
  }

  void send(const Bytes &bytes) {
    join();
    writer_ = std::thread([this, bytes] {
      size_t sent = 0;
      while (sent < bytes.size()) {
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
      }
    });
  }
  void send(const Wire &wire) { send(wire.bytes); }

  // Up to `count` bytes, waiting at most `timeout_ms` in all.
  Bytes receive(size_t count, int timeout_ms = 5000) {
    Bytes got;
    while (got.size() < count) {
      pollfd entry{fd_, POLLIN, 0};
      if (poll(&entry, 1, timeout_ms) <= 0) break;
      uint8_t chunk[65536];
      const ssize_t n = recv(fd_, chunk, std::min(sizeof chunk, count - got.size()), 0);
      if (n <= 0) break;
      got.insert(got.end(), chunk, chunk + n);
    }
    return got;
  }

  // True when the link's side has closed the connection (end of stream) within the time.
  bool sees_close(int timeout_ms = 5000) {
    pollfd entry{fd_, POLLIN, 0};
    if (poll(&entry, 1, timeout_ms) <= 0) return false;
    uint8_t byte;
    return recv(fd_, &byte, 1, 0) == 0;
  }

  void close_write() {
    join();
    shutdown(fd_, SHUT_WR);
  }
  void close_all() {
    join();
    close(fd_);
    fd_ = -1;
  }

 private:
  void join() {
    if (writer_.joinable()) writer_.join();
  }

  int listen_fd_ = -1;
  int fd_ = -1;
  int port_ = 0;
  std::thread writer_;
  Bytes greeting_;
};

// One of our links connected to a raw peer, in an environment of its own; the link and the
// environment are closed with it. link_ is null when the link could not be opened.
class PeerLink {
 public:
  PeerLink() : env_(MLInitialize(nullptr)), link_(peer_.open(env_)) {}
  ~PeerLink() {
    MLClose(link_);
    MLDeinitialize(env_);
  }
  PeerLink(const PeerLink &) = delete;
  PeerLink &operator=(const PeerLink &) = delete;

 protected:
  RawPeer peer_;
  MLENV env_ = nullptr;
  MLINK link_ = nullptr;
};

// Two of our links connected to each other: `listener` opened in listen mode,
// `connector` in connect mode.
struct LinkPair {
  MLENV env = nullptr;
  MLINK listener = nullptr;
  MLINK connector = nullptr;

  // `host` is appended to the link name when given (PORT@HOST).
  explicit LinkPair(const std::string &host = "") {
    env = MLInitialize(nullptr);
    const std::string name = std::to_string(free_port()) + (host.empty() ? "" : "@" + host);
    int error = -1;
    listener = MLOpenString(env, ("-linkmode listen -linkname " + name).c_str(), &error);
    connector = MLOpenString(env, ("-linkmode connect -linkname " + name).c_str(), &error);
    if (listener == nullptr || connector == nullptr) return;
    std::thread other([this] { MLConnect(connector); });
    MLConnect(listener);
    other.join();
  }
  ~LinkPair() {
    MLClose(listener);
    MLClose(connector);
    MLDeinitialize(env);
  }
  LinkPair(const LinkPair &) = delete;
  LinkPair &operator=(const LinkPair &) = delete;
};

}  // namespace linktest

#endif  // TESTS_SUPPORT_LINK_PEER_H
