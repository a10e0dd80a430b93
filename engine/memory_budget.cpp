// The memory a search may still take, by the tightest of the limits that can end the process:
// a control group's (the kernel kills the process at it), the address space's (allocation
// fails at it) and the machine's available memory.
#include "memory_budget.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sstream>
#include <vector>

#include "engine.h"

namespace dravel {

namespace {

constexpr std::int64_t kUnlimited = INT64_MAX;
// cgroup v1 writes "no limit" as the largest page-aligned 63-bit value.
constexpr std::int64_t kV1NoLimit = std::int64_t{1} << 62;

bool read_file(const std::string& path, std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return false;
  text.clear();
  char chunk[4096];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
  std::fclose(file);
  return true;
}

// The number a file starts with; false for a missing file or one that starts otherwise
// ("max" in cgroup v2).
bool read_number(const std::string& path, std::int64_t& value) {
  std::string text;
  if (!read_file(path, text)) return false;
  char* end = nullptr;
  const long long number = std::strtoll(text.c_str(), &end, 10);
  if (end == text.c_str()) return false;
  value = number;
  return true;
}

std::vector<std::string> split(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, separator)) fields.push_back(field);
  return fields;
}

struct CgroupMount {
  std::string root;   // the hierarchy's directory that is mounted
  std::string point;  // where it is mounted
  bool v2;
};

// The control-group hierarchies that can limit memory: cgroup2 mounts and cgroup (v1) mounts
// of the memory controller.
std::vector<CgroupMount> memory_cgroup_mounts(const std::string& root) {
  std::vector<CgroupMount> mounts;
  std::string text;
  if (!read_file(root + "/proc/self/mountinfo", text)) return mounts;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    const std::vector<std::string> before = split(line.substr(0, dash), ' ');
    const std::vector<std::string> after = split(line.substr(dash + 3), ' ');
    if (before.size() < 5 || after.size() < 3) continue;
    if (after[0] == "cgroup2") {
      mounts.push_back({before[3], before[4], true});
    } else if (after[0] == "cgroup") {
      for (const std::string& option : split(after[2], ','))
        if (option == "memory") mounts.push_back({before[3], before[4], false});
    }
  }
  return mounts;
}

// The least limit minus usage over the group at path and its ancestors up to the mount.
std::int64_t group_headroom(const std::string& root, const CgroupMount& mount,
                            const std::string& path) {
  const std::string mount_root = mount.root == "/" ? "" : mount.root;
  if (path.compare(0, mount_root.size(), mount_root) != 0) return kUnlimited;
  if (path.size() > mount_root.size() && path[mount_root.size()] != '/') return kUnlimited;
  std::string relative = path.substr(mount_root.size());
  const char* limit_file = mount.v2 ? "/memory.max" : "/memory.limit_in_bytes";
  const char* usage_file = mount.v2 ? "/memory.current" : "/memory.usage_in_bytes";
  std::int64_t headroom = kUnlimited;
  while (true) {
    const std::string dir = root + mount.point + relative;
    std::int64_t limit = 0, usage = 0;
    if (read_number(dir + limit_file, limit) && (mount.v2 || limit < kV1NoLimit)) {
      if (!read_number(dir + usage_file, usage)) usage = 0;
      headroom = std::min(headroom, std::max<std::int64_t>(limit - usage, 0));
    }
    if (relative.empty() || relative == "/") break;
    relative.erase(relative.rfind('/'));
  }
  return headroom;
}

std::int64_t cgroup_headroom(const std::string& root) {
  std::string text;
  if (!read_file(root + "/proc/self/cgroup", text)) return kUnlimited;
  const std::vector<CgroupMount> mounts = memory_cgroup_mounts(root);
  std::int64_t headroom = kUnlimited;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // id:controllers:path; v2 has the id 0 and no controllers.
    const size_t first = line.find(':'), second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    const bool v2 = controllers.empty();
    bool memory = v2;
    for (const std::string& c : split(controllers, ','))
      if (c == "memory") memory = true;
    if (!memory) continue;
    for (const CgroupMount& mount : mounts)
      if (mount.v2 == v2) headroom = std::min(headroom, group_headroom(root, mount, path));
  }
  return headroom;
}

std::int64_t address_space_headroom(const std::string& root, std::int64_t limit) {
  if (limit < 0) return kUnlimited;
  std::int64_t pages = 0;
  if (!read_number(root + "/proc/self/statm", pages)) return limit;
  return std::max<std::int64_t>(limit - pages * sysconf(_SC_PAGESIZE), 0);
}

std::int64_t available_memory(const std::string& root) {
  std::string text;
  if (!read_file(root + "/proc/meminfo", text)) return kUnlimited;
  const size_t at = text.find("MemAvailable:");
  if (at == std::string::npos) return kUnlimited;
  return std::strtoll(text.c_str() + at + std::strlen("MemAvailable:"), nullptr, 10) * 1024;
}

}  // namespace

namespace detail {

std::int64_t memory_headroom_under(const std::string& root, std::int64_t address_space_limit) {
  std::int64_t headroom =
      std::min({cgroup_headroom(root), address_space_headroom(root, address_space_limit),
                available_memory(root)});
  // Tests lower the budget here to reach the limit with a small search.
  if (const char* given = std::getenv("DRAVEL_MEMORY_BUDGET")) {
    char* end = nullptr;
    const long long budget = std::strtoll(given, &end, 10);
    if (end != given && budget >= 0) headroom = std::min<std::int64_t>(headroom, budget);
  }
  return headroom;
}

void require_memory(MemoryBudget& budget, std::int64_t held_now, std::int64_t held_after) {
  if (budget.headroom < 0) {
    if (held_after < kMemoryCheckFloor) return;
    budget.headroom = memory_headroom();
    budget.held_when_read = held_now;
  }
  // Beside the caller's blocks the process needs room of its own: the answer, the link's
  // buffers, and what the allocator keeps of blocks already given back.
  const std::int64_t spare = budget.headroom / 16 + (std::int64_t{16} << 20);
  if (held_after - budget.held_when_read > budget.headroom - spare) throw std::bad_alloc();
}

}  // namespace detail

std::int64_t memory_headroom() {
  rlimit limit{};
  std::int64_t address_space = -1;
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    address_space = static_cast<std::int64_t>(limit.rlim_cur);
  return detail::memory_headroom_under("", address_space);
}

}  // namespace dravel
