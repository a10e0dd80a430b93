// The link record and the helpers the sources of the layer share. Not installed.
#ifndef MATHLINK_LINK_INTERNAL_H
#define MATHLINK_LINK_INTERNAL_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "mathlink.h"

namespace mlwire {

// Token tags on the wire.
constexpr uint8_t kFunction = 'F';
constexpr uint8_t kInteger = 'I';
constexpr uint8_t kReal = 'R';
constexpr uint8_t kString = 'S';
constexpr uint8_t kSymbol = 'Y';
constexpr uint8_t kIntegerList = 'L';
constexpr uint8_t kEnd = 'E';
constexpr uint8_t kMessage = 'M';

constexpr uint32_t kMaxText = 16u * 1024 * 1024;  // bytes of a name or string
constexpr uint32_t kMaxCount = 1u << 26;          // list entries, argument count
constexpr size_t kMaxDepth = 4096;                // nested heads, the outermost at depth 1

constexpr uint8_t kHandshake[8] = {'D', 'L', 'N', 'K', 1, 0, 0, 0};

// A read position: a byte offset into the input buffer, and how many raw 32-bit
// entries of an integer list opened as a `List` head start there.
struct Cursor {
  size_t pos = 0;
  uint32_t list_left = 0;
};

// One token parsed at a cursor; offsets point into the input buffer.
struct Token {
  uint8_t tag = 0;
  uint32_t count = 0;   // arguments of F, entries of L
  size_t start = 0;     // first byte of the token (after any messages before it)
  size_t text = 0;      // name or string bytes (F, S, Y), entries (L)
  uint32_t length = 0;  // byte length of the text
  int64_t integer = 0;
  double real = 0;
  Cursor next;  // the cursor just after the token
};

void append_u32(std::vector<uint8_t> &out, uint32_t value);
void append_i64(std::vector<uint8_t> &out, int64_t value);
uint32_t read_u32(const uint8_t *bytes);
int64_t read_i64(const uint8_t *bytes);

}  // namespace mlwire

struct MLinkRecord {
  int fd = -1;         // the connected stream
  int listen_fd = -1;  // listen mode, until MLConnect accepts the peer
  bool connected = false;

  int error = MLEOK;
  bool dead = false;           // only MLClose helps
  bool output_broken = false;  // writing failed: nothing more can be sent
  std::string error_text;

  MLMessageHandlerObject handler = nullptr;
  MLYieldFunctionObject yielder = nullptr;

  // Input: bytes before `read.pos` are consumed; the buffer is compacted between operations.
  std::vector<uint8_t> in;
  mlwire::Cursor read;
  uint64_t in_base = 0;         // stream offset of in[0]
  uint64_t delivered_upto = 0;  // messages before this stream offset were handed to the handler
  bool terminated = false;      // the terminate message arrived: no further input is taken
  bool in_packet = false;
  std::vector<uint32_t> open_args;  // for each open head, the arguments still to start

  // Output.
  std::vector<uint8_t> out;
  bool piece_pending = false;  // MLPutNext given, a string in pieces not finished
  bool piece_started = false;  // its header is written
  uint8_t piece_tag = 0;
  uint64_t piece_left = 0;  // bytes of it still to come
  // The top-level expression being written while it still owes arguments (or bytes of a
  // string in pieces): once a failed put has left a part of it missing, it must never reach
  // the peer with something else glued to it, and closing the link never sends it.
  std::vector<uint32_t> out_open;  // for each open head, the arguments still to start
  size_t out_begun = 0;            // where in `out` it begins
  bool out_begun_sent = false;     // some of it has gone out already
  bool out_part_lost = false;      // a put inside it failed

  std::unordered_set<void *> handed_out;  // buffers given to the caller until released
};

namespace mllink {

// Records an error unless the link is already dead; a fatal one kills the link.
// Always returns false, so that failing paths can `return fail(...)`.
bool fail(MLINK link, int code, const std::string &text, bool fatal);
// The link is free of error and connected (connecting it first when needed).
bool ready(MLINK link);

// Transport: sockets made close-on-exec, sends that raise no SIGPIPE (sockets.cpp).
int open_stream_socket(int family, int type, int protocol);
int accept_peer(int listen_fd);
void set_stream_options(int fd);
ssize_t send_bytes(int fd, const uint8_t *data, size_t size);
bool flush_output(MLINK link);
// Sends what precedes an unfinished expression: a read that waits holds that back, since the
// peer can do nothing with part of one, and it may never be finished.
bool flush_complete_output(MLINK link);
// Makes in.size() >= end, waiting for input; `inside_token` says whether the stream
// may end here without a protocol error.
bool fill(MLINK link, size_t end, bool inside_token);
void compact_input(MLINK link);

// Reading.
bool peek(MLINK link, const mlwire::Cursor &at, mlwire::Token &token);
bool head_depth_ok(MLINK link, size_t depth);
void note_start(std::vector<uint32_t> &open_args, bool head, uint32_t count);

// Writing: one whole part of an expression (an atom, or a head owing `count` arguments) was
// appended at `start` of the output buffer.
void note_put(MLINK link, size_t start, bool head, uint32_t count);
// A put failed: when it was to write a part of an unfinished expression, that part is missing.
void lose_part(MLINK link);
// Some of a top-level expression is in the output (or was sent) and more of it is owed: heads
// still owing arguments, or a string in pieces with bytes still to come.
bool output_unfinished(MLINK link);
// Before a clearable error is cleared: drops an unfinished expression that lost a part from
// the output, or kills the link when some of it was already sent. False when the link is dead.
bool drop_unfinished_output(MLINK link);

void *hand_out(MLINK link, size_t bytes);
bool release(MLINK link, const void *buffer);

}  // namespace mllink

#endif  // MATHLINK_LINK_INTERNAL_H
