/*
  Entry point of vexdbload.  The whole program lives in the loader
  library; main only hands the command line to its run sequence and
  returns the exit status it gives.
*/
#include "vexdbload.h"

int main(int argc, char **argv) { return vexdbload_main(argc, argv); }
