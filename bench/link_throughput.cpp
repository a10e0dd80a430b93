// Calls through the link with a client written on our own link layer, as a kernel would make
// them: a null call (MLOrbit of the point 1 in degree 1, no generators), a small orbit and a
// small canonicalisation (a Riemann tensor R^{ab}_{ab} with its strong generating set), each
// one call at a time (the round trip) and with a batch of calls in flight (the program serves
// them one after another; the throughput).
//
// The program is DRAVEL_PROGRAM, or ../service/dravel-linux64 next to this benchmark; the
// client listens on a loopback port and the program connects to it.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <mathlink.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine.h"
#include "program_path.h"

extern char** environ;

namespace {

using Ints = std::vector<int>;

int free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

// Reads one expression of the install stream and drops it; false at its closing symbol End.
bool skip_expression(MLINK link, bool* ended) {
  switch (MLGetType(link)) {
    case MLTKFUNC: {
      const char* head = nullptr;
      int count = 0;
      if (!MLGetFunction(link, &head, &count)) return false;
      MLReleaseSymbol(link, head);
      for (int i = 0; i < count; ++i) {
        if (!skip_expression(link, ended)) return false;
      }
      return true;
    }
    case MLTKSTR: {
      const char* text = nullptr;
      if (!MLGetString(link, &text)) return false;
      MLReleaseString(link, text);
      return true;
    }
    case MLTKSYM: {
      const char* name = nullptr;
      if (!MLGetSymbol(link, &name)) return false;
      *ended = std::strcmp(name, "End") == 0;
      MLReleaseSymbol(link, name);
      return true;
    }
    case MLTKINT: {
      int value = 0;
      return MLGetInteger(link, &value) != 0;
    }
    default:
      return false;
  }
}

// The program started and connected to our listening link, past its install stream.
class Client {
 public:
  Client() {
    signal(SIGPIPE, SIG_IGN);
    env_ = MLInitialize(nullptr);
    const std::string port = std::to_string(free_port());
    int error = 0;
    link_ = MLOpenString(env_, ("-linkmode listen -linkname " + port).c_str(), &error);
    if (link_ == nullptr) return;
    std::string program = program_path();
    char* argv[] = {program.data(),
                    const_cast<char*>("-linkmode"),
                    const_cast<char*>("connect"),
                    const_cast<char*>("-linkname"),
                    const_cast<char*>(port.c_str()),
                    nullptr};
    if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = -1;
    if (pid_ < 0 || !MLConnect(link_)) return;
    bool ended = false;
    while (!ended) {
      if (!skip_expression(link_, &ended)) return;
    }
    ready_ = true;
  }
  ~Client() {
    if (link_ != nullptr) {
      MLPutMessage(link_, MLTerminateMessage);
      MLFlush(link_);
      MLClose(link_);
    }
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    if (env_ != nullptr) MLDeinitialize(env_);
  }
  bool ready() const { return ready_; }
  MLINK link() const { return link_; }

