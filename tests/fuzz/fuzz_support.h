// Shared pieces of the fuzz targets: a link whose far end is played by a thread over a socket
// pair, a reader of the fuzzer's bytes, the value decoders the call targets share, the rows of
// the remote-function template, and a checker of what the program put on the link.
#ifndef TESTS_FUZZ_FUZZ_SUPPORT_H
#define TESTS_FUZZ_FUZZ_SUPPORT_H

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "link_internal.h"
#include "mathlink.h"

namespace fuzz {

using Bytes = std::vector<uint8_t>;

// A finding: the fuzzer reports the input that got here.
[[noreturn]] inline void finding(const char *what) {
  std::fprintf(stderr, "fuzz finding: %s\n", what);
  std::abort();
}

// The far end of the links below: one thread for the whole run (starting a thread per input
// would cost more than most inputs), which serves one socket at a time.
class PeerThread {
 public:
  static PeerThread &get() {
    static PeerThread *peer = new PeerThread;  // never destroyed: it serves until exit
    return *peer;
  }

  // Starts serving `fd`: sends `input`, ends the stream, then takes everything into
  // `output` until the other side closes.
  void start(int fd, const Bytes *input, Bytes *output) {
    std::unique_lock<std::mutex> lock(mutex_);
    fd_ = fd;
    input_ = input;
    output_ = output;
    busy_ = true;
    changed_.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
  }

 private:
  PeerThread() {
    std::thread([this] { run(); }).detach();
  }

  void run() {
    for (;;) {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return busy_; });
      lock.unlock();
      serve(fd_, *input_, *output_);
      lock.lock();
      busy_ = false;
      changed_.notify_all();
    }
  }

  // Reads while it writes, so that neither side can stall the other whatever the sizes.
  static void serve(int fd, const Bytes &input, Bytes &output) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    size_t sent = 0;
    bool writing = true;
    if (input.empty()) {
      shutdown(fd, SHUT_WR);
      writing = false;
    }
    for (;;) {
      pollfd entry{fd, static_cast<short>(POLLIN | (writing ? POLLOUT : 0)), 0};
      if (poll(&entry, 1, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (writing && (entry.revents & (POLLOUT | POLLERR | POLLHUP))) {
        const ssize_t n = send(fd, input.data() + sent, input.size() - sent, MSG_NOSIGNAL);
        if (n > 0) sent += static_cast<size_t>(n);
        if (sent == input.size() || (n < 0 && errno != EAGAIN && errno != EINTR)) {
          shutdown(fd, SHUT_WR);
          writing = false;
        }
      }
      if (entry.revents & (POLLIN | POLLERR | POLLHUP)) {
        uint8_t chunk[65536];
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n == 0) return;
        if (n > 0) output.insert(output.end(), chunk, chunk + n);
        if (n < 0 && errno != EAGAIN && errno != EINTR) return;
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool busy_ = false;
  int fd_ = -1;
  const Bytes *input_ = nullptr;
  Bytes *output_ = nullptr;
};

// A connected link of our layer over a socket pair whose far end, served by the peer thread,
// sends `input` (handshake included), then ends its stream, and takes everything the link
// writes.
class PeerLink {
 public:
  explicit PeerLink(Bytes input) : input_(std::move(input)) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) finding("socketpair");
    peer_fd_ = fds[1];
    link_ = new MLinkRecord;
    link_->fd = fds[0];
    PeerThread::get().start(peer_fd_, &input_, &output_);
  }
  ~PeerLink() { close(); }
  PeerLink(const PeerLink &) = delete;
  PeerLink &operator=(const PeerLink &) = delete;

  MLINK link() const { return link_; }

  // Closes the link (what was put still goes out) and waits for the peer to take it all.
  // Returns everything the link wrote, its handshake first.
  const Bytes &close() {
    if (link_ != nullptr) {
      MLClose(link_);
      link_ = nullptr;
      PeerThread::get().wait();
      ::close(peer_fd_);
    }
    return output_;
  }

 private:
  Bytes input_;
  Bytes output_;
  MLINK link_ = nullptr;
  int peer_fd_ = -1;
};

inline Bytes with_handshake(const uint8_t *data, size_t size) {
  Bytes bytes(std::begin(mlwire::kHandshake), std::end(mlwire::kHandshake));
  bytes.insert(bytes.end(), data, data + size);
  return bytes;
}

