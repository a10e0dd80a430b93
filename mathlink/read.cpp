// Reading tokens: messages on the way, expressions, packets and the typed reads.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "link_internal.h"

using mlwire::Cursor;
using mlwire::Token;

namespace mllink {

namespace {

// Gives two digits for any byte: 7 becomes "0x07".
std::string hex_byte(uint8_t value) {
  const char *digits = "0123456789abcdef";
  return std::string("0x") + digits[value >> 4] + digits[value & 15];
}

// The whole token at `pos`, its tag already present.
bool parse_token(MLINK link, size_t pos, Token &token) {
  const uint8_t tag = link->in[pos];
  token = Token{};
  token.tag = tag;
  token.start = pos;
  switch (tag) {
    case mlwire::kInteger:
    case mlwire::kReal: {
      // Both number fields are filled from the same eight bytes whatever the tag, so a caller must
      // look at the tag before using either.
      if (!fill(link, pos + 9, true)) return false;
      token.integer = mlwire::read_i64(&link->in[pos + 1]);
      const uint64_t bits = static_cast<uint64_t>(token.integer);
      std::memcpy(&token.real, &bits, sizeof token.real);
      token.next = {pos + 9, 0};
      return true;
    }
    case mlwire::kEnd:
      token.next = {pos + 1, 0};
      return true;
    case mlwire::kString:
    case mlwire::kSymbol:
    case mlwire::kFunction: {
      // F carries an argument count before the text length, S and Y only the length. The length is
      // thus the last four header bytes: at pos + 5 for F, at pos + 1 for the others.
      const size_t header = tag == mlwire::kFunction ? 9 : 5;
      if (!fill(link, pos + header, true)) return false;
      if (tag == mlwire::kFunction) {
        token.count = mlwire::read_u32(&link->in[pos + 1]);
        if (token.count > mlwire::kMaxCount)
          return fail(link, MLEPROTOCOL, "an argument count above the limit of 2^26", true);
      }
      token.length = mlwire::read_u32(&link->in[pos + header - 4]);
      // Refused before waiting for the text: the field can claim almost 4 GiB, and fill would be
      // asked to gather it all.
      if (token.length > mlwire::kMaxText)
        return fail(link, MLEPROTOCOL, "a name or string longer than 16 MiB", true);
      if (!fill(link, pos + header + token.length, true)) return false;
      token.text = pos + header;
      token.next = {pos + header + token.length, 0};
      return true;
    }
    case mlwire::kIntegerList: {
      if (!fill(link, pos + 5, true)) return false;
      token.count = mlwire::read_u32(&link->in[pos + 1]);
      if (token.count > mlwire::kMaxCount)
        return fail(link, MLEPROTOCOL, "an integer list longer than 2^26 entries", true);
      // The whole list is in the buffer before the token is reported. peek depends on this when it
      // later reads single entries without calling fill. Three entries at pos 0 need 5 + 12 = 17
      // bytes.
      if (!fill(link, pos + 5 + size_t{4} * token.count, true)) return false;
      token.text = pos + 5;
      token.next = {pos + 5 + size_t{4} * token.count, 0};
      return true;
    }
    default:
      return fail(link, MLEPROTOCOL, "an unknown token tag " + hex_byte(tag), true);
  }
}

// Skips the messages at `pos`, handing each to the handler the first time it is read.
bool skip_messages(MLINK link, size_t &pos) {
  for (;;) {
    if (link->terminated) {
      // The answer under way still goes out before the link dies, but not an expression
      // that waited for this input to be finished.
      if (!link->out.empty()) flush_complete_output(link);
      return fail(link, MLECLOSED, "the other side terminated the link", true);
    }
    // The stream may end before a tag, but not in the middle of a message, hence false here and
    // true below.
    if (!fill(link, pos + 1, false)) return false;
    if (link->in[pos] != mlwire::kMessage) return true;
    if (!fill(link, pos + 9, true)) return false;
    const int code = static_cast<int32_t>(mlwire::read_u32(&link->in[pos + 1]));
    const int argument = static_cast<int32_t>(mlwire::read_u32(&link->in[pos + 5]));
    // Peeking leaves read.pos alone, so the next call walks over the same message again. Its end
    // as a stream offset identifies it even after the buffer is compacted: with in_base 100 and
    // pos 20 it is 129, and on the second pass 129 > 129 is false.
    const uint64_t stream_end = link->in_base + pos + 9;
    pos += 9;
    if (stream_end > link->delivered_upto) {
      // Marked before the call, so a handler that itself reads from the link is not given this
      // message again.
      link->delivered_upto = stream_end;
      if (code == MLTerminateMessage) link->terminated = true;
      if (link->handler != nullptr) link->handler(link, code, argument);
    }
  }
}

}  // namespace

// Does not move the link's own cursor, which lets scan_expression and MLGetIntegerList look many
// tokens ahead and still back out. They keep buffer offsets across calls, so compacting belongs in
// next_token, before the first peek.
bool peek(MLINK link, const Cursor &at, Token &token) {
  // Entries of an opened list are raw four-byte values without tags, so skip_messages must not
  // look at them: it would take a data byte for a tag. From cursor {5, 3} the reads lead to {9,
  // 2}, {13, 1} and {17, 0}.
  if (at.list_left > 0) {
    token = Token{};
    token.tag = mlwire::kInteger;
    token.start = at.pos;
    token.integer = static_cast<int32_t>(mlwire::read_u32(&link->in[at.pos]));
    token.next = {at.pos + 4, at.list_left - 1};
    return true;
  }
  size_t pos = at.pos;
  return skip_messages(link, pos) && parse_token(link, pos, token);
}

bool head_depth_ok(MLINK link, size_t depth) {
  if (depth <= mlwire::kMaxDepth) return true;
  return fail(link, MLEPROTOCOL, "expressions nested deeper than 4096", true);
}

// Between calls the top of the stack is above zero, so the decrement cannot wrap. A part uses up
// one argument of the innermost head. A head whose last argument is itself a head stays at zero
// beneath it until that one is complete. For f[g[1, 2]] the stack goes [1], [0, 2], [0, 1], then
// [0, 0] is popped to empty, which marks the expression as complete.
void note_start(std::vector<uint32_t> &open_args, bool head, uint32_t count) {
  if (!open_args.empty()) --open_args.back();
  if (head && count > 0) {
    open_args.push_back(count);
    return;
  }
  while (!open_args.empty() && open_args.back() == 0) open_args.pop_back();
}

}  // namespace mllink

