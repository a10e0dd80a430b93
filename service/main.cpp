// dravel-linux64 and its siblings: the kernel starts this program and talks to it over the
// link named on the command line.
#include "service.h"

int main(int argc, char** argv) { return MLMain(argc, argv); }