// The fuzzer's bytes, consumed from the front; zeros once they run out.
class Input {
 public:
  Input(const uint8_t *data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint16_t u16() { return static_cast<uint16_t>(byte() | byte() << 8); }
  uint32_t u32() { return u16() | static_cast<uint32_t>(u16()) << 16; }
  uint64_t u64() { return u32() | static_cast<uint64_t>(u32()) << 32; }

 private:
  const uint8_t *data_;
  size_t size_;
  size_t pos_ = 0;
};

// ---- values of a call ----------------------------------------------------------------------
//
// Both call targets decode argument values alike, so that one seed describes a call for
// either. An integer is one byte b < 0xF0 standing for b - 8 (-8 to 231), or a marker for a
// value at the edge of what the checks take. A list is a literal (a length byte below 0xE0,
// then its entries as integers) or one of a few generated shapes, so that valid permutations
// and long lists cost the fuzzer a few bytes.

inline int decode_int(Input &in) {
  const uint8_t b = in.byte();
  if (b < 0xF0) return static_cast<int>(b) - 8;
  switch (b) {
    case 0xF0:
      return INT_MAX;
    case 0xF1:
      return INT_MIN;
    case 0xF2:
      return 46340;  // the largest n whose n·n fits an int
    case 0xF3:
      return 46341;
    case 0xF4:
      return 1 << 26;  // the link's longest list
    case 0xF5:
      return -1 - (1 << 26);
    default:
      return static_cast<int>(in.u32());
  }
}

// Longest generated list. Longer ones (the link takes 2^26 entries) are left to the end-to-end
// tests.
constexpr uint32_t kMaxGenerated = 1024;

// The engine's work on a call grows with its degree times the length of its lists (every
// base point costs a level of n-sized arrays): a call at degree 46340 with a base of a
// thousand points is slow but sound. Such calls are not made, so that the fuzzer spends its
// time on many calls rather than on a few long ones; the end-to-end tests make them.
class WorkBudget {
 public:
  void integer(int value) { largest_ = std::max<long long>(largest_, value); }
  void list(size_t length) { entries_ += static_cast<long long>(length); }
  bool exceeded() const { return largest_ * entries_ > (1ll << 22); }

 private:
  long long largest_ = 0;
  long long entries_ = 0;
};

inline std::vector<int> decode_list(Input &in) {
  const uint8_t b = in.byte();
  std::vector<int> list;
  if (b < 0xE0) {
    for (int i = 0; i < b && !in.empty(); ++i) list.push_back(decode_int(in));
    return list;
  }
  switch (b) {
    case 0xE0: {
      // k permutations of degree deg, each shuffled from a seed byte (0: the identity).
      const int deg = 1 + in.byte() % 32;
      const int k = in.byte() % 8;
      for (int g = 0; g < k; ++g) {
        uint32_t state = in.byte();
        const size_t first = list.size();
        for (int i = 1; i <= deg; ++i) list.push_back(i);
        if (state == 0) continue;
        state = state * 2654435761u + 1;
        for (int i = deg - 1; i > 0; --i) {
          state ^= state << 13;
          state ^= state >> 17;
          state ^= state << 5;
          std::swap(list[first + i], list[first + state % (i + 1)]);
        }
      }
      return list;
    }
    case 0xE1: {  // 1, 2, ..., len
      const uint32_t len = in.u16() % (kMaxGenerated + 1);
      for (uint32_t i = 1; i <= len; ++i) list.push_back(static_cast<int>(i));
      return list;
    }
    case 0xE2: {  // a cycle of length len: 2, 3, ..., len, 1
      const uint32_t len = in.u16() % (kMaxGenerated + 1);
      for (uint32_t i = 1; i <= len; ++i) list.push_back(static_cast<int>(i % len + 1));
      return list;
    }
    case 0xE3: {  // len copies of one value
      const uint32_t len = in.u16() % (kMaxGenerated + 1);
      list.assign(len, decode_int(in));
      return list;
    }
    case 0xE4: {  // a long literal
      const uint32_t len = in.u16() % (kMaxGenerated + 1);
      for (uint32_t i = 0; i < len && !in.empty(); ++i) list.push_back(decode_int(in));
      return list;
    }
    default:
      return list;
  }
}

// ---- the template's rows -------------------------------------------------------------------

// The argument kinds of the template, as tags.
struct Integer {
  static constexpr char code = 'I';
};
struct List {
  static constexpr char code = 'L';
};

template <class... Kinds>
const char *kinds_of() {
  static constexpr char codes[] = {Kinds::code..., '\0'};
  return codes;
}

// ---- what the program put on the link ------------------------------------------------------

// Reads one expression of the wire format at `pos`; false when it is not one whole, sound
// expression (the program must never put anything else).
inline bool skip_expression(const Bytes &out, size_t &pos, int depth = 1) {
  if (depth > static_cast<int>(mlwire::kMaxDepth) || pos >= out.size()) return false;
  const uint8_t tag = out[pos++];
  auto u32_at = [&](size_t at) { return mlwire::read_u32(&out[at]); };
  switch (tag) {
    case mlwire::kInteger:
    case mlwire::kReal:
      pos += 8;
      return pos <= out.size();
    case mlwire::kString:
    case mlwire::kSymbol: {
      if (pos + 4 > out.size()) return false;
      pos += 4 + size_t{u32_at(pos)};
      return pos <= out.size();
    }
    case mlwire::kIntegerList: {
      if (pos + 4 > out.size()) return false;
      pos += 4 + 4 * size_t{u32_at(pos)};
      return pos <= out.size();
    }
    case mlwire::kFunction: {
      if (pos + 8 > out.size()) return false;
      const uint32_t count = u32_at(pos);
      pos += 8 + size_t{u32_at(pos + 4)};
      if (pos > out.size()) return false;
      for (uint32_t i = 0; i < count; ++i) {
        if (!skip_expression(out, pos, depth + 1)) return false;
      }
      return true;
    }
    default:
      return false;
  }
}

}  // namespace fuzz

#endif  // TESTS_FUZZ_FUZZ_SUPPORT_H
