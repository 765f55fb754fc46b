/*
  Entry point of vexdbdump.  The whole program lives in the dump client
  library; main only hands the command line to its run sequence and
  returns the exit status it gives.
*/
#include "vexdbdump.h"

int main(int argc, char **argv) { return vexdbdump_main(argc, argv); }
