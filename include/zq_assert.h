/*
  ZQ_ASSERT(condition): the project's one assertion, for the invariants the
  code relies on where a broken caller or a broken peer would otherwise walk
  off the end of a buffer.  It states what the REQUIRES comment beside it
  says, in a form the test build checks.

  Active where NDEBUG is not defined (the Debug build of the tests, with the
  sanitizers): a false condition prints the file, line and condition on
  standard error and aborts.  Compiled out in Release and RelWithDebInfo:
  the condition is not evaluated there, so it must have no effect the code
  depends on.  Keep each condition cheap; it may sit in the row path.
*/
#ifndef ZQ_ASSERT_INCLUDED
#define ZQ_ASSERT_INCLUDED

#ifdef NDEBUG

#define ZQ_ASSERT(condition) static_cast<void>(sizeof(!(condition)))

#else

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void zq_assert_failed(const char *condition, const char *file, int line) {
  fprintf(stderr, "%s:%d: assertion failed: %s\n", file, line, condition);
  abort();
}

#define ZQ_ASSERT(condition) \
  ((condition) ? static_cast<void>(0) : zq_assert_failed(#condition, __FILE__, __LINE__))

#endif

#endif  // ZQ_ASSERT_INCLUDED