namespace {

using namespace mllink;

bool is_head(const Token &token) {
  return token.tag == mlwire::kFunction || token.tag == mlwire::kIntegerList;
}

// The next token of a sound, connected link, compacting the buffer first.
bool next_token(MLINK link, Token &token) {
  if (!ready(link)) return false;
  // This can shift the buffer, so offsets in a token from an earlier call are stale afterwards;
  // finish with one token before asking for the next.
  compact_input(link);
  return peek(link, link->read, token);
}

// The error is clearable and callers raise it before taking the token, so after MLClearError the
// same token can be read as another type. The false returned becomes 0 in the functions that
// return int.
bool wrong_type(MLINK link, const char *wanted) {
  return fail(link, MLEGSEQ, std::string("the next token is not ") + wanted, false);
}

// Takes a whole token off the link as one complete expression part.
bool take(MLINK link, const Token &token) {
  if (is_head(token) && !head_depth_ok(link, link->open_args.size() + 1)) return false;
  link->read = token.next;
  // A list taken whole is one finished argument, so it is not entered as a head, although its
  // depth was checked like one.
  mllink::note_start(link->open_args, token.tag == mlwire::kFunction, token.count);
  return true;
}

// Takes only the head of F, or of L whose entries then follow as integers.
bool take_head(MLINK link, const Token &token) {
  if (!head_depth_ok(link, link->open_args.size() + 1)) return false;
  // Reading goes on inside the token, at its first entry, instead of after it. The count is pushed
  // below, so the entries are used up like the arguments of a function.
  if (token.tag == mlwire::kIntegerList)
    link->read = {token.text, token.count};
  else
    link->read = token.next;
  mllink::note_start(link->open_args, true, token.count);
  return true;
}

bool head_is(MLINK link, const Token &token, const char *head) {
  if (token.tag == mlwire::kIntegerList) return std::strcmp(head, "List") == 0;
  // Names in the buffer have no terminating zero, so the lengths must agree before the bytes are
  // compared.
  return token.tag == mlwire::kFunction && std::strlen(head) == token.length &&
         std::memcmp(&link->in[token.text], head, token.length) == 0;
}

// Text in the input buffer is unterminated and does not outlast compaction, so the caller gets a
// copy from hand_out, to be given back through release.
const char *copy_text(MLINK link, const Token &token) {
  char *copy = static_cast<char *>(hand_out(link, size_t{token.length} + 1));
  if (copy == nullptr) {
    fail(link, MLEMEM, "out of memory", false);
    return nullptr;
  }
  std::memcpy(copy, &link->in[token.text], token.length);
  copy[token.length] = '\0';
  return copy;
}

// Skips what is left of the packet, through its end token. An end token inside an
// unfinished expression still ends the packet, so that a malformed one cannot swallow
// the next.
bool skip_packet(MLINK link) {
  // Tokens go one at a time, so a half-read list continues from its next entry, while an unopened
  // one is dropped in a single step.
  for (;;) {
    Token token;
    if (!next_token(link, token)) return false;
    if (token.tag == mlwire::kEnd) {
      link->read = token.next;
      link->open_args.clear();
      link->in_packet = false;
      return true;
    }
    if (!take(link, token)) return false;
  }
}

// Finishes an expression begun outside any packet; stray end tokens reset it.
bool skip_open_expression(MLINK link) {
  // With nothing open the loop does not touch the input, so this never waits for a new expression.
  while (!link->open_args.empty() || link->read.list_left > 0) {
    Token token;
    if (!next_token(link, token)) return false;
    if (token.tag == mlwire::kEnd) {
      link->read = token.next;
      link->open_args.clear();
    } else if (!take(link, token)) {
      return false;
    }
  }
  return true;
}

// The position is the packet code of mathlink.h, from INPUTPKT at 1 to INPUTSTRPKT at 21, so the
// order must follow those numbers. Entry 0 matches ILLEGALPKT and is null; packet_code starts at 1
// because head_is needs a real string.
constexpr const char *kPacketHeads[] = {
    nullptr,
    "InputPacket",
    "TextPacket",
    "ReturnPacket",
    "ReturnTextPacket",
    "MessagePacket",
    "MenuPacket",
    "CallPacket",
    "InputNamePacket",
    "OutputNamePacket",
    "SyntaxPacket",
    "DisplayPacket",
    "DisplayEndPacket",
    "EvaluatePacket",
    "EnterTextPacket",
    "EnterExpressionPacket",
    "ReturnExpressionPacket",
    "SuspendPacket",
    "ResumePacket",
    "BeginDialogPacket",
    "EndDialogPacket",
    "InputStringPacket",
};

int packet_code(MLINK link, const Token &token) {
  if (token.tag != mlwire::kFunction) return 0;
  for (int code = 1; code < static_cast<int>(std::size(kPacketHeads)); ++code) {
    if (head_is(link, token, kPacketHeads[code])) return code;
  }
  return 0;
}

// Reads one expression at the link's cursor without taking it: its end cursor, and
// its tokens re-encoded into `encoded` when that is given.
bool scan_expression(MLINK link, Cursor &end, std::vector<uint8_t> *encoded) {
  // A separate stack that starts empty, so the loop ends when this one expression is complete,
  // whatever heads are still open around it on the link.
  std::vector<uint32_t> open_args;
  Cursor at = link->read;
  do {
    Token token;
    if (!peek(link, at, token)) return false;
    if (token.tag == mlwire::kEnd) return wrong_type(link, "an expression");
    // The expression sits inside the heads already open on the link, so both stacks count towards
    // the depth.
    if (is_head(token) && !head_depth_ok(link, link->open_args.size() + open_args.size() + 1))
      return false;
    if (encoded != nullptr) {
      // A raw entry has no tag, so it is rewritten as an integer token, growing from 4 bytes to 9.
      // Other tokens are copied as they came; `start` lies after any messages, which leaves those
      // out.
      if (at.list_left > 0) {
        encoded->push_back(mlwire::kInteger);
        mlwire::append_i64(*encoded, token.integer);
      } else {
        encoded->insert(encoded->end(), link->in.begin() + static_cast<std::ptrdiff_t>(token.start),
                        link->in.begin() + static_cast<std::ptrdiff_t>(token.next.pos));
      }
    }
    mllink::note_start(open_args, token.tag == mlwire::kFunction, token.count);
    at = token.next;
  } while (!open_args.empty());
  end = at;
  return true;
}

int get_int32(MLINK link, int *value) {
  Token token;
  if (!next_token(link, token)) return 0;
  // Checked before anything is taken: 2147483648 fails here, and can still be read with
  // MLGetInteger64 once the error is cleared.
  if (token.tag != mlwire::kInteger || token.integer < INT32_MIN || token.integer > INT32_MAX)
    return wrong_type(link, "a 32-bit integer");
  if (value == nullptr) return fail(link, MLEBADARG, "a null output pointer", false);
  *value = static_cast<int>(token.integer);
  return take(link, token) ? 1 : 0;
}

int get_text(MLINK link, uint8_t tag, const char **text) {
  Token token;
  if (!next_token(link, token)) return 0;
  if (token.tag != tag) return wrong_type(link, tag == mlwire::kString ? "a string" : "a symbol");
  if (text == nullptr) return fail(link, MLEBADARG, "a null output pointer", false);
  // Copying comes before taking, so the text is still unread when memory runs out.
  const char *copy = copy_text(link, token);
  if (copy == nullptr) return 0;
  if (!take(link, token)) {
    release(link, copy);
    return 0;
  }
  *text = copy;
  return 1;
}

// Shared by MLTestHead and MLCheckFunction, which differ only in the type of the count. A match
// also enters the head, so its arguments come next. A mismatch takes nothing but sets MLEGSEQ,
// which has to be cleared before another head is tried.
template <typename Count>
int test_head(MLINK link, const char *head, Count *argument_count) {
  Token token;
  if (!next_token(link, token)) return 0;
  if (head == nullptr || argument_count == nullptr)
    return fail(link, MLEBADARG, "a null head or count pointer", false);
  if (!head_is(link, token, head)) return wrong_type(link, "the asked head");
  if (!take_head(link, token)) return 0;
  *argument_count = static_cast<Count>(token.count);
  return 1;
}

}  // namespace

