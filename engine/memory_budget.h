// Private to the engine: how much memory a growing search may still take, and the check it
// makes before it grows.
#pragma once

#include <cstdint>
#include <string>

namespace dravel::detail {

// memory_headroom with every file read below root (a directory laid out like /: root "" reads
// the system's own) and address_space_limit in place of RLIMIT_AS (negative: no limit).
std::int64_t memory_headroom_under(const std::string& root, std::int64_t address_space_limit);

// One call's account with the memory it may use. The limits are read once, at the first
// growth that passes kMemoryCheckFloor, and what the caller holds then is already counted
// by them; later checks weigh the caller's growth since against the headroom read.
struct MemoryBudget {
  std::int64_t headroom = -1;  // -1: not read yet
  std::int64_t held_when_read = 0;
};

// Below this a caller holds too little to be worth reading the limits for: reading them takes
// a dozen small files (some 150 µs where a system call is slow), while a search takes
// milliseconds to fill this much.
constexpr std::int64_t kMemoryCheckFloor = std::int64_t{8} << 20;

// Throws std::bad_alloc unless the caller, holding held_now bytes, may grow to held_after.
void require_memory(MemoryBudget& budget, std::int64_t held_now, std::int64_t held_after);

}  // namespace dravel::detail
