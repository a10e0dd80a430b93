// dravel-linux64 and its siblings: the kernel starts this program and talks to it over the
// link named on the command line.
#include "service.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

int main(int argc, char** argv) {
#ifdef __GLIBC__
  // Each call obtains its working memory afresh and gives it all back. Left to itself the
  // allocator hands much of it to the kernel at the end of a call, and the next call takes
  // it back page fault by page fault, which can cost a mid-sized canonicalisation as much as
  // its search. These are the thresholds the allocator itself moves to after one large call:
  // up to 64 MiB of freed memory stays for the next call, and blocks of 32 MiB and more go
  // back to the kernel when freed, so a large call's memory never stays.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
  return MLMain(argc, argv);
}
