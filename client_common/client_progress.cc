/*
  The clock and the name form shared by the progress lines.
*/
#include "client_progress.h"

#include <ctime>

long long progress_milliseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void progress_copy_name(char *to, const char *name) {
  size_t i = 0;
  for (; name && name[i] && i < PROGRESS_NAME_SHOWN; i++) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    to[i] = c < 0x20 || c == 0x7f ? '?' : static_cast<char>(c);
  }
  to[i] = '\0';
}
