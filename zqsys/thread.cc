/*
  Thread set-up of the runtime library: the mutex attribute objects, the
  global mutexes, the thread-specific key of the per-thread error number,
  and thin wrappers of the POSIX thread calls.
*/
#include <initializer_list>

#include "zq_error.h"
#include "zq_psi.h"
#include "zq_thread.h"

// Makes a repeated zq_thread_global_init do nothing, and is what zq_thread_init checks.
bool zq_thread_global_init_done = false;
pthread_key_t THR_KEY_zqerrno;
// Tells whether THR_KEY_zqerrno exists. The errno functions test it first, because using a key
// that was not created is undefined.
bool THR_KEY_zqsys_initialized = false;

pthread_mutexattr_t zq_fast_mutexattr;
pthread_mutexattr_t zq_errorcheck_mutexattr;

zq_mutex_t THR_LOCK_malloc;
zq_mutex_t THR_LOCK_open;
zq_mutex_t THR_LOCK_charset;
zq_mutex_t THR_LOCK_lock;
zq_mutex_t THR_LOCK_zqisam;
zq_mutex_t THR_LOCK_zqisam_mmap;
zq_mutex_t THR_LOCK_heap;
zq_mutex_t THR_LOCK_net;

namespace {

// The mutexes made with the adaptive attribute, in creation order;
// THR_LOCK_zqisam is created with default attributes between them.
constexpr zq_mutex_t *adaptive_mutexes_before[] = {&THR_LOCK_malloc, &THR_LOCK_open,
                                                   &THR_LOCK_charset, &THR_LOCK_lock};
// Set-up and shutdown both walk these lists, so a mutex added here is created and destroyed
// without further changes.
constexpr zq_mutex_t *adaptive_mutexes_after[] = {&THR_LOCK_zqisam_mmap, &THR_LOCK_heap,
                                                  &THR_LOCK_net};

int adaptive_mutex_type() {
#ifdef PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP
  // An adaptive mutex spins briefly before it sleeps. In glibc the type is an enum constant, which
  // #ifdef cannot see, so the initialiser macro is tested instead.
  return PTHREAD_MUTEX_ADAPTIVE_NP;
#else
  return PTHREAD_MUTEX_DEFAULT;
#endif
}

}  // namespace

// Returns true on failure and false on success, also when set-up was already done. The guard is a
// plain bool, so the first call belongs before other threads start.
zq_bool zq_thread_global_init() {
  if (zq_thread_global_init_done) return false;
  zq_thread_global_init_done = true;

  // The attributes must be ready before the loops below create mutexes from them.
  pthread_mutexattr_init(&zq_fast_mutexattr);
  pthread_mutexattr_settype(&zq_fast_mutexattr, adaptive_mutex_type());
  pthread_mutexattr_init(&zq_errorcheck_mutexattr);
  pthread_mutexattr_settype(&zq_errorcheck_mutexattr, PTHREAD_MUTEX_ERRORCHECK);

  int result = pthread_key_create(&THR_KEY_zqerrno, nullptr);
  if (result != 0) {
    zq_message_local(ERROR_LEVEL, "Can't initialize threads: error %d", result);
    return true;
  }
  THR_KEY_zqsys_initialized = true;

  for (zq_mutex_t *mutex : adaptive_mutexes_before) zq_mutex_init(mutex, &zq_fast_mutexattr);
  zq_mutex_init(&THR_LOCK_zqisam, nullptr);
  for (zq_mutex_t *mutex : adaptive_mutexes_after) zq_mutex_init(mutex, &zq_fast_mutexattr);
  return false;
}

// No global mutex may be held or used any more when this runs. Destroying the attributes first is
// fine, since a mutex does not depend on its attribute object after creation. Clearing the flag at
// the end allows a new set-up.
void zq_thread_global_end() {
  if (THR_KEY_zqsys_initialized) pthread_key_delete(THR_KEY_zqerrno);
  THR_KEY_zqsys_initialized = false;
  pthread_mutexattr_destroy(&zq_fast_mutexattr);
  pthread_mutexattr_destroy(&zq_errorcheck_mutexattr);
  for (zq_mutex_t *mutex : adaptive_mutexes_before) zq_mutex_destroy(mutex);
  zq_mutex_destroy(&THR_LOCK_zqisam);
  for (zq_mutex_t *mutex : adaptive_mutexes_after) zq_mutex_destroy(mutex);
  zq_thread_global_init_done = false;
}

// There is no per-thread state to create; the result is true, meaning failure, while the global
// set-up has not run.
zq_bool zq_thread_init() { return !zq_thread_global_init_done; }

void zq_thread_end() { PSI_server->delete_current_thread(); }

// Without the key the number is silently dropped.
void set_zq_errno(int zq_errno) {
  if (!THR_KEY_zqsys_initialized) return;
  // The slot holds the number itself, not a pointer to it: no per-thread
  // memory to free at thread exit.
  pthread_setspecific(THR_KEY_zqerrno,
                      reinterpret_cast<void *>(static_cast<intptr_t>(zq_errno)));
}

// Gives 0 without the key, and also in a thread that has stored nothing, because a new key reads
// as null in every thread.
int zq_errno() {
  if (!THR_KEY_zqsys_initialized) return 0;
  return static_cast<int>(reinterpret_cast<intptr_t>(pthread_getspecific(THR_KEY_zqerrno)));
}

// Like the other wrappers that return an int, it passes on the error number of the POSIX call as
// its result, 0 for success.
int zq_thread_create(zq_thread_t *thread, const zq_thread_attr_t *attr,
                     zq_start_routine func, void *arg) {
  return pthread_create(thread, attr, func, arg);
}

int zq_thread_join(zq_thread_t thread, void **value_ptr) {
  return pthread_join(thread, value_ptr);
}

int zq_thread_cancel(zq_thread_t thread) { return pthread_cancel(thread); }

void zq_thread_exit(void *value_ptr) { pthread_exit(value_ptr); }

int zq_thread_once(zq_thread_once_t *once_control, void (*init_routine)()) {
  return pthread_once(once_control, init_routine);
}
