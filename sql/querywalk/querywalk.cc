/*
  Default bodies of the Querywalk visitor hooks.  This file is the whole of
  the querywalk object: the class's type record, its table of virtual
  operations, its destructor and these defaults, and nothing else.
*/
#include "querywalk.h"

bool Querywalk::visits_in_prefix_order() const { return true; }

// Pure virtual, yet defined: every derived destructor ends by calling it.
Querywalk::~Querywalk() = default;

bool Querywalk::visit_union(SELECT_LEX_UNIT *) { return false; }

bool Querywalk::visit_query_block(SELECT_LEX *) { return false; }

bool Querywalk::visit_item(Item *) { return false; }
