/*
  Entry of vexdbload: the run sequence that main calls.
*/
#ifndef VEXDBLOAD_INCLUDED
#define VEXDBLOAD_INCLUDED

// Loads the scripts of the command line; returns the exit status.
int vexdbload_main(int argc, char **argv);

#endif  // VEXDBLOAD_INCLUDED
