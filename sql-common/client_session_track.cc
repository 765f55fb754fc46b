/*
  Session state announced by the server in OK packets, kept per handle in
  six lists (one per kind) that describe the last OK packet only, and the
  public readers that walk them.
*/
#include <cstring>

#include "client_priv.h"

// Session state passes through three stages: entries are added one at a time to the list of their
// kind, one finishing pass reverses every list and points its read cursor at the head, and the
// readers then move that cursor. The finishing pass must run once per batch, after the last add,
// because a second pass would turn the order round again. Freeing the lists empties them for the
// next batch and ends the life of all text handed out by the readers.
VEXDB_EXTENSION *vexdb_extension_init(VEXDB *) {
  return static_cast<VEXDB_EXTENSION *>(
      zq_malloc(key_memory_vexdb, sizeof(VEXDB_EXTENSION), ZQ_ZERO_FILL));
}

void free_state_change_info(VEXDB_EXTENSION *ext) {
  if (ext == nullptr) return;
  STATE_INFO *info = &ext->state_change;
  for (int type = SESSION_TRACK_BEGIN; type <= SESSION_TRACK_END; type++) {
    // Each node and its entry are one allocation.
    LIST *node = info->info_list[type];
    while (node != nullptr) {
      // The link lies inside the block about to be freed, so it is read first.
      LIST *next = node->next;
      zq_free(node);
      node = next;
    }
    info->info_list[type] = nullptr;
    // A cursor left behind would point into freed nodes.
    info->current[type] = nullptr;
  }
}

void vexdb_extension_free(VEXDB_EXTENSION *ext) {
  // The list heads live inside the extension, so the nodes go before it.
  free_state_change_info(ext);
  zq_free(ext);
}

bool add_session_state_entry(VEXDB *handle, int type, const char *data,
                             size_t length) {
  // One block holds node, entry, text and NUL in that order; a 5-byte text takes 6 bytes after the
  // two structs.
  auto *node = static_cast<LIST *>(zq_malloc(
      key_memory_vexdb, sizeof(LIST) + sizeof(SESSION_STATE_ENTRY) + length + 1,
      0));
  if (node == nullptr) return false;
  auto *entry = reinterpret_cast<SESSION_STATE_ENTRY *>(node + 1);
  entry->str = reinterpret_cast<char *>(entry + 1);
  entry->length = length;
  memcpy(entry->str, data, length);
  entry->str[length] = '\0';
  node->data = entry;
  STATE_INFO *info = &vexdb_extension(handle)->state_change;
  info->info_list[type] = list_add(info->info_list[type], node);
  return true;
}

void finish_session_state_lists(VEXDB *handle) {
  STATE_INFO *info = &vexdb_extension(handle)->state_change;
  for (int type = SESSION_TRACK_BEGIN; type <= SESSION_TRACK_END; type++) {
    info->info_list[type] = list_reverse(info->info_list[type]);
    info->current[type] = info->info_list[type];
  }
}

int vexdb_session_track_get_next(VEXDB *handle,
                                 enum enum_session_state_type type,
                                 const char **data, size_t *length) {
  VEXDB_EXTENSION *ext = vexdb_extension(handle);
  // The unsigned cast turns a negative type into a huge value, so one comparison rejects both ends
  // before the type is used as an index.
  if (ext == nullptr || static_cast<unsigned>(type) > SESSION_TRACK_END ||
      ext->state_change.current[type] == nullptr) {
    if (data) *data = nullptr;
    if (length) *length = 0;
    return 1;
  }
  LIST *node = ext->state_change.current[type];
  const auto *entry = static_cast<const SESSION_STATE_ENTRY *>(node->data);
  // The caller gets a pointer into the entry, not a copy.
  if (data) *data = entry->str;
  if (length) *length = entry->length;
  // Only the cursor moves; the list stays whole, so a walk can be restarted.
  ext->state_change.current[type] = node->next;
  return 0;
}

int vexdb_session_track_get_first(VEXDB *handle,
                                  enum enum_session_state_type type,
                                  const char **data, size_t *length) {
  VEXDB_EXTENSION *ext = vexdb_extension(handle);
  if (ext != nullptr && static_cast<unsigned>(type) <= SESSION_TRACK_END)
    ext->state_change.current[type] = ext->state_change.info_list[type];
  // A rejected type leaves all cursors alone and fails here with 1.
  return vexdb_session_track_get_next(handle, type, data, length);
}
