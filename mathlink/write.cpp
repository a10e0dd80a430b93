// Writing tokens into the link's buffer; it goes out when a packet ends, on a flush, or once
// it has grown large; when a read has to wait, what precedes an unfinished expression does.
#include <cstring>
#include <new>
#include <string>

#include "link_internal.h"

namespace {

using namespace mllink;

// Encodes puts as tokens at the end of link->out and decides when to flush them. A put passes
// put_ready, checks its arguments and writes through put_part, which also counts it in the
// expression being built, or through put for messages and end tokens, which belong to none.
// Strings in pieces work differently: MLPutNext opens one, and other puts are refused until
// MLPut8BitCharacters has received the last byte. Messages and packet ends are flushed at once;
// the other puts flush only when the buffer has reached kSendAt, 65536 bytes.
constexpr size_t kSendAt = 1u << 16;

// A put that fails inside an unfinished expression leaves a part of it missing.
bool put_fail(MLINK link, int code, const char *text) {
  lose_part(link);
  return fail(link, code, text, false);
}

// `part`: the put writes a part of an expression (not a message).
bool put_ready(MLINK link, bool part = true) {
  if (!ready(link)) {
    if (part) lose_part(link);
    return false;
  }
  if (link->piece_pending)
    return put_fail(link, MLEPSEQ, "a put before the string in pieces is finished");
  return true;
}

// Staying below the limit counts as success: 65535 bytes wait, 65536 are flushed.
bool sent_if_large(MLINK link) { return link->out.size() < kSendAt || flush_output(link); }

// Appends under a guard: running out of memory fails the put, not the process, and leaves
// no piece of the token behind.
template <typename Writer>
bool append(MLINK link, Writer &&writer) {
  const size_t before = link->out.size();
  try {
    writer(link->out);
  } catch (const std::bad_alloc &) {
    // Shrinking allocates nothing, so this cannot throw a second time inside the handler.
    link->out.resize(before);
    return put_fail(link, MLEMEM, "out of memory");
  }
  return true;
}

// A token that is no part of an expression (a message, the end of a packet).
template <typename Writer>
int put(MLINK link, Writer &&writer) {
  return append(link, writer) && sent_if_large(link) ? 1 : 0;
}

// One whole part of an expression: an atom, or with `head` a head owing `count` arguments.
template <typename Writer>
int put_part(MLINK link, bool head, uint32_t count, Writer &&writer) {
  // Taken before the write, so that note_put learns where the part begins. It has to be told
  // before any flush, while the offset still fits the buffer.
  const size_t start = link->out.size();
  if (!append(link, writer)) return 0;
  note_put(link, start, head, count);
  return sent_if_large(link) ? 1 : 0;
}

int put_text(MLINK link, uint8_t tag, const char *text) {
  if (!put_ready(link)) return 0;
  if (text == nullptr) return put_fail(link, MLEBADARG, "a null text");
  const size_t length = std::strlen(text);
  if (length > mlwire::kMaxText) return put_fail(link, MLEPBIG, "a text longer than 16 MiB");
  // A tag, a 4-byte length and the bytes without a terminating zero: abc takes 1 + 4 + 3 = 8
  // bytes.
  return put_part(link, false, 0, [&](std::vector<uint8_t> &out) {
    out.push_back(tag);
    mlwire::append_u32(out, static_cast<uint32_t>(length));
    out.insert(out.end(), text, text + length);
  });
}

// The three integer puts all end here and send the same 9-byte token, so it is the reader who
// finds out whether a value fits 32 bits.
int put_integer(MLINK link, int64_t value) {
  if (!put_ready(link)) return 0;
  return put_part(link, false, 0, [&](std::vector<uint8_t> &out) {
    out.push_back(mlwire::kInteger);
    mlwire::append_i64(out, value);
  });
}

int put_message(MLINK link, int message, int argument) {
  // A message is no part of an expression, so an unready link loses none here. It may land between
  // two tokens of an unfinished expression, where skip_messages on the reading side picks it out.
  if (!put_ready(link, false)) return 0;
  if (!put(link, [&](std::vector<uint8_t> &out) {
        out.push_back(mlwire::kMessage);
        mlwire::append_u32(out, static_cast<uint32_t>(message));
        mlwire::append_u32(out, static_cast<uint32_t>(argument));
      }))
    return 0;
  return flush_output(link) ? 1 : 0;
}

}  // namespace

