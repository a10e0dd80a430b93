// Small MLCanonicalPerm calls through the link, and the same canonicalisation in-process, so
// that the link's share of a call's cost shows: a Riemann tensor R^{ab}_{ab} (four slots and
// the sign pair, two dummy pairs, slot symmetries given as a strong generating set).
//
// The link case starts the built program (DRAVEL_PROGRAM, or ../service/dravel-linux64 next
// to this benchmark) and plays the kernel over a loopback socket, written from the wire
// format directly: each iteration sends one call packet and reads the whole answer.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine.h"
#include "program_path.h"

extern char** environ;

namespace {

using Ints = std::vector<int>;

// ---- the case -------------------------------------------------------------------------------

struct Riemann {
  int deg = 6;
  Ints perm{1, 3, 2, 4, 5, 6};  // slot -> name: names 1, 2 and 3, 4 are the dummy pairs
  Ints base;
  Ints GS;
  Ints vds{4};
  Ints dummies{1, 2, 3, 4};
  Ints mQ{1};

  Riemann() {
    // Antisymmetry of each slot pair and symmetry under exchanging the pairs.
    Ints gens{2, 1, 3, 4, 6, 5, /**/ 1, 2, 4, 3, 6, 5, /**/ 3, 4, 1, 2, 5, 6};
    Ints outbase(deg);
    int bl = 0;
    int m = 0;
    long long num = 0;
    dravel::schreier_sims(nullptr, 0, gens.data(), 3, deg, outbase.data(), &bl, GS, &m, &num);
    base.assign(outbase.begin(), outbase.begin() + bl);
  }
};

const Riemann& riemann() {
  static const Riemann r;
  return r;
}

Ints canonicalise_in_process(const Riemann& r) {
  // As the result writer does: the engine edits its own copies of the set lists.
  Ints vds = r.vds;
  Ints dummies = r.dummies;
  Ints cperm(r.deg);
  dravel::canonical_perm_ext(r.perm.data(), r.deg, 1, r.base.data(), int(r.base.size()),
                             r.GS.data(), int(r.GS.size()) / r.deg, nullptr, 0, vds.data(),
                             int(vds.size()), dummies.data(), int(dummies.size()), r.mQ.data(),
                             nullptr, 0, nullptr, 0, cperm.data());
  return cperm;
}

// ---- the kernel's side of the wire ----------------------------------------------------------

class Wire {
 public:
  explicit Wire(int fd) : fd_(fd) {}

  void function(const char* head, std::uint32_t count) {
    out_.push_back('F');
    u32(count);
    text(head);
  }
  void integer(std::int64_t value) {
    out_.push_back('I');
    raw(&value, 8);
  }
  void list(const Ints& values) {
    out_.push_back('L');
    u32(static_cast<std::uint32_t>(values.size()));
    raw(values.data(), values.size() * 4);
  }
  void end() { out_.push_back('E'); }
  bool flush() {
    bool ok = write_all(out_.data(), out_.size());
    out_.clear();
    return ok;
  }

  // Reads one whole expression; the integers of its integer lists go to `lists`.
  bool expression(Ints* lists) {
    char tag = 0;
    if (!read_all(&tag, 1)) return false;
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    switch (tag) {
      case 'F':
        if (!read_all(&a, 4) || !read_all(&b, 4) || !skip(b)) return false;
        for (std::uint32_t i = 0; i < a; ++i) {
          if (!expression(lists)) return false;
        }
        return true;
      case 'I':
      case 'R':
        return skip(8);
      case 'S':
      case 'Y':
        return read_all(&a, 4) && skip(a);
      case 'L': {
        if (!read_all(&a, 4)) return false;
        std::size_t at = lists->size();
        lists->resize(at + a);
        return read_all(lists->data() + at, a * 4ul);
      }
      case 'M':
        return skip(8) && expression(lists);
      default:
        return false;
    }
  }
  bool end_of_packet() {
    char tag = 0;
    return read_all(&tag, 1) && tag == 'E';
  }

  bool write_all(const void* data, std::size_t length) {
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
      ssize_t n = ::write(fd_, p, length);
      if (n <= 0) return false;
      p += n;
      length -= static_cast<std::size_t>(n);
    }
    return true;
  }
  // Reads are buffered, so that the kernel's side costs one system call per answer, as the
  // program's side does.
  bool read_all(void* data, std::size_t length) {
    char* p = static_cast<char*>(data);
    while (length > 0) {
      if (in_at_ == in_.size() && !fill()) return false;
      std::size_t piece = std::min(length, in_.size() - in_at_);
      std::memcpy(p, in_.data() + in_at_, piece);
      in_at_ += piece;
      p += piece;
      length -= piece;
    }
    return true;
  }

