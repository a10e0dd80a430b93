// The memory budget of the double-coset search: the limits it reads (control groups of both
// generations, the address space, the machine), the level that would not fit answered with
// std::bad_alloc, and a call that gives back all it grew, on the failing path too.
#include "memory_budget.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <string>

#include "canonical_testing.h"
#include "engine.h"
#include "group_testing.h"

using dravel_test::IndexConfiguration;
using dravel_test::Perm;

namespace {

constexpr std::int64_t MiB = std::int64_t{1} << 20;

// DRAVEL_MEMORY_BUDGET set (or, with nullptr, unset) while the guard lives.
class BudgetOverride {
 public:
  explicit BudgetOverride(const char* value) {
    if (const char* old = std::getenv("DRAVEL_MEMORY_BUDGET")) saved_ = old, had_ = true;
    if (value)
      setenv("DRAVEL_MEMORY_BUDGET", value, 1);
    else
      unsetenv("DRAVEL_MEMORY_BUDGET");
  }
  ~BudgetOverride() {
    if (had_)
      setenv("DRAVEL_MEMORY_BUDGET", saved_.c_str(), 1);
    else
      unsetenv("DRAVEL_MEMORY_BUDGET");
  }

 private:
  std::string saved_;
  bool had_ = false;
};

// A directory laid out like / with the given files, removed at the end.
class FakeRoot {
 public:
  explicit FakeRoot(const std::map<std::string, std::string>& files) {
    char name[] = "/tmp/dravel-memory-XXXXXX";
    root_ = mkdtemp(name);
    for (const auto& [path, text] : files) {
      const std::filesystem::path file = root_ + path;
      std::filesystem::create_directories(file.parent_path());
      std::ofstream(file) << text;
    }
  }
  ~FakeRoot() { std::filesystem::remove_all(root_); }
  const std::string& path() const { return root_; }

 private:
  std::string root_;
};

const std::string kV2Mount = "36 27 0:32 / /sys/fs/cgroup rw,relatime - cgroup2 cgroup2 rw\n";
const std::string kV1Mounts =
    "37 36 0:33 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
    "40 36 0:36 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n";

std::string meminfo(std::int64_t available) {
  return "MemTotal:       99999999 kB\nMemFree:         1 kB\nMemAvailable:   " +
         std::to_string(available / 1024) + " kB\n";
}

std::string bytes(std::int64_t value) { return std::to_string(value) + "\n"; }

}  // namespace

TEST(memory_headroom, TheTightestLimitCounts) {
  const std::int64_t page = sysconf(_SC_PAGESIZE);
  const std::string v1_no_limit = "9223372036854771712\n";
  struct Case {
    const char* what;
    std::map<std::string, std::string> files;
    std::int64_t address_space;  // -1: no limit
    std::int64_t expected;
  } cases[] = {
      {"no control group: the machine's available memory",
       {{"/proc/meminfo", meminfo(700 * MiB)}},
       -1,
       700 * MiB},
      {"cgroup v2: the own group's limit less its usage",
       {{"/proc/meminfo", meminfo(4096 * MiB)},
        {"/proc/self/cgroup", "0::/a/b\n"},
        {"/proc/self/mountinfo", kV2Mount},
        {"/sys/fs/cgroup/a/b/memory.max", bytes(300 * MiB)},
        {"/sys/fs/cgroup/a/b/memory.current", bytes(100 * MiB)}},
       -1,
       200 * MiB},
      {"cgroup v2: a group above, tighter than the own unlimited one",
       {{"/proc/meminfo", meminfo(4096 * MiB)},
        {"/proc/self/cgroup", "0::/a/b\n"},
        {"/proc/self/mountinfo", kV2Mount},
        {"/sys/fs/cgroup/a/b/memory.max", "max\n"},
        {"/sys/fs/cgroup/a/b/memory.current", bytes(90 * MiB)},
        {"/sys/fs/cgroup/a/memory.max", bytes(150 * MiB)},
        {"/sys/fs/cgroup/a/memory.current", bytes(100 * MiB)}},
       -1,
       50 * MiB},
      {"cgroup v2 mounted from a group below the root, as in a container",
       {{"/proc/meminfo", meminfo(4096 * MiB)},
        {"/proc/self/cgroup", "0::/outer/inner\n"},
        {"/proc/self/mountinfo",
         "36 27 0:32 /outer /sys/fs/cgroup rw,relatime - cgroup2 cgroup2 rw\n"},
        {"/sys/fs/cgroup/inner/memory.max", bytes(64 * MiB)},
        {"/sys/fs/cgroup/inner/memory.current", bytes(4 * MiB)}},
       -1,
       60 * MiB},
      {"cgroup v2 used past its limit: nothing left",
       {{"/proc/meminfo", meminfo(4096 * MiB)},
        {"/proc/self/cgroup", "0::/a\n"},
        {"/proc/self/mountinfo", kV2Mount},
        {"/sys/fs/cgroup/a/memory.max", bytes(10 * MiB)},
        {"/sys/fs/cgroup/a/memory.current", bytes(12 * MiB)}},
       -1,
       0},
      {"cgroup v1: the memory controller's group, not another controller's",
       {{"/proc/meminfo", meminfo(4096 * MiB)},
        {"/proc/self/cgroup", "5:cpu:/elsewhere\n4:memory:/x\n0::/\n"},
        {"/proc/self/mountinfo", kV1Mounts},
        {"/sys/fs/cgroup/cpu/elsewhere/memory.limit_in_bytes", bytes(1 * MiB)},
        {"/sys/fs/cgroup/memory/x/memory.limit_in_bytes", bytes(400 * MiB)},
        {"/sys/fs/cgroup/memory/x/memory.usage_in_bytes", bytes(50 * MiB)},
        {"/sys/fs/cgroup/memory/memory.limit_in_bytes", v1_no_limit}},
       -1,
       350 * MiB},
      {"cgroup v1 without a limit anywhere",
       {{"/proc/meminfo", meminfo(900 * MiB)},
        {"/proc/self/cgroup", "4:memory:/x\n"},
        {"/proc/self/mountinfo", kV1Mounts},
        {"/sys/fs/cgroup/memory/x/memory.limit_in_bytes", v1_no_limit},
        {"/sys/fs/cgroup/memory/x/memory.usage_in_bytes", bytes(50 * MiB)},
        {"/sys/fs/cgroup/memory/memory.limit_in_bytes", v1_no_limit}},
       -1,
       900 * MiB},
      {"address space: the limit less what is mapped",
       {{"/proc/meminfo", meminfo(4096 * MiB)}, {"/proc/self/statm", "1000 200 100 1 0 50 0\n"}},
       1000 * page + 77 * MiB,
       77 * MiB},
  };
  BudgetOverride no_override(nullptr);
  for (const Case& c : cases) {
    FakeRoot root(c.files);
    EXPECT_EQ(dravel::detail::memory_headroom_under(root.path(), c.address_space), c.expected)
        << c.what;
  }
}

