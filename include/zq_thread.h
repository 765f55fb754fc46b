/*
  Start-up, shutdown, threads and time of the runtime library.

  zq_init prepares the library once per process (creation modes, "UMASK",
  "UMASK_DIR", "HOME", the per-thread error number, the global mutexes);
  zq_end tears it down and can report files left open and resource usage.
  Thin pthread wrappers, the per-thread error number, the time-of-day
  functions and the date formatter get_date live here too.
*/
#ifndef ZQ_THREAD_INCLUDED
#define ZQ_THREAD_INCLUDED

#include <pthread.h>

#include <ctime>

#include "zq_global.h"

/* ---------------------------------------------------------------------
   Start-up and shutdown
   --------------------------------------------------------------------- */

extern bool zq_init_done;
extern bool zq_thread_global_init_done;

// Initialises the library; a second call returns false and changes nothing.
// True only when the thread-specific key cannot be created.
zq_bool zq_init();

// Bits of zq_end's infoflag.
constexpr int ZQ_CHECK_ERROR = 1;  // report files and streams left open
constexpr int ZQ_GIVE_INFO = 2;    // print the resource-usage summary

// Releases the library (character sets, registered error ranges, process
// arena, thread key, mutexes); nothing happens unless initialised.
void zq_end(int infoflag);

// Global thread set-up: attribute objects, the error-number key and the
// global mutexes.  True (after printing "[ERROR] Can't initialize threads:
// error %d") when the key cannot be created; false when already done.
zq_bool zq_thread_global_init();
void zq_thread_global_end();
// Per-thread set-up: true when the global set-up has not run.
zq_bool zq_thread_init();
void zq_thread_end();

/* ---------------------------------------------------------------------
   Per-thread error number
   --------------------------------------------------------------------- */

// Stores the calling thread's last error number (ignored before the global
// thread set-up).
void set_zq_errno(int zq_errno);
// The calling thread's last error number (0 when never set or before the
// global thread set-up).
int zq_errno();

extern pthread_key_t THR_KEY_zqerrno;
extern bool THR_KEY_zqsys_initialized;

/* ---------------------------------------------------------------------
   Threads, once-flags and mutexes
   --------------------------------------------------------------------- */

typedef pthread_t zq_thread_t;
typedef pthread_attr_t zq_thread_attr_t;
typedef pthread_once_t zq_thread_once_t;
#define ZQ_THREAD_ONCE_INIT PTHREAD_ONCE_INIT
typedef void *(*zq_start_routine)(void *);

// The POSIX calls of the same meaning (0 on success, else the error number).
int zq_thread_create(zq_thread_t *thread, const zq_thread_attr_t *attr,
                     zq_start_routine func, void *arg);
int zq_thread_join(zq_thread_t thread, void **value_ptr);
int zq_thread_cancel(zq_thread_t thread);
[[noreturn]] void zq_thread_exit(void *value_ptr);
int zq_thread_once(zq_thread_once_t *once_control, void (*init_routine)());

typedef pthread_mutex_t zq_mutex_t;

// Mutex attribute objects: adaptive (spinning) and error-checking.
extern pthread_mutexattr_t zq_fast_mutexattr;
extern pthread_mutexattr_t zq_errorcheck_mutexattr;

// Global mutexes, created by zq_thread_global_init.  THR_LOCK_open guards
// the open-file table, THR_LOCK_charset the character-set registry; the
// others exist for the library's other users.
extern zq_mutex_t THR_LOCK_malloc;
extern zq_mutex_t THR_LOCK_open;
extern zq_mutex_t THR_LOCK_charset;
extern zq_mutex_t THR_LOCK_lock;
extern zq_mutex_t THR_LOCK_zqisam;
extern zq_mutex_t THR_LOCK_zqisam_mmap;
extern zq_mutex_t THR_LOCK_heap;
extern zq_mutex_t THR_LOCK_net;

// Initialises a mutex (attr null: default attributes); 0 on success.
inline int zq_mutex_init(zq_mutex_t *mutex, const pthread_mutexattr_t *attr) {
  return pthread_mutex_init(mutex, attr);
}
inline int zq_mutex_destroy(zq_mutex_t *mutex) { return pthread_mutex_destroy(mutex); }
inline int zq_mutex_lock(zq_mutex_t *mutex) { return pthread_mutex_lock(mutex); }
inline int zq_mutex_unlock(zq_mutex_t *mutex) { return pthread_mutex_unlock(mutex); }

// Holds a mutex for the lifetime of a local.
class Zq_mutex_guard {
 public:
  explicit Zq_mutex_guard(zq_mutex_t *mutex) : m_mutex(mutex) { zq_mutex_lock(m_mutex); }
  ~Zq_mutex_guard() { zq_mutex_unlock(m_mutex); }
  Zq_mutex_guard(const Zq_mutex_guard &) = delete;
  Zq_mutex_guard &operator=(const Zq_mutex_guard &) = delete;

 private:
  zq_mutex_t *m_mutex;
};

/* ---------------------------------------------------------------------
   Time
   --------------------------------------------------------------------- */

// Seconds since the epoch; retries a failing time() (printing "time() call
// failed" first with ZQ_REPORT_ERROR).
time_t zq_time(zqf flags);
// Microseconds since the epoch.
ulonglong zq_micro_time();
// Real time in units of 100 nanoseconds.
ulonglong zq_getsystime();

// Flag bits of get_date.
constexpr int GETDATE_DATE_TIME = 1;             // " H:MM:SS" after the date
constexpr int GETDATE_SHORT_DATE = 2;            // "YYMMDD"
constexpr int GETDATE_HHMMSSTIME = 4;            // "HHMMSS" (without 1)
constexpr int GETDATE_GMT = 8;                   // UTC instead of local time
constexpr int GETDATE_FIXEDLENGTH = 16;          // zero-padded year and hour
constexpr int GETDATE_T_DELIMITER = 32;          // "T" before the time
constexpr int GETDATE_SHORT_DATE_FULL_YEAR = 64; // "YYYYMMDD"

// Size of a buffer that holds every result of get_date.
constexpr size_t GETDATE_BUFFER_SIZE = 32;

// Writes the time stamp date (0: now) as text into to, which must hold
// GETDATE_BUFFER_SIZE bytes.  Flag 1 alone gives local
// "YYYY-MM-DD HH:MM:SS" with the hour padded by a space ("2024-01-05  9:03:07").
void get_date(char *to, int flag, time_t date);

#endif  // ZQ_THREAD_INCLUDED
