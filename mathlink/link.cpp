// Link state, errors, the transport under the tokens, the handshake and closing.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "link_internal.h"

namespace mlwire {

// Lowest byte first whatever the host's byte order, so 0x01020304 is written as 04 03 02 01.
void append_u32(std::vector<uint8_t> &out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void append_i64(std::vector<uint8_t> &out, int64_t value) {
  const uint64_t bits = static_cast<uint64_t>(value);
  for (int shift = 0; shift < 64; shift += 8) out.push_back(static_cast<uint8_t>(bits >> shift));
}

uint32_t read_u32(const uint8_t *bytes) {
  // The casts come before the shifts because a byte of 0x80 or more, promoted to int and shifted
  // by 24, would run into the sign bit.
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

int64_t read_i64(const uint8_t *bytes) {
  uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = bits << 8 | bytes[i];
  return static_cast<int64_t>(bits);
}

}  // namespace mlwire

namespace mllink {

namespace {

// Large buffers are given back to the system once they have been used up.
constexpr size_t kKeepCapacity = 1u << 20;
constexpr size_t kReadChunk = 1u << 16;
constexpr size_t kMaxReadChunk = 1u << 20;
constexpr size_t kCompactAt = 1u << 16;

std::string system_error(const char *what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// Waits until the socket is readable (or accepting), asking the yield function
// between short polls whether to give up.
bool wait_with_yield(MLINK link, int fd) {
  for (;;) {
    pollfd entry{fd, POLLIN, 0};
    const int ready = poll(&entry, 1, 10);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR)
      return fail(link, MLEDEAD, system_error("waiting for input"), true);
    // A time-out and an interrupted poll both end up here, so the yield function runs about every
    // 10 ms while nothing arrives. Giving up is not fatal, so MLClearError can lift the error.
    // Callers check that yielder is set.
    if (link->yielder(link, nullptr) != 0)
      return fail(link, MLEABANDONED, "the read was abandoned by the yield function", false);
  }
}

}  // namespace

// Returns false in every case, so callers can return its result directly. The first fatal error
// sticks: later calls change neither code nor text.
bool fail(MLINK link, int code, const std::string &text, bool fatal) {
  if (link->dead) return false;
  link->error = code;
  link->error_text = text;
  link->dead = fatal;
  return false;
}

bool ready(MLINK link) {
  if (link == nullptr || link->error != MLEOK) return false;
  return link->connected || MLConnect(link) != 0;
}

bool output_unfinished(MLINK link) {
  return !link->out_open.empty() || (link->piece_pending && link->piece_started);
}

namespace {

// Sends the first `count` bytes of the output and drops them from the buffer.
bool send_output(MLINK link, size_t count) {
  if (link->output_broken) return false;
  // out_begun is the offset in out where the open expression starts, so it moves with the bytes
  // about to leave. With out_begun at 10, sending 4 leaves 6, sending 10 leaves 0, and sending 25
  // sets out_begun_sent, because 15 bytes of the expression are then gone.
  if (output_unfinished(link)) {
    if (count > link->out_begun) link->out_begun_sent = true;
    link->out_begun = count > link->out_begun ? 0 : link->out_begun - count;
  }
  size_t sent = 0;
  while (sent < count) {
    const ssize_t n = send_bytes(link->fd, link->out.data() + sent, count - sent);
    if (n < 0) {
      if (errno == EINTR) continue;
      const bool closed = errno == EPIPE || errno == ECONNRESET;
      std::string text =
          closed ? "the other side closed the link" : system_error("writing the link");
      // Kept apart from dead: a link whose input failed is dead but can still send, and MLClose
      // relies on that.
      link->output_broken = true;
      link->out.clear();
      link->out_begun = 0;
      return fail(link, closed ? MLECLOSED : MLEDEAD, text, true);
    }
    sent += static_cast<size_t>(n);
  }
  if (count < link->out.size()) {
    link->out.erase(link->out.begin(), link->out.begin() + static_cast<std::ptrdiff_t>(count));
    return true;
  }
  link->out.clear();
  if (link->out.capacity() > kKeepCapacity) std::vector<uint8_t>().swap(link->out);
  return true;
}

}  // namespace

bool flush_output(MLINK link) { return send_output(link, link->out.size()); }

// Stops at out_begun while an expression is open, so its bytes can still be taken back if a part
// is lost.
bool flush_complete_output(MLINK link) {
  return send_output(link, output_unfinished(link) ? link->out_begun : link->out.size());
}

// The offset is remembered only when no expression is open. Parts added to one that began at 40
// leave out_begun at 40, so a later cut removes the whole expression.
void note_put(MLINK link, size_t start, bool head, uint32_t count) {
  if (link->out_open.empty()) {
    link->out_begun = start;
    link->out_begun_sent = false;
    link->out_part_lost = false;
  }
  note_start(link->out_open, head, count);
}

// Only marks the loss; drop_unfinished_output acts on it once the caller clears the error.
void lose_part(MLINK link) {
  if (link != nullptr && !link->out_open.empty()) link->out_part_lost = true;
}

bool drop_unfinished_output(MLINK link) {
  if (link->dead) return false;
  // A caller that cleared the error of a read and goes on writing loses nothing.
  if (link->out_open.empty() || !link->out_part_lost) return true;
  if (link->out_begun_sent) {
    // The peer holds the start of an expression whose rest will never come: nothing sent
    // after it could be read as what it is.
    link->out.clear();
    return fail(link, MLEDEAD, "an expression was cut off after part of it had been sent", true);
  }
  // Complete expressions ahead of the open one stay queued: with 100 bytes in out and out_begun at
  // 60, the first 60 remain.
  link->out.resize(link->out_begun);
  link->out_open.clear();
  link->out_part_lost = false;
  link->piece_pending = false;
  link->piece_started = false;
  link->piece_left = 0;
  return true;
}

// Makes in hold at least end bytes, counted from the start of the buffer and not from the read
// position.
bool fill(MLINK link, size_t end, bool inside_token) {
  while (link->in.size() < end) {
    // The peer may be waiting for this output before it answers; blocking on input first could
    // leave both sides waiting.
    if (!link->out.empty() && !flush_complete_output(link)) return false;
    if (link->yielder != nullptr && !wait_with_yield(link, link->fd)) return false;
    const size_t old_size = link->in.size();
    // 10 missing bytes still ask for 65536, while 5000000 ask for 1048576 a turn, so the buffer
    // grows as data arrives rather than to the full length at once.
    const size_t want = std::min(std::max(end - old_size, kReadChunk), kMaxReadChunk);
    try {
      link->in.resize(old_size + want);
    } catch (const std::bad_alloc &) {
      return fail(link, MLEMEM, "out of memory while reading the link", true);
    }
    const ssize_t n = recv(link->fd, link->in.data() + old_size, want, 0);
    // recv may deliver less than asked or fail; trimming keeps the size of in equal to the bytes
    // really received.
    link->in.resize(old_size + (n > 0 ? static_cast<size_t>(n) : 0));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(link, MLEDEAD, system_error("reading the link"), true);
    }
    if (n == 0) {
      if (inside_token) return fail(link, MLEPROTOCOL, "the stream ended inside a token", true);
      return fail(link, MLECLOSED, "the other side closed the link", true);
    }
  }
  return true;
}

// in_base plus read.pos stays the same across a move. With 70000 of 100000 bytes read, 30000 move
// to the front and in_base grows by 70000; with 500 of 900 read, nothing moves. Pointers into in
// do not survive a move.
void compact_input(MLINK link) {
  const size_t consumed = link->read.pos;
  if (consumed == 0) return;
  if (consumed == link->in.size() && link->in.capacity() > kKeepCapacity) {
    std::vector<uint8_t>().swap(link->in);
  } else if (consumed >= kCompactAt || consumed == link->in.size()) {
    link->in.erase(link->in.begin(), link->in.begin() + static_cast<std::ptrdiff_t>(consumed));
  } else {
    return;
  }
  link->in_base += consumed;
  link->read.pos = 0;
}

void *hand_out(MLINK link, size_t bytes) {
  // malloc(0) may return null, which would look like a failure.
  void *buffer = std::malloc(bytes == 0 ? 1 : bytes);
  if (buffer == nullptr) return nullptr;
  try {
    link->handed_out.insert(buffer);
  } catch (const std::bad_alloc &) {
    std::free(buffer);
    return nullptr;
  }
  return buffer;
}

bool release(MLINK link, const void *buffer) {
  if (link == nullptr || buffer == nullptr) return false;
  auto found = link->handed_out.find(const_cast<void *>(buffer));
  // Only pointers still on record are freed, so releasing one twice returns false the second time.
  if (found == link->handed_out.end()) return false;
  link->handed_out.erase(found);
  std::free(const_cast<void *>(buffer));
  return true;
}

}  // namespace mllink

extern "C" {

int MLConnect(MLINK link) {
  using namespace mllink;
  if (link == nullptr || link->error != MLEOK) return 0;
  if (link->connected) return 1;
  if (link->listen_fd >= 0) {
    if (link->yielder != nullptr && !wait_with_yield(link, link->listen_fd)) return 0;
    int fd;
    do {
      fd = accept_peer(link->listen_fd);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail(link, MLEACCEPT, system_error("accepting the peer"), true);
    // A link takes a single peer. Resetting listen_fd keeps MLClose from closing the descriptor
    // again.
    close(link->listen_fd);
    link->listen_fd = -1;
    link->fd = fd;
    set_stream_options(fd);
  }
  link->out.insert(link->out.begin(), std::begin(mlwire::kHandshake), std::end(mlwire::kHandshake));
  if (!flush_output(link)) return 0;
  if (!fill(link, sizeof mlwire::kHandshake, false)) {
    // Written directly because fill has already marked the link dead, and fail would ignore a
    // second error.
    if (link->error == MLECLOSED || link->error == MLEPROTOCOL) {
      link->error = MLEHANDSHAKE;
      link->error_text = "the peer closed the link during the handshake";
    }
    return 0;
  }
  if (std::memcmp(link->in.data(), mlwire::kHandshake, sizeof mlwire::kHandshake) != 0)
    return fail(link, MLEHANDSHAKE, "the peer did not answer with the link handshake", true);
  // Bytes received beyond the handshake stay in the buffer as the first tokens.
  link->read.pos = sizeof mlwire::kHandshake;
  link->connected = true;
  return 1;
}

void MLClose(MLINK link) {
  if (link == nullptr) return;
  // What was put before closing still reaches the peer, also after the input side failed;
  // an expression still owing parts stays behind, since its rest will never come.
  if (mllink::output_unfinished(link)) {
    link->out.resize(link->out_begun);
    link->out_open.clear();
    link->piece_pending = false;
  }
  if (link->connected && !link->output_broken && !link->out.empty()) mllink::flush_output(link);
  if (link->fd >= 0) close(link->fd);
  if (link->listen_fd >= 0) close(link->listen_fd);
  // Buffers the caller never released are freed here, so none may be used after closing.
  for (void *buffer : link->handed_out) std::free(buffer);
  delete link;
}

int MLError(MLINK link) { return link == nullptr ? MLEBADARG : link->error; }

const char *MLErrorMessage(MLINK link) {
  if (link == nullptr) return MLErrorString(nullptr, MLEBADARG);
  if (link->error == MLEOK || link->error_text.empty()) return MLErrorString(nullptr, link->error);
  // The text belongs to the link and lasts only until the error changes or the link closes, so
  // MLReleaseErrorMessage has nothing to free.
  return link->error_text.c_str();
}

void MLReleaseErrorMessage(MLINK, const char *) {}

int MLClearError(MLINK link) {
  if (link == nullptr || link->dead) return 0;
  // Runs before the error is reset: if the start of a cut-off expression was already sent, the
  // link dies here and keeps that error.
  if (link->error != MLEOK && !mllink::drop_unfinished_output(link)) return 0;
  link->error = MLEOK;
  link->error_text.clear();
  return 1;
}

// Sends the bytes of an open expression too. If one of its parts is lost afterwards, clearing the
// error can no longer rescue the link.
int MLFlush(MLINK link) { return mllink::ready(link) && mllink::flush_output(link) ? 1 : 0; }

}  // extern "C"
