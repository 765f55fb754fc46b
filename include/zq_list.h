/*
  Doubly linked lists of the runtime library.  A list is handled through a
  pointer to its first node; null is the empty list.  Nodes made by
  list_cons are heap nodes (key_memory_LIST) freed by list_free; nodes linked
  with list_add belong to the caller.
*/
#ifndef ZQ_LIST_INCLUDED
#define ZQ_LIST_INCLUDED

#include "zq_global.h"

struct LIST {
  LIST *prev;
  LIST *next;
  void *data;
};

// An action of list_walk: a non-zero result stops the walk.
typedef int (*list_walk_action)(void *data, void *argument);

// Links element in front of root and returns element, the new head (with a
// null root, element becomes a one-node list).
LIST *list_add(LIST *root, LIST *element);

// Unlinks element (not freed) and returns the possibly new head.
LIST *list_delete(LIST *root, LIST *element);

// Reverses the list in place and returns the new head (the former last
// node).
LIST *list_reverse(LIST *root);

// Number of nodes.
uint list_length(LIST *list);

// Calls action(node->data, argument) from the head on and returns the first
// non-zero result, or 0.
int list_walk(LIST *list, list_walk_action action, uchar *argument);

// Puts data into a new heap node in front of list and returns the new head.
// Out of memory ends the process (ZQ_EXIT_ON_ERROR).
LIST *list_cons(void *data, LIST *list);

// Frees every node from root along next; with free_data non-zero each
// node's data is first released with zq_free.
void list_free(LIST *root, uint free_data);

#endif  // ZQ_LIST_INCLUDED