extern "C" {

int MLPutFunction(MLINK link, const char *head, int argument_count) {
  if (!put_ready(link)) return 0;
  if (head == nullptr || argument_count < 0)
    return put_fail(link, MLEBADARG, "a null head or a negative argument count");
  const size_t length = std::strlen(head);
  if (length > mlwire::kMaxText || static_cast<uint32_t>(argument_count) > mlwire::kMaxCount)
    return put_fail(link, MLEPBIG, "a head or argument count over the link's limits");
  return put_part(link, true, static_cast<uint32_t>(argument_count),
                  [&](std::vector<uint8_t> &out) {
                    // The count goes before the length, the order in which parse_token reads them.
                    out.push_back(mlwire::kFunction);
                    mlwire::append_u32(out, static_cast<uint32_t>(argument_count));
                    mlwire::append_u32(out, static_cast<uint32_t>(length));
                    out.insert(out.end(), head, head + length);
                  });
}

int MLPutInteger(MLINK link, int value) { return put_integer(link, value); }
int MLPutInteger32(MLINK link, int value) { return put_integer(link, value); }
int MLPutInteger64(MLINK link, mlint64 value) { return put_integer(link, value); }

int MLPutReal64(MLINK link, double value) {
  if (!put_ready(link)) return 0;
  uint64_t bits;
  // The bits are copied, not converted, so the reader can rebuild the same double from them.
  std::memcpy(&bits, &value, sizeof bits);
  return put_part(link, false, 0, [&](std::vector<uint8_t> &out) {
    out.push_back(mlwire::kReal);
    mlwire::append_i64(out, static_cast<int64_t>(bits));
  });
}

int MLPutString(MLINK link, const char *text) { return put_text(link, mlwire::kString, text); }
int MLPutSymbol(MLINK link, const char *name) { return put_text(link, mlwire::kSymbol, name); }

int MLPutIntegerList(MLINK link, const int *data, long count) {
  if (!put_ready(link)) return 0;
  // A null pointer is accepted with a count of 0, which writes an empty list.
  if (count < 0 || (data == nullptr && count > 0))
    return put_fail(link, MLEBADARG, "a null list or a negative count");
  if (static_cast<unsigned long>(count) > mlwire::kMaxCount)
    return put_fail(link, MLEPBIG, "an integer list longer than 2^26 entries");
  // The list is one finished part, not a head that owes count arguments. Three entries take 5 + 12
  // = 17 bytes.
  return put_part(link, false, 0, [&](std::vector<uint8_t> &out) {
    out.reserve(out.size() + 5 + 4 * static_cast<size_t>(count));
    out.push_back(mlwire::kIntegerList);
    mlwire::append_u32(out, static_cast<uint32_t>(count));
    for (long i = 0; i < count; ++i) mlwire::append_u32(out, static_cast<uint32_t>(data[i]));
  });
}

int MLPutNext(MLINK link, int token_type) {
  if (!put_ready(link)) return 0;
  if (token_type != MLTKSTR && token_type != MLTKSYM)
    return put_fail(link, MLEBADARG, "MLPutNext takes a string or symbol token here");
  // Nothing is written yet, because the token's header needs the full length, which only the first
  // piece announces.
  link->piece_pending = true;
  link->piece_started = false;
  link->piece_tag = token_type == MLTKSTR ? mlwire::kString : mlwire::kSymbol;
  link->piece_left = 0;
  return 1;
}

int MLPut8BitCharacters(MLINK link, long bytes_to_come, const unsigned char *bytes, long length) {
  if (!ready(link)) {
    lose_part(link);
    return 0;
  }
  if (!link->piece_pending) return put_fail(link, MLEPSEQ, "a piece of a string without MLPutNext");
  if (bytes_to_come < 0 || length < 0 || (bytes == nullptr && length > 0))
    return put_fail(link, MLEBADARG, "a null piece or a negative length");
  const uint64_t piece = static_cast<uint64_t>(length);
  const uint64_t rest = static_cast<uint64_t>(bytes_to_come);
  if (!link->piece_started) {
    if (piece + rest > mlwire::kMaxText)
      return put_fail(link, MLEPBIG, "a string longer than 16 MiB");
  } else if (piece + rest != link->piece_left) {
    return put_fail(link, MLEPSEQ, "the pieces do not add up to the announced string");
  }
  const size_t start = link->out.size();
  if (!append(link, [&](std::vector<uint8_t> &out) {
        if (!link->piece_started) {
          out.push_back(link->piece_tag);
          mlwire::append_u32(out, static_cast<uint32_t>(piece + rest));
        }
        out.insert(out.end(), bytes, bytes + length);
      }))
    return 0;
  // A string outside any expression is unfinished from its first piece until its last.
  if (!link->piece_started && link->out_open.empty()) {
    link->out_begun = start;
    link->out_begun_sent = false;
    link->out_part_lost = false;
  }
  link->piece_started = true;
  link->piece_left = rest;
  link->piece_pending = rest > 0;
  // The string becomes one part of the expression around it once its last piece is in.
  if (rest == 0) note_put(link, link->out.size(), false, 0);
  return sent_if_large(link) ? 1 : 0;
}

int MLEndPacket(MLINK link) {
  if (!put_ready(link)) return 0;
  // An end token now would cut off a head that still waits for arguments, so it is refused before
  // anything is written.
  if (!link->out_open.empty())
    return put_fail(link, MLEPSEQ, "an end of packet inside an unfinished expression");
  if (!put(link, [](std::vector<uint8_t> &out) { out.push_back(mlwire::kEnd); })) return 0;
  return flush_output(link) ? 1 : 0;
}

// Without an argument the message carries 0 in that place, so both forms have the fixed 9 bytes
// the reader expects.
int MLPutMessage(MLINK link, int message) { return put_message(link, message, 0); }

int MLPutMessageWithArgument(MLINK link, int message, int argument) {
  return put_message(link, message, argument);
}

}  // extern "C"
