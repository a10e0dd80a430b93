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
    } else {
      std::cerr << "engine_oracle: unknown function " << function << '\n';
      return 2;
    }
    std::cout << std::endl;
  }
  return 0;
}
