/*
  Pieces the progress lines of the client programs share: the clock they
  are drawn by and the shown form of a name.
*/
#ifndef CLIENT_PROGRESS_INCLUDED
#define CLIENT_PROGRESS_INCLUDED

#include <cstddef>

// Names on a progress line are cut to this many bytes.
constexpr size_t PROGRESS_NAME_SHOWN = 64;

// Milliseconds of the monotonic clock.
long long progress_milliseconds();

// Copies at most PROGRESS_NAME_SHOWN bytes of `name` (null: nothing) to
// `to`, each control character as "?", and ends it with a NUL.  Names come
// from the server or the script: a control character in them must not
// move the cursor.  REQUIRES: `to` has PROGRESS_NAME_SHOWN + 1 bytes.
void progress_copy_name(char *to, const char *name);

#endif  // CLIENT_PROGRESS_INCLUDED
