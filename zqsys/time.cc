/*
  Time of day for the runtime library, and get_date, the date formatter of
  the dump's closing comment and of other time stamps.
*/
#include <sys/time.h>

#include <cstdio>
#include <ctime>

#include "zq_error.h"
#include "zq_thread.h"

// Retries until time() succeeds, so callers never see -1; with ZQ_REPORT_ERROR each failed try
// prints a message.
time_t zq_time(zqf flags) {
  time_t now;
  while ((now = time(nullptr)) == static_cast<time_t>(-1)) {
    if (flags & ZQ_REPORT_ERROR) zq_message_stderr(0, "time() call failed", 0);
  }
  return now;
}

// Microseconds since the epoch: 2 s and 5 us give 2000005.
ulonglong zq_micro_time() {
  struct timeval t;
  while (gettimeofday(&t, nullptr) != 0) {
  }
  return static_cast<ulonglong>(t.tv_sec) * 1000000ULL + static_cast<ulonglong>(t.tv_usec);
}

// Counts units of 100 ns since the epoch and drops the remainder: 1 s and 250 ns give 10000002.
ulonglong zq_getsystime() {
  struct timespec tp;
  clock_gettime(CLOCK_REALTIME, &tp);
  return static_cast<ulonglong>(tp.tv_sec) * 10000000ULL +
         static_cast<ulonglong>(tp.tv_nsec) / 100;
}

// The buffer must hold GETDATE_BUFFER_SIZE bytes, as no length is passed. A date of 0 stands for
// the current time, so the epoch itself cannot be formatted.
void get_date(char *to, int flag, time_t date) {
  time_t stamp = date ? date : zq_time(0);
  struct tm tm_tmp;
  const struct tm *start_time = (flag & GETDATE_GMT) ? gmtime_r(&stamp, &tm_tmp)
                                                     : localtime_r(&stamp, &tm_tmp);
  // The conversion fails when the year does not fit an int; the result is then an empty text.
  if (start_time == nullptr) {
    to[0] = '\0';
    return;
  }
  const int year = start_time->tm_year + 1900, month = start_time->tm_mon + 1;
  const int day = start_time->tm_mday;
  size_t n = GETDATE_BUFFER_SIZE;
  int written;
  // The first matching flag wins. 7 March 2024 becomes 240307, 20240307 or, with neither flag,
  // 2024-03-07.
  if (flag & GETDATE_SHORT_DATE)
    written = snprintf(to, n, "%02d%02d%02d", year % 100, month, day);
  else if (flag & GETDATE_SHORT_DATE_FULL_YEAR)
    written = snprintf(to, n, "%4d%02d%02d", year, month, day);
  else
    written = snprintf(to, n, (flag & GETDATE_FIXEDLENGTH) ? "%4d-%02d-%02d" : "%d-%02d-%02d",
                       year, month, day);
  // A cut or failed date ends the work here, since to + written would lie outside the buffer.
  if (written < 0 || static_cast<size_t>(written) >= n) return;
  to += written;
  n -= static_cast<size_t>(written);
  const bool time_part = (flag & (GETDATE_DATE_TIME | GETDATE_HHMMSSTIME)) != 0;
  if (time_part && (flag & GETDATE_T_DELIMITER) && n > 1) {
    *to++ = 'T';
    *to = '\0';
    n--;
  }
  // GETDATE_DATE_TIME takes precedence over GETDATE_HHMMSSTIME. The fixed-length form pads the
  // hour with a zero, the other with a space.
  if (flag & GETDATE_DATE_TIME)
    snprintf(to, n, (flag & GETDATE_FIXEDLENGTH) ? " %02d:%02d:%02d" : " %2d:%02d:%02d",
             start_time->tm_hour, start_time->tm_min, start_time->tm_sec);
  else if (flag & GETDATE_HHMMSSTIME)
    snprintf(to, n, "%02d%02d%02d", start_time->tm_hour, start_time->tm_min,
             start_time->tm_sec);
}
