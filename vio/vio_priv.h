/*
  Helpers shared by the sources of the transport library only.
*/
#ifndef VIO_PRIV_INCLUDED
#define VIO_PRIV_INCLUDED

#include "vio.h"

// Frees the read-ahead buffer and the record of a Vio that is already shut
// down.  Shared by vio_delete() and vio_ssl_delete().
void vio_release(Vio *vio);

// Sets or clears O_NONBLOCK on fd.  Returns true when fcntl() fails.
bool vio_set_nonblocking(int fd, bool on);

#endif  // VIO_PRIV_INCLUDED
