// The result writer of every remote function fed arbitrary argument values: its value checks,
// then the engine operation behind it when they pass, then its answer on a link.
//
// The first byte chooses the row (modulo the number of rows); the row's arguments follow,
// decoded as fuzz_support.h describes. Every list is handed over in a heap block of exactly
// its length, as the link hands them out, so that a read past its end is seen. A call over
// the work budget of fuzz_support.h is not made.
//
// Findings: anything the sanitizers report, a received list that the writer changed, and an
// answer that is not exactly one sound expression.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <tuple>

#include "fuzz_support.h"
#include "service.h"

namespace {

using fuzz::Input;
using fuzz::Integer;
using fuzz::List;

// The received lists of one call, and what they held before it.
struct Received {
  std::vector<std::unique_ptr<int[]>> blocks;
  std::vector<std::vector<int>> before;
  fuzz::WorkBudget budget;

  bool unchanged() const {
    for (size_t i = 0; i < blocks.size(); ++i) {
      if (!std::equal(before[i].begin(), before[i].end(), blocks[i].get())) return false;
    }
    return true;
  }
};

template <class Kind>
auto decode(Input &in, Received &received);

template <>
auto decode<Integer>(Input &in, Received &received) {
  const int value = fuzz::decode_int(in);
  received.budget.integer(value);
  return std::tuple<int>{value};
}

template <>
auto decode<List>(Input &in, Received &received) {
  std::vector<int> entries = fuzz::decode_list(in);
  received.budget.list(entries.size());
  auto block = std::make_unique<int[]>(entries.size());
  std::copy(entries.begin(), entries.end(), block.get());
  int *data = block.get();
  received.blocks.push_back(std::move(block));
  received.before.push_back(std::move(entries));
  return std::tuple<int *, long>{data, static_cast<long>(received.before.back().size())};
}

// Decodes the row's arguments and runs the writer on them; false when the call was too
// costly to make.
template <auto writer, class... Kinds>
bool call(Input &in, Received &received) {
  // Braces decode the arguments in pattern order.
  std::tuple<decltype(decode<Kinds>(in, received))...> parts{decode<Kinds>(in, received)...};
  if (received.budget.exceeded()) return false;
  std::apply([](auto &...part) { std::apply(writer, std::tuple_cat(part...)); }, parts);
  return true;
}

using Caller = bool (*)(Input &, Received &);

// One caller per offered row, from the template.
const Caller kCallers[] = {
#define DRAVEL_ROW(index, writer, pattern, argument_names, ...) call<writer, __VA_ARGS__>,
#include "template"
#undef DRAVEL_ROW
};
constexpr size_t kRows = std::size(kCallers);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Input in(data, size);
  const size_t row = in.byte() % kRows;

  fuzz::PeerLink peer(fuzz::with_handshake(nullptr, 0));
  MLINK link = peer.link();
  if (!MLConnect(link)) fuzz::finding("a valid handshake did not connect");
  stdlink = link;

  Received received;
  if (!kCallers[row](in, received)) return 0;
  if (!received.unchanged()) fuzz::finding("a writer changed a received list");
  MLEndPacket(link);

  const fuzz::Bytes &out = peer.close();
  size_t pos = sizeof mlwire::kHandshake;
  if (!fuzz::skip_expression(out, pos)) fuzz::finding("the answer is no sound expression");
  if (pos + 1 != out.size() || out[pos] != mlwire::kEnd)
    fuzz::finding("the answer is not one expression and the end of the packet");
  return 0;
}
