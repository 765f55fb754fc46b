/*
  The runtime library zqsys in one include: base types, memory and arenas,
  containers, hash, lists, numbered errors and message hooks, files and
  paths, start-up, threads and time, and the no-op instrumentation.
*/
#ifndef ZQ_SYS_INCLUDED
#define ZQ_SYS_INCLUDED

#include "zq_alloc.h"
#include "zq_containers.h"
#include "zq_error.h"
#include "zq_file.h"
#include "zq_global.h"
#include "zq_hash.h"
#include "zq_list.h"
#include "zq_psi.h"
#include "zq_thread.h"

#endif  // ZQ_SYS_INCLUDED
