/*
  The performance-instrumentation interface of the runtime library.

  Every instrumented call site (allocations, files, sockets, mutexes, threads,
  stages, statements, metadata locks) goes through the hook table PSI_server.
  In this program every hook does nothing: the memory hooks hand back the key
  0, the locker hooks hand back null, so each call site takes its plain path.
  The handle types are opaque; nothing ever dereferences them.
*/
#ifndef ZQ_PSI_INCLUDED
#define ZQ_PSI_INCLUDED

#include <cstdio>

#include "zq_global.h"

struct PSI_mutex;
struct PSI_rwlock;
struct PSI_cond;
struct PSI_thread;
struct PSI_file;
struct PSI_file_locker;
struct PSI_socket;
struct PSI_socket_locker;
struct PSI_stage_progress;
struct PSI_statement_locker;
struct PSI_metadata_lock;

typedef uint32 PSI_mutex_key;
typedef uint32 PSI_rwlock_key;
typedef uint32 PSI_cond_key;
typedef uint32 PSI_thread_key;
typedef uint32 PSI_file_key;
typedef uint32 PSI_socket_key;
typedef uint32 PSI_stage_key;
typedef uint32 PSI_statement_key;

// The hook table.  Each pointer is always set; the program's table holds
// functions that do nothing and return 0 or null.
struct PSI_hooks {
  PSI_mutex *(*init_mutex)(PSI_mutex_key key, const void *identity);
  void (*destroy_mutex)(PSI_mutex *mutex);
  PSI_rwlock *(*init_rwlock)(PSI_rwlock_key key, const void *identity);
  void (*destroy_rwlock)(PSI_rwlock *rwlock);
  PSI_cond *(*init_cond)(PSI_cond_key key, const void *identity);
  void (*destroy_cond)(PSI_cond *cond);
  PSI_thread *(*new_thread)(PSI_thread_key key, const void *identity);
  void (*delete_current_thread)();
  PSI_file_locker *(*get_thread_file_name_locker)(PSI_file_key key, int op,
                                                  const char *name);
  PSI_socket_locker *(*get_thread_socket_locker)(PSI_socket *socket, int op);
  PSI_stage_progress *(*start_stage)(PSI_stage_key key, const char *src_file,
                                     int src_line);
  PSI_statement_locker *(*get_thread_statement_locker)(PSI_statement_key key);
  PSI_metadata_lock *(*create_metadata_lock)(const void *identity);
  // Returns the key under which the block is accounted (0: not instrumented)
  // and stores the owning thread in *owner.
  PSI_memory_key (*memory_alloc)(PSI_memory_key key, size_t size,
                                 PSI_thread **owner);
  PSI_memory_key (*memory_claim)(PSI_memory_key key, size_t size,
                                 PSI_thread **owner);
  void (*memory_free)(PSI_memory_key key, size_t size, PSI_thread *owner);
};

// The program's hook table (all hooks do nothing).
extern const PSI_hooks *PSI_server;

// A stream seen through the instrumentation: the stream itself and its
// instrumentation handle (always null here).
struct ZQ_INSTR_FILE {
  FILE *m_file;
  PSI_file *m_psi;
};

// Standard input wrapped by zq_init; m_file is null before zq_init.
extern ZQ_INSTR_FILE *zq_stdin;

#endif  // ZQ_PSI_INCLUDED
