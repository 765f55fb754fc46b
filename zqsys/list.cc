/*
  Doubly linked lists handled through a pointer to their first node.
*/
#include "zq_list.h"

#include "zq_alloc.h"

// Links element directly before root, which may be null or a node inside a list; the result is the
// head of the whole list only if root was.
LIST *list_add(LIST *root, LIST *element) {
  if (root != nullptr) {
    if (root->prev != nullptr) root->prev->next = element;
    element->prev = root->prev;
    root->prev = element;
  } else {
    element->prev = nullptr;
  }
  element->next = root;
  return element;
}

// The root changes only when the first node is removed, and becomes null when that was the sole
// node. The element is unlinked but not freed.
LIST *list_delete(LIST *root, LIST *element) {
  if (element->prev != nullptr)
    element->prev->next = element->next;
  else
    root = element->next;
  if (element->next != nullptr) element->next->prev = element->prev;
  return root;
}

LIST *list_reverse(LIST *root) {
  LIST *last = root;
  while (root != nullptr) {
    last = root;
    root = root->next;
    // Each node's links are swapped, so the old first node, whose prev is null, ends the reversed
    // list.
    last->next = last->prev;
    last->prev = root;
  }
  return last;
}

uint list_length(LIST *list) {
  uint count = 0;
  for (; list != nullptr; list = list->next) count++;
  return count;
}

int list_walk(LIST *list, list_walk_action action, uchar *argument) {
  // The next link is read after the action returns, so the action must not free the node it is
  // visiting.
  for (; list != nullptr; list = list->next) {
    int result = action(list->data, argument);
    if (result != 0) return result;
  }
  return 0;
}

LIST *list_cons(void *data, LIST *list) {
  auto *node = static_cast<LIST *>(zq_malloc(key_memory_LIST, sizeof(LIST), ZQ_EXIT_ON_ERROR));
  node->data = data;
  return list_add(list, node);
}

void list_free(LIST *root, uint free_data) {
  while (root != nullptr) {
    LIST *next = root->next;
    if (free_data) zq_free(root->data);
    zq_free(root);
    root = next;
  }
}
