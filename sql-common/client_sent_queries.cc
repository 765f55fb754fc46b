/*
  Queries sent ahead of the replies of those before them.

  The server answers the commands of a connection one after the other, in
  the order they arrive, so a client may write several queries before it
  reads a reply: the replies then come in the same order.  What ties a
  reply to its query on the client's side is the sequence count: every
  command starts a count at 0 and its reply continues it, so the reply to
  a query sent ahead starts at the number its own query ended with, not at
  the one of the last query written.  The handle keeps that number for
  each query whose reply is unread, oldest first, in a fixed ring (no
  allocation per query), and sets the count back to it when the reply is
  read.

  Sent one by one, each query is its own write.  vexdb_send_queries
  collects several in the packet buffer and writes them at once, each
  still a command of its own numbered from 0, when the framing allows it.
*/
#include "client_priv.h"

namespace {

SENT_QUERIES *sent_queries(VEXDB *handle) {
  VEXDB_EXTENSION *ext = vexdb_extension(handle);
  return ext != nullptr ? &ext->sent : nullptr;
}

}  // namespace

void note_sent_query(VEXDB *handle) {
  SENT_QUERIES *sent = sent_queries(handle);
  if (sent == nullptr) return;
  // After the flush the counter holds the number the reply starts with
  // (in compressed mode the frame count, which the flush copied over).
  sent->reply_number[(sent->first + sent->count) % VEXDB_MAX_SENT_QUERIES] =
      static_cast<unsigned char>(handle->net.pkt_nr);
  sent->count++;
}

unsigned sent_queries_unread(VEXDB *handle) {
  const SENT_QUERIES *sent = sent_queries(handle);
  return sent != nullptr ? sent->count : 0;
}

bool start_sent_reply(VEXDB *handle) {
  SENT_QUERIES *sent = sent_queries(handle);
  if (sent == nullptr || sent->count == 0) return false;
  if (handle->status != VEXDB_STATUS_READY ||
      (handle->server_status & STATUS_MORE_RESULTS)) {
    set_vexdb_error(handle, CR_COMMANDS_OUT_OF_SYNC, unknown_sqlstate);
    return true;
  }
  NET *net = &handle->net;
  net->pkt_nr = net->compress_pkt_nr = sent->reply_number[sent->first];
  sent->first = (sent->first + 1) % VEXDB_MAX_SENT_QUERIES;
  sent->count--;
  // The replies read since this query was sent were other queries': what
  // its sending cleared is cleared again for its own reply.
  net_clear_error(net);
  handle->info = nullptr;
  handle->affected_rows = NO_AFFECTED_ROWS;
  free_state_change_info(vexdb_extension(handle));
  return false;
}

void forget_sent_queries(VEXDB *handle) {
  SENT_QUERIES *sent = sent_queries(handle);
  if (sent == nullptr) return;
  sent->first = 0;
  sent->count = 0;
}

int vexdb_send_queries(VEXDB *handle, const char *const *queries,
                       const unsigned long *lengths, unsigned count) {
  NET *net = &handle->net;
  // A compressed connection sends each query in frames of its own (the
  // server takes a command's frames for that command alone), and anything
  // out of the ordinary takes the one-query way, which knows its errors
  // and its reconnect.
  const bool together = count > 1 && !net->compress && net->vio != nullptr &&
                        handle->methods != nullptr && !handle->reconnect &&
                        handle->status == VEXDB_STATUS_READY &&
                        !(handle->server_status & STATUS_MORE_RESULTS) &&
                        sent_queries_unread(handle) + count <= VEXDB_MAX_SENT_QUERIES;
  if (!together) {
    for (unsigned i = 0; i < count; i++)
      if (vexdb_send_query(handle, queries[i], lengths[i])) return static_cast<int>(i);
    return static_cast<int>(count);
  }
  free_state_change_info(vexdb_extension(handle));
  net_clear_error(net);
  handle->info = nullptr;
  handle->affected_rows = NO_AFFECTED_ROWS;
  net_clear(net, true);
  unsigned framed = 0;
  bool failed = false;
  while (framed < count && !failed) {
    net->pkt_nr = net->compress_pkt_nr = 0;
    failed = net_put_command(net, COM_QUERY, nullptr, 0,
                             reinterpret_cast<const unsigned char *>(queries[framed]),
                             lengths[framed]);
    if (!failed) {
      note_sent_query(handle);
      framed++;
    }
  }
  // A failed write leaves the connection unusable: the replies of what was
  // framed before are read (and fail) as those of any query whose bytes
  // were lost on the way.
  if (net_flush(net) || failed) set_vexdb_error(handle, CR_SERVER_GONE_ERROR, unknown_sqlstate);
  return static_cast<int>(framed);
}
