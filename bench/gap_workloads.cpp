// The engine's side of the comparison with GAP (bench/gap/compare.py): runs one workload,
// read from a file that the script also turns into GAP code, and prints its time per call.
//
//   bench_gap_workloads OP FILE MIN_SECONDS
//     OP schreier_sims   Schreier-Sims of the generators with the given base
//        set_stabilizer  stabiliser of the point set, given the strong generating set that
//                        Schreier-Sims makes for the base (made before timing)
//        basechange      stabiliser chain and base change to the reversed base of that set
//   FILE: "n N", "base P...", "points P...", then one "gen I..." line per generator.
//
// Output, one line: "time SECONDS_PER_CALL calls CALLS orbits L1 L2 ...", the basic orbit
// lengths of the result (the group for Schreier-Sims and the base change, the stabiliser
// for the set stabiliser), whose product the script compares with GAP's group order, and for
// the last two " sgsbase P..." (the base of the strong generating set worked on, which the
// script gives GAP's chain too). Then the VmHWM line of /proc/self/status.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine.h"

namespace {

struct Workload {
  int n = 0;
  std::vector<int> base, points, gens;
};

bool read_workload(const char* path, Workload& w) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    std::vector<int>* into = key == "base"     ? &w.base
                             : key == "points" ? &w.points
                             : key == "gen"    ? &w.gens
                                               : nullptr;
    if (key == "n") words >> w.n;
    for (int x; into != nullptr && words >> x;) into->push_back(x);
  }
  return w.n > 0 && !w.gens.empty() && w.gens.size() % w.n == 0;
}

struct Sgs {
  std::vector<int> base, gens;
  int m = 0;
};

Sgs schreier_sims(const std::vector<int>& base, const std::vector<int>& gens, int n) {
  Sgs s;
  s.base.resize(n);
  int bl = 0;
  long long num = 0;
  dravel::schreier_sims(base.data(), static_cast<int>(base.size()), gens.data(),
                        static_cast<int>(gens.size()) / n, n, s.base.data(), &bl, s.gens, &s.m,
                        &num);
  s.base.resize(bl);
  s.gens.resize(static_cast<size_t>(s.m) * n);
  return s;
}

// Basic orbit lengths of the group of a strong generating set, level by level.
std::vector<int> orbit_lengths(const std::vector<int>& base, const std::vector<int>& gens, int n) {
  std::vector<int> lengths, level = gens, orbit(n);
  for (int b : base) {
    const int m = static_cast<int>(level.size()) / n;
    if (m == 0) break;
    int len = 0;
    dravel::one_orbit(b, level.data(), m, n, orbit.data(), &len);
    lengths.push_back(len);
    int kept = 0;
    dravel::stabilizer(&b, 1, level.data(), m, n, level.data(), &kept);
    level.resize(static_cast<size_t>(kept) * n);
  }
  return lengths;
}

template <typename Call>
double seconds_per_call(double min_seconds, long& calls, Call call) {
  using clock = std::chrono::steady_clock;
  calls = 0;
  const auto start = clock::now();
  double elapsed = 0;
  do {
    call();
    ++calls;
    elapsed = std::chrono::duration<double>(clock::now() - start).count();
  } while (elapsed < min_seconds);
  return elapsed / static_cast<double>(calls);
}

}  // namespace

int main(int argc, char** argv) {
  Workload w;
  if (argc != 4 || !read_workload(argv[2], w)) {
    std::fprintf(stderr, "usage: %s schreier_sims|set_stabilizer|basechange FILE MIN_SECONDS\n",
                 argv[0]);
    return 2;
  }
  const std::string op = argv[1];
  const double min_seconds = std::atof(argv[3]);
  const int n = w.n;
  long calls = 0;
  double per_call = 0;
  std::vector<int> lengths, sgs_base;

  if (op == "schreier_sims") {
    Sgs s;
    per_call = seconds_per_call(min_seconds, calls, [&] { s = schreier_sims(w.base, w.gens, n); });
    lengths = orbit_lengths(s.base, s.gens, n);
  } else if (op == "set_stabilizer") {
    const Sgs s = schreier_sims(w.base, w.gens, n);
    sgs_base = s.base;
    std::vector<int> marks(n, 0);
    for (int p : w.points) marks[p - 1] = 1;
    std::vector<int> K;
    int Km = 0;
    per_call = seconds_per_call(min_seconds, calls, [&] {
      K.assign(s.gens.size(), 0);
      long long count = 0;
      dravel::search(s.base.data(), static_cast<int>(s.base.size()), s.gens.data(), s.m, n, 4,
                     marks.data(), static_cast<int>(w.points.size()), 1, K, &Km, &count);
    });
    K.resize(static_cast<size_t>(Km) * n);
    if (Km > 0) {
      const Sgs stabiliser = schreier_sims(s.base, K, n);
      lengths = orbit_lengths(stabiliser.base, stabiliser.gens, n);
    }
  } else if (op == "basechange") {
    const Sgs s = schreier_sims(w.base, w.gens, n);
    sgs_base = s.base;
    const std::vector<int> reversed(s.base.rbegin(), s.base.rend());
    std::vector<int> base, gs;
    int bl = 0, m = 0;
    per_call = seconds_per_call(min_seconds, calls, [&] {
      base = s.base;
      gs = s.gens;
      bl = static_cast<int>(base.size());
      m = s.m;
      std::vector<std::vector<int>> chain_gens;
      std::vector<int> chain_lens;
      dravel::stab_chain(base.data(), bl, gs.data(), m, n, chain_gens, chain_lens);
      dravel::basechange_chain(base, bl, gs, m, n, chain_gens, chain_lens, reversed.data(),
                               static_cast<int>(reversed.size()));
    });
    base.resize(bl);
    gs.resize(static_cast<size_t>(m) * n);
    lengths = orbit_lengths(base, gs, n);
  } else {
    std::fprintf(stderr, "unknown operation %s\n", op.c_str());
    return 2;
  }

  std::printf("time %.9g calls %ld orbits", per_call, calls);
  for (int len : lengths) std::printf(" %d", len);
  if (!sgs_base.empty()) {
    std::printf(" sgsbase");
    for (int b : sgs_base) std::printf(" %d", b);
  }
  std::printf("\n");
  // The peak resident memory of this process since it started (not counting the parent's
  // memory that a fork would carry into a rusage figure), for the script's table.
  if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
      if (std::strncmp(line, "VmHWM:", 6) == 0) std::fputs(line, stdout);
    }
    std::fclose(status);
  }
  return 0;
}
