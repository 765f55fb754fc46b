/*
  The program's instrumentation: a hook table whose every hook does nothing,
  so that each instrumented call site takes its plain path.
*/
#include "zq_psi.h"

namespace {

// The hooks that would hand out a handle return null instead, and the matching destroy hooks
// ignore what they are given, so null can go straight back to them.
PSI_mutex *noop_init_mutex(PSI_mutex_key, const void *) { return nullptr; }
void noop_destroy_mutex(PSI_mutex *) {}
PSI_rwlock *noop_init_rwlock(PSI_rwlock_key, const void *) { return nullptr; }
void noop_destroy_rwlock(PSI_rwlock *) {}
PSI_cond *noop_init_cond(PSI_cond_key, const void *) { return nullptr; }
void noop_destroy_cond(PSI_cond *) {}
PSI_thread *noop_new_thread(PSI_thread_key, const void *) { return nullptr; }
void noop_delete_current_thread() {}
PSI_file_locker *noop_file_locker(PSI_file_key, int, const char *) { return nullptr; }
PSI_socket_locker *noop_socket_locker(PSI_socket *, int) { return nullptr; }
PSI_stage_progress *noop_start_stage(PSI_stage_key, const char *, int) { return nullptr; }
PSI_statement_locker *noop_statement_locker(PSI_statement_key) { return nullptr; }
PSI_metadata_lock *noop_metadata_lock(const void *) { return nullptr; }

// Reports key 0 and no owner whatever key and size come in. The owner is written without a test,
// so the caller must pass a valid pointer.
PSI_memory_key noop_memory_alloc(PSI_memory_key, size_t, PSI_thread **owner) {
  *owner = nullptr;
  return 0;
}
PSI_memory_key noop_memory_claim(PSI_memory_key, size_t, PSI_thread **owner) {
  *owner = nullptr;
  return 0;
}
void noop_memory_free(PSI_memory_key, size_t, PSI_thread *) {}

// The initialisers are positional and must follow the member order of PSI_hooks. Two hooks of one
// signature, such as noop_memory_alloc and noop_memory_claim, could trade places without an error
// from the compiler.
const PSI_hooks noop_hooks = {
    noop_init_mutex,        noop_destroy_mutex,    noop_init_rwlock,
    noop_destroy_rwlock,    noop_init_cond,        noop_destroy_cond,
    noop_new_thread,        noop_delete_current_thread,
    noop_file_locker,       noop_socket_locker,    noop_start_stage,
    noop_statement_locker,  noop_metadata_lock,    noop_memory_alloc,
    noop_memory_claim,      noop_memory_free,
};

ZQ_INSTR_FILE instrumented_stdin = {nullptr, nullptr};

}  // namespace

// Set from a constant address, so it is usable even by initialisers that run before main;
// zq_thread_end calls through it without a null test.
const PSI_hooks *PSI_server = &noop_hooks;
ZQ_INSTR_FILE *zq_stdin = &instrumented_stdin;
