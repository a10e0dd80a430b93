// The service fed arbitrary call packets over a link: the packet loop MLAnswer reads them and
// dispatches each through MLDoCallPacket, as the program does.
//
// The bytes describe packets one after another. Each starts with a control byte:
//   bits 0-2  the index: 0-3 an integer value (decoded), 4 a 64-bit integer, 5 a string,
//             6 a symbol, 7 a list
//   bit 3     the arguments come under another head than List
//   bit 4     one argument more or fewer than the row has (the next byte says which)
//   bit 5     lists travel as List functions of integer tokens instead of list tokens
//   bit 6     each argument's kind is read from the bytes instead of the row's
//   bit 7     a message may stand before each token (a byte decides which)
// then the values of the arguments of the row the index names (the index modulo the number of
// rows when it names none), decoded as fuzz_support.h describes. A control byte 0xFF instead
// brings raw bytes: a length byte and that many bytes, as they are. A packet over the work
// budget of fuzz_support.h is left out.
//
// Findings: anything the sanitizers report, a list the readers did not give back, and an
// answer that is not one whole expression followed by the end of its packet.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "link_peer.h"
#include "service.h"

namespace {

using fuzz::Input;

using fuzz::Integer;
using fuzz::List;

// The argument kinds of the offered rows, from the template.
const char *const kRowKinds[] = {
#define DRAVEL_ROW(index, writer, pattern, argument_names, ...) fuzz::kinds_of<__VA_ARGS__>(),
#include "template"
#undef DRAVEL_ROW
};
constexpr int kRows = static_cast<int>(std::size(kRowKinds));

// Bounds what one input puts on the link, well inside what the far end buffers.
constexpr size_t kMaxStream = 1u << 18;
constexpr int kMaxPackets = 16;

class Encoder {
 public:
  Encoder(Input &in, bool messages) : in_(in), messages_(messages) {}

  linktest::Wire &wire() { return wire_; }

  // A message before the next token, when the packet asks for them.
  void maybe_message() {
    if (!messages_) return;
    const uint8_t b = in_.byte();
    if (b >= 16) return;
    // Mostly interrupt and abort, which leave the link serving; now and then the terminate
    // message, and codes nobody knows.
    static constexpr int kCodes[] = {2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 1, 0, 99, -1};
    wire_.M(kCodes[b], static_cast<int32_t>(b));
  }

  const fuzz::WorkBudget &budget() const { return budget_; }

  void integer(int64_t value) {
    maybe_message();
    wire_.I(value);
    budget_.integer(static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX)));
  }

  void list(const std::vector<int> &entries, bool as_function) {
    budget_.list(entries.size());
    maybe_message();
    if (!as_function) {
      wire_.L(entries);
      return;
    }
    wire_.F("List", static_cast<uint32_t>(entries.size()));
    for (int entry : entries) integer(entry);
  }

  void head(const char *name, uint32_t count) {
    maybe_message();
    wire_.F(name, count);
  }

  // One argument of the given kind; kinds beyond I and L are tokens no reader takes.
  void argument(char kind, bool lists_as_functions) {
    switch (kind) {
      case 'I':
        integer(fuzz::decode_int(in_));
        break;
      case 'L':
        list(fuzz::decode_list(in_), lists_as_functions);
        break;
      case 'R':
        maybe_message();
        wire_.R(fuzz::decode_int(in_) * 0.5);
        break;
      case 'S':
        maybe_message();
        wire_.S("3");
        break;
      case 'Y':
        maybe_message();
        wire_.Y("x");
        break;
      default:  // a list of lists
        head("List", 1);
        list(fuzz::decode_list(in_), lists_as_functions);
        break;
    }
  }

 private:
  Input &in_;
  bool messages_;
  linktest::Wire wire_;
  fuzz::WorkBudget budget_;
};

fuzz::Bytes encode_packets(Input &in) {
  linktest::Wire all;
  for (int packet = 0; packet < kMaxPackets && !in.empty() && all.bytes.size() < kMaxStream;
       ++packet) {
    const uint8_t control = in.byte();
    if (control == 0xFF) {
      const uint8_t length = in.byte();
      for (int i = 0; i < length; ++i) all.bytes.push_back(in.byte());
      continue;
    }
    Encoder out(in, control & 0x80);
    out.head("CallPacket", 2);

    int64_t index = 0;
    switch (control & 7) {
      case 4:
        index = static_cast<int64_t>(in.u64());
        out.integer(index);
        break;
      case 5:
        out.argument('S', false);
        break;
      case 6:
        out.argument('Y', false);
        break;
      case 7:
        out.list({static_cast<int>(in.byte())}, false);
        break;
      default:
        index = fuzz::decode_int(in);
        out.integer(index);
        break;
    }
    const int row = static_cast<int>(((index % kRows) + kRows) % kRows);
    const std::string kinds = kRowKinds[row];

    int count = static_cast<int>(kinds.size());
    if (control & 0x10) count += in.byte() % 2 == 0 ? -1 : 1;
    out.head(control & 0x08 ? "Sequence" : "List", static_cast<uint32_t>(count));
    static constexpr char kAnyKind[] = {'I', 'L', 'R', 'S', 'Y', 'N'};
    for (int i = 0; i < count; ++i) {
      char kind = i < static_cast<int>(kinds.size()) ? kinds[i] : 'I';
      if (control & 0x40) kind = kAnyKind[in.byte() % std::size(kAnyKind)];
      out.argument(kind, control & 0x20);
    }
    out.maybe_message();
    out.wire().E();
    if (!out.budget().exceeded()) all.raw(out.wire().bytes);
  }
  return all.bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Input in(data, size);
  const fuzz::Bytes packets = encode_packets(in);
  fuzz::PeerLink peer(fuzz::with_handshake(packets.data(), packets.size()));
  MLINK link = peer.link();
  MLDone = 0;
  MLAbort = 0;
  MLSetMessageHandler(link, dravel::link::make_handler(nullptr, MLDefaultHandler));
  if (!MLConnect(link)) fuzz::finding("a valid handshake did not connect");
  MLAnswer(link);
  // The readers give back every list they obtained, on every path.
  if (!link->handed_out.empty()) fuzz::finding("a received list was not given back");
  // Every answer went out whole, each followed by the end of its packet: the far end never
  // fails to take what is written, so nothing may be cut short.
  const fuzz::Bytes &out = peer.close();
  for (size_t pos = sizeof mlwire::kHandshake; pos < out.size(); ++pos) {
    if (!fuzz::skip_expression(out, pos) || pos >= out.size() || out[pos] != mlwire::kEnd)
      fuzz::finding("an answer was cut short or not ended");
  }
  return 0;
}
