// Subgroups of elements with a property (set stabilisers, centralisers) by a backtrack search
// over base images of a strong generating set.
//
// The search keeps nothing between nodes: every node rebuilds its element from its prefix and
// recomputes its level's generators and basic orbit. That keeps the order in which elements
// are met, and so the generators found, independent of any cache.
#include <cstddef>
#include <vector>

#include "engine.h"

namespace dravel {

namespace {

std::size_t block_size(int count, int n) {
  return static_cast<std::size_t>(count) * static_cast<std::size_t>(n);
}

// The basic orbit of level `level` (1-based): the orbit of its base point under the
// generators that fix the earlier base points, the base point first.
void basic_orbit(const int* base, int level, const int* GS, int m, int n,
                 std::vector<int>& level_gens, int* orbit, int* orbit_len) {
  int level_m = 0;
  stabilizer(base, level - 1, GS, m, n, level_gens.data(), &level_m);
  one_orbit(base[level - 1], level_gens.data(), level_m, n, orbit, orbit_len);
}

}  // namespace

void search(const int* base, int bl, const int* GS, int m, int n, int type, const int* data,
            int datalen, int depth, std::vector<int>& K, int* Km, long long* count) {
  if (depth > bl) {
    *Km = 0;
    K.clear();
    return;
  }
  // The deeper levels go first, so that their generators already merge the candidates of
  // this level into K-orbits.
  search(base, bl, GS, m, n, type, data, datalen, depth + 1, K, Km, count);

  std::vector<int> level_gens(block_size(m, n));
  std::vector<int> delta(n);
  int delta_len = 0;
  basic_orbit(base, depth, GS, m, n, level_gens, delta.data(), &delta_len);

  std::vector<int> k_orbit(n);
  std::vector<int> sorted_orbit(n);
  std::vector<int> prefix(depth);
  copy_list(base, prefix.data(), depth - 1);
  for (int i = 1; i < delta_len; ++i) {
    const int f = delta[i];
    int k_orbit_len = 0;
    one_orbit(f, K.data(), *Km, n, k_orbit.data(), &k_orbit_len);
    sortB(k_orbit.data(), sorted_orbit.data(), k_orbit_len, base, bl);
    // Elements found so far already reach every other point of f's K-orbit.
    if (sorted_orbit[0] != f) continue;
    prefix[depth - 1] = f;
    int found_flag = 0;
    generate(base, bl, GS, m, n, type, data, datalen, depth, depth + 1, prefix.data(), depth, K, Km,
             &found_flag, count);
  }
}

void generate(const int* base, int bl, const int* GS, int m, int n, int type, const int* data,
              int datalen, int searchdepth, int depth, const int* prefix, int plen,
              std::vector<int>& K, int* Km, int* found_flag, long long* count) {
  std::vector<int> g(n);
  from_base_image(prefix, plen, base, bl, GS, m, n, g.data());

  if (depth > bl) {
    ++*count;
    if (!isid(g.data(), n) && property(g.data(), n, type, data, datalen)) {
      if (K.size() < block_size(*Km + 1, n)) K.resize(block_size(*Km + 1, n));
      copy_list(g.data(), K.data() + block_size(*Km, n), n);
      ++*Km;
      *found_flag = 1;
    }
    return;
  }

  std::vector<int> level_gens(block_size(m, n));
  std::vector<int> delta(n);
  int delta_len = 0;
  basic_orbit(base, depth, GS, m, n, level_gens, delta.data(), &delta_len);

  std::vector<int> longer(plen + 1);
  copy_list(prefix, longer.data(), plen);
  // An element commuting with data maps data(b) to data(image of b); when the base follows a
  // cycle of data, that fixes the next image.
  const bool prune = type == 1 && plen > 0 && plen < datalen;
  const int forced = prune ? onpoints(prefix[plen - 1], data, n) : 0;
  for (int i = 0; i < delta_len; ++i) {
    const int gamma = onpoints(delta[i], g.data(), n);
    if (prune && gamma != forced) continue;
    longer[plen] = gamma;
    generate(base, bl, GS, m, n, type, data, datalen, searchdepth, depth + 1, longer.data(),
             plen + 1, K, Km, found_flag, count);
    if (*found_flag == 1) break;
  }
}

void from_base_image(const int* images, int k, const int* base, int bl, const int* GS, int m, int n,
                     int* out) {
  std::vector<int> working(k > bl ? k : bl);
  copy_list(images, working.data(), k);
  range(out, n);

  std::vector<int> level_gens(block_size(m, n));
  std::vector<int> nu(block_size(n, n));
  std::vector<int> w(n);
  std::vector<int> orbit(n);
  std::vector<int> u(n);
  std::vector<int> u_inv(n);
  std::vector<int> next(n);
  for (int i = 1; i <= k; ++i) {
    int level_m = 0;
    stabilizer(base, i - 1, GS, m, n, level_gens.data(), &level_m);
    // Only the orbit of the traced point matters: the Schreier data of the other orbits that
    // sorted_schreier_vector would add touches neither its rows nor its w entries, so building
    // that one orbit gives the same transversal element.
    int orbit_len = 0;
    sorted_schreier_orbit(working[i - 1], base + (i - 1), bl - i + 1, level_gens.data(), level_m, n,
                          orbit.data(), &orbit_len, nu.data(), w.data(), 1);
    trace_schreier(working[i - 1], nu.data(), w.data(), u.data(), n);
    product(u.data(), out, next.data(), n);
    copy_list(next.data(), out, n);
    inverse(u.data(), u_inv.data(), n);
    for (int j = 0; j < k; ++j) working[j] = onpoints(working[j], u_inv.data(), n);
  }
}

int property(const int* g, int n, int type, const int* data, int /*datalen*/) {
  if (type == 1) {
    std::vector<int> g_then_data(n);
    std::vector<int> data_then_g(n);
    product(g, data, g_then_data.data(), n);
    product(data, g, data_then_g.data(), n);
    return equal_list(g_then_data.data(), data_then_g.data(), n);
  }
  if (type == 4) {
    // The mark of the last image looked at: 0 when nothing is marked or a marked point left
    // the set.
    int result = 0;
    for (int p = 1; p <= n; ++p) {
      if (data[p - 1] == 0) continue;
      result = data[onpoints(p, g, n) - 1];
      if (result == 0) break;
    }
    return result;
  }
  return 0;
}

void sorted_schreier_orbit(int point, const int* order, int order_length, const int* GS, int m,
                           int n, int* orbit, int* orbit_len, int* nu, int* w, int init) {
  std::vector<int> plain(n);
  std::vector<int> sorted(n);
  int len = 0;
  one_orbit(point, GS, m, n, plain.data(), &len);
  sortB(plain.data(), sorted.data(), len, order, order_length);
  one_schreier_orbit(sorted[0], GS, m, n, orbit, orbit_len, nu, w, init);
}

void sorted_schreier_vector(int point, const int* order, int order_length, const int* GS, int m,
                            int n, int* nu, int* w) {
  std::vector<int> orbit(n);
  std::vector<char> covered(n, 0);
  int orbit_len = 0;
  sorted_schreier_orbit(point, order, order_length, GS, m, n, orbit.data(), &orbit_len, nu, w, 1);
  for (int i = 0; i < orbit_len; ++i) covered[orbit[i] - 1] = 1;
  for (int j = 1; j <= n; ++j) {
    if (covered[j - 1]) continue;
    sorted_schreier_orbit(j, order, order_length, GS, m, n, orbit.data(), &orbit_len, nu, w, 0);
    for (int i = 0; i < orbit_len; ++i) covered[orbit[i] - 1] = 1;
  }
}

}  // namespace dravel