extern "C" {

// Returns 1 only when a whole token is buffered, not at its first byte, because peek parses it
// fully. The token stays unread.
int MLWaitForLinkActivity(MLINK link) {
  Token token;
  return next_token(link, token) ? 1 : 0;
}

int MLGetType(MLINK link) {
  Token token;
  if (!next_token(link, token)) return MLTKERROR;
  switch (token.tag) {
    // An unopened list shows as a function; once its head has been read, its entries show as
    // MLTKINT.
    case mlwire::kFunction:
    case mlwire::kIntegerList:
      return MLTKFUNC;
    case mlwire::kInteger:
      return MLTKINT;
    case mlwire::kReal:
      return MLTKREAL;
    case mlwire::kString:
      return MLTKSTR;
    case mlwire::kSymbol:
      return MLTKSYM;
    // Only the end tag is left: messages were skipped on the way and parse_token fails on unknown
    // tags.
    default:
      return MLTKEND;
  }
}

int MLNextPacket(MLINK link) {
  if (!ready(link)) return 0;
  // Inside a packet everything through its end token goes; outside one, only an expression already
  // begun is finished.
  if (link->in_packet ? !skip_packet(link) : !skip_open_expression(link)) return 0;
  for (;;) {
    Token token;
    if (!next_token(link, token)) return 0;
    // End tokens with nothing before them are passed over, so an empty packet yields no code.
    if (token.tag == mlwire::kEnd) {
      link->read = token.next;
      continue;
    }
    // Set before the code is known. When the head is not a packet the token stays unread, and a
    // later MLNewPacket then drops it with everything up to the end token.
    link->in_packet = true;
    const int code = packet_code(link, token);
    if (code == 0) {
      wrong_type(link, "a packet");
      return 0;
    }
    return take_head(link, token) ? code : 0;
  }
}

int MLNewPacket(MLINK link) {
  if (link == nullptr || link->dead) return 0;
  // ready fails while an error is pending, so it is cleared first. Clearing can itself kill the
  // link when part of a spoiled expression was already sent, which the next line catches.
  MLClearError(link);
  if (!ready(link)) return 0;
  if (!link->in_packet) return 1;
  return skip_packet(link) ? 1 : 0;
}

int MLGetInteger(MLINK link, int *value) { return get_int32(link, value); }
int MLGetInteger32(MLINK link, int *value) { return get_int32(link, value); }

int MLGetInteger64(MLINK link, mlint64 *value) {
  Token token;
  if (!next_token(link, token)) return 0;
  if (token.tag != mlwire::kInteger) return wrong_type(link, "an integer");
  if (value == nullptr) return fail(link, MLEBADARG, "a null output pointer", false);
  *value = token.integer;
  return take(link, token) ? 1 : 0;
}

int MLGetReal64(MLINK link, double *value) {
  Token token;
  if (!next_token(link, token)) return 0;
  if (token.tag != mlwire::kReal) return wrong_type(link, "a real");
  if (value == nullptr) return fail(link, MLEBADARG, "a null output pointer", false);
  *value = token.real;
  return take(link, token) ? 1 : 0;
}

int MLGetString(MLINK link, const char **text) { return get_text(link, mlwire::kString, text); }
int MLGetSymbol(MLINK link, const char **name) { return get_text(link, mlwire::kSymbol, name); }
void MLReleaseString(MLINK link, const char *text) { release(link, text); }
void MLReleaseSymbol(MLINK link, const char *name) { release(link, name); }

int MLGetFunction(MLINK link, const char **head, int *argument_count) {
  Token token;
  if (!next_token(link, token)) return 0;
  if (!is_head(token)) return wrong_type(link, "a function");
  if (head == nullptr || argument_count == nullptr)
    return fail(link, MLEBADARG, "a null output pointer", false);
  const char *copy = nullptr;
  if (token.tag == mlwire::kFunction) {
    copy = copy_text(link, token);
  } else if (char *list = static_cast<char *>(hand_out(link, 5)); list != nullptr) {
    std::memcpy(list, "List", 5);
    copy = list;
  } else {
    fail(link, MLEMEM, "out of memory", false);
  }
  if (copy == nullptr) return 0;
  // The depth limit can still refuse the head, and the copy then has to go back.
  if (!take_head(link, token)) {
    release(link, copy);
    return 0;
  }
  *head = copy;
  *argument_count = static_cast<int>(token.count);
  return 1;
}

int MLGetIntegerList(MLINK link, int **data, long *count) {
  Token token;
  if (!next_token(link, token)) return 0;
  if (!head_is(link, token, "List")) return wrong_type(link, "an integer list");
  if (data == nullptr || count == nullptr)
    return fail(link, MLEBADARG, "a null output pointer", false);
  // The list counts as one nesting level although no head is pushed for it, as it does in take and
  // scan_expression.
  if (!head_depth_ok(link, link->open_args.size() + 1)) return 0;
  // The count was limited to 2^26 when parsed, so this is at most 256 MiB and cannot overflow a
  // 32-bit size_t.
  int *entries = static_cast<int *>(hand_out(link, sizeof(int) * token.count));
  if (entries == nullptr) return fail(link, MLEMEM, "out of memory", false);
  Cursor end = token.next;
  if (token.tag == mlwire::kIntegerList) {
    for (uint32_t i = 0; i < token.count; ++i)
      entries[i] = static_cast<int32_t>(mlwire::read_u32(&link->in[token.text + 4 * size_t{i}]));
  } else {
    // A List function qualifies only when every argument is a 32-bit integer;
    // otherwise nothing of it is taken.
    for (uint32_t i = 0; i < token.count; ++i) {
      Token entry;
      // Messages between the arguments are delivered here too. If the list is then refused they
      // stay delivered, and delivered_upto keeps a second reading from repeating them.
      bool read = peek(link, end, entry);
      if (read &&
          (entry.tag != mlwire::kInteger || entry.integer < INT32_MIN || entry.integer > INT32_MAX))
        read = wrong_type(link, "a list of 32-bit integers");
      if (!read) {
        release(link, entries);
        return 0;
      }
      entries[i] = static_cast<int>(entry.integer);
      end = entry.next;
    }
  }
  link->read = end;
  // In either encoding the whole list is one finished argument of the head around it.
  mllink::note_start(link->open_args, false, 0);
  *data = entries;
  *count = static_cast<long>(token.count);
  return 1;
}

void MLReleaseInteger32List(MLINK link, int *data, int) { release(link, data); }
void MLDisownIntegerList(MLINK link, int *data, long) { release(link, data); }

int MLTestHead(MLINK link, const char *head, int *argument_count) {
  return test_head(link, head, argument_count);
}

int MLCheckFunction(MLINK link, const char *head, long *argument_count) {
  return test_head(link, head, argument_count);
}

// The expression is scanned to its end before the destination is touched, so a source that fails
// midway leaves no partial expression there. An expression that cannot be written also counts as a
// lost part of whatever the destination has unfinished.
int MLTransferExpression(MLINK destination, MLINK source) {
  Token first;
  // Connects and compacts the source first; scan_expression uses peek alone and relies on both
  // being done.
  if (!next_token(source, first)) return 0;
  std::vector<uint8_t> encoded;
  Cursor end;
  try {
    if (!scan_expression(source, end, destination != nullptr ? &encoded : nullptr)) return 0;
  } catch (const std::bad_alloc &) {
    return fail(source, MLEMEM, "out of memory", false);
  }
  if (destination != nullptr) {
    if (!ready(destination)) {
      // The source has not moved yet, so the expression can still be read from it.
      lose_part(destination);
      return 0;
    }
    if (destination->piece_pending) {
      lose_part(destination);
      return fail(destination, MLEPSEQ, "a string in pieces is not finished", false);
    }
  }
  // Only now does the source move past the expression, which counts as one finished argument
  // there.
  source->read = end;
  mllink::note_start(source->open_args, false, 0);
  if (destination == nullptr) return 1;
  const size_t start = destination->out.size();
  try {
    destination->out.insert(destination->out.end(), encoded.begin(), encoded.end());
  } catch (const std::bad_alloc &) {
    lose_part(destination);
    return fail(destination, MLEMEM, "out of memory", false);
  }
  // However many tokens were copied, they form one complete part: the destination uses up one
  // argument and opens no head.
  mllink::note_put(destination, start, false, 0);
  return 1;
}

}  // extern "C"
