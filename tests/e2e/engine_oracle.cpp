// The expected answers of the remote functions, computed by calling the engine in-process.
//
// Reads one case per line from standard input and prints the answer the program should
// give, in the kernel's input syntax, one line per case. A case is a function name and its
// arguments in pattern order: an integer is one number, a list is its length and then its
// entries. For example "MLOrbit 1 3 2 3 1 3" is MLOrbit[1, {2, 3, 1}, 3].
//
// The test feeds only cases whose values the engine accepts; the program's own checks are
// not restated here.
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "engine.h"

namespace {

using Ints = std::vector<int>;

Ints read_list(std::istream& in) {
  long length = 0;
  in >> length;
  Ints list(static_cast<std::size_t>(length));
  for (int& value : list) in >> value;
  return list;
}

int read_int(std::istream& in) {
  int value = 0;
  in >> value;
  return value;
}

void print_list(std::ostream& out, const int* data, long length) {
  out << '{';
  for (long i = 0; i < length; ++i) out << (i ? ", " : "") << data[i];
  out << '}';
}

void schreier_sims_case(std::istream& in, std::ostream& out) {
  Ints base = read_list(in);
  Ints GS = read_list(in);
  int n = read_int(in);
  int m = static_cast<int>(GS.size() / n);
  Ints newbase(n);
  Ints newGS;
  int newbl = 0;
  int newm = 0;
  long long num = 0;
  dravel::schreier_sims(base.data(), static_cast<int>(base.size()), GS.data(), m, n, newbase.data(),
                        &newbl, newGS, &newm, &num);
  out << "StrongGenSet[";
  print_list(out, newbase.data(), newbl);
  out << ", ";
  print_list(out, newGS.data(), static_cast<long>(newm) * n);
  out << ", " << n << ']';
}

void orbit_case(std::istream& in, std::ostream& out) {
  int point = read_int(in);
  Ints GS = read_list(in);
  int n = read_int(in);
  Ints orbit(n + 1);
  int orbit_len = 0;
  dravel::one_orbit(point, GS.data(), static_cast<int>(GS.size() / n), n, orbit.data(), &orbit_len);
  print_list(out, orbit.data(), orbit_len);
}

void canonical_perm_case(std::istream& in, std::ostream& out) {
  Ints perm = read_list(in);
  int deg = read_int(in);
  int SGSQ = read_int(in);
  Ints base = read_list(in), GS = read_list(in), freeps = read_list(in), vds = read_list(in),
       dummies = read_list(in), mQ = read_list(in), vrs = read_list(in), repes = read_list(in);
  Ints cperm(deg);
  auto size = [](const Ints& list) { return static_cast<int>(list.size()); };
  dravel::canonical_perm_ext(perm.data(), deg, SGSQ, base.data(), size(base), GS.data(),
                             size(GS) / deg, freeps.data(), size(freeps), vds.data(), size(vds),
                             dummies.data(), size(dummies), mQ.data(), vrs.data(), size(vrs),
                             repes.data(), size(repes), cperm.data());
  out << "Quilo`Dravel`Private`ToSign[Images[";
  print_list(out, cperm.data(), deg);
  out << "], " << deg - 2 << ']';
}

void put_strong_gen_set(std::ostream& out, const int* base, long bl, const int* gens, long len,
                        int n) {
  out << "StrongGenSet[";
  print_list(out, base, bl);
  out << ", ";
  print_list(out, gens, len);
  out << ", " << n << ']';
}

void set_stabilizer_case(std::istream& in, std::ostream& out) {
  Ints list = read_list(in);
  int deg = read_int(in);
  Ints base = read_list(in);
  Ints GS = read_list(in);
  Ints marks(deg, 0);
  for (int x : list) marks[x - 1] = 1;
  Ints K;
  int Km = 0;
  long long count = 0;
  dravel::search(base.data(), static_cast<int>(base.size()), GS.data(),
                 static_cast<int>(GS.size() / deg), deg, 4, marks.data(),
                 static_cast<int>(list.size()), 1, K, &Km, &count);
  put_strong_gen_set(out, base.data(), static_cast<long>(base.size()), K.data(),
                     static_cast<long>(Km) * deg, deg);
}

// The chain of (base, GS) with its base changed to begin with requested; then the levels
// that the remote function answers: every level (all), level 0, or the level after the
// first `after` points.
enum class Levels { all, first, after };

void chain_case(std::istream& in, std::ostream& out, Levels levels) {
  int deg = read_int(in);
  Ints base = read_list(in);
  Ints GS = read_list(in);
  Ints points = read_list(in);
  Ints requested = points;
  if (levels == Levels::after) {
    for (int b : base) {
      if (dravel::position(b, points.data(), static_cast<int>(points.size())) == 0) {
        requested.push_back(b);
      }
    }
  }
  int bl = static_cast<int>(base.size());
  int m = static_cast<int>(GS.size() / deg);
  std::vector<std::vector<int>> gens;
  Ints lens;
  dravel::stab_chain(base.data(), bl, GS.data(), m, deg, gens, lens);
  dravel::basechange_chain(base, bl, GS, m, deg, gens, lens, requested.data(),
                           static_cast<int>(requested.size()));
  auto put_level = [&](int i) {
    Ints level;
    for (int k : gens[i])
      level.insert(level.end(), GS.begin() + k * deg, GS.begin() + (k + 1) * deg);
    put_strong_gen_set(out, base.data() + i, bl - i, level.data(), static_cast<long>(level.size()),
                       deg);
  };
  if (levels == Levels::all) {
    out << '{';
    for (int i = 0; i < bl; ++i) {
      if (i) out << ", ";
      put_level(i);
    }
    out << '}';
  } else if (levels == Levels::first) {
    put_level(0);
  } else if (bl > static_cast<int>(points.size())) {
    put_level(static_cast<int>(points.size()));
  } else {
    put_strong_gen_set(out, nullptr, 0, nullptr, 0, deg);
  }
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string function;
    in >> function;
    if (function == "MLSchreierSims") {
      schreier_sims_case(in, std::cout);
    } else if (function == "MLOrbit") {
      orbit_case(in, std::cout);
    } else if (function == "MLCanonicalPerm") {
      canonical_perm_case(in, std::cout);
    } else if (function == "MLSetStabilizer") {
      set_stabilizer_case(in, std::cout);
    } else if (function == "MLBaseChangeStabilizerChain") {
      chain_case(in, std::cout, Levels::all);
    } else if (function == "MLBaseChange") {
      chain_case(in, std::cout, Levels::first);
    } else if (function == "MLStabilizerSGS") {
      chain_case(in, std::cout, Levels::after);
    } else {
      std::cerr << "engine_oracle: unknown function " << function << '\n';
      return 2;
    }
    std::cout << std::endl;
  }
  return 0;
}
