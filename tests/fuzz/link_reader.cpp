// The link layer's reader fed arbitrary bytes. The first byte gives the length of a script
// of read operations (its low four bits) and whether the bytes bring their own handshake
// (its top bit); the script follows, then the stream. The script is run in a loop until
// the link dies or a bound of steps is reached, as a peer of any kind might drive it.
//
// Findings: anything the sanitizers report, a valid handshake that does not connect, a
// buffer handed out and released that the link still counts, and a read that hands out a
// value it did not check (an integer list longer than its limit, a string without its end).
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"

namespace {

int messages_seen = 0;
void count_message(MLINK, int, int) { ++messages_seen; }

// Run when the script is empty: the reads the service itself makes.
constexpr uint8_t kDefaultScript[] = {0, 1, 3, 2, 2, 1, 4, 0, 5};
constexpr int kMaxSteps = 256;

// One read operation; the low four bits of `op` choose it.
void run(MLINK link, uint8_t op) {
  switch (op & 15) {
    case 0:
      MLNextPacket(link);
      break;
    case 1: {
      int value;
      MLGetInteger(link, &value);
      break;
    }
    case 2: {
      int *data = nullptr;
      long count = -1;
      if (MLGetIntegerList(link, &data, &count)) {
        if (count < 0 || count > static_cast<long>(mlwire::kMaxCount)) fuzz::finding("list length");
        // Every entry must be readable: the sanitizers see a short buffer.
        volatile unsigned sum = 0;
        for (long i = 0; i < count; ++i) sum = sum + static_cast<unsigned>(data[i]);
        if (op & 0x20)
          MLDisownIntegerList(link, data, count);
        else
          MLReleaseInteger32List(link, data, static_cast<int>(count));
      }
      break;
    }
    case 3: {
      int count = -1;
      if (MLTestHead(link, "List", &count) && count < 0) fuzz::finding("head count");
      break;
    }
    case 4:
      MLNewPacket(link);
      break;
    case 5:
      MLTransferExpression(link, link);
      break;
    case 6:
      MLTransferExpression(nullptr, link);
      break;
    case 7: {
      const char *text = nullptr;
      if (MLGetString(link, &text)) {
        if (std::strlen(text) > mlwire::kMaxText) fuzz::finding("string length");
        MLReleaseString(link, text);
      }
      break;
    }
    case 8: {
      const char *name = nullptr;
      if (MLGetSymbol(link, &name)) MLReleaseSymbol(link, name);
      break;
    }
    case 9: {
      const char *head = nullptr;
      int count;
      if (MLGetFunction(link, &head, &count)) MLReleaseSymbol(link, head);
      break;
    }
    case 10: {
      long count = -1;
      if (MLCheckFunction(link, "CallPacket", &count) && count < 0) fuzz::finding("head count");
      break;
    }
    case 11: {
      mlint64 value;
      MLGetInteger64(link, &value);
      break;
    }
    case 12: {
      double value;
      MLGetReal64(link, &value);
      break;
    }
    case 13:
      MLGetType(link);
      break;
    case 14:
      MLWaitForLinkActivity(link);
      break;
    default:
      // A put between reads: the answer of a call is written while the call is read.
      MLPutInteger(link, 1);
      if (op & 0x20) MLEndPacket(link);
      break;
  }
  // A failed read leaves a clearable error; the service clears it, and so do we unless the
  // script asks to go on with the error in place.
  if (!(op & 0x10) && MLError(link) != MLEOK) MLClearError(link);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const size_t script_length = std::min<size_t>(data[0] & 15, size - 1);
  const bool own_handshake = data[0] & 0x80;
  const uint8_t *script = data + 1;
  const uint8_t *stream = script + script_length;
  const size_t stream_size = size - 1 - script_length;

  fuzz::PeerLink peer(own_handshake ? fuzz::Bytes(stream, stream + stream_size)
                                    : fuzz::with_handshake(stream, stream_size));
  MLINK link = peer.link();
  MLSetMessageHandler(link, count_message);
  const bool handshake_ok =
      stream_size >= 8 && std::memcmp(stream, mlwire::kHandshake, sizeof mlwire::kHandshake) == 0;
  if (!MLConnect(link)) {
    if (!own_handshake || handshake_ok) fuzz::finding("a valid handshake did not connect");
    return 0;
  }
  for (int step = 0; step < kMaxSteps && !link->dead; ++step) {
    const uint8_t op = script_length > 0 ? script[step % script_length]
                                         : kDefaultScript[step % sizeof kDefaultScript];
    run(link, op);
  }
  // Every buffer the reads handed out was given back above.
  if (!link->handed_out.empty()) fuzz::finding("a released buffer is still counted");
  return 0;
}
