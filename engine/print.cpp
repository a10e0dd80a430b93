// Text forms of permutations and lists, for debugging and the engine's own diagnostics.
#include <cstdio>

#include "engine.h"

namespace dravel {

namespace {

// A permutation is written as its list of images, not as cycles: swapping 1 and 2 in degree 3
// gives (2,1,3). The identity becomes "id" at any degree.
void write_perm(std::FILE* stream, const int* perm, int n, int newline) {
  if (isid(perm, n)) {
    std::fputs("id", stream);
  } else {
    std::fputc('(', stream);
    for (int i = 0; i < n; ++i) std::fprintf(stream, i == 0 ? "%d" : ",%d", perm[i]);
    std::fputc(')', stream);
  }
  if (newline) std::fputc('\n', stream);
}

// An empty list gives "{}", since the separator goes before each entry but the first.
void write_list(std::FILE* stream, const int* list, int length, int newline) {
  std::fputc('{', stream);
  for (int i = 0; i < length; ++i) std::fprintf(stream, i == 0 ? "%d" : ",%d", list[i]);
  std::fputc('}', stream);
  if (newline) std::fputc('\n', stream);
}

}  // namespace

void print_perm(const int* perm, int n, int newline) { write_perm(stdout, perm, n, newline); }

void print_list(const int* list, int length, int newline) {
  write_list(stdout, list, length, newline);
}

// A nonzero newline puts each permutation on its own line; zero keeps them on one, as in "{ id
// (2,1) }".
void print_array_perm(const int* perms, int count, int n, int newline) {
  std::fputc('{', stdout);
  if (newline) std::fputc('\n', stdout);
  for (int k = 0; k < count; ++k) {
    std::fputc(' ', stdout);
    write_perm(stdout, perms + static_cast<size_t>(k) * n, n, newline);
  }
  // The closing line break is written in both modes, unlike in print_perm, where newline decides
  // it.
  std::fputs(newline ? "}\n" : " }\n", stdout);
}

// Each row holds length entries, and rows lie back to back in lists. With newline zero, two rows
// of two print as "{ {1,2} {3,4} }", again ending the line.
void print_array(const int* lists, int count, int length, int newline) {
  std::fputc('{', stdout);
  if (newline) std::fputc('\n', stdout);
  for (int k = 0; k < count; ++k) {
    std::fputc(' ', stdout);
    write_list(stdout, lists + static_cast<size_t>(k) * length, length, newline);
  }
  if (!newline) std::fputc(' ', stdout);
  std::fputs("}\n", stdout);
}

#ifndef DRAVEL_NO_STREAM_PRINT
// Defining DRAVEL_NO_STREAM_PRINT leaves out only the two printers that take a stream; those
// writing to stdout remain.
void fprint_perm(std::FILE* stream, const int* perm, int n, int newline) {
  write_perm(stream, perm, n, newline);
}

void fprint_list(std::FILE* stream, const int* list, int length, int newline) {
  write_list(stream, list, length, newline);
}
#endif

}  // namespace dravel
