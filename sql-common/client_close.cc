/*
  The end of a connection and its automatic re-establishment: closing the
  transport (end_server), releasing what the handle owns (vexdb_close), the
  reconnect that the command layer asks for when it finds the connection
  gone, and changing the default database.
*/
#include <cerrno>
#include <cstring>

#include "client_priv.h"
#include "vexdb_handle.h"
#include "zq_strings.h"

void end_server(VEXDB *handle) {
  int saved_errno = errno;
  if (handle->net.vio != nullptr) {
    vio_delete(handle->net.vio);
    handle->net.vio = nullptr;
  }
  free_vio_ssl_fd(static_cast<st_VioSSLFd *>(handle->connector_fd));
  handle->connector_fd = nullptr;
  net_end(&handle->net);
  free_old_query(handle);
  forget_sent_queries(handle);
  errno = saved_errno;
}

void vexdb_close_free(VEXDB *handle) {
  // host, unix_socket and server_version live in the host_info block.
  zq_free(handle->host_info);
  zq_free(handle->user);
  zq_free(handle->passwd);
  zq_free(handle->db);
  zq_free(handle->info_buffer);
  handle->host_info = handle->host = handle->unix_socket = nullptr;
  handle->server_version = handle->user = handle->passwd = nullptr;
  handle->db = handle->info_buffer = nullptr;
  vexdb_extension_free(vexdb_extension(handle));
  handle->extension = nullptr;
}

void vexdb_close(VEXDB *handle) {
  if (handle == nullptr) return;
  if (handle->net.vio != nullptr) {
    free_old_query(handle);
    handle->status = VEXDB_STATUS_READY;
    handle->reconnect = 0;
    if (handle->methods == nullptr)
      set_vexdb_error(handle, CR_COMMANDS_OUT_OF_SYNC, unknown_sqlstate);
    else
      handle->methods->advanced_command(handle, COM_QUIT, nullptr, 0, nullptr,
                                        0, 1, nullptr);
    end_server(handle);
  }
  vexdb_close_free_options(handle);
  vexdb_close_free(handle);
  free_root(&handle->field_alloc, ZQ_FLAGS_NONE);
  handle->stmts = nullptr;
  if (handle->free_me) zq_free(handle);
}

namespace {

void copy_error(VEXDB *to, const VEXDB *from) {
  to->net.last_errno = from->net.last_errno;
  strcpy(to->net.last_error, from->net.last_error);
  strcpy(to->net.sqlstate, from->net.sqlstate);
}

}  // namespace

zq_bool vexdb_reconnect(VEXDB *handle) {
  if (!handle->reconnect || (handle->server_status & STATUS_IN_TRANS) ||
      handle->host_info == nullptr) {
    handle->server_status &= ~STATUS_IN_TRANS;
    set_vexdb_error(handle, CR_SERVER_GONE_ERROR, unknown_sqlstate);
    return 1;
  }
  VEXDB fresh;
  if (cli_make_handle(&fresh) == nullptr) {
    set_vexdb_error(handle, CR_OUT_OF_MEMORY, unknown_sqlstate);
    return 1;
  }
  // The fresh handle borrows the old handle's options; whichever handle
  // survives owns them afterwards.
  zq_free(fresh.options.extension);
  fresh.options = handle->options;
  fresh.options.zq_cnf_file = nullptr;
  fresh.options.zq_cnf_group = nullptr;

  bool failed =
      vexdb_real_connect(&fresh, handle->host, handle->user, handle->passwd,
                         handle->db, handle->port, handle->unix_socket,
                         handle->client_flag | CAP_REMEMBER_OPTIONS) ==
          nullptr ||
      vexdb_set_character_set(&fresh, handle->charset->csname) != 0;
  if (failed) {
    memset(&fresh.options, 0, sizeof(fresh.options));
    copy_error(handle, &fresh);
    vexdb_close(&fresh);
    return 1;
  }

  fresh.reconnect = 1;
  fresh.free_me = handle->free_me;
  fresh.stmts = handle->stmts;
  handle->stmts = nullptr;
  memset(&handle->options, 0, sizeof(handle->options));
  handle->free_me = 0;
  vexdb_close(handle);
  *handle = fresh;
  net_clear(&handle->net, true);
  handle->affected_rows = ~static_cast<uint64_t>(0);
  return 0;
}

int vexdb_select_db(VEXDB *handle, const char *db) {
  if (simple_command(handle, COM_INIT_DB,
                     reinterpret_cast<const unsigned char *>(db), strlen(db),
                     0))
    return static_cast<int>(handle->net.last_errno);
  char *copy = zq_strdup(key_memory_vexdb, db, 0);
  if (copy == nullptr) {
    set_vexdb_error(handle, CR_OUT_OF_MEMORY, unknown_sqlstate);
    return CR_OUT_OF_MEMORY;
  }
  zq_free(handle->db);
  handle->db = copy;
  return 0;
}