 private:
  MLENV env_ = nullptr;
  MLINK link_ = nullptr;
  pid_t pid_ = -1;
  bool ready_ = false;
};

// A call: its index and arguments (integers and integer lists), put as a CallPacket.
struct Call {
  int index;
  std::vector<Ints> arguments;  // a one-entry list with is_integer set is put as an integer
  std::vector<bool> is_integer;
};

void put_call(MLINK link, const Call& call) {
  MLPutFunction(link, "CallPacket", 2);
  MLPutInteger(link, call.index);
  MLPutFunction(link, "List", static_cast<int>(call.arguments.size()));
  for (std::size_t a = 0; a < call.arguments.size(); ++a) {
    if (call.is_integer[a]) {
      MLPutInteger(link, call.arguments[a][0]);
    } else {
      MLPutIntegerList(link, call.arguments[a].data(), static_cast<long>(call.arguments[a].size()));
    }
  }
  MLEndPacket(link);
}

// Reads one answer: an expression with no packet head, then the end of the packet. As the wire
// format has it, MLNextPacket meets the answer's head, gives 0 and counts as inside a packet;
// after MLClearError the answer is read and MLNewPacket drops its end. The integers of the
// answer's lists go to lists.
bool read_value(MLINK link, Ints* lists) {
  switch (MLGetType(link)) {
    case MLTKFUNC: {
      int* data = nullptr;
      long count = 0;
      // An integer list first: it is most answers' body.
      if (MLGetIntegerList(link, &data, &count)) {
        lists->insert(lists->end(), data, data + count);
        MLReleaseInteger32List(link, data, static_cast<int>(count));
        return true;
      }
      MLClearError(link);
      const char* head = nullptr;
      int arguments = 0;
      if (!MLGetFunction(link, &head, &arguments)) return false;
      MLReleaseSymbol(link, head);
      for (int i = 0; i < arguments; ++i) {
        if (!read_value(link, lists)) return false;
      }
      return true;
    }
    case MLTKINT: {
      int value = 0;
      return MLGetInteger(link, &value) != 0;
    }
    case MLTKSYM: {
      const char* name = nullptr;
      if (!MLGetSymbol(link, &name)) return false;
      MLReleaseSymbol(link, name);
      return true;
    }
    default:
      return false;
  }
}

bool read_answer(MLINK link, Ints* lists) {
  lists->clear();
  if (MLNextPacket(link) != 0) return false;  // an answer is no packet
  MLClearError(link);
  return read_value(link, lists) && MLNewPacket(link);
}

Call null_call() { return {1, {{1}, {}, {1}}, {true, false, true}}; }

// The orbit of 1 under a 10-cycle and a transposition.
Call small_orbit() {
  Ints gens{2, 3, 4, 5, 6, 7, 8, 9, 10, 1, 2, 1, 3, 4, 5, 6, 7, 8, 9, 10};
  return {1, {{1}, gens, {10}}, {true, false, true}};
}

// MLCanonicalPerm of R^{ab}_{ab}: slots 1..4 and the sign pair, the names 1,2 and 3,4 paired.
Call small_canonical() {
  const int deg = 6;
  Ints gens{2, 1, 3, 4, 6, 5, /**/ 1, 2, 4, 3, 6, 5, /**/ 3, 4, 1, 2, 5, 6};
  Ints outbase(deg), GS;
  int bl = 0, m = 0;
  long long num = 0;
  dravel::schreier_sims(nullptr, 0, gens.data(), 3, deg, outbase.data(), &bl, GS, &m, &num);
  outbase.resize(bl);
  GS.resize(static_cast<std::size_t>(m) * deg);
  return {2,
          {{1, 3, 2, 4, 5, 6}, {deg}, {1}, outbase, GS, {}, {4}, {1, 2, 3, 4}, {1}, {}, {}},
          {false, true, true, false, false, false, false, false, false, false, false}};
}

void run(benchmark::State& state, const Call& call) {
  const int in_flight = static_cast<int>(state.range(0));
  Client client;
  if (!client.ready()) {
    state.SkipWithError("cannot start the program (set DRAVEL_PROGRAM)");
    return;
  }
  MLINK link = client.link();
  Ints answer;
  put_call(link, call);
  if (!read_answer(link, &answer) || answer.empty()) {
    state.SkipWithError("no answer from the program");
    return;
  }
  for (auto _ : state) {
    for (int c = 0; c < in_flight; ++c) put_call(link, call);
    MLFlush(link);
    for (int c = 0; c < in_flight; ++c) {
      if (!read_answer(link, &answer)) {
        state.SkipWithError("the link failed");
        return;
      }
    }
    benchmark::DoNotOptimize(answer.data());
  }
  state.SetItemsProcessed(state.iterations() * in_flight);
  state.counters["calls_per_s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * in_flight), benchmark::Counter::kIsRate);
}

void BM_NullCall(benchmark::State& state) { run(state, null_call()); }
void BM_SmallOrbit(benchmark::State& state) { run(state, small_orbit()); }
void BM_SmallCanonical(benchmark::State& state) { run(state, small_canonical()); }
// Arg: the calls in flight at once (1: one round trip per call).
BENCHMARK(BM_NullCall)->Arg(1)->Arg(64)->UseRealTime();
BENCHMARK(BM_SmallOrbit)->Arg(1)->Arg(64)->UseRealTime();
BENCHMARK(BM_SmallCanonical)->Arg(1)->Arg(64)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
