// Installation and call dispatch, expanded from the remote-function template.
//
// Every table here (the install rows, `tramps_`, `evalstrs`) and every argument reader
// (`tr_0`, `tr_1`, ...) comes from service/template; a row's strings and argument kinds are
// written nowhere else.
#include <cstring>
#include <tuple>
#include <utility>

#include "service.h"

MLINK stdlink = nullptr;

namespace {

// ---- argument kinds of the template ------------------------------------------------------

// An integer argument: read with MLGetInteger, handed to the writer as one int.
struct Integer {
  int value = 0;

  int read(MLINK link) { return MLGetInteger(link, &value); }
  void give_back(MLINK) {}
  std::tuple<int> as_parameters() const { return {value}; }
};

// A list argument: read with MLGetIntegerList, handed to the writer as its array and its
// machine-word length, and given back to the link once the writer is done with it.
struct List {
  int* data = nullptr;
  dravel::link::list_length length = 0;

  int read(MLINK link) { return MLGetIntegerList(link, &data, &length); }
  void give_back(MLINK link) { dravel::link::release_list(link, data, length); }
  std::tuple<int*, dravel::link::list_length> as_parameters() const { return {data, length}; }
};

// The argument reader of one row: reads the arguments in pattern order, stopping at the
// first that fails; when all arrived and the rest of the packet is dropped, runs the writer.
// Lists are given back last-read first, on every path, also after a failed read.
// Returns 1 when the writer ran.
template <auto writer, class... Kinds, std::size_t... I>
int read_and_answer(MLINK link, std::index_sequence<I...>) {
  constexpr std::size_t count = sizeof...(Kinds);
  std::tuple<Kinds...> arguments;
  std::size_t obtained = 0;
  // The fold over && stops at the first read that fails.
  bool all_read = ((std::get<I>(arguments).read(link) && (++obtained, true)) && ...);
  int result = 0;
  if (all_read && MLNewPacket(link)) {
    std::apply(writer, std::tuple_cat(std::get<I>(arguments).as_parameters()...));
    result = 1;
  }
  // Give back in reverse: the comma fold visits I = 0, 1, ... so it names count-1-I.
  (((count - 1 - I) < obtained ? std::get<count - 1 - I>(arguments).give_back(link) : void()), ...);
  return result;
}

template <auto writer, class... Kinds>
int read_and_answer(MLINK link) {
  return read_and_answer<writer, Kinds...>(link, std::index_sequence_for<Kinds...>{});
}

template <class... Kinds>
constexpr int argument_count() {
  return static_cast<int>(sizeof...(Kinds));
}

// ---- the expansions of the template ------------------------------------------------------

// The readers tr_<index>.
#define DRAVEL_ROW(index, writer, pattern, argument_names, ...) \
  int tr_##index(MLINK link) { return read_and_answer<writer, __VA_ARGS__>(link); }
#include "template"
#undef DRAVEL_ROW

struct install_row {
  int index;
  const char* pattern;
  const char* argument_names;
};

const install_row install_rows[] = {
#define DRAVEL_ROW(index, writer, pattern, argument_names, ...) {index, pattern, argument_names},
#include "template"
#undef DRAVEL_ROW
};

constexpr int offered_rows = static_cast<int>(sizeof install_rows / sizeof install_rows[0]);
static_assert(offered_rows == DRAVEL_ROW_COUNT, "the template offers DRAVEL_ROW_COUNT rows");

// A row's index is its position; the kernel calls by index, so a misnumbered row would
// answer another function's calls.
constexpr bool indices_are_positions() {
  int position = 0;
  for (int index : {
#define DRAVEL_ROW(index, writer, pattern, argument_names, ...) index,
#include "template"
#undef DRAVEL_ROW
       }) {
    if (index != position++) return false;
  }
  return true;
}
static_assert(indices_are_positions(), "template rows are numbered by their position");

// One evaluate-string group per row, each the empty string, and the table's end.
const char* const evalstrs[] = {
#define DRAVEL_ROW(index, writer, pattern, argument_names, ...) "", nullptr,
#include "template"
#undef DRAVEL_ROW
    nullptr};

int definepattern_(MLINK link, const char* pattern, const char* argument_names, int index) {
  MLPutFunction(link, "DefineExternal", 3);
  MLPutString(link, pattern);
  MLPutString(link, argument_names);
  MLPutInteger(link, index);
  return MLError(link) == MLEOK;
}

// Puts the strings of evaluate-string group `group` as one string expression; 0 when there
// is no such group.
int doevalstr_(MLINK link, int group) {
  const char* const* entry = evalstrs;
  for (int skipped = 0; skipped < group && *entry != nullptr; ++skipped) {
    while (*entry++ != nullptr) {
    }
  }
  if (*entry == nullptr) return 0;

  long bytes_to_come = 0;
  for (const char* const* piece = entry; *piece != nullptr; ++piece) {
    bytes_to_come += static_cast<long>(std::strlen(*piece));
  }
  MLPutNext(link, MLTKSTR);
  for (const char* const* piece = entry; *piece != nullptr; ++piece) {
    long length = static_cast<long>(std::strlen(*piece));
    bytes_to_come -= length;
    MLPut8BitCharacters(link, bytes_to_come, reinterpret_cast<const unsigned char*>(*piece),
                        length);
  }
  return MLError(link) == MLEOK;
}

// The dispatch table. Not const: MLDoCallPacket_ takes the table by a plain pointer.
dispatch_entry tramps_[] = {
#define DRAVEL_ROW(index, writer, pattern, argument_names, ...) \
  {argument_count<__VA_ARGS__>(), 0, tr_##index, #writer},
#include "template"
#undef DRAVEL_ROW
};

}  // namespace

int MLInstall(MLINK link) {
  int sound = MLConnect(link);
  for (int row = 0; sound && row < offered_rows; ++row) {
    const install_row& entry = install_rows[row];
    sound = definepattern_(link, entry.pattern, entry.argument_names, entry.index);
    if (sound) sound = doevalstr_(link, entry.index);
  }
  if (sound) sound = MLPutSymbol(link, "End");
  if (sound) sound = MLFlush(link);
  return sound;
}

int MLDoCallPacket(MLINK link) { return MLDoCallPacket_(link, tramps_, offered_rows); }

int MLDoCallPacket_(MLINK link, dispatch_entry* table, int table_size) {
  int outcome = 0;
  int index = 0;
  if (MLGetInteger(link, &index) && index >= 0 && index < table_size) {
    const dispatch_entry& entry = table[index];
    long count = 0;
    bool shape_ok =
        entry.argument_count < 0 ||
        (dravel::link::test_head(link, "List", &count) &&
         (entry.count_is_minimum ? count >= entry.argument_count : count == entry.argument_count));
    if (shape_ok) {
      stdlink = link;
      outcome = entry.reader(link);
    }
  }
  // A call that could not be read is answered with the bare symbol, provided the link can
  // still carry it; otherwise the packet is left as it is and the loop sees the error.
  if (!outcome) outcome = MLClearError(link) && MLPutSymbol(link, "$Failed");
  return outcome && MLEndPacket(link) && MLNewPacket(link);
}
