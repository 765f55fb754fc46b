/*
  What a signal that ends the run does (SIGTERM, SIGINT, SIGHUP).

  The process still ends by the signal, so that whoever started it sees
  the usual status; before that, the handler says on standard error that
  the dump is incomplete (a dump cut short also lacks its "Dump completed"
  line) and removes the private temporary directory of --parallel.  The
  other threads are not waited for: one may be blocked on the server or on
  the output for good.  The handler makes only calls that are safe in a
  signal handler: write, rmdir, signal and raise.

  SIGPIPE is not among them: the client library ignores it, so that a
  server that goes away is a failed write; a reader of the dump that goes
  away is one too ("Got errno 32 on write", status 5).
*/
#ifndef DUMP_SIGNALS_INCLUDED
#define DUMP_SIGNALS_INCLUDED

// Installs the handler for each of the three signals, unless the signal is
// ignored (a run under nohup, a background job of a shell), which stays
// so.
void catch_ending_signals();

#endif  // DUMP_SIGNALS_INCLUDED
