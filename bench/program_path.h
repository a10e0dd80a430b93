// The program the link benchmarks start: DRAVEL_PROGRAM, or ../service/dravel-linux64 next to
// the benchmark itself.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <string>

inline std::string program_path() {
  if (const char* given = std::getenv("DRAVEL_PROGRAM")) return given;
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path(self, n > 0 ? static_cast<std::size_t>(n) : 0);
  return path.substr(0, path.rfind('/')) + "/../service/dravel-linux64";
}