 private:
  void u32(std::uint32_t value) { raw(&value, 4); }
  void text(const char* s) {
    u32(static_cast<std::uint32_t>(std::strlen(s)));
    raw(s, std::strlen(s));
  }
  void raw(const void* data, std::size_t length) {
    const char* p = static_cast<const char*>(data);
    out_.insert(out_.end(), p, p + length);
  }
  bool skip(std::size_t length) {
    char sink[256];
    while (length > 0) {
      std::size_t piece = length < sizeof sink ? length : sizeof sink;
      if (!read_all(sink, piece)) return false;
      length -= piece;
    }
    return true;
  }

  bool fill() {
    pollfd waiting{fd_, POLLIN, 0};
    if (poll(&waiting, 1, 30000) != 1) return false;
    in_.resize(1 << 16);
    ssize_t n = ::read(fd_, in_.data(), in_.size());
    in_.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    in_at_ = 0;
    return n > 0;
  }

  int fd_;
  std::vector<char> out_;
  std::vector<char> in_;
  std::size_t in_at_ = 0;
};

// The program, started and connected, past its install stream.
struct Service {
  pid_t pid = -1;
  int fd = -1;
  Wire wire{-1};

  bool start() {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      close(listener);
      return false;
    }
    std::string program = program_path();
    std::string port = std::to_string(ntohs(address.sin_port));
    char* argv[] = {program.data(),
                    const_cast<char*>("-linkmode"),
                    const_cast<char*>("connect"),
                    const_cast<char*>("-linkname"),
                    port.data(),
                    nullptr};
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
      pid = -1;
      close(listener);
      return false;
    }
    pollfd waiting{listener, POLLIN, 0};
    fd = poll(&waiting, 1, 30000) == 1 ? accept(listener, nullptr, nullptr) : -1;
    close(listener);
    if (fd < 0) return false;
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

    const char handshake[8] = {'D', 'L', 'N', 'K', 1, 0, 0, 0};
    char reply[8];
    wire = Wire(fd);
    if (!wire.write_all(handshake, 8) || !wire.read_all(reply, 8)) return false;
    if (std::memcmp(reply, handshake, 8) != 0) return false;
    // Install stream: DefineExternal[...] and one string per function, then the symbol End.
    for (;;) {
      char tag = 0;
      if (!wire.read_all(&tag, 1)) return false;
      if (tag == 'Y') {
        std::uint32_t n = 0;
        char name[3];
        return wire.read_all(&n, 4) && n == 3 && wire.read_all(name, 3);
      }
      Ints unused;
      std::uint32_t count = 0, name_length = 0;
      std::vector<char> name;
      if (tag != 'F' || !wire.read_all(&count, 4) || !wire.read_all(&name_length, 4)) return false;
      name.resize(name_length);
      if (!wire.read_all(name.data(), name_length)) return false;
      for (std::uint32_t i = 0; i < count; ++i) {
        if (!wire.expression(&unused)) return false;
      }
      if (!wire.expression(&unused)) return false;  // the string after DefineExternal
    }
  }

  void stop() {
    if (fd >= 0) {
      const char terminate[9] = {'M', 1, 0, 0, 0, 0, 0, 0, 0};
      wire.write_all(terminate, sizeof terminate);
      close(fd);
    }
    if (pid > 0) {
      int status = 0;
      waitpid(pid, &status, 0);
    }
  }
};

// One call: CallPacket[2, {perm, deg, SGSQ, base, GS, freeps, vds, dummies, mQ, vrs, repes}].
bool call_through_link(Wire& wire, const Riemann& r, Ints* images) {
  wire.function("CallPacket", 2);
  wire.integer(2);
  wire.function("List", 11);
  wire.list(r.perm);
  wire.integer(r.deg);
  wire.integer(1);
  const Ints none;
  for (const Ints* list : {&r.base, &r.GS, &none, &r.vds, &r.dummies, &r.mQ, &none, &none}) {
    wire.list(*list);
  }
  wire.end();
  images->clear();
  return wire.flush() && wire.expression(images) && wire.end_of_packet();
}

void BM_CanonicalPermThroughLink(benchmark::State& state) {
  signal(SIGPIPE, SIG_IGN);
  const Riemann& r = riemann();
  Service service;
  if (!service.start()) {
    service.stop();
    state.SkipWithError("cannot start the program (set DRAVEL_PROGRAM)");
    return;
  }
  Wire& wire = service.wire;
  Ints images;
  if (!call_through_link(wire, r, &images) || images != canonicalise_in_process(r)) {
    service.stop();
    state.SkipWithError("the program's answer differs from the engine's");
    return;
  }
  for (auto _ : state) {
    if (!call_through_link(wire, r, &images)) {
      state.SkipWithError("the link failed");
      break;
    }
    benchmark::DoNotOptimize(images.data());
  }
  state.SetItemsProcessed(state.iterations());
  service.stop();
}
BENCHMARK(BM_CanonicalPermThroughLink)->UseRealTime();

void BM_CanonicalPermInProcess(benchmark::State& state) {
  const Riemann& r = riemann();
  for (auto _ : state) {
    Ints cperm = canonicalise_in_process(r);
    benchmark::DoNotOptimize(cperm.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CanonicalPermInProcess);

}  // namespace

BENCHMARK_MAIN();