TEST(memory_headroom, TheBudgetSeamOnlyLowers) {
  FakeRoot root({{"/proc/meminfo", meminfo(100 * MiB)}});
  struct Case {
    const char* budget;
    std::int64_t expected;
  } cases[] = {{"12345", 12345}, {"0", 0}, {"999999999999", 100 * MiB}, {"junk", 100 * MiB}};
  for (const Case& c : cases) {
    BudgetOverride budget(c.budget);
    EXPECT_EQ(dravel::detail::memory_headroom_under(root.path(), -1), c.expected) << c.budget;
  }
}

#ifndef __SANITIZE_ADDRESS__
TEST(memory_headroom, ReadsTheProcesssOwnAddressSpaceLimit) {
  // The sanitizers map terabytes of shadow memory, and would fail under any limit set here.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
  long pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  const std::int64_t mapped = pages * sysconf(_SC_PAGESIZE);
  rlimit lowered = saved;
  lowered.rlim_cur = static_cast<rlim_t>(mapped + 256 * MiB);
  if (saved.rlim_max != RLIM_INFINITY && lowered.rlim_cur > saved.rlim_max) GTEST_SKIP();
  ASSERT_EQ(setrlimit(RLIMIT_AS, &lowered), 0);
  BudgetOverride no_override(nullptr);
  const std::int64_t headroom = dravel::memory_headroom();
  setrlimit(RLIMIT_AS, &saved);
  EXPECT_LE(headroom, 256 * MiB);
  EXPECT_GT(headroom, 200 * MiB);
}
#endif

namespace {

// 2k fully symmetric slots contracted in neighbouring pairs: the last level of the search
// holds 2^k k! records (46080 at k = 6, some megabytes; 384 at k = 4).
IndexConfiguration symmetric_contracted(int slots, Perm& perm) {
  IndexConfiguration c;
  const dravel_test::SlotGroup group = dravel_test::symmetric_block(slots);
  c.n = group.n;
  c.SGSQ = 0;
  c.GS = group.gens;
  c.vds = {slots};
  c.mQ = {1};
  perm = dravel_test::identity_perm(c.n);
  // Pairs across the middle, so that every level has to search.
  for (int i = 0; i < slots / 2; ++i) {
    perm[i] = 2 * i + 1;
    perm[slots / 2 + i] = 2 * i + 2;
  }
  for (int name = 1; name <= slots; ++name) c.dummies.push_back(name);
  return c;
}

#ifdef __GLIBC__
// Heap bytes in use, from the allocator's own count.
std::int64_t heap_in_use() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<std::int64_t>(info.uordblks + info.hblkhd);
}
#endif

}  // namespace

TEST(double_coset_rep, ALevelBeyondTheBudgetIsRefusedAndOneWithinKeepsItsAnswer) {
  struct Case {
    const char* what;
    int slots;
    const char* budget;
    bool refused;
  } cases[] = {
      {"a small search does not read the limits at all", 8, "0", false},
      {"a search within the budget", 12, "268435456", false},
      {"a level that would pass the budget", 12, "1048576", true},
  };
  for (const Case& c : cases) {
    Perm perm;
    const IndexConfiguration config = symmetric_contracted(c.slots, perm);
    Perm unlimited;
    {
      BudgetOverride none(nullptr);
      unlimited = dravel_test::canonical_form(config, perm);
    }
    BudgetOverride budget(c.budget);
    if (c.refused) {
      EXPECT_THROW(dravel_test::canonical_form(config, perm), std::bad_alloc) << c.what;
    } else {
      EXPECT_EQ(dravel_test::canonical_form(config, perm), unlimited) << c.what;
    }
  }
}

#ifdef __GLIBC__
TEST(double_coset_rep, GivesBackWhatItGrewOnEveryPath) {
  Perm perm;
  const IndexConfiguration config = symmetric_contracted(14, perm);
  // Unlimited the search of 14 slots holds some 180 MB at its last level; 64 MiB stop it at a
  // level of tens of megabytes.
  const char* budgets[] = {nullptr, "67108864"};
  for (const char* given : budgets) {
    BudgetOverride budget(given);
    const std::int64_t before = heap_in_use();
    bool refused = false;
    try {
      dravel_test::canonical_form(config, perm);
    } catch (const std::bad_alloc&) {
      refused = true;
    }
    EXPECT_EQ(refused, given != nullptr);
    EXPECT_LT(heap_in_use() - before, 64 * 1024) << (refused ? "refused" : "answered");
  }
}
#endif
